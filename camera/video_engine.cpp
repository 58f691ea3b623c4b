// The capture engine's construction, set-up and services, and the small helpers its other files share.
#include "camera/video_engine.h"
#include "camera/answer_queue.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/frame_integrator.h"
#include "camera/motion_detector.h"
#include "camera/save_handler.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace Orvantel {

namespace {

// Readings come from the steady clock, so a change of the system time cannot make an interval jump
// or turn negative. They serve for differences only and cannot be compared with stamps counted
// from 1970.
class System_Clock final : public Engine_Clock {
public:
    int64_t now_ns() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Whole milliseconds; anything shorter only yields.
    void sleep_us(int64_t us) override
    {
        // The division drops the remainder: 2500 becomes a sleep of 2 ms, while 999, zero or a
        // negative value gives up the time slice without sleeping.
        if (us < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(us / 1000));
    }
};

} // namespace

Engine_Clock& system_engine_clock()
{
    // Built once on the first call, even when several threads make it together, and kept until the
    // program exits, so engines may hold its address without owning it.
    static System_Clock clock;
    return clock;
}

// ---- construction --------------------------------------------------------------------------------

Video_Engine::Video_Engine(wxEvtHandler* main, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* source,
                           Answer_Queue* a)
    : answers(a), main_handler(main), driver(d), settings(s), state(st), log_source(source)
{
    // Set here so that now_ns and sleep_ms have a clock even when set_services is never called.
    services.clock = &system_engine_clock();
    run_target.set_main(main_handler);
    // A window withdrawing from every engine at once answers the question it was asked no.
    run_target.set_release_hook([this](wxEvtHandler* window) {
        if (asked_window.load() == window && answers)
            answers->post_if_none(0);
    });
    log_line("[PROC] Constructing Engine", Log_Level::constructed);
}

Video_Engine::~Video_Engine()
{
    log_line("[PROC] Cleaning up video engine", Log_Level::destroyed);
    // The hook captures this engine, so it is emptied before anything it reaches is torn down.
    run_target.set_release_hook({});
    // Ending a run closes its file and writes its capture log, so this has to come before the save
    // handler and the capture log are released.
    end_open_run();
    notices.stop();
    // The stacker goes first: its thread reports to the preview.
    if (preview)
        preview->set_stacking_engine(nullptr);
    stacker.reset();
    preview.reset();
    capture_log.reset();
    // The preview borrows the calibration engine through this slot, so the loan is taken back
    // before the object is deleted. The integrator below follows the same order.
    calibration_share.withdraw();
    delete calibration;
    calibration = nullptr;
    integrator_share.withdraw();
    integrator.reset();
    save_handler.reset();
    motion_detector.reset();
    flip_8.clear();
    flip_16.clear();
    log_line("[PROC] Destroyed", Log_Level::destroyed);
}

// Empty text means there is no notice to show; a camera family that has one overrides this.
std::string Video_Engine::get_status_text(Exposure_Status) { return std::string(); }

void Video_Engine::set_services(Engine_Services s)
{
    // A missing clock is replaced, because now_ns and sleep_ms use the pointer without checking
    // it. The whole set is exchanged, factories included, so it must be in place before setup
    // reads them.
    if (!s.clock)
        s.clock = &system_engine_clock();
    services = std::move(s);
}

void Video_Engine::init_from_driver()
{
    // The sizes are read into plain locals because the members are atomics, which cannot be passed
    // as uint16_t references.
    uint16_t w = 0, h = 0;
    driver->get_resolution(w, h);
    width = w;
    height = h;
    uint16_t mw = 0, mh = 0;
    driver->get_binned_max_resolution(mw, mh);
    max_width = mw;
    max_height = mh;
    // The binning the camera delivers its frames at (the header's XBINNING and YBINNING).
    state->binning = std::max<int32_t>(1, driver->get_bin_level());
    adc_bit_depth = driver->get_adc_bit_depth();
    format_code = driver->get_format_code();
    engine_mode = driver->get_engine_mode();
    colour_stream = driver->is_colour_stream();
    bayer_index = driver->get_bayer_pattern();
    double px = -1.0, py = -1.0;
    driver->get_pixel_size(px, py);
    state->pixel_size_x_um = px;
    state->pixel_size_y_um = py;
    // Counts three samples of one byte per pixel: 1920 x 1080 gives 6220800. The cast makes the
    // product 32 bits wide.
    rgb_frame_bytes = int32_t(w) * h * 3;
    reset_save_state();
}

void Video_Engine::setup(wxGLCanvas* canvas)
{
    // A repeated call builds nothing and ignores its canvas; the existing preview keeps the one it
    // was made with.
    if (setup_done) {
        // A kept engine streams again: its preview draws again.
        if (preview)
            preview->start();
        return;
    }
    // Size, depth and channel values are copied into the request as they stand, so
    // init_from_driver has to run first. The three slots are addresses of members, through which
    // later changes stay visible, so the preview must not outlive them.
    if (services.make_preview) {
        Preview_Request request;
        request.state = state;
        request.main_handler = main_handler;
        request.width = width;
        request.height = height;
        request.colour_stream = colour_stream;
        request.bit_depth = bit_depth;
        request.channels = channels;
        request.adc_bit_depth = adc_bit_depth;
        request.settings = settings;
        request.lookup_tables = lookup_tables;
        request.calibration_slot = &calibration_share;
        request.bayer_slot = &bayer_index;
        request.integrator_slot = &integrator_share;
        preview = services.make_preview(request, canvas);
    }
    if (services.make_capture_log)
        capture_log = services.make_capture_log(state, settings, driver, log_source);
    // Raised last, so a factory that throws leaves the engine open to another setup call.
    setup_done = true;
}

void Video_Engine::set_lookup_tables(const Display_Lookup_Tables* tables)
{
    // The preview request copies this pointer during setup; a later call changes the member and
    // the driver, not the request already made.
    lookup_tables = tables;
    driver->set_lookup_tables(tables);
}

void Video_Engine::set_fits_keyword_source_a(const void* source)
{
    fits_source_a = source;
    if (capture_log)
        capture_log->set_fits_keyword_source(0, source);
}

void Video_Engine::set_fits_keyword_source_b(const void* source)
{
    fits_source_b = source;
    if (capture_log)
        capture_log->set_fits_keyword_source(1, source);
}

void Video_Engine::show_preview_message(const std::string& text, int kind, int duration)
{
    if (preview)
        preview->show_message(text, kind, duration);
}

void Video_Engine::clear_preview_message(int argument)
{
    if (preview)
        preview->clear_message(argument != 0);
}

void Video_Engine::stop_preview()
{
    // The preview's thread draws into the window's canvas: it ends before the window can go.
    // Frames the capture thread still hands over are taken and not drawn.
    log_line("[PROC] Stopping the preview screen", Log_Level::destroyed);
    // The preview is stopped but kept, so setup can start it again; the destructor releases it.
    if (preview)
        preview->stop();
}

size_t Video_Engine::frame_samples(const void* frame)
{
    // The base class knows no buffer sizes. The non-null answer is a marker for "unknown" and must
    // not be used as a length.
    return frame == nullptr ? 0 : unknown_frame_samples;
}

int Video_Engine::integration_depth() const { return state->integration_active.load() ? 16 : 8; }

int Video_Engine::get_display_channels()
{
    // The tests run in order of precedence: a mono stream gives 1 whatever the other settings say,
    // then debayer output 0 with debayering enabled gives 1, and only then does the greyscale
    // switch decide.
    if (!colour_stream)
        return 1;
    if (state->debayer_output.load() == 0 && state->debayer_enabled.load())
        return 1;
    return state->greyscale.load() ? 1 : 3;
}

int Video_Engine::channels_by_mode() const
{
    // Unlike get_display_channels, this ignores the greyscale switch: a colour stream in output
    // mode 2 with greyscale on displays 1 channel but counts 3 here.
    return state->debayer_output.load() == 2 && colour_stream ? 3 : 1;
}

void Video_Engine::set_bytes_per_pixel(int bytes) { driver->set_buffer_size(bytes); }

void Video_Engine::prepare_driver_16(bool allocate)
{
    // The driver receives the addresses of the display limits, so it can set them directly; until
    // something does, they stay at 255 and 0.
    driver->prepare_16bit_buffer(&display_maximum, &display_minimum, allocate);
}

int64_t Video_Engine::now_ns() { return services.clock->now_ns(); }
// The clock takes microseconds, so 5 ms is passed as 5000. Zero only yields with the system clock.
void Video_Engine::sleep_ms(int64_t ms) { services.clock->sleep_us(ms * 1000); }

void Video_Engine::log_with_timestamp(const std::string& text)
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    // The result goes into the local structure instead of a buffer shared by the process, so
    // several threads can log at once.
    localtime_r(&now, &t);
    // The year is counted from 1900 and the month from 0, hence the additions: month 2 prints as
    // 3. Nothing is padded, so minute 7 prints as "7".
    log_line("[HELPER] " + text + ": " + std::to_string(t.tm_year + 1900) + "/" + std::to_string(t.tm_mon + 1) + "/" +
                 std::to_string(t.tm_mday) + "--" + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" +
                 std::to_string(t.tm_sec),
             Log_Level::info);
}

// The names are string literals, so callers may keep the pointer and must not free it. An id
// without a case gets the generic "Control", never null.
const char* Video_Engine::control_name(Control_Id id)
{
    switch (id) {
    case Control_Id::usb_bandwidth: return "Bandwidth";
    case Control_Id::usb_speed: return "High Speed Mode";
    case Control_Id::exposure: return "Exposure";
    case Control_Id::gain: return "Gain";
    case Control_Id::gamma: return "Gamma";
    case Control_Id::brightness: return "Brightness";
    case Control_Id::contrast: return "Contrast";
    case Control_Id::sharpness: return "Sharpness";
    case Control_Id::hue: return "Hue";
    case Control_Id::saturation: return "Saturation";
    case Control_Id::wb_red: return "WB - Red";
    case Control_Id::wb_green: return "WB - Green";
    case Control_Id::wb_blue: return "WB - Blue";
    case Control_Id::white_balance: return "White Balance";
    case Control_Id::black_level: return "Black Level";
    case Control_Id::colour_temp: return "Colour Temp";
    case Control_Id::colour_tint: return "Colour Tint";
    default: return "Control";
    }
}

} // namespace Orvantel
