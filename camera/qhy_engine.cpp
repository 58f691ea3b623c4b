/*
 * Adapts the shared engine template to QHY cameras by specialising four of its steps: setting up
 * buffers, judging a failed read, processing a frame and writing it. Three of them branch on
 * format_code, so a new format has to be considered in each. The failure step steers the capture
 * loop through its return value and by releasing or keeping the frame lock.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <> void qhy_Engine::set_up_format()
{
    const char* bad = describe(Camera_Family::qhy).bad_alloc_text;
    if (format_code == Ids::qhy_8bit || format_code == Ids::qhy_16bit) {
        allocate_by_table(bad);
    } else {   // unknown codes are treated as RGB24
        // Casting width first makes the whole product size_t, so it cannot overflow int; 640 by
        // 480 gives 921,600 bytes plus 3, that is 921,603.
        allocate(rgb24, size_t(width) * height * 3 + 3, bad);
        set_layout(3, 8, 3);
    }
}

template <>
Video_Engine::Read_Outcome qhy_Engine::on_read_failure(const Read_Failure& f, int64_t, int& end_code,
                                                       std::unique_lock<std::mutex>& frame)
{
    if (f.kind == Read_Failure::integer) {
        if (f.code == Cam_Processor::skip_frame) {
            log_line("[QHY_ENGINE] QHY exposure fix active", Log_Level::info);
            frame.unlock();
            return Read_Outcome::next_pass;
        }
        // Other integer codes go on to processing with the frame lock still held, unlike the skip
        // above.
        return Read_Outcome::process;
    }
    if (f.kind == Read_Failure::exception && f.runtime_error) {
        if (exposure_cancelled_logged())
            return Read_Outcome::process;
        frame.unlock();
        sleep_ms(5);
        log_line("[QHY_ENGINE] Exposure failed: " + f.text, Log_Level::error);
        // A failed exposure is a failure, not a normal stop.
        last_error = f.text;
        end_code = Ids::loop_failed;
        return Read_Outcome::end_loop;
    }
    return end_on_read_failure(f, end_code, frame);
}

template <> bool qhy_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::qhy_8bit: process_raw_8(raw8.data()); return true;
    case Ids::qhy_16bit: process_raw_16(raw16.data()); return true;
    case Ids::qhy_rgb24: process_bgr_24(grey8, true); return true;
    default: return false;
    }
}

template <> bool qhy_Engine::write_by_format()
{
    const int fmt = format_code;
    if (fmt != Ids::qhy_16bit && (state->integration_active.load() || state->greyscale.load()))
        return save_current_frame(fmt == Ids::qhy_8bit ? data_or_null(raw8) : data_or_null(grey8));
    return save_by_table();
}

// Must follow the specialisations above: C++ does not allow a member to be specialised after it
// has been instantiated.
template class Family_Engine<Camera_Family::qhy>;

} // namespace Orvantel
