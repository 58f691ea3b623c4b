#include "gui_helpers.h"

#include "program_values.h"

#include <wx/app.h>

#include <algorithm>
#include <wx/utils.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace Orvantel {

wxFont make_font(int points, int family)
{
    const wxFontFamily chosen = family == wxFONTFAMILY_MODERN ? wxFONTFAMILY_MODERN : wxFONTFAMILY_DEFAULT;
    return wxFont(points + font_size_addition, chosen, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);
}

void equalise_window_sizes(wxWindow* const* windows, int count)
{
    if (!windows || count <= 0)
        return;
    int width = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        if (!windows[i])
            continue;
        const wxSize size = windows[i]->GetSize();
        const wxSize text = label_extent(windows[i]);
        width = std::max({width, size.GetWidth(), text.GetWidth()});
        height = std::max({height, size.GetHeight(), text.GetHeight()});
    }
    for (int i = 0; i < count; ++i)
        if (windows[i])
            windows[i]->SetMinSize(wxSize(width, height));
}

void refresh_camera_view(wxWindow* main_window)
{
    if (main_window)
        main_window->Update();
    if (wxTheApp)
        wxTheApp->Yield(true);
    wxMilliSleep(100);
    if (wxTheApp)
        wxTheApp->Yield(true);
}

} // namespace Orvantel
