#pragma once
// A thread that draws into an OpenGL canvas makes its context current as it starts, which
// needs the canvas's X window. The toolkit creates that window on a later pass of its loop
// after the canvas is shown, and later still when the X server is busy.
#include <wx/glcanvas.h>

#include <chrono>

namespace Orvantel {

// Gives the toolkit passes of its loop until the shown canvas has its X window, for at most
// `bound` (returns at once when the window is there). Main thread only. True when it is there.
bool wait_for_gl_window(wxGLCanvas* canvas, std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace Orvantel
