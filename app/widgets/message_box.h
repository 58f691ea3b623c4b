#pragma once
// The program's own modal message box: notices with "Don't show again", OK/Cancel notices,
// Yes/No questions (with or without the check box), the colour/mono/auto choice and a
// one-line text entry. A small integer, the style, chooses which (see message_style_layout
// in control_math.h):
//   0 OK | 1 "Don't show again", OK | 2 "Don't show again (until restart)", OK
//   3 "Don't show again", OK + Cancel | 4 "Don't show again", Yes + No | 5 Yes + No
//   6 text entry, OK | 7 AUTO + COLOUR + MONO | any other as 1
//
// A caller makes a local box, calls one show operation and reads the results. The box lays
// itself out for the style and then asks the program's message service
// (app/message_service.h) for the answer, so tests script it; in the program the service is
// QZ_Message_Service, which shows the real dialog.
#include "app/message_service.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/textctrl.h>

#include <array>
#include <memory>
#include <string>

class QZ_MessageBox : public wxDialog {
public:
    static constexpr int id_ok = 10000;
    static constexpr int id_cancel = 10001;
    static constexpr int id_yes = 10002;
    static constexpr int id_no = 10003;
    static constexpr int id_colour = 10004;
    static constexpr int id_mono = 10005;
    static constexpr int id_auto = 10006;

    explicit QZ_MessageBox(wxWindow* parent);
    ~QZ_MessageBox() override = default;

    // Returns the final state of the check box (false for styles without one). Style 3 needs
    // `cancelled`, which only the Cancel button writes (true).
    bool show(const wxString& title, const wxString& message, int style, bool* cancelled = nullptr);
    // A question style (4 or 5): writes the Yes/No answer through `yes` (for any style but 0);
    // returns the check box state for style 4, false otherwise.
    bool show_choice(const wxString& title, const wxString& message, int style, bool* yes);
    // Style 7: writes 2 COLOUR, 1 MONO or 0 AUTO (also when the box is closed).
    void show_with_result(const wxString& title, const wxString& message, int* mode);
    // Style 6: writes the text field's contents, however the box was closed.
    void ask_text(const wxString& title, const wxString& message, std::string* text);

    // The controls of the last layout (for the owner's and the tests' inspection).
    wxButton* button(int id) const;
    wxCheckBox* check_box() const { return check; }
    wxTextCtrl* text_field() const { return text; }
    int laid_out_style() const { return style_in_use; }

    // The request a style makes, and back (used by the service that shows the real dialog).
    static Orvantel::Message_Request request_for_style(int style, const std::string& title,
                                                       const std::string& message, wxWindow* parent);
    static int style_for_request(const Orvantel::Message_Request& request);
    // Shows the real dialog for a request and returns how it was closed.
    static Orvantel::Message_Answer run_dialog(const Orvantel::Message_Request& request);
    // True while a QZ_MessageBox is asking the service (so the service shows this kind of box).
    static bool request_in_flight();

private:
    void lay_out(const wxString& title, const wxString& message, int style);
    Orvantel::Message_Answer ask(const wxString& title, const wxString& message, int style);
    void apply_answer(const Orvantel::Message_Answer& answer, bool* cancelled);
    void on_button(wxCommandEvent& event);

    std::array<wxButton*, 7> buttons{};
    wxCheckBox* check = nullptr;
    wxTextCtrl* text = nullptr;
    wxFont control_font;
    wxFont message_font;
    bool yes_no_result = false;
    int colour_mode_result = 0;
    int style_in_use = -1;
    // Set while the real dialog runs modally: which button closed it (0 none).
    int pressed_id = 0;

    wxDECLARE_EVENT_TABLE();
};

// The program's message service: requests from QZ_MessageBox get the QZ dialog, every other
// request goes to the service it wraps (the toolkit's standard box). Start-up installs it
// over the toolkit's one with install_qz_message_service().
class QZ_Message_Service : public Orvantel::Message_Service {
public:
    explicit QZ_Message_Service(std::shared_ptr<Orvantel::Message_Service> fallback);
    Orvantel::Message_Answer show(const Orvantel::Message_Request& request) override;

private:
    std::shared_ptr<Orvantel::Message_Service> fallback_;
};

// Puts QZ_Message_Service in front of the service now installed (call after the toolkit's).
void install_qz_message_service();
