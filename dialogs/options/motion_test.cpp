#include "dialogs/options/motion_test.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "camera/cam_processor.h"

namespace Orvantel {

Motion_Settings& ensure_motion_settings(Capture_State& state)
{
    Motion_Settings* settings = state.motion_settings.load();
    if (!settings) {
        settings = new Motion_Settings;
        state.motion_settings = settings;
    }
    return *settings;
}

Motion_Values read_motion_values(const Motion_Settings& s)
{
    Motion_Values v;
    v.sensitivity = s.pixel_threshold.load();
    v.frames_after_motion = s.holdover_frames.load();
    v.background_mode = s.reference_mode.load();
    v.noise_compensation = s.level.load();
    v.performance_mode = s.frame_mode.load();
    v.sensitivity_scale = s.slider_scale.load();
    v.activated = s.enabled.load();
    v.capture_gating = s.active.load();
    v.test_running = s.test_mode.load();
    return v;
}

void write_motion_values(Motion_Settings& s, const Motion_Values& v)
{
    s.pixel_threshold = v.sensitivity;
    s.holdover_frames = v.frames_after_motion;
    s.reference_mode = v.background_mode;
    s.level = v.noise_compensation;
    s.frame_mode = v.performance_mode;
    s.slider_scale = v.sensitivity_scale;
    s.enabled = v.activated;
    s.active = v.capture_gating;
    s.test_mode = v.test_running;
}

bool motion_values_edited(const Motion_Values& now, const Motion_Values& opened)
{
    return now.activated != opened.activated || now.background_mode != opened.background_mode ||
           now.frames_after_motion != opened.frames_after_motion ||
           now.noise_compensation != opened.noise_compensation ||
           now.performance_mode != opened.performance_mode || now.sensitivity != opened.sensitivity ||
           now.sensitivity_scale != opened.sensitivity_scale;
}

Motion_Test::Motion_Test(Capture_State& s, Cam_Processor* c, bool engine, bool capturing)
    : state(s), camera(c), engine_present(engine), capture_running(capturing)
{
}

std::string Motion_Test::button_label() const
{
    switch (current) {
    case Motion_Test_Phase::running: return "<<< STOP >>>";
    case Motion_Test_Phase::stopping: return "Stopping, please wait";
    default: return "Start Test";
    }
}

std::string Motion_Test::press_test_button()
{
    Motion_Settings& settings = ensure_motion_settings(state);
    if (current == Motion_Test_Phase::idle) {
        if (!available())
            return {};
        // The test ends its save run when it stops: over the user's own run (or a snapshot) it
        // would end that run instead.
        if (state.capture_running.load())
            return "Stop capturing to use the option";
        current = Motion_Test_Phase::running;
        settings.test_mode = true;
        state.motion_stop = true;
        state.capture_running = true;
        log_line("[MOTION] Test started", Log_Level::info);
        return {};
    }
    if (current != Motion_Test_Phase::running)
        return {};
    current = Motion_Test_Phase::stopping;
    settings.test_mode = false;
    log_line("[MOTION] Stopping the test", Log_Level::info);
    if (!state.capture_running.load()) {
        // The run already ended (a write error ends it at once): the engine has no frame left
        // to confirm the end with.
        end_locally();
        return {};
    }
    if (!camera)
        return {};
    try {
        camera->cancel_exposure(0);
    } catch (const std::exception& e) {
        log_line(std::string("[MOTION] Unable to cancel the exposure: ") + e.what(), Log_Level::error);
        return std::string("Unable to cancel the exposure in progress, the test stops when it has ended.\n\n"
                           "The exact error is detailed below:\n\n") +
               e.what();
    }
    return {};
}

void Motion_Test::on_test_ended()
{
    if (current == Motion_Test_Phase::idle)
        return;
    current = Motion_Test_Phase::idle;
    detections = "0";
    log_line("[MOTION] Test ended", Log_Level::info);
}

bool Motion_Test::on_detection(int32_t difference)
{
    difference_seen = difference;
    ++count;
    detections = std::to_string(count) + " | DIFF: " + std::to_string(difference);
    if (!auto_pending)
        return false;
    auto_pending = false;
    return true;
}

void Motion_Test::engine_gone()
{
    engine_present = false;
    camera = nullptr;
    if (current != Motion_Test_Phase::idle)
        end_locally();
}

void Motion_Test::end_locally()
{
    if (Motion_Settings* settings = state.motion_settings.load())
        settings->test_mode = false;
    state.motion_stop = false;
    state.capture_running = false;
    current = Motion_Test_Phase::idle;
    detections = "0";
    log_line("[MOTION] Test ended without the engine", Log_Level::info);
}

void Motion_Test::reset_counter()
{
    count = 0;
    detections = "0";
}

} // namespace Orvantel
