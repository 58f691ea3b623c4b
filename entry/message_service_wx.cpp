#include "entry/message_service_wx.h"

#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/message_text.h"
#include "app/widgets/open_boxes.h"
#include "app/wx_text.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textdlg.h>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace Orvantel {

namespace {

// The toolkit's plain boxes are GTK's own dialogs, run in GTK's loop rather than the toolkit's:
// they are kept here while open so that a close signal can end them (GUI thread only).
std::vector<wxMessageDialog*>& open_plain_boxes()
{
    static std::vector<wxMessageDialog*> boxes;
    return boxes;
}

// As if the user closed the box with its window's close button (the toolkit answers Cancel).
// GTK is already loaded by the toolkit: its function is looked up in place.
void respond_as_closed(wxMessageDialog* box)
{
    using response_fn = void (*)(void*, int);
    using hide_fn = void (*)(void*);
    static const auto respond = reinterpret_cast<response_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    static const auto hide = reinterpret_cast<hide_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_hide"));
    constexpr int gtk_response_delete_event = -4;
    if (!box->GetHandle())
        return;
    if (respond)
        respond(box->GetHandle(), gtk_response_delete_event);
    // Its loop returns only once the handler that ended it has: it leaves the screen now.
    if (hide)
        hide(box->GetHandle());
}

int show_plain_box(const wxString& text, const wxString& title, long style, wxWindow* parent)
{
    wxWindow* const owner = parent;
    // What wxMessageBox does, with the dialog in reach.
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
        style |= (style & wxYES) ? wxICON_QUESTION : wxICON_INFORMATION;
    // GTK's box stands above the window it belongs to: one that belongs to a window under a
    // stay-on-top one (the capture dialog) would be hidden by it, so it belongs to that one.
    if (wxTopLevelWindow* above = Widgets::shown_stay_on_top_window()) {
        wxWindow* own = parent ? wxGetTopLevelParent(parent) : wxGetTopLevelParent(wxGetActiveWindow());
        if (!own || !own->HasFlag(wxSTAY_ON_TOP))
            parent = above;
    }
    wxMessageDialog dialog(parent, text, title, style);
    open_plain_boxes().push_back(&dialog);
    const Widgets::Open_Box open(&dialog, owner, [&dialog] { respond_as_closed(&dialog); });
    const int result = dialog.ShowModal();
    auto& boxes = open_plain_boxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), &dialog), boxes.end());
    switch (result) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_CANCEL: return wxCANCEL;
    case wxID_HELP: return wxHELP;
    default: return wxOK;
    }
}

// GTK's own box neither wraps a long word nor scrolls: a text with a word or a line it cannot
// break, or longer than a screen, takes the program's box instead.
bool fits_a_plain_box(const std::string& text)
{
    constexpr size_t longest_word = 60, longest_text = 1000, most_lines = 25;
    if (text.size() > longest_text)
        return false;
    size_t word = 0, lines = 1;
    for (char c : text) {
        if (c == '\n')
            ++lines;
        word = c == ' ' || c == '\n' || c == '\t' ? 0 : word + 1;
        if (word > longest_word)
            return false;
    }
    return lines <= most_lines;
}

// A box with the toolkit's look (icon, message, optional check box, buttons) whose message is
// wrapped to fit the screen and scrolls when longer than it. Escape answers Cancel, else the
// only button (OK), else No for a question and AUTO for the colour choice.
class Text_Box : public wxDialog {
public:
    static constexpr int id_auto = wxID_HIGHEST + 701, id_colour = wxID_HIGHEST + 702, id_mono = wxID_HIGHEST + 703;

    Text_Box(const Message_Request& request)
        : wxDialog(request.parent, wxID_ANY, to_wx(request.title), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE, "dialog")
    {
        const long style = request.style;
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        wxArtID icon = wxART_INFORMATION;
        if (style & wxICON_ERROR)
            icon = wxART_ERROR;
        else if (style & wxICON_WARNING)
            icon = wxART_WARNING;
        else if ((style & wxICON_QUESTION) || ((style & wxYES) && !(style & wxICON_MASK)))
            icon = wxART_QUESTION;
        else if (style & wxICON_NONE)
            icon.clear();
        if (!icon.empty())
            row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX)), 0,
                     wxRIGHT, 12);
        row->Add(Widgets::create_message_text(this, to_wx(request.text), GetFont(), 450), 1, wxEXPAND);
        top->Add(row, 1, wxEXPAND | wxALL, 12);
        if (!request.check_label.empty()) {
            check = new wxCheckBox(this, wxID_ANY, to_wx(request.check_label));
            check->SetValue(request.check_initial);
            top->Add(check, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        auto add = [&](int id, const wxString& label) {
            auto* b = new wxButton(this, id, label);
            buttons->Add(b, 0, wxLEFT, 6);
            return b;
        };
        int escape = wxID_NONE;
        wxButton* default_button = nullptr;
        if (request.buttons == Message_Buttons::auto_colour_mono) {
            default_button = add(id_auto, "AUTO");
            add(id_colour, "COLOUR");
            add(id_mono, "MONO");
            escape = id_auto;
        } else if (style & wxYES_NO) {
            wxButton* yes = add(wxID_YES, "&Yes");
            wxButton* no = add(wxID_NO, "&No");
            default_button = (style & wxNO_DEFAULT) ? no : yes;
            escape = wxID_NO;
            if (style & wxCANCEL) {
                add(wxID_CANCEL, "&Cancel");
                escape = wxID_CANCEL;
            }
        } else {
            default_button = add(wxID_OK, "&OK");
            escape = wxID_OK;
            if (style & wxCANCEL) {
                wxButton* cancel = add(wxID_CANCEL, "&Cancel");
                escape = wxID_CANCEL;
                if (style & wxCANCEL_DEFAULT)
                    default_button = cancel;
            }
        }
        top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
        // Escape and the caption's close button both press the escape button.
        SetEscapeId(escape);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
        SetSizerAndFit(top);
        if (default_button) {
            default_button->SetDefault();
            default_button->SetFocus();
        }
        Widgets::place_on_parent(this, request.parent);
    }

    bool checked() const { return check && check->GetValue(); }

private:
    wxCheckBox* check = nullptr;
};

Message_Answer_Button answer_for(int id)
{
    switch (id) {
    case wxID_YES: return Message_Answer_Button::yes;
    case wxID_NO: return Message_Answer_Button::no;
    case wxID_CANCEL: return Message_Answer_Button::cancel;
    case Text_Box::id_auto: return Message_Answer_Button::automatic;
    case Text_Box::id_colour: return Message_Answer_Button::colour;
    case Text_Box::id_mono: return Message_Answer_Button::mono;
    default: return Message_Answer_Button::ok;
    }
}

class Wx_Message_Service : public Message_Service {
public:
    Message_Answer show(const Message_Request& request) override
    {
        Message_Answer answer = default_answer(request);
        if (request.text_entry) {
            wxTextEntryDialog dialog(request.parent, to_wx(request.text), to_wx(request.title),
                                     to_wx(request.entry_initial), wxOK | (request.style & wxCANCEL) | wxCENTRE);
            const Widgets::Open_Box open(&dialog, request.parent, [&dialog] { dialog.EndModal(wxID_CANCEL); });
            answer.button =
                dialog.ShowModal() == wxID_CANCEL ? Message_Answer_Button::cancel : Message_Answer_Button::ok;
            answer.entry_text = dialog.GetValue().utf8_string();
            return answer;
        }
        if (request.check_label.empty() && request.buttons == Message_Buttons::from_style &&
            fits_a_plain_box(request.text)) {
            switch (show_plain_box(to_wx(request.text), to_wx(request.title), request.style, request.parent)) {
            case wxYES: answer.button = Message_Answer_Button::yes; break;
            case wxNO: answer.button = Message_Answer_Button::no; break;
            case wxCANCEL: answer.button = Message_Answer_Button::cancel; break;
            default: answer.button = Message_Answer_Button::ok; break;
            }
            return answer;
        }
        Text_Box box(request);
        const Widgets::Open_Box open(&box, request.parent, [&box] { box.EndModal(wxID_CANCEL); });
        answer.button = answer_for(box.ShowModal());
        answer.checked = request.check_label.empty() ? request.check_initial : box.checked();
        return answer;
    }
};

} // namespace

void install_wx_message_service()
{
    set_message_service(std::make_shared<Wx_Message_Service>());
}

bool plain_message_box_open()
{
    return !open_plain_boxes().empty();
}

bool end_plain_message_boxes()
{
    auto& boxes = open_plain_boxes();
    if (boxes.empty())
        return false;
    for (wxMessageDialog* box : boxes)
        respond_as_closed(box);
    return true;
}

} // namespace Orvantel
