#include "dialogs/options/ui_custom_resolution.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "camera/cam_processor.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cctype>

namespace Orvantel {

Resolution_Correction correct_resolution(int64_t width, int64_t height, uint16_t max_width, uint16_t max_height,
                                         Ids::Engine_Mode engine_mode, bool usb3)
{
    const bool clamped = width > max_width || height > max_height;
    int64_t w = std::clamp<int64_t>(width, 0, max_width);
    int64_t h = std::clamp<int64_t>(height, 0, max_height);
    bool corrected = clamped;
    if (engine_mode == Ids::engine_touptek) {
        // Raised to even, unless that passes the maximum (an odd sensor side): then lowered.
        const auto even = [](int64_t v, int64_t limit) { return v % 2 == 0 ? v : (v + 1 <= limit ? v + 1 : v - 1); };
        const int64_t ew = even(w, max_width);
        const int64_t eh = even(h, max_height);
        corrected = clamped || ew != w || eh != h;
        w = ew;
        h = eh;
    } else if (engine_mode != Ids::engine_zwo || usb3) {
        if (w % 8 != 0 || h % 2 != 0) {
            corrected = true;
            w -= w % 8;
            h -= h % 2;
        }
    } else if ((w * h) % 1024 != 0) {
        corrected = true;
        while (w > 0 && h > 0 && (w * h) % 1024 != 0) {
            --w;
            --h;
        }
    }
    return {static_cast<uint16_t>(w), static_cast<uint16_t>(h), corrected};
}

} // namespace Orvantel

namespace {

// Digits only can be typed; a field without digits reads as 0, and a number past the
// 16-bit range only needs to stay past the maximum.
int64_t field_number(const wxTextCtrl* field)
{
    int64_t value = 0;
    for (const char c : field->GetValue().utf8_string()) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = std::min<int64_t>(value * 10 + (c - '0'), 1 << 20);
    }
    return value;
}

void warn(wxWindow* parent, const char* text)
{
    Orvantel::message_box(text, "Warning", wxOK | wxICON_WARNING, parent);
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(UI__CustomResolution, wxDialog)
    EVT_CLOSE(UI__CustomResolution::on_close)
    EVT_BUTTON(UI__CustomResolution::id_cancel, UI__CustomResolution::on_cancel)
    EVT_BUTTON(UI__CustomResolution::id_ok, UI__CustomResolution::on_ok)
    EVT_BUTTON(UI__CustomResolution::id_validate, UI__CustomResolution::on_validate)
    EVT_TEXT(UI__CustomResolution::id_field, UI__CustomResolution::on_text_changed)
wxEND_EVENT_TABLE()
// clang-format on

UI__CustomResolution::UI__CustomResolution(wxWindow* parent, const wxString& title, Orvantel::Cam_Processor& camera,
                                           uint16_t& width, uint16_t& height, bool& cancelled)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      camera(camera),
      width_out(width),
      height_out(height),
      cancelled_out(cancelled)
{
    cancelled_out = true;
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);

    auto* fields = new wxBoxSizer(wxHORIZONTAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, inner);
    const wxTextValidator digits = Orvantel::make_numeric_validator(false);
    width_text = create_text_ctrl_validated(panel, id_field, digits, font, false);
    height_text = create_text_ctrl_validated(panel, id_field, digits, font, false);
    width_text->SetMaxSize(wxSize(-1, 30));
    height_text->SetMaxSize(wxSize(-1, 30));
    fields->Add(create_static_text(panel, "Width:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    fields->Add(width_text, 1, wxALL, 5);
    fields->Add(create_static_text(panel, "Height:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    fields->Add(height_text, 1, wxALL, 5);
    inner->Add(fields, 0, wxEXPAND);
    wxButton* validate = create_button(panel, id_validate, "Validate Resolution", font, button_border_style);
    validate->SetMaxSize(wxSize(-1, 30));
    inner->Add(validate, 0, wxEXPAND | wxALL, 5);

    status = new wxListBox(this, wxID_ANY);
    status->SetFont(font);
    status->SetMinSize(wxSize(-1, 70));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* ok = create_button(this, id_ok, "OK", font, button_border_style);
    wxButton* cancel = create_button(this, id_cancel, "Cancel", font, button_border_style);
    ok->SetMaxSize(wxSize(-1, 30));
    cancel->SetMaxSize(wxSize(-1, 30));
    ok->SetDefault();
    buttons->Add(ok, 1, wxALL, 5);
    buttons->Add(cancel, 1, wxALL, 5);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 0, wxEXPAND | wxALL, 5);
    outer->Add(status, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(outer);
    Centre(wxBOTH);

    camera.get_binned_max_resolution(max_width, max_height);
    // A camera that tells no maximum limits nothing.
    if (max_width == 0)
        max_width = 65535;
    if (max_height == 0)
        max_height = 65535;
    uint16_t current_w = 0, current_h = 0;
    camera.get_resolution(current_w, current_h);
    // The first report tells whether the camera's own maximum fits its family's rule.
    correct(max_width, max_height);
    const bool use_current = current_w != 0 || current_h != 0;
    width_text->ChangeValue(wxString::Format("%u", unsigned(use_current ? current_w : max_width)));
    height_text->ChangeValue(wxString::Format("%u", unsigned(use_current ? current_h : max_height)));
    show_status();
}

void UI__CustomResolution::correct(int64_t width, int64_t height)
{
    const Orvantel::Ids::Engine_Mode mode = camera.get_engine_mode();
    last = Orvantel::correct_resolution(width, height, max_width, max_height, mode,
                                        mode == Orvantel::Ids::engine_zwo && camera.is_usb3_camera());
}

void UI__CustomResolution::show_status()
{
    status->Clear();
    status->Append(wxString::Format("Max Resolution: %u x %u", unsigned(max_width), unsigned(max_height)));
    status->Append(last.corrected ? ">>> Resolution Invalid, Auto Corrected" : "Resolution is Valid");
}

void UI__CustomResolution::on_validate(wxCommandEvent&)
{
    correct(field_number(width_text), field_number(height_text));
    show_status();
    width_text->SetValue(wxString::Format("%u", unsigned(last.width)));
    height_text->SetValue(wxString::Format("%u", unsigned(last.height)));
    // After the fields: writing them raises the text event, which clears the flag.
    validated = true;
}

void UI__CustomResolution::on_text_changed(wxCommandEvent&)
{
    validated = false;
}

void UI__CustomResolution::on_ok(wxCommandEvent&)
{
    if (!validated) {
        warn(this, "Click validate Resolution before continuing");
        return;
    }
    if (last.width == 0 || last.height == 0) {
        warn(this, "Resolution cannot be zero, try a different value.");
        return;
    }
    width_out = last.width;
    height_out = last.height;
    cancelled_out = false;
    EndModal(0);
}

void UI__CustomResolution::on_cancel(wxCommandEvent&)
{
    cancelled_out = true;
    EndModal(0);
}

void UI__CustomResolution::on_close(wxCloseEvent&)
{
    cancelled_out = true;
    if (IsModal())
        EndModal(0);
    else
        Destroy();
}
