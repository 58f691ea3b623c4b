#include "window_geometry.h"

#include <algorithm>
#include <cstdio>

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

bool pane_setting_usable(int32_t setting, Sash_Edge edge, int screen_extent, int other_pane)
{
    if (screen_extent <= 0)
        return true;
    if (edge == Sash_Edge::trailing && setting >= 0)
        return true;
    const int64_t pane = edge == Sash_Edge::leading ? int64_t(setting) : -int64_t(setting);
    return pane + std::max(other_pane, 0) + screen_extent / 3 <= screen_extent;
}

int limit_sash(int position, int splitter_size)
{
    const int low = min_pane_extent, high = splitter_size - min_pane_extent;
    if (high < low)
        return splitter_size / 2;
    return std::clamp(position, low, high);
}

int sash_for_setting(int32_t setting, int splitter_size)
{
    const int position = setting > 0 ? setting : setting < 0 ? splitter_size + setting : splitter_size / 2;
    return limit_sash(position, splitter_size);
}

int32_t setting_for_sash(int position, int splitter_size, Sash_Edge edge)
{
    const int kept = limit_sash(position, splitter_size);
    if (edge == Sash_Edge::leading)
        return kept;
    return std::min(kept - splitter_size, -1);
}

std::string placement_text(const Window_Placement& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", int(p.x), int(p.y), int(p.width), int(p.height),
                  p.maximised ? 1 : 0);
    return text;
}

std::optional<Window_Placement> read_placement(const std::string& text)
{
    Window_Placement p;
    int x = 0, y = 0, width = 0, height = 0, maximised = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d%c", &x, &y, &width, &height, &maximised, &rest) != 5)
        return std::nullopt;
    if (width < 100 || height < 100 || width > 65535 || height > 65535 || (maximised != 0 && maximised != 1) ||
        x < -65535 || x > 65535 || y < -65535 || y > 65535)
        return std::nullopt;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.maximised = maximised == 1;
    return p;
}

} // namespace Orvantel
