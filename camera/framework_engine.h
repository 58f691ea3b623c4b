#pragma once
// The capture engine of cameras served by a device framework (INDI, INDIGO), engine mode 12.
// The camera decides the frame geometry: the server may deliver another width, height or
// depth at any time, so the engine starts at 640 x 480 and re-sizes itself whenever a frame
// read reports a change. The server can also take the camera away, which ends the loop with
// a code of its own (-11 disconnect, -10 any other outside change).
#include "camera/video_engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvantel {

class Device_Camera;

class nonnative_Engine : public Video_Engine {
public:
    nonnative_Engine(wxEvtHandler* main, Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                     void* log_source, Answer_Queue* answers);
    ~nonnative_Engine() override;

    int frame_loop() override;
    uint8_t* current_frame_8(bool for_saving) override;
    uint16_t* current_frame_16(bool for_saving) override;
    void calculate_colour_mode(int frame_time_ms) override;

    // Frames delivered to the processing paths since construction (tests, benchmarks).
    int64_t frames_processed() const { return processed; }

protected:
    bool write_by_format() override;

private:
    void geometry_change(int w, int h, int bits);
    // A run's file was opened for another frame shape: it is closed and the next one opened.
    void reopen_output(int frame_time_ms);
    // The outcome of one failed read: true ends the loop with end_code.
    bool read_failed_ends_loop(int& end_code);
    // An image the camera delivered that is not taken: counted, and shown on the preview and
    // told to the window with the same count (the first, a new reason, then at most once a
    // second).
    void report_refused(const std::string& why);

    Device_Camera* framework = nullptr;   // the driver as a framework camera, null for others
    uint16_t* frame16 = nullptr;          // allocated by the camera's reads (array new)
    uint8_t* frame8 = nullptr;
    std::vector<uint16_t> rgb16;
    std::vector<uint8_t> rgb8;
    int64_t processed = 0;
    int64_t refused = 0;            // images refused in a row, reset by a frame taken
    std::string refused_reason;
    int64_t refusal_told_ns = 0;    // when the window was last told
    // When the time to the next frame taken began (the end of the last one): the frame time
    // the window's rate shows spans the images refused in between.
    int64_t frame_span_start_ns = 0;
    bool output_reshaped = false;   // the geometry changed after the run's file was opened
    Family_Traits traits;
};

} // namespace Orvantel
