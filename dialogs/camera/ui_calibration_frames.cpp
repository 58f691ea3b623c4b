/*
 * Puts the calibration frames dialog on screen and links it to Calibration_Frames_Logic, which
 * holds the state and makes the decisions. Control events become calls on the logic, and most
 * handlers then call show_view(), which copies the logic's view back into the controls. In the
 * other direction the logic reaches choosers, timer, parent window and engine through Window_Host.
 * Engine notices arrive as text events with ids of their own and take the same path. When the
 * camera goes away while the dialog is open, engine_going() has to run before the engine is freed
 * and engine_gone() after it; both find the dialog through one file-wide pointer.
 */
#include "dialogs/camera/ui_calibration_frames.h"

#include "app/widgets/dialog_placement.h"
#include "app/widgets/folder_chooser.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/video_engine.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/valtext.h>

using namespace Orvantel;

namespace {

// Writes only on a difference, because show_view() runs after nearly every action and notice, and
// rewriting an unchanged entry would move the user's caret.
void set_text(wxTextCtrl* control, const std::string& text)
{
    if (control->GetValue().utf8_string() != text)
        control->ChangeValue(Orvantel::to_wx(text));   // no text event: the logic already knows it
}

// The constructor binds each of these ids to on_notice(), which switches on them. An id added here
// also needs a case there, or its notice is skipped.
constexpr int notice_ids[] = {Ids::msg_run_ended, Ids::msg_frames_saved, Ids::msg_save_error, Ids::msg_stream_warning};

// wxWidgets reads this as pairs of description and patterns separated by bars. Both letter cases
// are listed because some platforms match patterns case-sensitively.
const char* const master_wildcard =
    "All Supported Images|*.TIFF;*.TIF;*.tif;*.tiff;*.fit;*.fits;*.fts"
    "|TIFF Images (*.tif, *.tiff)|*.tif;*.TIF;*.TIFF;*.tiff"
    "|FITS Images (*.fits, *.fit)|*.fit;*.FIT;*.fits;*.FITS;*.FTS;*.fts"
    "|All Files (*.*)|*.*";

} // namespace

// Everything the logic asks of the world outside the dialog.
class UI__Calibration_Frames::Window_Host : public Calibration_Frames_Host {
public:
    // Built while the dialog itself is still under construction, so it only stores its arguments
    // and touches no control. Parent and engine may both be null; the methods below check for
    // that.
    Window_Host(UI__Calibration_Frames& d, wxWindow* p, Video_Engine* e, int forward, Calibration_Choosers c)
        : dialog(d), parent(p), engine(e), forward_id(forward), choosers(std::move(c))
    {
    }
    void post_to_main(Ids::Message_Id id) override { Orv_SendEvent(parent ? parent->GetEventHandler() : nullptr, id); }
    // Hands the exposure to the parent as if it had been typed and confirmed with Enter in the
    // parent's own entry with the id forward_id. Without a parent the text is dropped.
    void forward_exposure(const std::string& text) override
    {
        if (!parent)
            return;
        wxCommandEvent event(wxEVT_TEXT_ENTER, forward_id);
        event.SetEventObject(parent);
        event.SetString(Orvantel::to_wx(text));
        // QueueEvent() takes ownership of a heap copy, since the local event ends with this
        // function. The parent handles it later from the event loop, not inside this call.
        parent->GetEventHandler()->QueueEvent(event.Clone());
    }
    // An empty result stands for a cancelled choice, here and in choose_master_file().
    std::string choose_folder(const std::string& start) override
    {
        if (choosers.folder)
            return choosers.folder(start);
        const auto chosen = Orvantel::Widgets::choose_folder(&dialog, "Select you image save location",
                                                             Orvantel::to_wx(start));
        return chosen ? chosen->utf8_string() : std::string();
    }
    std::string choose_master_file() override
    {
        if (choosers.master_file)
            return choosers.master_file();
        // Cancelled (Escape, or accepted with nothing chosen): no path, whatever the chooser last had selected.
        const auto chosen = Orvantel::Widgets::choose_file(&dialog, "Load Calibration Frame", wxGetHomeDir(),
                                                           wxEmptyString, master_wildcard,
                                                           wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        return chosen ? chosen->utf8_string() : std::string();
    }
    // The timer exists only for flats, so for dark and bias frames both starting and stopping do
    // nothing. At 500 ms the average is refreshed twice a second.
    void start_brightness_timer() override
    {
        if (dialog.brightness_timer)
            dialog.brightness_timer->Start(500);
    }
    void stop_brightness_timer() override
    {
        if (dialog.brightness_timer)
            dialog.brightness_timer->Stop();
    }
    // Without an engine, either from the start or after forget_engine(), these queries return the
    // fixed values -1, 0 and 8 and the release below does nothing. The logic can therefore call
    // them without knowing whether the engine still exists.
    int32_t mean_level() override { return engine ? engine->get_mean_level() : -1; }
    int32_t bayer_pattern() override { return engine ? engine->get_bayer_pattern() : 0; }
    int32_t adc_bit_depth() override { return engine ? engine->get_adc_bit_depth() : 8; }
    void release_calibration_engine() override
    {
        if (engine)
            engine->release_calibration_engine();
    }
    // The host keeps its own copy of the engine pointer, so clearing the dialog's member alone
    // would leave this one dangling.
    void forget_engine() { engine = nullptr; }

private:
    UI__Calibration_Frames& dialog;
    wxWindow* parent;
    Video_Engine* engine;
    int forward_id;
    Calibration_Choosers choosers;
};

namespace {
// Set at the end of the constructor, cleared by close_dialog() or the destructor. It has no lock,
// so it belongs to the GUI thread. If a second dialog opens, it replaces the first here, which is
// why the clearing code compares with this before resetting it.
UI__Calibration_Frames* open_instance = nullptr;
} // namespace

// Must run while the engine is still alive. It does nothing when no dialog is open or the open one
// has begun to close. The dialog stays up afterwards, without an engine, until engine_gone() ends
// it.
void UI__Calibration_Frames::engine_going()
{
    UI__Calibration_Frames* dialog = open_instance;
    if (!dialog || !dialog->run)
        return;
    log_line("[CAL_UI] The camera goes: the calibration frames dialog lets go of it", Log_Level::info);
    // Stopped first, so that no further tick asks the logic for an average while the engine is
    // being let go.
    if (dialog->brightness_timer)
        dialog->brightness_timer->Stop();
    // The logic is told before the pointers are cleared, so that during this call the host still
    // answers from the live engine and not with its fallback values.
    dialog->run->camera_going();
    dialog->engine = nullptr;
    dialog->host->forget_engine();
    dialog->show_view();
}

// Second half of the reset, after the camera and engine are freed. The logic returns a text on
// what was kept of a run; an empty text means there is nothing to report and no box appears.
void UI__Calibration_Frames::engine_gone()
{
    UI__Calibration_Frames* dialog = open_instance;
    if (!dialog || !dialog->run)
        return;
    // Kept as a separate string and captured by value below, because the dialog may already be
    // destroyed when the box is shown.
    const std::string kept = dialog->run->camera_gone();
    dialog->show_view();
    // The box comes once the reset is over, from the main loop: none opens inside it.
    if (!kept.empty())
        wxTheApp->CallAfter([kept] { Orvantel::message_box(kept, "Camera Disconnected", wxOK | wxICON_WARNING | wxCENTRE); });
    // Ended as Cancel ends it, without its questions: nothing it could commit is left.
    dialog->close_dialog();
}

// The order of the steps matters: the host comes before the logic that refers to it, the logic
// before build_controls(), which reads its view, and the first show_view() before the handlers are
// bound, so filling the controls cannot reach them.
UI__Calibration_Frames::UI__Calibration_Frames(wxWindow* parent, const wxString& title, Main_Settings& settings,
                                               Calibration_Status& status, Cam_Processor* camera,
                                               Video_Engine* video_engine, Capture_State& state,
                                               Calibration_Kind kind, bool open_on_load_page,
                                               Ids::Engine_Mode engine_mode, bool realtime_unavailable,
                                               bool display_only, int forward_id,
                                               Calibration_Choosers choosers)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      engine(video_engine)
{
    host = std::make_unique<Window_Host>(*this, parent, engine, forward_id, std::move(choosers));
    if (kind == Calibration_Kind::flat)
        brightness_timer = std::make_unique<wxTimer>(this, calibration_timer_id);
    // With no engine this stays null and is passed to the logic as null.
    Calibration_Engine* calibration = engine ? engine->create_calibration_engine() : nullptr;
    // From here the engine's notices are addressed to this dialog; notice_registration gives that
    // up again in the destructor.
    if (engine)
        engine->set_event_handler(this);

    font = make_font(8, wxFONTFAMILY_DEFAULT);
    info_font = make_font(9, wxFONTFAMILY_DEFAULT);
    // Wrap width of the description texts in pixels, growing with the font: an addition of 2 gives
    // 520, and a value other than 1, 2 or 3 gives 400. It must be set before build_controls(),
    // which wraps the texts with it.
    wrap_width = font_size_addition == 1 ? 500 : font_size_addition == 2 ? 520 : font_size_addition == 3 ? 550 : 400;

    // Settings, status and state go in by address, so the caller's objects must outlive the
    // dialog: the logic still restores file settings when it is destroyed.
    Calibration_Frames_Setup setup;
    setup.settings = &settings;
    setup.status = &status;
    setup.state = &state;
    setup.camera = camera;
    setup.calibration = calibration;
    setup.kind = kind;
    setup.open_on_load_page = open_on_load_page;
    setup.engine_mode = engine_mode;
    setup.realtime_unavailable = realtime_unavailable;
    setup.display_only = display_only;
    setup.title = title.utf8_string();
    // The logic refers to *host for its whole life. The header declares host before run, so even
    // by default member destruction the host goes last.
    run = std::make_unique<Calibration_Frames_Logic>(*host, setup);

    build_controls(kind);
    show_view();
    // Fitted after show_view() has hidden the inactive page; sizers ignore hidden windows, so the
    // dialog opens at the size of the page it shows.
    SetSizerAndFit(outer);
    // Centred on the main window once the window manager has framed it.
    Orvantel::Widgets::place_on_parent(this);
    // Escape is Cancel.
    Orvantel::Widgets::close_on_escape(this);

    Bind(wxEVT_CLOSE_WINDOW, &UI__Calibration_Frames::on_close, this);
    // Bound without an id, so the clicks of all the dialog's buttons come here and on_button()
    // sorts them by id.
    Bind(wxEVT_BUTTON, &UI__Calibration_Frames::on_button, this);
    Bind(wxEVT_RADIOBUTTON, &UI__Calibration_Frames::on_page_radio, this, id_page);
    Bind(wxEVT_TEXT, &UI__Calibration_Frames::on_text, this, id_file_name);
    Bind(wxEVT_TEXT, &UI__Calibration_Frames::on_text, this, id_frames);
    Bind(wxEVT_TEXT_ENTER, &UI__Calibration_Frames::on_exposure_enter, this, id_exposure);
    Bind(wxEVT_CHOICE, &UI__Calibration_Frames::on_choice, this);
    Bind(wxEVT_CHECKBOX, &UI__Calibration_Frames::on_activate, this, id_activate);
    Bind(wxEVT_TIMER, &UI__Calibration_Frames::on_timer, this, calibration_timer_id);
    // Notices share the event type wxEVT_TEXT with the entries. Binding id by id keeps them away
    // from on_text(), and typed text away from on_notice().
    for (const int id : notice_ids)
        Bind(wxEVT_TEXT, &UI__Calibration_Frames::on_notice, this, id);
    // Set last, so that engine_going() and engine_gone() cannot find a half-built dialog.
    open_instance = this;
}

// Runs after a normal close as well as when the dialog is destroyed without close_dialog(), so it
// repeats the clearing and the timer stop; both are harmless the second time.
UI__Calibration_Frames::~UI__Calibration_Frames()
{
    // A dialog opened later may have taken the pointer over, and must not lose it here.
    if (open_instance == this)
        open_instance = nullptr;
    if (brightness_timer)
        brightness_timer->Stop();
    // The capture thread must never queue a notice to a destroyed dialog; a run it started
    // (one that was stopped and is still ending) goes on to its end without it. The engine
    // itself may be gone already (a reset while the dialog was open).
    notice_registration.withdraw();
    // The logic's destructor puts the main capture's file settings back.
    run.reset();
    log_line("[CAL_UI] Calibration frames dialog destroyed", Log_Level::destroyed);
}

// Creates both pages at once; show_view() later decides which one is visible. The controls are
// child windows that wxWidgets deletes with their parents, so the member pointers own nothing.
// Labels taken from the view here, such as the radio texts and the load page's text, are written
// this once and not refreshed by show_view().
void UI__Calibration_Frames::build_controls(Calibration_Kind kind)
{
    outer = new wxBoxSizer(wxVERTICAL);
    const Calibration_View& v = run->view();
    auto label = [this](wxWindow* parent, const char* text) { return create_static_text(parent, text, font); };
    // Adds one wrapped paragraph to a page. Without the wrap, a long sentence would stretch the
    // dialog to its full length on one line.
    auto description = [&](wxWindow* parent, wxSizer* sizer, const std::string& text) {
        qzStaticText* line = create_static_text(parent, Orvantel::to_wx(text), font);
        line->Wrap(wrap_width);
        sizer->Add(line, 0, wxALL, 4);
        return line;
    };

    // Page selector.
    auto* page_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* page_panel = create_default_panel(this, page_row);
    // wxRB_GROUP starts the group that the second button joins, so selecting one clears the other.
    // Both carry id_page and share one handler.
    load_page_radio = new wxRadioButton(page_panel, id_page, Orvantel::to_wx(v.load_radio_label), wxDefaultPosition,
                                        wxDefaultSize, wxRB_GROUP);
    capture_page_radio = new wxRadioButton(page_panel, id_page, Orvantel::to_wx(v.capture_radio_label));
    for (wxRadioButton* r : {load_page_radio, capture_page_radio}) {
        r->SetFont(font);
        page_row->Add(r, 1, wxALL, 4);
    }
    outer->Add(page_panel, 0, wxEXPAND | wxALL, 3);

    // Capture page.
    auto* capture_column = new wxBoxSizer(wxVERTICAL);
    capture_panel = create_default_panel(this, capture_column);
    // The kind's word is put into the texts below: for a dark run they read "capture, average and
    // save dark frames" and "the required number of dark frames".
    const char* word = kind == Calibration_Kind::flat ? "flat" : kind == Calibration_Kind::dark ? "dark" : "bias";
    const std::string closing_line = std::string("Clicking 'Start Zivizuv' will capture the required number of ") +
                                     word + " frames and will save the average into the path specified below.";
    description(capture_panel, capture_column,
                std::string("This function will capture, average and save ") + word + " frames.");
    // The kinds differ in their instructions only: flats get the closing line joined to the
    // exposure advice, while dark and bias frames get it as a paragraph of its own.
    if (kind == Calibration_Kind::flat) {
        description(capture_panel, capture_column,
                    "Adjust the exposure slider below until you are satisfied with the flatfield. " + closing_line);
    } else if (kind == Calibration_Kind::dark) {
        description(capture_panel, capture_column,
                    "If you have not yet set your camera parameters correctly then cancel this dialog and make the "
                    "required changes.");
        description(capture_panel, capture_column, closing_line);
    } else {
        description(capture_panel, capture_column,
                    "The camera exposure will be set to the fastest exposure possible.");
        description(capture_panel, capture_column, closing_line);
    }

    auto* exposure_rows = new wxFlexGridSizer(2, 4, 4);
    exposure_panel = create_default_panel(capture_panel, exposure_rows);
    average = create_text_ctrl(exposure_panel, wxID_ANY, font, false);
    // Without wxTE_PROCESS_ENTER the entry would send no wxEVT_TEXT_ENTER, and on_exposure_enter()
    // would never run.
    exposure = new wxTextCtrl(exposure_panel, id_exposure, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              text_border_style | wxTE_PROCESS_ENTER);
    exposure->SetFont(font);
    exposure->SetToolTip("Enter an exposure value");
    exposure->SetHint("Example, 30ms, 10s, 2m");
    exposure_rows->Add(label(exposure_panel, "Average Pixel Value:"), 0, wxALIGN_CENTER_VERTICAL);
    exposure_rows->Add(average, 1, wxEXPAND);
    exposure_rows->Add(label(exposure_panel, "Enter Exposure:"), 0, wxALIGN_CENTER_VERTICAL);
    exposure_rows->Add(exposure, 1, wxEXPAND);
    // The second column takes the spare width, so the entries grow with the dialog and the labels
    // do not.
    exposure_rows->AddGrowableCol(1);
    capture_column->Add(exposure_panel, 0, wxEXPAND | wxALL, 3);

    auto* file_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* file_panel = create_default_panel(capture_panel, file_column);
    auto* path_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* path_label = label(file_panel, "Path:");
    path = create_text_ctrl(file_panel, wxID_ANY, font, false);
    change_path = create_button(file_panel, id_change_path, "Change Path", font, button_border_style);
    path_row->Add(path_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    path_row->Add(path, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    path_row->Add(change_path, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* name_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* name_label = label(file_panel, "Filename:");
    file_name = create_text_ctrl(file_panel, id_file_name, font, true);
    name_row->Add(name_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    name_row->Add(file_name, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* frames_row = new wxBoxSizer(wxHORIZONTAL);
    frames = create_text_ctrl_validated(file_panel, id_frames, make_numeric_validator(false), font, false);
    formats = create_choice(file_panel, id_format, font);
    // The position is the value exchanged with the logic: 0 is FITS and 1 is TIFF, both in
    // format_selection and in set_format(). Reordering the entries would change what gets chosen.
    formats->Append("FITS");
    formats->Append("TIFF");
    fit_choice_to_entries(formats);
    formats->SetToolTip("Specify a save format for the calibration frames.");
    frames_row->Add(label(file_panel, "Number of Frames:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    frames_row->Add(frames, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    frames_row->Add(formats, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* run_row = new wxBoxSizer(wxHORIZONTAL);
    capture = create_button(file_panel, id_capture, "Zivizuv", font, button_border_style);
    pause = create_button(file_panel, id_pause, "Pause", font, button_border_style);
    stop = create_button(file_panel, id_stop, "Stop", font, button_border_style);
    for (wxButton* b : {capture, pause, stop})
        run_row->Add(b, 1, wxALL, 3);
    file_column->Add(path_row, 0, wxEXPAND);
    file_column->Add(name_row, 0, wxEXPAND);
    file_column->Add(frames_row, 0, wxEXPAND);
    file_column->Add(run_row, 0, wxEXPAND);
    wxWindow* file_labels[] = {path_label, name_label};
    // With labels of one size, the path and file name entries start at the same column. The count
    // has to match the array above.
    equalise_window_sizes(file_labels, 2);
    capture_column->Add(file_panel, 0, wxEXPAND | wxALL, 3);
    outer->Add(capture_panel, 0, wxEXPAND | wxALL, 3);

    // Load page.
    auto* load_column = new wxBoxSizer(wxVERTICAL);
    load_panel = create_default_panel(this, load_column);
    load_text = description(load_panel, load_column, v.load_page_text);
    description(load_panel, load_column,
                "Once loaded, the the frame can be applied and used to correct your incoming data in realtime.");
    description(load_panel, load_column, "Please provide a calibration frame which is compatible with your current "
                                         "setup.");
    auto* master_row = new wxBoxSizer(wxHORIZONTAL);
    master_path = create_text_ctrl(load_panel, wxID_ANY, font, false);
    locate = create_button(load_panel, id_locate, "Locate", font, button_border_style);
    deactivate = create_button(load_panel, id_deactivate, "Deactivate Calibration", font, button_border_style);
    master_row->Add(label(load_panel, "Load Master Calibration Frame:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    master_row->Add(master_path, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    master_row->Add(locate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    master_row->Add(deactivate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* mode_row = new wxBoxSizer(wxHORIZONTAL);
    modes = create_choice(load_panel, id_mode, font);
    // Here too the index is what the logic receives and returns. show_view() accepts just 0 and 1,
    // so a further entry also needs that range widened.
    modes->Append("Full Calibration");
    modes->Append("Display and Histogram Calibration");
    activate = create_check_box(load_panel, id_activate, "Activate", font, true);
    activate->SetToolTip("Activate the calibration.");
    mode_row->Add(label(load_panel, "Calibration Mode"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    mode_row->Add(modes, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    mode_row->Add(activate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    load_column->Add(master_row, 0, wxEXPAND);
    load_column->Add(mode_row, 0, wxEXPAND);
    outer->Add(load_panel, 0, wxEXPAND | wxALL, 3);

    // The only part added to the outer sizer with proportion 1, so it takes the extra height when
    // the dialog is enlarged.
    info = new wxListBox(this, wxID_ANY);
    info->SetMinSize(wxSize(-1, 100));
    outer->Add(info, 1, wxEXPAND | wxALL, 3);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    ok = create_button(this, id_ok, "OK", font, button_border_style);
    cancel = create_button(this, id_cancel, "Cancel", font, button_border_style);
    // Equal minimum and maximum heights fix both buttons at 30 pixels, while proportion 1 lets
    // them share the row's width equally.
    for (wxButton* b : {ok, cancel}) {
        b->SetMinSize(wxSize(-1, 30));
        b->SetMaxSize(wxSize(-1, 30));
        buttons->Add(b, 1, wxALL, 3);
    }
    outer->Add(buttons, 0, wxEXPAND | wxALL, 3);
}

// Copies the logic's whole view into the controls, in that direction only. Call it after a logic
// call that may have changed something. The exposure entry is left alone, so what the user typed
// there stays.
void UI__Calibration_Frames::show_view()
{
    // While this is set, the page, text, choice and activate handlers return at once. An event
    // raised by filling a control would otherwise be taken for the user's input and sent back to
    // the logic.
    syncing = true;
    const Calibration_View& v = run->view();
    if (GetTitle().utf8_string() != v.title)
        SetTitle(Orvantel::to_wx(v.title));
    load_page_radio->Enable(v.load_radio_enabled);
    load_page_radio->SetToolTip(Orvantel::to_wx(v.load_radio_tooltip));
    (v.capture_page ? capture_page_radio : load_page_radio)->SetValue(true);
    capture_panel->Show(v.capture_page);
    load_panel->Show(!v.capture_page);
    // This panel lies inside the capture panel, so it is visible only when the capture page is
    // shown as well.
    exposure_panel->Show(v.exposure_panel_shown);
    set_text(average, v.average_text);

    set_text(path, v.path);
    path->SetToolTip(Orvantel::to_wx(v.path));
    set_text(file_name, v.file_name);
    set_text(frames, v.frames);
    formats->SetSelection(v.format_selection);
    for (wxWindow* w : std::initializer_list<wxWindow*>{path, change_path, file_name, frames, formats})
        w->Enable(v.fields_enabled);
    capture->Enable(v.capture_enabled);
    pause->Enable(v.pause_enabled);
    pause->SetLabel(Orvantel::to_wx(v.pause_label));
    stop->Enable(v.stop_enabled);
    ok->Enable(v.ok_enabled);

    set_text(master_path, v.master_path);
    master_path->SetToolTip(Orvantel::to_wx(v.master_tooltip));
    locate->Enable(v.locate_enabled);
    deactivate->Enable(v.deactivate_enabled);
    activate->SetValue(v.activate_checked);
    activate->Enable(v.activate_enabled);
    // An index outside the two entries shows an empty choice: -1 or 2 becomes wxNOT_FOUND, while 1
    // selects "Display and Histogram Calibration".
    modes->SetSelection(v.mode_selection >= 0 && v.mode_selection < 2 ? v.mode_selection : wxNOT_FOUND);
    modes->Enable(v.mode_enabled);
    // A tooltip from the logic takes precedence; the general explanation stands in when it is
    // empty.
    modes->SetToolTip(Orvantel::to_wx(v.mode_tooltip.empty()
                                  ? std::string("Full Calibration will calibrate the display and the saved data.\n\n"
                                                "Display Calibration will will calibrate the display but not affect "
                                                "the saved data.")
                                  : v.mode_tooltip));

    info->SetFont(v.info_large_font ? info_font : font);
    wxArrayString lines;
    for (const std::string& line : v.info)
        lines.Add(Orvantel::to_wx(line));
    // Replacing the lines resets the list's selection and scroll position, so it is done only when
    // the text differs.
    if (info->GetStrings() != lines)
        info->Set(lines);
    // Needed after the Show() calls above, so that the visible page takes the room of the hidden
    // one. It rearranges within the present window size; only on_page_radio() refits the window.
    Layout();
    syncing = false;
}

// The single way out for OK, Cancel, the close box and a lost camera. It asks nothing; callers
// that need the logic's consent get it first.
void UI__Calibration_Frames::close_dialog()
{
    // A second call, for instance from an event that arrives while the first close is still under
    // way, must not end the modal loop or destroy the window twice.
    if (closing)
        return;
    closing = true;
    // A dialog that is closing uses neither camera nor engine again: a reset need not tell it.
    if (open_instance == this)
        open_instance = nullptr;
    if (brightness_timer)
        brightness_timer->Stop();
    // A modal one is destroyed by its opener once ShowModal has returned: destroyed here too,
    // it could be gone (at an idle time inside the ending loop) before the opener's own Destroy.
    if (IsModal())
        EndModal(0);
    else
        Destroy();
}

// Passes a click to the logic and repaints. A refused OK or Cancel also ends in the repaint, so
// the view shows whatever the logic changed in refusing; a successful one returns without it.
void UI__Calibration_Frames::on_button(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_ok:
        if (run->on_ok()) {
            close_dialog();
            return;
        }
        break;
    case id_cancel:
        // The logic may refuse to close. Only after it has agreed is the run being left reported
        // and the dialog ended.
        if (run->can_close()) {
            run->report_left_run();
            close_dialog();
            return;
        }
        break;
    case id_change_path: run->change_path(); break;
    case id_capture: run->start_capture(); break;
    case id_pause: run->toggle_pause(); break;
    case id_stop:
        run->stop_capture();
        break;
    case id_locate: run->locate(); break;
    case id_deactivate: run->deactivate(); break;
    default: event.Skip(); return;
    }
    show_view();
}

// Either radio button can bring this event, so the new page is read from the capture button's
// state: true for the capture page, false for the load page.
void UI__Calibration_Frames::on_page_radio(wxCommandEvent&)
{
    if (syncing)
        return;
    run->show_page(capture_page_radio->GetValue());
    show_view();
    // The two pages differ in height, so the dialog is laid out and resized to the one now shown.
    GetSizer()->Layout();
    Fit();
}

// Passes each edit on at once but does not repaint: the entry already shows the text.
void UI__Calibration_Frames::on_text(wxCommandEvent& event)
{
    if (syncing)
        return;
    const std::string text = event.GetString().utf8_string();
    // Only the file name and frame count entries are bound here, so any other id is the frame
    // count.
    if (event.GetId() == id_file_name)
        run->set_file_name(text);
    else
        run->set_frames(text);
}

// The text goes through the logic to the host's forward_exposure(), which queues it for the
// parent. With "30ms" entered, the parent receives an Enter event carrying "30ms".
void UI__Calibration_Frames::on_exposure_enter(wxCommandEvent& event)
{
    run->forward_exposure(event.GetString().utf8_string());
}

// Bound without an id; a choice other than these two is skipped, so that other handlers can still
// see it.
void UI__Calibration_Frames::on_choice(wxCommandEvent& event)
{
    if (syncing)
        return;
    if (event.GetId() == id_format)
        run->set_format(event.GetSelection());
    else if (event.GetId() == id_mode)
        run->on_mode_choice(event.GetSelection());
    else {
        event.Skip();
        return;
    }
    show_view();
}

void UI__Calibration_Frames::on_activate(wxCommandEvent& event)
{
    if (syncing)
        return;
    run->on_activate(event.IsChecked());
    // The repaint sets the box to the logic's activate_checked, so the tick follows the logic's
    // decision and not merely the click.
    show_view();
}

// Unpacks the engine's notice: the end of a run carries a number and a text, progress a number,
// errors and warnings a text. The repaint afterwards brings buttons and messages up to date.
void UI__Calibration_Frames::on_notice(wxCommandEvent& event)
{
    // A notice queued before the close can still be delivered after it, and is dropped here.
    if (closing)
        return;
    switch (event.GetId()) {
    case Ids::msg_run_ended: run->on_capture_end(event.GetInt(), event.GetString().utf8_string()); break;
    case Ids::msg_frames_saved: run->on_progress(event.GetInt()); break;
    case Ids::msg_save_error: run->on_engine_error(event.GetString().utf8_string()); break;
    case Ids::msg_stream_warning: run->on_engine_warning(event.GetString().utf8_string()); break;
    default: event.Skip(); return;
    }
    show_view();
}

// Refreshes the average alone. A full show_view() would lay out the whole dialog again twice a
// second.
void UI__Calibration_Frames::on_timer(wxTimerEvent&)
{
    if (closing)
        return;
    run->update_average_pixel_value();
    set_text(average, run->view().average_text);
}

// The close box follows the same steps as Cancel. When the logic refuses, the event is vetoed
// where wxWidgets permits it, and the view is repainted.
void UI__Calibration_Frames::on_close(wxCloseEvent& event)
{
    if (run->can_close()) {
        run->report_left_run();
        close_dialog();
        return;
    }
    if (event.CanVeto())
        event.Veto();
    show_view();
}
