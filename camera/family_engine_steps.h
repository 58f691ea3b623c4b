#pragma once
// The member templates of the native family engines, for the engines' own source files.
#include "camera/family_engines.h"

#include "app/capture_state.h"

#include <new>
#include <stdexcept>

namespace Orvantel {

template <typename T>
void Native_Engine::allocate(std::vector<T>& buffer, size_t samples, const char* bad_alloc_text)
{
    try {
        buffer.assign(samples, T(0));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(bad_alloc_text);
    }
}

template <typename T, typename Pick>
T* Native_Engine::serve_frame(Pick pick)
{
    // In the display-only calibration modes the calibrated copy (or none) is the answer.
    const bool display_copy = state->calibration_mode.load() > 9 && state->raw_preview.load();
    const void* copy = calibrated_copy_or_wait(8 * static_cast<int>(sizeof(T)));
    if (display_copy)
        return static_cast<T*>(const_cast<void*>(copy));
    std::lock_guard display_guard(buffer_lock);
    return current_or_handed_over(pick());
}

} // namespace Orvantel
