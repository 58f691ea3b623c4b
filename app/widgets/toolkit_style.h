#pragma once
// Program-wide adjustments of the toolkit's drawing. Main thread only, after the toolkit started.

namespace Orvantel::Widgets {

// Controls change state at once, without the theme's colour fades. GTK keeps every symbolic
// icon it recolours (a list arrow, a check mark) for each colour it was drawn in, for as long
// as the icon stays in its theme cache: a fade draws it in a new in-between colour each time, so
// every control disabled and enabled again (the main window's lists, at each capture run) left
// a few more icon images behind, without end. Without fades an icon has its two or three
// colours. Animations stay (the busy spinners). Does nothing off GTK; a second call does
// nothing.
void end_colour_fades();

} // namespace Orvantel::Widgets
