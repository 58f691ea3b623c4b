/*
 * Lowers the shared first-frame flag, provided a capture state is attached.
 */
#include "engine_fakes.h"

#include "app/capture_state.h"

namespace Orvantel::Testing {

void Fake_Preview::acknowledge_first_frame()
{
    if (state)
        state->first_frame = false;
}

} // namespace Orvantel::Testing
