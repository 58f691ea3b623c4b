#pragma once
// How big the main window opens, from the four start-up size settings, and what is stored
// back at exit. Plain logic: the frame applies the decision.
#include <cstdint>

namespace Orvantel {

struct Start_Geometry {
    enum Kind { fixed_size, maximised, stored_size } kind = fixed_size;
    int32_t width = 1150;
    int32_t height = 690;
    bool store_maximised = false;   // the settings' maximised flag becomes true
};

// remember: "General.start_size_auto" (the "Remember Startup Size" item). A stored size within
// 50 pixels of the screen in either direction opens maximised instead.
Start_Geometry decide_start_geometry(bool remember, bool start_maximised, int32_t stored_width,
                                     int32_t stored_height, int32_t screen_width, int32_t screen_height);

} // namespace Orvantel
