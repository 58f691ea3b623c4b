#pragma once
// The custom capture resolution: width and height typed by the user, each kept within the
// camera's maximum (1 .. the sensor size; any u16 when the camera gives none). Modal.
#include <wx/dialog.h>

#include <cstdint>

class wxSpinCtrl;

namespace Orvantel {
class Cam_Processor;
}

class UI__CustomResolution : public wxDialog {
public:
    // Writes the chosen size and clears `cancelled` on OK; Cancel or the close box set it.
    UI__CustomResolution(wxWindow* parent, const wxString& title, Orvantel::Cam_Processor& camera, uint16_t& width,
                         uint16_t& height, bool& cancelled);

    wxSpinCtrl* width_field() const { return width_spin; }
    wxSpinCtrl* height_field() const { return height_spin; }

private:
    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);

    uint16_t& width_out;
    uint16_t& height_out;
    bool& cancelled_out;
    wxSpinCtrl* width_spin = nullptr;
    wxSpinCtrl* height_spin = nullptr;
};
