#pragma once
// Steps every camera driver takes the same way, whatever its library.

#include <string>
#include <utility>

namespace Orvantel {

// The index of a listed camera: `fail` (the driver's own, which logs behind its prefix and
// throws) hears "No <brand> cameras found" when none are listed and "Internal error in the
// <brand> subsystem" for an index outside the list.
template <class Fail>
void check_listed_index(int index, int camera_count, const std::string& brand, Fail&& fail)
{
    if (camera_count == 0)
        fail("No " + brand + " cameras found");
    if (index < 0 || index >= camera_count)
        fail("Internal error in the " + brand + " subsystem");
}

// A driver's frame read as the engines take it: a read that brings no new image (stopped,
// blocked, woken by a cancel) or that throws leaves the frame marked as not new, so the
// buffer's last frame is neither shown nor saved again. `mark` is the driver's
// mark_no_new_frame. True when `read` brought a new frame; a failure is marked, then passed on.
template <class Read, class Mark>
bool read_new_frame(Read&& read, Mark&& mark)
{
    try {
        if (std::forward<Read>(read)())
            return true;
    } catch (...) {
        mark();
        throw;
    }
    mark();
    return false;
}

} // namespace Orvantel
