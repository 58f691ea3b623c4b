// The OpenGL preview behind the capture engine's preview port.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "preview/engine_services_default.h"
#include "preview/preview_screen_gl.h"

#include <wx/display.h>
#include <wx/glcanvas.h>

namespace Orvantel {

namespace {

// One render a display refresh: the rate of the monitor showing the canvas, 60 Hz when the
// toolkit cannot tell.
int64_t refresh_interval_ns(wxGLCanvas* canvas)
{
    int hz = 0;
    if (canvas != nullptr) {
        const int index = wxDisplay::GetFromWindow(canvas);
        if (index != wxNOT_FOUND)
            hz = wxDisplay(static_cast<unsigned>(index)).GetCurrentMode().GetRefresh();
    }
    if (hz <= 0 || hz > 1000)
        hz = 60;
    return 1'000'000'000LL / hz;
}

Preview_Parameters preview_parameters(const Preview_Request& r, wxGLCanvas* canvas)
{
    Preview_Parameters p = Orvantel::preview_parameters(r);
    p.refresh_interval_ns = refresh_interval_ns(canvas);
    return p;
}

} // namespace

Engine_Services default_engine_services(const Display_Lookup_Tables* tables, Capture_State* state)
{
    Engine_Services s = default_engine_services_core(tables, state);
    s.make_preview = [](const Preview_Request& r, wxGLCanvas* canvas) {
        return make_preview_port(std::make_unique<Preview_Screen_GL>(preview_parameters(r, canvas), canvas), r.state);
    };
    return s;
}

} // namespace Orvantel
