#pragma once
// The capture engine of DSLR cameras. A DSLR does not stream: the engine waits for the main
// window's requests in Capture_State and serves a still capture (one exposure, a Camera RAW
// frame of 16-bit Bayer samples or a JPEG of 8-bit RGB) or live view (the camera's JPEG
// previews one after another). Between requests the preview shows "DSLR Camera Ready".
//
// Threads: the frame loop runs on the capture thread and is the only caller of the driver
// while it runs; the current-frame getters run on the preview and histogram threads under
// buffer_lock.
#include "camera/video_engine.h"

#include <cstdint>
#include <vector>

namespace Orvantel {

class dslr_Engine : public Video_Engine {
public:
    dslr_Engine(wxEvtHandler* main, Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                void* log_source, Answer_Queue* answers);
    ~dslr_Engine() override;

    int frame_loop() override;
    uint8_t* current_frame_8(bool for_saving) override;
    uint16_t* current_frame_16(bool for_saving) override;
    std::string get_status_text(Exposure_Status kind) override;
    void calculate_colour_mode(int frame_time_ms) override;

    // Buffers, read-only for tests.
    const uint16_t* raw_frame() const { return raw; }
    const uint8_t* rgb_image() const { return rgb; }
    const std::vector<uint16_t>& rgb_48() const { return rgb16; }

private:
    int still_capture();
    int live_view_frame();
    void process_jpeg_frame();
    void process_raw_frame();
    void save_step();
    void size_change();
    void report_capture_error(const char* kind, const std::string& text);

    uint8_t* rgb = nullptr;        // allocated by the driver (array new)
    uint16_t* raw = nullptr;       // allocated by the driver (array new)
    std::vector<uint8_t> grey8;
    std::vector<uint16_t> rgb16;
    std::vector<uint16_t> grey16;
    std::vector<uint8_t> rgb8;     // the RGB picture handed to the processing path
};

} // namespace Orvantel
