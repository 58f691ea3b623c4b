/*
 * Forwards the preview's requests to the stacker, the calibration engine, the demosaicer, the
 * integrator and the event helper, nearly one call per function. Where samples are passed, the
 * overload for 8, 16 or 32 bits picks the matching member of the engine. Nothing is kept between
 * calls: a stack locked here stays locked until the caller unlocks it, and a demosaicer belongs to
 * whoever created it.
 */
#include "preview/peer_calls.h"

#include "app/orv_events.h"
#include "camera/calibration_engine.h"
#include "camera/debayer.h"
#include "camera/frame_integrator.h"
#include "stacking/stacking_engine_save.h"
#include "stacking/stacking_engine_v2.h"

namespace Orvantel::detail {

void stacker_set_update_callback(Stacker* stacker, std::function<void()> callback)
{
    stacker->set_update_callback(std::move(callback));
}
void stacker_notify_update(Stacker* stacker) { stacker->notify_update(); }
bool stacker_try_lock(Stacker* stacker) { return stacker->try_lock_stack(); }
uint32_t* stacker_lock(Stacker* stacker) { return stacker->lock_stack(); }
void stacker_unlock(Stacker* stacker) { stacker->unlock_stack(); }
// All three must match, not just the number of samples: a 200x100 stack does not fit a 100x200
// frame although both hold 20000 pixels.
bool stacker_fits(Stacker* stacker, int32_t width, int32_t height, int32_t channels)
{
    return stacker->get_width() == width && stacker->get_height() == height && stacker->get_channels() == channels;
}

void save_stack_png(int32_t width, int32_t height, uint8_t* rgba, const std::string& name,
                    const std::string& folder, int32_t number)
{
    Live_Stacking::Stacking_Engine_Save saver(width, height, 8, 4);
    saver.save_png(rgba, name, folder, "PNG", number);
}

// The preview keeps no calibrated copy of its own: no_copy is set.
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint8_t* samples)
{
    // The modes are separate codes, not flags, so one branch runs at most. Any value outside 10 to
    // 12 leaves the samples untouched.
    if (mode == 12)
        engine->calibrate_8(samples, 1);
    else if (mode == 11)
        engine->subtract_dark_8(samples, 1);
    else if (mode == 10)
        engine->apply_flat_8(samples, 1);
}
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint16_t* samples)
{
    if (mode == 12)
        engine->calibrate_16(samples, 1);
    else if (mode == 11)
        engine->subtract_dark_16(samples, 1);
    else if (mode == 10)
        engine->apply_flat_16(samples, 1);
}
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint32_t* samples)
{
    if (mode == 12)
        engine->calibrate_32(samples, 1);
    else if (mode == 11)
        engine->subtract_dark_32(samples, 1);
    else if (mode == 10)
        engine->apply_flat_32(samples, 1);
}

// Handed out as void* so that callers need not know the Debayer type. The caller owns it.
void* create_demosaicer() { return new Debayer(); }
// The cast is what lets the destructor run; deleting through void* would be undefined. A null
// state does nothing.
void destroy_demosaicer(void* state) { delete static_cast<Debayer*>(state); }
void demosaic(void* state, const uint8_t* source, uint8_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height)
{
    // The cast is unchecked: state must come from create_demosaicer and not yet be destroyed.
    static_cast<Debayer*>(state)->debayer_8(source, destination, bayer, output, algorithm, width, height);
}
void demosaic(void* state, const uint16_t* source, uint16_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height)
{
    static_cast<Debayer*>(state)->debayer_16(source, destination, bayer, output, algorithm, width, height);
}
void demosaic(void* state, const uint32_t* source, uint32_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height)
{
    static_cast<Debayer*>(state)->debayer_32(source, destination, bayer, output, algorithm, width, height);
}

bool integrator_ready(Frame_Integrator* integrator) { return integrator->is_frame_ready(); }
int32_t integrator_frame_count(Frame_Integrator* integrator) { return integrator->get_frame_count(); }
const uint8_t* integrator_display_image(Frame_Integrator* integrator) { return integrator->build_display_image(); }

void post_text_event(wxEvtHandler* handler, Ids::Message_Id id, const std::string& text)
{
    // Without a handler the text is dropped, so a preview can run with no event target.
    if (handler != nullptr)
        Orv_SendEvent_text(handler, text, id);
}

} // namespace Orvantel::detail
