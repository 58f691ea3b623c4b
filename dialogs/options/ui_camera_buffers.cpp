#include "dialogs/options/ui_camera_buffers.h"

#include "app/capture_state.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <algorithm>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_apply = 10001;
constexpr int id_default = 10002;
constexpr int id_slider = 10003;

} // namespace

wxBEGIN_EVENT_TABLE(UI__V4L2Buffers_Options, wxDialog)
    EVT_BUTTON(id_ok, UI__V4L2Buffers_Options::on_ok)
    EVT_BUTTON(id_apply, UI__V4L2Buffers_Options::on_apply)
    EVT_BUTTON(id_default, UI__V4L2Buffers_Options::on_default)
    EVT_SCROLL(UI__V4L2Buffers_Options::on_slider)
    EVT_CLOSE(UI__V4L2Buffers_Options::on_close)
wxEND_EVENT_TABLE()

UI__V4L2Buffers_Options::UI__V4L2Buffers_Options(const wxString& title, Ids::Engine_Mode mode,
                                                 Capture_State* capture_state, Camera_Buffer_Settings* buffer_settings,
                                                 wxEvtHandler* frame)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      engine_mode(mode), state(capture_state), buffers(buffer_settings), main_frame(frame)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    auto* top = new wxBoxSizer(wxVERTICAL);
    build_texts(top);
    build_content(top);
    build_ok_row(top);
    SetSizer(top);
    Fit();
    Layout();
    Centre(wxBOTH);
    load_values();
}

void UI__V4L2Buffers_Options::build_texts(wxSizer* top)
{
    const int wrap = explanation_wrap_width();
    for (const char* text :
         {"This UI is for optimising Video4Linux cameras.",
          "Cameras in this class are webcams, general USB cameras and Imaging Source cameras. It has no effect on "
          "other camera classes.",
          "If you notice a significant lag between frames then use the following function to optimise Video4Linux.",
          "Note: Reducing the number displayed below may reduce the frame rate of the connected camera but will "
          "decrease the observed lag.",
          "Note: Your exposure should be as short as possible when using this function."}) {
        qzStaticText* paragraph = create_static_text(this, text, font);
        paragraph->Wrap(wrap);
        top->Add(paragraph, 0, wxALL, 5);
    }
}

void UI__V4L2Buffers_Options::build_content(wxSizer* top)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Made wide and narrowed to its range once the controls stand.
    slider = create_slider(panel, id_slider, 1, 0, 300);
    slider->SetMaxSize(wxSize(-1, 30));
    value = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, text_border_style);
    value->SetFont(font);
    value->SetMaxSize(wxSize(50, 30));
    wxButton* reset = create_button(panel, id_default, "Default", font, button_border_style);
    row->Add(slider, 1, wxEXPAND | wxALL, 5);
    row->Add(value, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(reset, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    band = create_text_ctrl_styled(panel, wxID_ANY, wxDefaultValidator, font, wxTE_CENTRE);
    band->SetMaxSize(wxSize(-1, 30));
    apply = create_button(panel, id_apply, "Apply Configuration", font, button_border_style);
    apply->SetToolTip("Reinitialises the camera with the new value.\n\nOnce the initialisation has completed check "
                      "that you are happy with the frame rate and test for frame lag.\n\nFor slower computers, the "
                      "buffer value should be as low as possible.");
    save = create_check_box(panel, wxID_ANY, "Save Settings", font, true);
    save->SetValue(true);
    column->Add(row, 0, wxEXPAND);
    column->Add(band, 0, wxEXPAND | wxALL, 5);
    column->Add(apply, 0, wxEXPAND | wxALL, 5);
    column->Add(save, 0, wxALL, 5);
    top->Add(panel, 0, wxEXPAND | wxALL, 5);
}

void UI__V4L2Buffers_Options::build_ok_row(wxSizer* top)
{
    wxButton* ok = create_button(this, id_ok, "OK", font, button_border_style);
    ok->SetDefault();
    top->Add(ok, 0, wxEXPAND | wxALL, 5);
}

void UI__V4L2Buffers_Options::load_values()
{
    value->SetEditable(false);
    band->SetEditable(false);
    slider->SetMin(min_camera_buffers);
    slider->SetMax(max_camera_buffers);
    const int start = buffers->buffer_save ? buffers->buffer_count : state->camera_buffer_count.load();
    slider->SetValue(std::clamp(start, min_camera_buffers, max_camera_buffers));
    value->ChangeValue(std::to_string(start));
    save->SetValue(buffers->buffer_save);
    update_band();
}

void UI__V4L2Buffers_Options::update_band() { band->ChangeValue(to_wx(buffer_band_name(slider->GetValue()))); }

void UI__V4L2Buffers_Options::apply_configuration()
{
    if (engine_mode != Ids::engine_uvc)
        return;
    applied_flag = true;
    state->camera_buffer_count.exchange(slider->GetValue());
    log_line_value("[V4L2_Optimise] Buffers are set to: ", slider->GetValue(), Log_Level::info);
    log_line("[V4L2_Optimise]: Sending reinitialisation event", Log_Level::info);
    Orv_SendEvent_int(main_frame, 1, Ids::msg_reinitialise_camera);
    apply->Disable();
}

void UI__V4L2Buffers_Options::on_apply(wxCommandEvent&) { apply_configuration(); }

void UI__V4L2Buffers_Options::on_default(wxCommandEvent&)
{
    value->ChangeValue(std::to_string(default_camera_buffers));
    slider->SetValue(default_camera_buffers);
    save->SetValue(false);
    applied_flag = false;
    update_band();
    apply->Enable();
}

void UI__V4L2Buffers_Options::on_slider(wxScrollEvent&)
{
    value->ChangeValue(std::to_string(slider->GetValue()));
    update_band();
    applied_flag = false;
    apply->Enable();
}

void UI__V4L2Buffers_Options::on_ok(wxCommandEvent&)
{
    if (engine_mode != Ids::engine_uvc) {
        finish_dialog(*this, 0);
        return;
    }
    if (!applied_flag) {
        if (message_box("You have not applied the configuration.\n\nDo you want to exit without testing?", "Warning",
                        wxYES_NO | wxICON_QUESTION, this) == wxYES)
            finish_dialog(*this, 0);
        return;
    }
    state->camera_buffer_count.exchange(slider->GetValue());
    if (save->GetValue()) {
        buffers->buffer_count = slider->GetValue();
        buffers->buffer_save = true;
    } else {
        buffers->buffer_save = false;
        buffers->buffer_count = 1;
    }
    finish_dialog(*this, 0);
}

void UI__V4L2Buffers_Options::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }
