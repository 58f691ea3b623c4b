// What the main window asks of a running engine from the GUI thread.
#include "camera/video_engine.h"

#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"

namespace Orvantel {

void Video_Engine::show_exposure_status(Exposure_Status kind)
{
    const std::string text = get_status_text(kind);
    if (!text.empty())
        show_preview_message(text, 0, -1);
}

void Video_Engine::reset_dropped_frames()
{
    if (engine_mode == Ids::engine_zwo) {
        try {
            driver->get_dropped_frames(1);
        } catch (const std::exception& e) {
            Orv_SendEvent_text(main_handler, e.what(), Ids::msg_save_error);
        }
        return;
    }
    dropped_count = 0;
    dropped_reports = 0;
}

void Video_Engine::set_histogram_limits(int32_t channel_mode, int32_t scale)
{
    histogram_channel_mode = channel_mode;
    histogram_scale = scale;
}

void Video_Engine::set_control_support(const uint8_t* support)
{
    control_support_source = support;
    if (capture_log)
        capture_log->set_control_tables(support, nullptr);
}

void Video_Engine::set_control_ranges(const int32_t* ranges)
{
    control_ranges_source = ranges;
    if (capture_log)
        capture_log->set_control_tables(nullptr, ranges);
}

} // namespace Orvantel
