#pragma once
// The preview's calls into its neighbours (capture engine helpers, live stacker, events),
// gathered in one place so the rest of the preview sees only these few functions.
#include "app/orv_ids.h"

#include <cstdint>
#include <functional>
#include <string>

class wxEvtHandler;

namespace Live_Stacking {
class Stacking_Engine_V2;
}

namespace Orvantel {
class Calibration_Engine;
class Frame_Integrator;
}

namespace Orvantel::detail {

using Stacker = Live_Stacking::Stacking_Engine_V2;

void stacker_set_update_callback(Stacker* stacker, std::function<void()> callback);
void stacker_notify_update(Stacker* stacker);
bool stacker_try_lock(Stacker* stacker);
uint32_t* stacker_lock(Stacker* stacker);
void stacker_unlock(Stacker* stacker);
// Whether the stacker's accumulator holds exactly width x height x channels samples.
bool stacker_fits(Stacker* stacker, int32_t width, int32_t height, int32_t channels);
// Writes an RGBA image through the stacker's saver; throws std::runtime_error on failure.
void save_stack_png(int32_t width, int32_t height, uint8_t* rgba, const std::string& name,
                    const std::string& folder, int32_t number);

// Display-only calibration by mode 10 (flat), 11 (dark), 12 (dark then flat), in place.
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint8_t* samples);
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint16_t* samples);
void calibrate_display(Calibration_Engine* engine, int32_t mode, uint32_t* samples);

void* create_demosaicer();
void destroy_demosaicer(void* state);
void demosaic(void* state, const uint8_t* source, uint8_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height);
void demosaic(void* state, const uint16_t* source, uint16_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height);
void demosaic(void* state, const uint32_t* source, uint32_t* destination, int32_t bayer, int32_t output,
              int32_t algorithm, int32_t width, int32_t height);

bool integrator_ready(Frame_Integrator* integrator);
int32_t integrator_frame_count(Frame_Integrator* integrator);
const uint8_t* integrator_display_image(Frame_Integrator* integrator);

// Queues a wxEVT_TEXT command event with the id and the text to the handler.
void post_text_event(wxEvtHandler* handler, Ids::Message_Id id, const std::string& text);

} // namespace Orvantel::detail
