#pragma once
// The one place the controls get their fonts from: the program's font of the given size
// (plus font_size_addition) in the default family, or the fixed-pitch one.
#include <wx/font.h>

namespace Orvantel::Widgets {

wxFont widget_font(int points, wxFontFamily family);

} // namespace Orvantel::Widgets
