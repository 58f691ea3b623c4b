#pragma once
// The custom capture resolution: a width and height typed by the user, corrected to the
// camera's binned maximum and its family's alignment rule, shown, and handed back only after
// "Validate Resolution" and then OK. Modal; the caller applies the result.
#include "app/orv_ids.h"

#include <wx/dialog.h>

#include <cstdint>

class wxListBox;
class wxTextCtrl;

namespace Orvantel {
class Cam_Processor;

struct Resolution_Correction {
    uint16_t width = 0;
    uint16_t height = 0;
    bool corrected = false;   // clamped to the maximum or changed by the alignment rule
};

// Keeps the entry within the maximum, then applies the family's rule: Touptek even sides (an
// odd side goes up by one, or down by one where that would pass an odd maximum); ZWO on USB 2
// (not USB 3) a pixel count that is a multiple of 1024, both sides lowered together; every
// other camera a width that is a multiple of 8 and an even height, rounded down.
Resolution_Correction correct_resolution(int64_t width, int64_t height, uint16_t max_width, uint16_t max_height,
                                         Ids::Engine_Mode engine_mode, bool usb3);

} // namespace Orvantel

class UI__CustomResolution : public wxDialog {
public:
    static constexpr int id_ok = 10000;
    static constexpr int id_cancel = 10001;
    static constexpr int id_validate = 10002;
    static constexpr int id_field = 10003;

    // Writes the chosen size and clears `cancelled` on OK; Cancel or the close box set it and
    // leave the size as it was.
    UI__CustomResolution(wxWindow* parent, const wxString& title, Orvantel::Cam_Processor& camera, uint16_t& width,
                         uint16_t& height, bool& cancelled);

    wxTextCtrl* width_field() const { return width_text; }
    wxTextCtrl* height_field() const { return height_text; }
    wxListBox* status_list() const { return status; }

private:
    void correct(int64_t width, int64_t height);
    void show_status();
    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_validate(wxCommandEvent& event);
    void on_text_changed(wxCommandEvent& event);

    Orvantel::Cam_Processor& camera;
    uint16_t& width_out;
    uint16_t& height_out;
    bool& cancelled_out;
    uint16_t max_width = 0;
    uint16_t max_height = 0;
    Orvantel::Resolution_Correction last;
    bool validated = false;
    wxTextCtrl* width_text = nullptr;
    wxTextCtrl* height_text = nullptr;
    wxListBox* status = nullptr;

    wxDECLARE_EVENT_TABLE();
};
