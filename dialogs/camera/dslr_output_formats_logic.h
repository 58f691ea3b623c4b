#pragma once
// What the DSLR output formats dialog decides, without a window: the camera's choices for its
// image format ("DSLR Mode") and capture target, the ADC bit depth and the pixel size, and
// the OK procedure that writes them to the driver. The window (ui_dslr_output_formats.h)
// shows view() and hands OK here. GUI thread only; the camera is open and not streaming.
#include "camera/cam_processor.h"

#include <memory>
#include <string>
#include <vector>

namespace Orvantel {

// The DSLR driver's parameter ids behind the two camera rows.
inline constexpr int32_t dslr_parameter_mode = Dslr_Lists::quality;
inline constexpr int32_t dslr_parameter_target = Dslr_Lists::target;
inline constexpr const char* dslr_unsupported_text = "Unsupported by Camera";

struct DSLR_Formats_View {
    std::vector<std::string> modes;
    int mode_selection = -1;
    std::vector<std::string> targets;
    int target_selection = -1;
    std::vector<std::string> depths{"12 Bit", "14 Bit", "16 Bit"};
    int depth_selection = 1;
    std::string pixel_size;
};

class DSLR_Output_Formats_Logic {
public:
    // slot: the connection dialog's pointer to the open DSLR driver; output: "RAW" or "JPEG";
    // pixel_size: the stored pixel size as text, or empty.
    DSLR_Output_Formats_Logic(std::unique_ptr<Cam_Processor>& slot, std::string output, std::string pixel_size);

    // Reads the camera's two lists (a failing list becomes "Unsupported by Camera").
    void fill_choices();

    // The OK procedure with the controls' state; true when the dialog may end with 0.
    bool on_ok(int mode_selection, int target_selection, int depth_selection, const std::string& pixel_text);

    std::string instruction_mode() const { return "Set 'DSLR Mode' to operate in " + output + "."; }
    static const char* instruction_target();
    static const char* instruction_anomalies();
    // Characters the pixel entry admits.
    static constexpr const char* pixel_characters = "0123456789.";

    const DSLR_Formats_View& view() const { return state; }
    bool mode_supported() const { return mode_ok; }
    bool target_supported() const { return target_ok; }

private:
    bool read_list(int32_t id, std::vector<std::string>& items, int& selection);
    // False when the driver refused the value (its text has been shown).
    bool apply(int32_t id, int selection);

    std::unique_ptr<Cam_Processor>& slot;
    std::string output;
    DSLR_Formats_View state;
    bool mode_ok = true;
    bool target_ok = true;
};

} // namespace Orvantel
