#include "dialogs/camera/dslr_output_formats_logic.h"

#include "app/log.h"
#include "app/message_service.h"

#include <cstdlib>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr const char* missing_pixel_size =
    "Please enter the pixel size for this camera.\n\nPixel sizes are used for astrometry functions and are written to "
    "the FITS metadata.\n\nIf you don't know this information, then enter any positive number but bear in mind that "
    "the astrometry functions may fail.";

// A pixel size the driver can use: a whole number text (the entry admits digits and points
// only) above zero. "." or "1.2.3" are refused like an empty entry.
bool parse_pixel_size(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && value > 0.0;
}

} // namespace

DSLR_Output_Formats_Logic::DSLR_Output_Formats_Logic(std::unique_ptr<Cam_Processor>& driver_slot, std::string format,
                                                     std::string pixel_size)
    : slot(driver_slot), output(std::move(format))
{
    state.pixel_size = std::move(pixel_size);
}

const char* DSLR_Output_Formats_Logic::instruction_target()
{
    return "Set 'Zivizuv Target' to 'Internal RAM'. 'Memory Card' can be used but there MUST be a memory card "
           "installed or the exposure will not complete.";
}

const char* DSLR_Output_Formats_Logic::instruction_anomalies()
{
    return "If you experience any anomalies then set 'Internal RAM'.";
}

bool DSLR_Output_Formats_Logic::read_list(int32_t id, std::vector<std::string>& items, int& selection)
{
    try {
        if (!slot)
            throw std::runtime_error("No camera");
        slot->select_dslr_parameter(id);
        int32_t current = -1;
        const int32_t count = slot->get_dslr_parameter(id, current);
        // A driver without this setting answers no choices: nothing can be set then.
        if (count <= 0)
            throw std::runtime_error("No choices for this DSLR parameter");
        for (int32_t i = 0; i < count; ++i)
            items.insert(items.begin() + i, slot->get_dslr_choice_text(id, i));
        selection = current >= 0 && current < count ? current : (count > 0 ? 0 : -1);
        return true;
    } catch (const std::exception&) {
        // What was read before the failure stays behind the notice.
        items.insert(items.begin(), dslr_unsupported_text);
        selection = 0;
        return false;
    }
}

void DSLR_Output_Formats_Logic::fill_choices()
{
    mode_ok = read_list(dslr_parameter_mode, state.modes, state.mode_selection);
    target_ok = read_list(dslr_parameter_target, state.targets, state.target_selection);
    state.depth_selection = 1;
}

bool DSLR_Output_Formats_Logic::apply(int32_t id, int selection)
{
    try {
        slot->set_control(id, selection, id == dslr_parameter_mode ? "DSLR Mode" : "Zivizuv Target");
        return true;
    } catch (const std::exception& e) {
        message_box(e.what(), " Error", wxOK | wxICON_ERROR | wxCENTRE);
        return false;
    }
}

bool DSLR_Output_Formats_Logic::on_ok(int mode_selection, int target_selection, int depth_selection,
                                      const std::string& pixel_text)
{
    state.pixel_size = pixel_text;
    double pixel_size = 0.0;
    if (!parse_pixel_size(pixel_text, pixel_size)) {
        message_box(missing_pixel_size, "Missing information", wxOK | wxICON_ERROR | wxCENTRE);
        return false;
    }
    if (!slot) {
        message_box("The camera is no longer available", " Error", wxOK | wxICON_ERROR | wxCENTRE);
        return false;
    }
    if (mode_ok) {
        if (!apply(dslr_parameter_mode, mode_selection))
            return false;
    } else {
        message_box("The function required to set the connected camera to the correct output format does not appear "
                    "to be supported by this camera.\n\nMake sure that you have set the camera to " +
                        output + " on the camera itself. If the camera is not set to " + output +
                        " then you will have to restart Orvantel Zivizuv after you have made the change.\n\nDo not "
                        "use RAW + JPEG settings on the camera.",
                    " Information", wxOK | wxICON_INFORMATION | wxCENTRE);
        log_line("[DSLR_OUTPUT_FMT] Output Format not supported", Log_Level::warning);
    }
    if (target_ok) {
        if (!apply(dslr_parameter_target, target_selection))
            return false;
    } else {
        message_box("The function required to set the capture target does not appear to be supported by this "
                    "camera.\n\nYou may have a memory card inserted into the camera to use it with Orvantel Zivizuv.",
                    " Information", wxOK | wxICON_INFORMATION | wxCENTRE);
        log_line("[DSLR_OUTPUT_FMT] Zivizuv target not supported", Log_Level::warning);
    }
    const int depth = depth_selection == 0 ? 12 : depth_selection == 1 ? 14 : 16;
    slot->set_dslr_value(pixel_size);
    slot->set_adc_bit_depth(depth);
    return true;
}

} // namespace Orvantel
