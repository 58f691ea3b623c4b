#pragma once
// "Frame Lag Control": the frame-buffer count of a webcam-class camera (the UVC engine) on a
// slider from 1 to 42, trading frame lag against frame rate. "Apply Configuration" puts the
// count into the capture state and asks the main window (message 1000060) to restart the
// camera's processing loop, which reads it; OK keeps the applied count and, with "Save
// Settings", the buffer record that the next start and every reset use. For other cameras
// Apply does nothing and OK only closes. Use:
//     Orvantel::run_option_dialog(new UI__V4L2Buffers_Options("Frame Lag Control", engine_mode,
//                                                              &capture_state, &buffers, this));
#include "app/orv_ids.h"

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxScrollEvent;
class wxSlider;
class wxTextCtrl;

namespace Orvantel {
struct Capture_State;
struct Camera_Buffer_Settings;
} // namespace Orvantel

class UI__V4L2Buffers_Options : public wxDialog {
public:
    UI__V4L2Buffers_Options(const wxString& title, Orvantel::Ids::Engine_Mode engine_mode,
                            Orvantel::Capture_State* state, Orvantel::Camera_Buffer_Settings* buffers,
                            wxEvtHandler* main_frame);

    wxSlider* count_slider() const { return slider; }
    wxTextCtrl* value_field() const { return value; }
    wxTextCtrl* band_field() const { return band; }
    wxButton* apply_button() const { return apply; }
    wxCheckBox* save_box() const { return save; }
    bool applied() const { return applied_flag; }

private:
    void build_texts(wxSizer* top);
    void build_content(wxSizer* top);
    void build_ok_row(wxSizer* top);
    void load_values();
    void update_band();
    void apply_configuration();

    void on_ok(wxCommandEvent& event);
    void on_apply(wxCommandEvent& event);
    void on_default(wxCommandEvent& event);
    void on_slider(wxScrollEvent& event);
    void on_close(wxCloseEvent& event);

    Orvantel::Ids::Engine_Mode engine_mode;
    bool applied_flag = false;
    Orvantel::Capture_State* state;
    Orvantel::Camera_Buffer_Settings* buffers;
    wxEvtHandler* main_frame;
    wxFont font;
    wxSlider* slider = nullptr;
    wxTextCtrl* value = nullptr;
    wxTextCtrl* band = nullptr;
    wxButton* apply = nullptr;
    wxCheckBox* save = nullptr;

    wxDECLARE_EVENT_TABLE();
};
