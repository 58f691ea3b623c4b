/*
 * Turns a style number into a layout, the layout into a Message_Request, and the request into an
 * answer from the installed message service. A show operation lays out its own box, and ask() then
 * raises a thread-local flag around the call to the service. QZ_Message_Service takes a flagged
 * request to run_dialog, which builds a second box and runs that one modally; an unflagged request
 * goes to the wrapped service. The answer comes back into the first box's controls and result
 * fields, where the caller reads it.
 */
#include "app/widgets/message_box.h"

#include "app/program_values.h"
#include "app/widgets/control_math.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/message_text.h"
#include "app/widgets/open_boxes.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"

#include <wx/sizer.h>

using Orvantel::Message_Answer;
using Orvantel::Message_Answer_Button;
using Orvantel::Message_Request;
using namespace Orvantel::Controls;

namespace {

// Marks the request now going to the service as one made by ask(). It is kept per thread, so a
// request made on another thread meanwhile is not taken for one of these.
thread_local bool qz_request_active = false;

// Button slots in creation order: Cancel, OK, Yes, No, COLOUR, MONO, AUTO.
constexpr int slot_cancel = 0, slot_ok = 1, slot_yes = 2, slot_no = 3, slot_colour = 4, slot_mono = 5, slot_auto = 6;
// The three tables and the buttons array share one index, so a new slot needs its entry at the
// same place in each: slot 4 is id_colour, "COLOUR" and button_colour.
constexpr int slot_ids[7] = {QZ_MessageBox::id_cancel, QZ_MessageBox::id_ok,     QZ_MessageBox::id_yes,
                             QZ_MessageBox::id_no,     QZ_MessageBox::id_colour, QZ_MessageBox::id_mono,
                             QZ_MessageBox::id_auto};
constexpr const char* slot_labels[7] = {"Cancel", "OK", "Yes", "No", "COLOUR", "MONO", "AUTO"};
constexpr unsigned slot_bits[7] = {button_cancel, button_ok, button_yes, button_no,
                                   button_colour, button_mono, button_auto};

Message_Answer_Button answer_for_id(int id)
{
    switch (id) {
    case QZ_MessageBox::id_cancel: return Message_Answer_Button::cancel;
    case QZ_MessageBox::id_yes: return Message_Answer_Button::yes;
    case QZ_MessageBox::id_no: return Message_Answer_Button::no;
    case QZ_MessageBox::id_colour: return Message_Answer_Button::colour;
    case QZ_MessageBox::id_mono: return Message_Answer_Button::mono;
    case QZ_MessageBox::id_auto: return Message_Answer_Button::automatic;
    default: return Message_Answer_Button::ok;
    }
}

// Closing with the caption's button presses nothing: a question reads as No, the colour
// choice as AUTO, and the cancelled flag stays as it was (so OK, which does not touch it).
Message_Answer_Button answer_for_close(int style)
{
    switch (style) {
    case style_dont_show_yes_no:
    case style_yes_no: return Message_Answer_Button::no;
    case style_auto_colour_mono: return Message_Answer_Button::automatic;
    // Text entry ends here too: closing it answers OK, and run_dialog still returns what was
    // typed.
    default: return Message_Answer_Button::ok;
    }
}

} // namespace

wxBEGIN_EVENT_TABLE(QZ_MessageBox, wxDialog)
    EVT_BUTTON(QZ_MessageBox::id_ok, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_cancel, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_yes, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_no, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_colour, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_mono, QZ_MessageBox::on_button)
    EVT_BUTTON(QZ_MessageBox::id_auto, QZ_MessageBox::on_button)
wxEND_EVENT_TABLE()

QZ_MessageBox::QZ_MessageBox(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP, "dialog"),
      control_font(Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT)),
      message_font(Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT))
{
    Orvantel::Widgets::keep_modal_dialogs_above_stay_on_top();
    // Escape answers Cancel where the box has it, else closes it as the caption's button does
    // (OK, or No for a question).
    Orvantel::Widgets::close_on_escape(this);
}

// Gives null for an unknown id and also before lay_out() has filled the slots. Callers here use
// the result for id_cancel without a test, so they must run after a layout.
wxButton* QZ_MessageBox::button(int id) const
{
    for (int i = 0; i < 7; ++i)
        if (slot_ids[i] == id) return buttons[size_t(i)];
    return nullptr;
}

// Leaves check and text null unless the style has that control, and the other methods test these
// pointers rather than the style. All seven buttons are made for every style, so a lookup by id
// finds each one even when it is hidden.
void QZ_MessageBox::lay_out(const wxString& title, const wxString& message, int style)
{
    if (style_in_use != -1) {   // a box is shown once; a second call starts from empty
        // This deletes the old controls, so the stored pointers are cleared with them; a style
        // without a check box would otherwise keep a pointer to a deleted one.
        DestroyChildren();
        buttons.fill(nullptr);
        check = nullptr;
        text = nullptr;
    }
    style_in_use = style;
    SetTitle(title);
    const Message_Style_Layout layout = message_style_layout(style);

    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    auto* block = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, block);
    if (layout.text_entry) {
        auto* label = new qzStaticText(panel, wxID_ANY, message, false);
        label->set_font(message_font);
        block->Add(label, 0, wxALL, 5);
        text = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, text_border_style,
                              wxDefaultValidator, "text");
        text->SetFont(control_font);
        text->SetMinSize(wxSize(300, -1));
        text->SetMaxSize(wxSize(-1, 30));
        block->Add(text, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
        main_sizer->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
    } else {
        // Wrapped to fit the screen, and scrolled when longer than it.
        wxWindow* shown = Orvantel::Widgets::create_message_text(
            panel, message, message_font, 350, nullptr, [this](wxWindow* host) {
                // The label must be a child of host, which is the scrolled window for a tall
                // message and the panel otherwise. Its text is filled in by create_message_text
                // once wrapped.
                auto* label = new qzStaticText(host, wxID_ANY, wxEmptyString, false);
                label->set_font(message_font);
                return label;
            });
        block->Add(shown, 0, wxALL, 8);
        main_sizer->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
        if (!layout.check_label.empty()) {
            check = new wxCheckBox(this, wxID_ANY, Orvantel::to_wx(layout.check_label), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "check");
            check->SetValue(false);
            check->SetFont(control_font);
            main_sizer->Add(check, 0, wxEXPAND | wxLEFT | wxTOP, 10);
            main_sizer->AddSpacer(5);
        }
    }

    for (int i = 0; i < 7; ++i) {
        auto* b = new wxButton(this, slot_ids[i], slot_labels[i], wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
        b->SetFont(control_font);
        b->SetMinSize(wxSize(100, -1));
        // A sizer gives hidden items no room, so the visible buttons share the whole row: Yes and
        // No take half each in style 5.
        b->Show((layout.buttons & slot_bits[i]) != 0);
        buttons[size_t(i)] = b;
    }
    buttons[slot_ok]->SetMaxSize(wxSize(-1, 30));
    buttons[slot_cancel]->SetMaxSize(wxSize(-1, 30));
    if (layout.buttons & button_yes) buttons[slot_yes]->SetDefault();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // This order is the one on screen and differs from the slots: style 7 shows AUTO, COLOUR,
    // MONO, while the Tab key follows creation order, COLOUR, MONO, AUTO.
    for (int slot : {slot_ok, slot_cancel, slot_yes, slot_no, slot_auto, slot_colour, slot_mono})
        row->Add(buttons[size_t(slot)], 1, wxEXPAND);
    main_sizer->Add(row, 0, wxEXPAND | wxALL, 5);

    SetSizerAndFit(main_sizer);
    Layout();
    Centre(wxBOTH);
    buttons[slot_ok]->SetDefault();
    finish_window_setup(this);
}

// The style number itself is not stored in the request; style_for_request() works it out again
// from the fields set here, so the two must change together.
Message_Request QZ_MessageBox::request_for_style(int style, const std::string& title, const std::string& message,
                                                 wxWindow* parent)
{
    const Message_Style_Layout layout = message_style_layout(style);
    Message_Request request;
    request.title = title;
    request.text = message;
    request.parent = parent;
    request.check_label = layout.check_label;
    request.text_entry = layout.text_entry;
    if (layout.buttons & button_colour) {
        request.buttons = Orvantel::Message_Buttons::auto_colour_mono;
        request.style = wxCENTRE;
    } else if (layout.buttons & button_yes) {
        request.style = wxYES_NO | wxYES_DEFAULT | wxCENTRE;
    } else if (layout.buttons & button_cancel) {
        request.style = wxOK | wxCANCEL | wxCENTRE;
    } else {
        request.style = wxOK | wxCENTRE;
    }
    return request;
}

// The colour choice and text entry have fields of their own and are tested first; the rest is told
// apart by label and button flags. An unlisted style such as 9 is laid out as 1, so it also comes
// back as 1.
int QZ_MessageBox::style_for_request(const Message_Request& request)
{
    if (request.buttons == Orvantel::Message_Buttons::auto_colour_mono) return style_auto_colour_mono;
    if (request.text_entry) return style_text_entry;
    const bool question = (request.style & wxYES_NO) != 0;
    if (request.check_label.empty()) return question ? style_yes_no : style_ok;
    // Styles 1 and 2 both offer just OK, so only the wording of the label separates them.
    if (request.check_label == message_style_layout(style_dont_show_until_restart).check_label)
        return style_dont_show_until_restart;
    if (question) return style_dont_show_yes_no;
    if (request.style & wxCANCEL) return style_dont_show_ok_cancel;
    return style_dont_show_again;
}

bool QZ_MessageBox::request_in_flight()
{
    return qz_request_active;
}

Message_Answer QZ_MessageBox::ask(const wxString& title, const wxString& message, int style)
{
    // This box needs its controls although another one is shown: show() reads check and
    // apply_answer() looks up the Cancel button here.
    lay_out(title, message, style);
    const Message_Request request =
        request_for_style(style, title.utf8_string(), message.utf8_string(), GetParent());
    // Not shown itself (the service shows the box): it only must not go with its parent.
    const Orvantel::Widgets::Open_Box laid_out(this, GetParent(), nullptr);
    qz_request_active = true;
    Message_Answer answer;
    try {
        answer = Orvantel::show_message(request);
    } catch (...) {
        // A flag left up after an exception would make the next ordinary request on this thread
        // open as a QZ box.
        qz_request_active = false;
        throw;
    }
    // QZ_Message_Service has already lowered the flag, but another installed service need not
    // touch it.
    qz_request_active = false;
    // Leave the box as the user left it, for anyone who looks at it afterwards.
    if (check) check->SetValue(answer.checked);
    if (text) text->SetValue(Orvantel::to_wx(answer.entry_text));
    return answer;
}

// Writes only true through cancelled, so the caller must set it to false first. OK changes neither
// result, which leaves false and 0 in a fresh box.
void QZ_MessageBox::apply_answer(const Message_Answer& answer, bool* cancelled)
{
    switch (answer.button) {
    case Message_Answer_Button::cancel:
        // A service can answer Cancel to a style that has no such button; that answer is ignored.
        if (cancelled && button(id_cancel)->IsShown()) *cancelled = true;
        break;
    case Message_Answer_Button::yes: yes_no_result = true; break;
    case Message_Answer_Button::no: yes_no_result = false; break;
    case Message_Answer_Button::colour: colour_mode_result = 2; break;
    case Message_Answer_Button::mono: colour_mode_result = 1; break;
    case Message_Answer_Button::automatic: colour_mode_result = 0; break;
    case Message_Answer_Button::ok: break;
    }
}

bool QZ_MessageBox::show(const wxString& title, const wxString& message, int style, bool* cancelled)
{
    const Message_Answer answer = ask(title, message, style);
    apply_answer(answer, cancelled);
    return check ? answer.checked : false;
}

bool QZ_MessageBox::show_choice(const wxString& title, const wxString& message, int style, bool* yes)
{
    const Message_Answer answer = ask(title, message, style);
    apply_answer(answer, nullptr);
    if (style != style_ok && yes) *yes = yes_no_result;
    return style == style_dont_show_yes_no && check ? answer.checked : false;
}

void QZ_MessageBox::show_with_result(const wxString& title, const wxString& message, int* mode)
{
    const Message_Answer answer = ask(title, message, 7);
    apply_answer(answer, nullptr);
    if (mode) *mode = colour_mode_result;
}

void QZ_MessageBox::ask_text(const wxString& title, const wxString& message, std::string* result)
{
    // The button is not looked at, so an empty result may mean OK on an empty field or a closed
    // box.
    const Message_Answer answer = ask(title, message, 6);
    if (result) *result = answer.entry_text;
}

void QZ_MessageBox::on_button(wxCommandEvent& event)
{
    // run_dialog() reads pressed_id after the modal loop and ignores the return code, so the id is
    // stored before the loop ends.
    pressed_id = event.GetId();
    EndModal(pressed_id == id_cancel ? -1 : 0);
}

Message_Answer QZ_MessageBox::run_dialog(const Message_Request& request)
{
    const int style = style_for_request(request);
    QZ_MessageBox box(request.parent);
    box.lay_out(Orvantel::to_wx(request.title), Orvantel::to_wx(request.text), style);
    // The starting values can go in only now, because lay_out() creates these controls.
    if (box.check) box.check->SetValue(request.check_initial);
    if (box.text) box.text->SetValue(Orvantel::to_wx(request.entry_initial));
    Orvantel::Widgets::place_on_parent(&box);
    // Ended for its window's going: Cancel where the box has it, else as its close button.
    const Orvantel::Widgets::Open_Box open(&box, request.parent, [&box] {
        // Leaving 0 here sends the result through answer_for_close(), as if the caption's button
        // had been used.
        box.pressed_id = box.button(id_cancel)->IsShown() ? int(id_cancel) : 0;
        box.EndModal(-1);
    });
    box.ShowModal();

    Message_Answer answer;
    // Closing a style 4 box by its caption leaves pressed_id at 0 and gives No. The check box and
    // text are read however the box ended, and before the local box is destroyed.
    answer.button = box.pressed_id ? answer_for_id(box.pressed_id) : answer_for_close(style);
    answer.checked = box.check ? box.check->GetValue() : false;
    answer.entry_text = box.text ? box.text->GetValue().utf8_string() : std::string();
    return answer;
}

QZ_Message_Service::QZ_Message_Service(std::shared_ptr<Orvantel::Message_Service> fallback)
    : fallback_(std::move(fallback))
{
}

Message_Answer QZ_Message_Service::show(const Message_Request& request)
{
    if (QZ_MessageBox::request_in_flight()) {
        qz_request_active = false;   // boxes opened while this one runs are ordinary again
        return QZ_MessageBox::run_dialog(request);
    }
    if (fallback_) return fallback_->show(request);
    return Orvantel::default_answer(request);
}

// The current service is fetched before the new one replaces it. A second call adds another layer:
// the outer one takes flagged requests and the rest pass through both.
void install_qz_message_service()
{
    Orvantel::set_message_service(std::make_shared<QZ_Message_Service>(Orvantel::message_service()));
}
