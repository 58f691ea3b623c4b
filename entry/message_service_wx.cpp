#include "entry/message_service_wx.h"

#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/wx_text.h"

#include <wx/msgdlg.h>
#include <wx/richmsgdlg.h>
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

int show_plain_box(const wxString& text, const wxString& title, long style, wxWindow* parent)
{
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

class Wx_Message_Service : public Message_Service {
public:
    Message_Answer show(const Message_Request& request) override
    {
        Message_Answer answer = default_answer(request);
        if (request.text_entry) {
            wxTextEntryDialog dialog(request.parent, to_wx(request.text), to_wx(request.title),
                                     to_wx(request.entry_initial), wxOK | (request.style & wxCANCEL) | wxCENTRE);
            answer.button =
                dialog.ShowModal() == wxID_CANCEL ? Message_Answer_Button::cancel : Message_Answer_Button::ok;
            answer.entry_text = dialog.GetValue().utf8_string();
            return answer;
        }
        if (request.check_label.empty() && request.buttons == Message_Buttons::from_style) {
            switch (show_plain_box(to_wx(request.text), to_wx(request.title), request.style, request.parent)) {
            case wxYES: answer.button = Message_Answer_Button::yes; break;
            case wxNO: answer.button = Message_Answer_Button::no; break;
            case wxCANCEL: answer.button = Message_Answer_Button::cancel; break;
            default: answer.button = Message_Answer_Button::ok; break;
            }
            return answer;
        }

        long style = request.style;
        if (request.buttons == Message_Buttons::auto_colour_mono)
            style = (style & ~(wxOK | wxYES_NO)) | wxYES_NO | wxCANCEL;
        wxRichMessageDialog dialog(request.parent, to_wx(request.text), to_wx(request.title), style);
        if (request.buttons == Message_Buttons::auto_colour_mono)
            dialog.SetYesNoCancelLabels("AUTO", "COLOUR", "MONO");
        if (!request.check_label.empty())
            dialog.ShowCheckBox(to_wx(request.check_label), request.check_initial);
        const int result = dialog.ShowModal();
        answer.checked = dialog.IsCheckBoxChecked();
        if (request.buttons == Message_Buttons::auto_colour_mono) {
            answer.button = result == wxID_YES  ? Message_Answer_Button::automatic
                            : result == wxID_NO ? Message_Answer_Button::colour
                                                : Message_Answer_Button::mono;
            return answer;
        }
        switch (result) {
        case wxID_YES: answer.button = Message_Answer_Button::yes; break;
        case wxID_NO: answer.button = Message_Answer_Button::no; break;
        case wxID_CANCEL: answer.button = Message_Answer_Button::cancel; break;
        default: answer.button = Message_Answer_Button::ok; break;
        }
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
    // As if the user closed the box with its window's close button (the toolkit answers
    // Cancel). GTK is already loaded by the toolkit: its function is looked up in place.
    using response_fn = void (*)(void*, int);
    static const auto respond = reinterpret_cast<response_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int gtk_response_delete_event = -4;
    for (wxMessageDialog* box : boxes)
        if (respond && box->GetHandle())
            respond(box->GetHandle(), gtk_response_delete_event);
    return true;
}

} // namespace Orvantel
