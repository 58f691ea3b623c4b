/*
 * A test sets the script fields, hands the camera to the code under test and reads the counters
 * afterwards. Both frame reads pass through before_read, which runs the hook, then the block, then
 * the scripted failure; only a read that gets through all three fills its buffer. Cancelling and
 * ending the loop both free a blocked read through release_block. The atomic fields can be changed
 * while another thread reads; the plain ones have no guard, so set them before the thread starts
 * or from on_read, which runs on the reading thread.
 */
#pragma once
// A scripted camera for tests: frames of a chosen geometry and format, failures on demand
// (an int or a std::runtime_error), honours cancel and end_camera_loop, counts calls.
#include "camera/cam_processor.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvantel::Testing {

class Fake_Camera : public Cam_Processor {
public:
    enum class Failure { none, runtime_error, integer };

    Fake_Camera(uint16_t w = 8, uint16_t h = 6, int32_t format = 0, int32_t bayer = 0)
    {
        max_width = width = w;
        max_height = height = h;
        format_code = format;
        bayer_pattern = bayer;
        camera_name = "Fake Camera";
        pixel_formats = {{"Uncompressed", "RAW 8", 0}, {"Uncompressed", "RGB24 (8-bit)", 1},
                         {"Uncompressed", "RAW 16", 2}};
        pixel_format_count = uint16_t(pixel_formats.size());
    }

    // Script.
    std::atomic<int> fail_reads{0};                 // the next n reads fail ...
    Failure failure = Failure::runtime_error;       // ... this way
    int failure_int = -2;
    std::string failure_text = "Exposure error";
    std::atomic<bool> fail_init{false};
    bool set_retry_on_init = false;
    // Cleared by the call that throws, whereas fail_control and fail_control_int go on refusing
    // until the test resets them.
    std::atomic<bool> fail_exposure_int{false};     // next set_exposure throws an int once
    std::atomic<bool> fail_exposure_error{false};
    std::atomic<bool> fail_control{false};
    std::atomic<bool> fail_control_int{false};      // set_control throws an int (a busy camera)
    int64_t cancel_result = 0;                      // what cancel_exposure reports
    bool colour = true;
    bool debayer = true;
    bool usb3 = false;
    int32_t bayer_pattern = 0;
    uint8_t value_8 = 100;                          // sample value of every delivered frame
    uint16_t value_16 = 1000;
    // The size passed is a count of samples, not bytes, for both hooks.
    std::function<void(uint8_t*, size_t)> fill_8;   // overrides the value when set
    std::function<void(uint16_t*, size_t)> fill_16;
    std::atomic<bool> block_reads{false};           // reads wait until cancel or end_camera_loop
    // Runs after the read is counted but before the block and failure checks, so a hook that sees
    // reads_8 == 2 and sets fail_reads to 1 makes that same second read fail.
    std::function<void()> on_read;                  // runs at the start of every read
    int32_t dropped = -1;

    // Counters.
    std::atomic<int> reads_8{0}, reads_16{0}, init_calls{0}, stream_starts{0}, closes{0}, cancels{0},
        end_loops{0}, exposures_set{0}, controls_set{0}, pauses{0}, resumes{0}, roi_sets{0};
    int32_t last_control_id = -1, last_control_value = 0;
    std::vector<std::pair<int32_t, int32_t>> control_log;   // every accepted set_control, in order
    std::vector<int32_t> long_exposure_modes;               // set_long_exposure_mode arguments
    int64_t last_exposure = 0;

    void set_channels(int ch) { channels = ch; }
    void set_adc(int32_t bits) { adc_bit_depth = bits; }
    void set_size(uint16_t w, uint16_t h) { width = max_width = w; height = max_height = h; }
    void set_mode(Ids::Engine_Mode mode) { engine_mode = mode; }
    void set_format(int32_t code) { format_code = code; }
    void set_sixteen(bool on) { sixteen_bit_mode = on; }
    std::vector<std::pair<uint16_t, uint16_t>>& table() { return resolutions; }
    // The flag is set under the mutex so that a reader between testing it and going to sleep
    // cannot miss the wake-up. It stays set when nobody waits, so the next blocking read passes at
    // once.
    void release_block()
    {
        std::lock_guard g(m);
        released = true;
        cv.notify_all();
    }

    int scan_cameras() override { return 1; }
    std::string get_camera_entry(int) override { return camera_name; }
    void open_camera(int) override {}
    void list_pixel_formats() override {}
    void list_resolutions() override { build_resolution_list(); }
    void set_control(int32_t id, int32_t value, const std::string&) override
    {
        // Refusals come before the counting, so controls_set and control_log hold accepted calls
        // only.
        if (fail_control)
            throw std::runtime_error("control refused");
        if (fail_control_int)
            throw 3;
        ++controls_set;
        control_log.emplace_back(id, value);
        last_control_id = id;
        last_control_value = value;
    }
    void set_exposure(int64_t e) override
    {
        if (fail_exposure_int.exchange(false))
            throw 5;
        if (fail_exposure_error.exchange(false))
            throw std::runtime_error("exposure refused");
        ++exposures_set;
        last_exposure = e;
    }
    void close_camera() override { ++closes; }
    void cleanup() override {}
    void force_connection_reset() override {}
    int32_t get_bayer_pattern() override { return bayer_pattern; }
    int32_t get_exposure_units_per_ms() override { return 1000; }
    int32_t get_colour_layout() override { return colour ? 0 : 2; }
    // The shift keeps mapped ids apart from plain control numbers: number 4 becomes 104.
    int32_t map_control_id(Control_Id id) override { return control_number(id) + 100; }
    bool has_control(int32_t) override { return true; }
    bool is_colour_stream() override { return colour; }
    int64_t cancel_exposure(int32_t) override
    {
        ++cancels;
        release_block();
        return cancel_result;
    }
    bool needs_debayer() override { return debayer; }
    bool is_usb3_camera() override { return usb3; }
    std::string get_sdk_version() override { return "Fake SDK 1.0"; }
    // Follows the format code alone; set_sixteen and set_adc do not change the answer.
    void get_format_depth(bool& sixteen, int32_t& adc) override
    {
        sixteen = format_code == 2;
        adc = sixteen ? 12 : 8;
    }
    bool is_native_control(Control_Id id) override { return id == Control_Id::auto_wb; }
    void init_camera(bool& retry) override
    {
        ++init_calls;
        if (fail_init) {
            // Written before the throw, because the caller can only read it after catching.
            // fail_init is not cleared, so a second attempt fails too.
            retry = set_retry_on_init;
            throw std::runtime_error("camera did not initialise");
        }
    }
    void start_streaming() override { ++stream_starts; }
    void set_long_exposure_mode(int32_t on) override { long_exposure_modes.push_back(on); }
    int64_t end_camera_loop(int32_t) override
    {
        ++end_loops;
        release_block();
        return 0;
    }
    void pause_stream(int32_t resume) override { resume ? ++resumes : ++pauses; }
    void set_roi(const Roi_Position&) override { ++roi_sets; }
    // Derived from the id, not from what set_control stored: id 104 reads as 208.
    int32_t get_control_current(int32_t id) override { return id * 2; }
    int32_t get_dropped_frames(int32_t) override { return dropped; }
    void get_white_balance_values(int32_t& r, int32_t& g, int32_t& b, int32_t& wb) override
    {
        r = 11; g = 12; b = 13; wb = 14;
    }

    void get_frame_8(uint8_t* d) override
    {
        ++reads_8;
        before_read();
        // The buffer must hold this many samples: 8 x 6 with 3 channels is 144. Widening first
        // keeps the product out of int arithmetic.
        const size_t n = size_t(width) * height * size_t(channels);
        if (fill_8) fill_8(d, n); else std::memset(d, value_8, n);
    }
    void get_frame_16(uint16_t* d) override
    {
        ++reads_16;
        before_read();
        const size_t n = size_t(width) * height * size_t(channels);
        if (fill_16) fill_16(d, n); else for (size_t i = 0; i < n; ++i) d[i] = value_16;
    }

private:
    void before_read()
    {
        if (on_read)
            on_read();
        if (block_reads) {
            std::unique_lock l(m);
            // Waits with no timeout, so a test that blocks reads must cancel or end the loop.
            cv.wait(l, [&] { return released; });
            // Taking the flag back makes one release good for one read.
            released = false;
        }
        // Counts down: with 2 set, two reads throw with their buffers untouched and the third
        // delivers.
        if (fail_reads > 0) {
            --fail_reads;
            if (failure == Failure::integer)
                throw failure_int;
            throw std::runtime_error(failure_text);
        }
    }
    // Not tied to the format code; a test wanting three samples a pixel calls set_channels itself.
    int channels = 1;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
};

} // namespace Orvantel::Testing
