#include "window_geometry.h"

namespace Orvantel {

Start_Geometry decide_start_geometry(bool remember, bool start_maximised, int32_t stored_width,
                                     int32_t stored_height, int32_t screen_width, int32_t screen_height)
{
    Start_Geometry g;
    if (!remember)
        return g;
    if (start_maximised) {
        g.kind = Start_Geometry::maximised;
        return g;
    }
    if (stored_width >= screen_width - 50 || stored_height >= screen_height - 50) {
        g.kind = Start_Geometry::maximised;
        g.store_maximised = true;
        return g;
    }
    g.kind = Start_Geometry::stored_size;
    g.width = stored_width;
    g.height = stored_height;
    return g;
}

} // namespace Orvantel
