#pragma once
// The modal "DSLR output formats" dialog the connection dialog shows after a DSLR opened:
// the camera's image format and capture target, the ADC bit depth and the pixel size. Its
// decisions are DSLR_Output_Formats_Logic's; this window shows them and hands OK over.
//
// Use (connection dialog, GUI thread):
//     auto* dialog = new UI__DSLR_Output_Formats(driver_slot, "RAW" or "JPEG", pixel_size_text);
//     const int code = dialog->ShowModal();   // 0 OK: the driver has the values; 1 cancelled
// The dialog destroys itself once its modal loop has ended; the caller never deletes it.
#include "dialogs/camera/dslr_output_formats_logic.h"

#include <wx/dialog.h>

class wxButton;
class wxChoice;
class wxTextCtrl;

class UI__DSLR_Output_Formats : public wxDialog {
public:
    static constexpr int id_ok = 1000;
    static constexpr int id_cancel = 1001;

    UI__DSLR_Output_Formats(std::unique_ptr<Orvantel::Cam_Processor>& driver_slot, const std::string& output_format,
                            const std::string& pixel_size);
    ~UI__DSLR_Output_Formats() override = default;

    int ShowModal() override;

    Orvantel::DSLR_Output_Formats_Logic& logic() { return formats; }
    wxChoice* mode_choice() const { return mode; }
    wxChoice* target_choice() const { return target; }
    wxChoice* depth_choice() const { return depth; }
    wxTextCtrl* pixel_entry() const { return pixel; }
    wxButton* ok_button() const { return ok; }

private:
    void on_ok(wxCommandEvent& event);
    void finish(int code);

    Orvantel::DSLR_Output_Formats_Logic formats;
    wxChoice* mode = nullptr;
    wxChoice* target = nullptr;
    wxChoice* depth = nullptr;
    wxTextCtrl* pixel = nullptr;
    wxButton* ok = nullptr;
};
