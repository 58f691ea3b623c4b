#pragma once
// How big the main window opens, from the four start-up size settings, and what is stored
// back at exit; where the sashes of its panes stand. Plain logic: the frame applies the
// decisions.
#include <cstdint>
#include <optional>
#include <string>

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

// The window as it stood when the program restarted itself (a font-size change): handed to
// the program that starts next in the environment variable below, which takes it once.
inline constexpr const char* restart_placement_variable = "ORV_RESTART_WINDOW";
struct Window_Placement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;   // the un-maximised size, also when maximised
    int32_t height = 0;
    bool maximised = false;
};
std::string placement_text(const Window_Placement& placement);
// Nothing for a text that is not one placement_text wrote, or a size under 100 pixels.
std::optional<Window_Placement> read_placement(const std::string& text);

// The stored size of a side pane ("General.ctrl_left_size", "..._right_size", "..._bottom_size")
// is its sash position counted from the pane's own edge: from the left for the left pane,
// negative from the right or bottom edge for the controls column and the log. So each pane
// keeps its size when the window is resized or opens at another size, and the preview takes
// the rest.
enum class Sash_Edge { leading, trailing };

// Neither a side pane nor the preview beside it is narrower than this after a restart, a
// resize or a drag, so that every pane stays where the user can see and reach it.
inline constexpr int min_pane_extent = 50;

// The sash position for a stored setting in a splitter `splitter_size` pixels long (0 is the
// middle). A positive setting of a trailing pane (from older settings files) is a position
// from the leading edge, as it was written.
int sash_for_setting(int32_t setting, int splitter_size);
// Whether a stored side-pane size can be used on a screen `screen_extent` pixels across (or
// high, for the log) beside another pane of `other_pane` pixels: the preview keeps at least a
// third of the screen. A trailing pane's old positive setting (a position) always can.
bool pane_setting_usable(int32_t setting, Sash_Edge edge, int screen_extent, int other_pane);
// A sash position (after a drag) kept to the limits above.
int limit_sash(int position, int splitter_size);
// What is stored for a sash at `position`.
int32_t setting_for_sash(int position, int splitter_size, Sash_Edge edge);

} // namespace Orvantel
