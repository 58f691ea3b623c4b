#pragma once
// A small modal dialog that asks the user to do something outside the program and shows the
// exact command in a field it can be copied from. The owner runs it modally: 1 means the
// user pressed Cancel; 0 means the owner's worker ended it by queueing the button event
// id_done (10000) to it, from any thread.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/textctrl.h>

class QZ_Instructions : public wxDialog {
public:
    static constexpr int id_done = 10000;
    static constexpr int id_cancel = 10001;

    QZ_Instructions(wxWindow* parent, const wxString& title, const wxString& lead_text,
                    const wxString& instruction_text, const wxString& command_text);
    ~QZ_Instructions() override = default;

    wxTextCtrl* command_field() const { return text; }
    wxButton* cancel_button() const { return cancel; }

private:
    void on_done(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);

    wxFont font;
    wxTextCtrl* text = nullptr;
    wxButton* cancel = nullptr;

    wxDECLARE_EVENT_TABLE();
};
