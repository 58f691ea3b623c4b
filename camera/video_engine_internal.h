#pragma once
// Helpers shared by the capture engine's source files (video_engine.cpp, engine_*.cpp).
#include "app/capture_state.h"

#include <cstdint>

namespace Orvantel::video_engine_detail {

// Clears the pending code unless the window has asked for another change meanwhile.
inline void clear_pending(Capture_State* state, Control_Id code)
{
    Control_Id expected = code;
    state->pending_control.compare_exchange_strong(expected, Control_Id::none);
}

} // namespace Orvantel::video_engine_detail
