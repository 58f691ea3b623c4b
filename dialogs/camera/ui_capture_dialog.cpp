/*
 * Shows the capture window and carries traffic between it and Capture_Dialog_Logic, which makes
 * the decisions. Control events, timer ticks and engine notices go to the logic, and show_view
 * copies its view into the controls. The logic reaches the engine, the main window and the option
 * dialogs through Window_Host. A handler may be waiting inside a box when the window has to close,
 * so In_Handler counts the handlers on the stack: close_dialog lets go of the engine at once, and
 * finish_close removes the logic and the window when the last handler has returned.
 */
#include "dialogs/camera/ui_capture_dialog.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/open_boxes.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/answer_queue.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/ui_options_avi.h"
#include "dialogs/options/ui_options_file_naming.h"
#include "dialogs/options/ui_options_fits.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "dialogs/options/ui_options_run_limits.h"
#include "dialogs/options/ui_options_ser.h"

#include <wx/grid.h>
#include <wx/utils.h>
#include <wx/valtext.h>

using namespace Orvantel;

namespace {

// Whether the entries or the selection changed.
bool show_items(wxChoice* control, const std::vector<std::string>& texts, int selection)
{
    wxArrayString items;
    for (const std::string& text : texts)
        items.Add(Orvantel::to_wx(text));
    bool changed = false;
    // The entries are replaced only when they differ, so a list that is open or has the focus is
    // not disturbed by every timer tick.
    if (control->GetStrings() != items) {
        control->Clear();
        if (!items.empty())
            control->Append(items);
        changed = true;
    }
    // An index that does not fit the list becomes wxNOT_FOUND: with three entries, 2 is kept, but
    // 3 and -1 are not. Comparing against this value, not the raw index, keeps a bad index from
    // being reported as a change each time.
    const int wanted = selection >= 0 && selection < int(control->GetCount()) ? selection : wxNOT_FOUND;
    if (control->GetSelection() != wanted) {
        control->SetSelection(wanted);
        changed = true;
    }
    return changed;
}

void set_text(wxTextCtrl* control, const std::string& text)
{
    // Text that already matches is left alone. on_text ends in show_view, so rewriting the box at
    // each key press would disturb the cursor while the user types.
    if (control->GetValue().utf8_string() != text)
        control->ChangeValue(Orvantel::to_wx(text));   // no text event: the logic already knows it
}

// The constructor binds these ids to on_notice, whose switch has a case for each. A new notice
// needs an entry in both places: without one here it is not delivered to on_notice, and without a
// case it is skipped.
constexpr int notice_ids[] = {Ids::msg_stream_warning, Ids::msg_save_error, Capture_Messages::dslr_capture_failed,
                              Ids::msg_run_ended,      Ids::msg_frames_saved, Ids::msg_dropped_saving,
                              Ids::msg_dropped_question, Ids::msg_capture_key, Capture_Messages::exposure_changed,
                              Ids::msg_run_stream_lost};

} // namespace

// Everything the logic asks of the world outside the dialog.
class UI__Capture_Dialog::Window_Host : public Capture_Dialog_Host {
public:
    Window_Host(UI__Capture_Dialog& d, wxEvtHandler* m, Video_Engine* e, Answer_Queue* r, Capture_Option_Dialogs o)
        : dialog(d), main(m), engine(e), replies(r), opener(std::move(o))
    {
    }
    // Given null when the dialog lets go of the engine; from then on the engine calls below do
    // nothing, and write_ring_outlook gives a default value.
    void set_engine(Video_Engine* e) { engine = e; }
    // A negative number means the message carries none. Run progress uses the quiet form of the
    // call; other numbered messages use the ordinary one.
    void post_to_main(Ids::Message_Id id, int number) override
    {
        if (number < 0)
            Orv_SendEvent(main, id);
        else if (id == Capture_Messages::run_progress)
            Orv_SendEvent_int_quiet(main, number, id);
        else
            Orv_SendEvent_int(main, number, id);
    }
    void post_to_self(Ids::Message_Id id, int number) override { Orv_SendEvent_int(&dialog, number, id); }
    void start_timer() override { dialog.progress_timer.start(1000, OrvTimer::kind_capture_progress); }
    void stop_timer() override { dialog.progress_timer.stop(); }
    // Makes the dialog the receiver of the engine's events again, as the constructor and
    // set_engine also do.
    void attach_to_engine() override
    {
        if (engine)
            engine->set_event_handler(&dialog);
    }
    void set_run_limits(const Video_Engine::Run_Limits& limits) override
    {
        if (engine)
            engine->set_run_limits(limits);
    }
    void force_capture_end() override
    {
        if (engine)
            engine->force_capture_end();
    }
    void answer_capture_thread(int answer) override
    {
        if (replies)
            replies->post(answer);
    }
    void minimise(bool iconise) override { dialog.Iconize(iconise); }
    std::string free_space(const std::string& folder) override { return disk_space_text(2, folder); }
    // The opener supplied by the owner is asked first, and the standard dialog follows if there is
    // none or it returns false. The standard one has no case for filter_names, so only the opener
    // can serve that.
    bool open_option_dialog(Capture_Option_Dialog which) override
    {
        return (opener && opener(&dialog, which)) || dialog.open_standard_option_dialog(which);
    }
    void sleep_ms(int ms) override { wxMilliSleep(unsigned(ms)); }
    wxWindow* message_parent() override { return &dialog; }
    // Lets the logic find out, after a box or a wait has returned, that the dialog was closed in
    // the meantime.
    bool window_going() override { return dialog.closing; }
    Video_Engine::Ring_Outlook write_ring_outlook() override
    {
        return engine ? engine->write_ring_outlook() : Video_Engine::Ring_Outlook{};
    }
    void store_file_index(int32_t index) override { Orvantel::store_file_index(index); }
    void show_view() override { dialog.show_view(); }

private:
    UI__Capture_Dialog& dialog;
    wxEvtHandler* main;
    Video_Engine* engine;
    Answer_Queue* replies;
    Capture_Option_Dialogs opener;
};

// Marks one handler on the stack for as long as it lives. Say a button handler (depth 1) opens a
// box and a timer tick arrives in the box's loop (depth 2): a close made there only sets closing
// and ends the box. The tick's end brings the depth to 1 and nothing happens; the button handler's
// end brings it to 0 and finish_close runs.
struct UI__Capture_Dialog::In_Handler {
    explicit In_Handler(UI__Capture_Dialog& d) : dialog(d) { ++dialog.handler_depth; }
    ~In_Handler()
    {
        if (--dialog.handler_depth == 0 && dialog.closing)
            dialog.finish_close();
    }
    In_Handler(const In_Handler&) = delete;
    In_Handler& operator=(const In_Handler&) = delete;
    UI__Capture_Dialog& dialog;
};

UI__Capture_Dialog::UI__Capture_Dialog(wxWindow* parent, const wxString& title, Main_Settings& settings_record,
                                       Capture_State& capture_state, Video_Engine* video_engine,
                                       FilterWheel_Engine* wheel, Cam_Processor* camera_driver,
                                       Ids::Engine_Mode engine_mode, bool wheel_present, Answer_Queue* replies,
                                       const uint16_t* frame_time_ms,
                                       Capture_Option_Dialogs option_dialogs)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP, "dialog"),
      settings(settings_record), state(capture_state), camera(camera_driver), engine(video_engine)
{
    // It stays on top: what opens while it is up must come up above it.
    Orvantel::Widgets::keep_modal_dialogs_above_stay_on_top();
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    table_font = make_font(8, wxFONTFAMILY_MODERN);
    // Created before the logic, which is handed a reference to it. Without a parent there is no
    // main handler, and the pointer is null.
    host = std::make_unique<Window_Host>(*this, parent ? parent->GetEventHandler() : nullptr, engine, replies,
                                         std::move(option_dialogs));
    if (engine)
        engine->set_event_handler(this);
    progress_timer.init(this, capture_timer_id);

    Capture_Dialog_Setup setup;
    setup.settings = &settings;
    setup.state = &state;
    setup.camera = camera_driver;
    setup.wheel = wheel;
    // The calibration engine belongs to the video engine, so without one the logic is told there
    // is none.
    setup.calibration = engine ? engine->get_calibration_engine() : nullptr;
    setup.frame_time_ms = frame_time_ms;
    setup.engine_mode = engine_mode;
    setup.wheel_present = wheel_present;
    run = std::make_unique<Capture_Dialog_Logic>(*host, setup);

    build_controls();
    // The logic fills its view and show_view copies it before the window is fitted, so the first
    // size suits the real entries and leaves out hidden rows.
    run->initialise();
    show_view();
    SetSizerAndFit(outer);
    Centre(wxBOTH);
    // The opening notices wait until the window is on screen. It may have been closed by then,
    // hence the test, and the notices may open boxes, hence the handler mark.
    Orvantel::Widgets::once_shown(this, [this] {
        if (closing)
            return;
        const In_Handler in(*this);
        run->show_opening_notices();
    });
    start->SetDefault();

    // Bound after the first show_view, so filling the controls does not reach these handlers.
    // Buttons, choices and check boxes are bound without an id and sorted in the handlers, which
    // skip the ids they do not know.
    Bind(wxEVT_CLOSE_WINDOW, &UI__Capture_Dialog::on_close_window, this);
    Bind(wxEVT_BUTTON, &UI__Capture_Dialog::on_button, this);
    Bind(wxEVT_CHOICE, &UI__Capture_Dialog::on_choice, this);
    Bind(wxEVT_CHECKBOX, &UI__Capture_Dialog::on_check, this);
    // Text events need their ids here because the notices are wxEVT_TEXT events as well. on_text
    // takes everything that is not the prefix for the index, so a notice must not reach it.
    Bind(wxEVT_TEXT, &UI__Capture_Dialog::on_text, this, id_prefix);
    Bind(wxEVT_TEXT, &UI__Capture_Dialog::on_text, this, id_index);
    for (const int id : notice_ids)
        Bind(wxEVT_TEXT, &UI__Capture_Dialog::on_notice, this, id);
    Bind(EVT_ORV_TIMER, &UI__Capture_Dialog::on_timer, this, capture_timer_id);
}

UI__Capture_Dialog::~UI__Capture_Dialog()
{
    // Covers a window deleted without close_dialog, for example along with its parent. After a
    // normal close the logic is already gone, and this finds nothing left to reset.
    release_engine();
    log_line("[CAPTURE] Zivizuv dialog destroyed", Log_Level::destroyed);
}

void UI__Capture_Dialog::release_engine()
{
    // No tick may reach the logic while it is being taken apart.
    progress_timer.stop();
    // The capture thread must never queue a notice to a destroyed dialog: its notices go back
    // to the main window now, before that window handles 1000042, and a run the dialog started
    // goes on to its end (as Stop ends it) without a window.
    notice_registration.withdraw();
    engine = nullptr;
    // The logic's destructor puts the 16-bit mapping back and clears the engine's limits. While
    // a handler runs, the logic's call is on the stack (in a box or an option dialog): it goes
    // once that call has returned (finish_close), and the camera and wheel it named may be
    // freed before then.
    if (handler_depth == 0)
        run.reset();
    else if (run)
        run->let_go_of_devices();
    // Comes last because the logic may still need the engine through the host while it is
    // destroyed or lets go of its devices. A handler still on the stack then meets the host's null
    // checks.
    if (host)
        host->set_engine(nullptr);
}

void UI__Capture_Dialog::set_engine(Video_Engine* new_engine)
{
    if (closing)
        return;
    // The dialog and the host each keep a pointer to the engine, and both must change together.
    // The new engine must also be told where to send its events.
    engine = new_engine;
    host->set_engine(new_engine);
    if (engine)
        engine->set_event_handler(this);
}

// Closes without asking, unlike request_close. The capture must be ended before close_dialog,
// which takes the engine away from the host and would turn force_capture_end into a call that does
// nothing.
void UI__Capture_Dialog::close_now()
{
    if (closing)
        return;
    // The stream is about to end: a running capture ends with it, without the questions.
    if (run && (run->capturing() || run->stream_lost()))
        host->force_capture_end();
    close_dialog();
}

// Only builds and arranges the controls; apart from the fixed entries of the mode and motion
// lists, their contents come from show_view. Sizers and panels that show_view hides later are kept
// in members.
void UI__Capture_Dialog::build_controls()
{
    outer = new wxBoxSizer(wxVERTICAL);
    auto label = [this](wxWindow* parent, const char* text) { return create_static_text(parent, text, font); };

    // File panel.
    auto* file_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* file_panel = create_default_panel(this, file_column);
    auto* path_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* path_label = label(file_panel, "Path:");
    folder = create_text_ctrl(file_panel, wxID_ANY, font, false);
    folder_button = create_button(file_panel, id_folder, "...", font, button_border_style);
    // Limits the height to 30 and leaves the width free.
    folder_button->SetMaxSize(wxSize(-1, 30));
    folder_button->SetToolTip("Select a directory");
    free_space = label(file_panel, "");
    path_row->Add(path_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    path_row->Add(folder, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    path_row->Add(folder_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    path_row->Add(free_space, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* object_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* object_label = label(file_panel, "Object:");
    prefix = create_text_ctrl(file_panel, id_prefix, font, true);
    // The validator restricts what can be typed; the logic still receives the index as text.
    index = create_text_ctrl_validated(file_panel, id_index, make_numeric_validator(false), font, false);
    object_row->Add(object_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    object_row->Add(prefix, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    object_row->Add(label(file_panel, "Index:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    object_row->Add(index, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* stamp_row = new wxBoxSizer(wxHORIZONTAL);
    timestamp = create_check_box(file_panel, id_timestamp, "Timestamp Output Files", font, true);
    file_naming = create_button(file_panel, id_file_naming, "&Advanced", font, button_border_style);
    stamp_row->Add(timestamp, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    stamp_row->Add(file_naming, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    file_column->Add(path_row, 0, wxEXPAND);
    file_column->Add(object_row, 0, wxEXPAND);
    file_column->Add(stamp_row, 0, wxEXPAND);
    wxWindow* file_labels[] = {path_label, object_label};
    equalise_sizes(file_labels, 2);
    outer->Add(file_panel, 0, wxEXPAND | wxALL, 3);

    // Settings panel.
    auto* settings_column = new wxBoxSizer(wxVERTICAL);
    // Kept because show_view hides the DSLR and filter rows through it: a sizer can show or hide
    // only what it contains.
    settings_rows = settings_column;
    wxPanel* settings_panel = create_default_panel(this, settings_column);
    auto* save_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* save_label = label(settings_panel, "Save:");
    formats = create_choice(settings_panel, id_format, font);
    options = create_button(settings_panel, id_options, "&Options", font, button_border_style);
    save_row->Add(save_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    save_row->Add(formats, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    save_row->Add(options, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* mode_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* mode_label = label(settings_panel, "Mode:");
    modes = create_choice(settings_panel, id_mode, font);
    // Four entries, 0 to 3, in the order of the logic's mode numbers. show_view accepts the same
    // range, so the two limits must change together.
    for (int mode = 0; mode <= 3; ++mode)
        modes->Append(Orvantel::to_wx(run_limit_name(mode)));
    run_limits = create_button(settings_panel, id_run_limits, "&Setup", font, button_border_style);
    mode_row->Add(mode_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    mode_row->Add(modes, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    mode_row->Add(run_limits, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    dslr_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* dslr_label = label(settings_panel, "DSLR:");
    dslr = create_choice(settings_panel, id_dslr, font);
    dslr_row->Add(dslr_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    dslr_row->Add(dslr, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    // The filter row and the program row share one sizer, so a single call hides both.
    filter_rows = new wxBoxSizer(wxVERTICAL);
    auto* filter_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* filter_label = label(settings_panel, "Filter:");
    filters = create_choice(settings_panel, id_filter, font);
    filter_row->Add(filter_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    filter_row->Add(filters, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* program_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* program_label = label(settings_panel, "Program:");
    programs = create_choice(settings_panel, wxID_ANY, font);
    programs->SetToolTip("Filter wheel programs are currently under development. In time, this software will allow "
                         "users to specify a detailed program which will automatically advance the filter wheel "
                         "after a specific number of frames and then continue capturing. This will be a convenient "
                         "way to capture RGB data on an object such as Jupiter.");
    filter_names = create_button(settings_panel, id_filter_names, "Name Filters", font, button_border_style);
    program_row->Add(program_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    program_row->Add(programs, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    program_row->Add(filter_names, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    filter_rows->Add(filter_row, 0, wxEXPAND);
    filter_rows->Add(program_row, 0, wxEXPAND);
    settings_column->Add(save_row, 0, wxEXPAND);
    settings_column->Add(mode_row, 0, wxEXPAND);
    settings_column->Add(dslr_row, 0, wxEXPAND);
    settings_column->Add(filter_rows, 0, wxEXPAND);
    wxWindow* setting_labels[] = {save_label, mode_label, dslr_label};
    equalise_sizes(setting_labels, 3);
    wxWindow* filter_labels[] = {filter_label, program_label};
    equalise_sizes(filter_labels, 2);
    outer->Add(settings_panel, 0, wxEXPAND | wxALL, 3);

    // Motion row.
    motion_row = new wxBoxSizer(wxHORIZONTAL);
    // This row has a panel of its own, and hiding the panel removes the whole row with its border.
    motion_panel = create_default_panel(this, motion_row);
    motion = create_choice(motion_panel, id_motion, font);
    // The order counts, since the selected position is passed to on_motion_switch as a number: 0
    // is Active and 1 is Inactive.
    motion->Append("Active");
    motion->Append("Inactive");
    motion_setup = create_button(motion_panel, id_motion_setup, "Setup", font, button_border_style);
    motion_row->Add(label(motion_panel, "Motion Detect:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    motion_row->Add(motion, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    motion_row->Add(motion_setup, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    outer->Add(motion_panel, 0, wxEXPAND | wxALL, 3);

    // Progress table: read-only, no labels or lines, fixed-pitch, centred.
    table = new wxGrid(this, wxID_ANY);
    // Six rows by two columns, the same size that the loops in show_view run over.
    table->CreateGrid(6, 2);
    table->SetRowLabelSize(0);
    table->SetColLabelSize(0);
    table->EnableGridLines(false);
    table->EnableEditing(false);
    table->DisableDragGridSize();
    table->SetDefaultCellFont(table_font);
    table->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    table->SetMinSize(wxSize(300, -1));
    // The table is the only item with proportion 1, so it takes the extra height when the window
    // grows.
    outer->Add(table, 1, wxEXPAND | wxALL, 3);

    auto_minimise = create_check_box(this, id_auto_minimise, "Auto Minimise and Maximise", font, true);
    auto_minimise->SetToolTip("Automatically minimise when the capture starts. The dialog will auto maximise after "
                              "the capture sequence completes. You can manually maximise at any time.");
    outer->Add(auto_minimise, 0, wxALL, 3);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    start = create_button(this, id_start, "&Zivizuv", font, button_border_style);
    pause = create_button(this, id_pause, "&Pause", font, button_border_style);
    stop = create_button(this, id_stop, "&Stop", font, button_border_style);
    close = create_button(this, id_close, "C&lose", font, button_border_style);
    for (wxButton* b : {start, pause, stop, close})
        buttons->Add(b, 1, wxALL, 3);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 3);
}

void UI__Capture_Dialog::show_view()
{
    // Once closing has begun the logic may be gone or about to go, so handlers can call this at
    // their end without testing first.
    if (closing || !run)
        return;
    // While this is set, the choice, text and check handlers return at once, so values written
    // here are not sent back to the logic as if the user had entered them.
    syncing = true;
    const Capture_View& v = run->view();
    const bool on = v.controls_enabled;
    set_text(folder, v.path);
    free_space->SetLabel(Orvantel::to_wx(v.free_space));
    set_text(prefix, v.prefix);
    set_text(index, v.index);
    timestamp->SetValue(v.timestamp);
    show_items(formats, v.formats, v.format_selection);
    formats->SetToolTip(Orvantel::to_wx(v.formats_tooltip));
    show_items(dslr, v.dslr_outputs, v.dslr_selection);
    modes->SetSelection(v.mode_selection >= 0 && v.mode_selection < 4 ? v.mode_selection : wxNOT_FOUND);
    // A filter's long name (from the wheel or the filter file) shortened, whole as the tip:
    // the choice keeps the dialog within the screen.
    if (show_items(filters, v.filters, v.filter_selection))
        fit_choice_to_entries(filters, choice_width_limit(filters));
    show_items(programs, v.programs, v.program_selection);
    motion->SetSelection(v.motion_selection);
    auto_minimise->SetValue(v.auto_minimise);
    // These controls follow one switch. The format list and the options button are handled apart,
    // as each has a further condition.
    for (wxWindow* w : std::initializer_list<wxWindow*>{folder, folder_button, file_naming, run_limits, modes, programs, filters,
                                                         motion, motion_setup, index, prefix, timestamp, filter_names})
        w->Enable(on);
    formats->Enable(on && v.formats_enabled);
    // The button takes the id of the dialog it is to open, and on_button picks the dialog by that
    // id. With avi_options_id in the view it opens the AVI options; with -1 it goes back to
    // id_options, for which on_button has no case, and is disabled.
    options->SetId(v.options_id >= 0 ? v.options_id : id_options);
    options->Enable(on && v.options_id >= 0);
    start->Enable(v.start_enabled);
    pause->Enable(v.pause_enabled);
    stop->Enable(v.stop_enabled);
    pause->SetLabel(Orvantel::to_wx(v.pause_label));
    // The last argument makes the search go into nested sizers.
    settings_rows->Show(dslr_row, v.dslr_row_shown, true);
    settings_rows->Show(filter_rows, v.filter_rows_shown, true);
    motion_panel->Show(v.motion_row_shown);
    // Only cells whose text differs are written, which spares the grid needless repainting at each
    // tick.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c)
            if (table->GetCellValue(r, c).utf8_string() != v.table[size_t(r)][size_t(c)])
                table->SetCellValue(r, c, Orvantel::to_wx(v.table[size_t(r)][size_t(c)]));
    table->AutoSizeColumn(1);
    table->AutoSizeColumn(0);
    if (GetTitle().utf8_string() != v.title)
        SetTitle(Orvantel::to_wx(v.title));
    // Needed after rows were shown or hidden and labels changed length, so that the controls move
    // into their new places.
    Layout();
    // Cleared at the end only, as the handlers would otherwise answer events from the controls
    // filled last.
    syncing = false;
}

void UI__Capture_Dialog::setup_save_formats(bool sixteen_bit, const std::string& camera_name)
{
    run->setup_save_formats(sixteen_bit, camera_name);
    show_view();
}

void UI__Capture_Dialog::load_file_settings()
{
    run->load_file_settings();
    show_view();
}

void UI__Capture_Dialog::set_filter_wheel(bool attached, FilterWheel_Engine* wheel)
{
    run->set_filter_wheel(attached, wheel);
    show_view();
    // Layout in show_view works within the present window size; Fit lets the window itself grow or
    // shrink with the filter rows.
    Fit();
}

void UI__Capture_Dialog::enable_motion_detection(bool shown)
{
    run->enable_motion_detection(shown);
    show_view();
    Fit();
}

// Also answers after the logic has been released, with false.
bool UI__Capture_Dialog::run_in_progress() const { return run && run->capturing(); }

// Returns true when the dialog stays open and false when it is closing or already was, so the
// caller can go on only after false.
bool UI__Capture_Dialog::request_close()
{
    if (closing)
        return false;
    // The logic may ask the user something here. Because of this mark, close_dialog below leaves
    // the deletion to the end of this method.
    const In_Handler in(*this);
    // A run already stopping is no reason to stay: it ends now as Stop ends it, with its file
    // closed and its capture log written.
    if (run->capturing() && run->cancelling()) {
        log_line("[CAPTURE] Closing while the capture stops: the run is ended now", Log_Level::info);
        host->force_capture_end();
        close_dialog();
        return false;
    }
    if (run->request_close())
        return true;
    close_dialog();
    return false;
}

void UI__Capture_Dialog::close_dialog()
{
    if (closing)
        return;
    // Set before anything is released, so that an event arriving during the release finds the
    // window closing.
    closing = true;
    // Let go of the engine now, not when the toolkit gets round to deleting the window: the
    // main window may free the engine before then.
    release_engine();
    progress_timer.stop();
    if (handler_depth > 0) {
        // A box or an option dialog of this window may be open: each ends as if cancelled, and
        // this window goes when the handler that opened it has returned. A box never outlives
        // the window it belongs to, nor is the window deleted under its loop.
        Orvantel::Widgets::end_boxes_of(this);
        if (UI_Options_MotionDetect* motion_dialog = UI_Options_MotionDetect::open_dialog())
            motion_dialog->EndModal(0);
        // The pointer is set while run_option_dialog runs, but EndModal is valid only once the
        // modal loop has begun.
        if (option_dialog && option_dialog->IsModal())
            option_dialog->EndModal(wxID_CANCEL);
        return;
    }
    finish_close();
}

void UI__Capture_Dialog::finish_close()
{
    // Reached from close_dialog and from the last In_Handler; the flag makes sure that Destroy is
    // requested once.
    if (destroy_requested)
        return;
    destroy_requested = true;
    // The logic goes while the host and the window it refers to still exist. Destroy may delete
    // the window later, from the event loop.
    run.reset();
    Destroy();
}

bool UI__Capture_Dialog::run_option_button(Capture_Option_Dialog which)
{
    run->open_option_dialog(which);
    // False means the window was closed while the option dialog was open, and the caller must not
    // touch the logic or the controls any more.
    return !closing;
}

bool UI__Capture_Dialog::open_standard_option_dialog(Capture_Option_Dialog which)
{
    // Motion detection works on the live capture state, camera and engine, not on the settings
    // record alone, and is told whether a capture is running.
    if (which == Capture_Option_Dialog::motion) {
        run_motion_detection_dialog(state, camera, engine, run && run->capturing());
        return true;
    }
    wxDialog* dialog = nullptr;
    switch (which) {
    case Capture_Option_Dialog::file_naming:
        dialog = new UI__Options_1("File Naming Options", &settings, UI__Options_1::capture_naming);
        break;
    case Capture_Option_Dialog::avi: dialog = new UI__Options_AVI("AVI Options", &settings); break;
    case Capture_Option_Dialog::ser: dialog = new UI_Options_SER("Observer Information", &settings); break;
    case Capture_Option_Dialog::fits: dialog = new UI_Options_FITS("FITS Metadata", &settings); break;
    case Capture_Option_Dialog::run_limits: dialog = new UI__Options_2("Options", &settings); break;
    // Tells the host that no dialog was opened; filter_names ends here.
    default: return false;
    }
    // Lets close_dialog end this dialog from inside its loop. It is set back to null below, so
    // that a later close does not use a dialog that has gone.
    option_dialog = dialog;
    run_option_dialog(dialog);
    option_dialog = nullptr;
    return true;
}

void UI__Capture_Dialog::on_button(wxCommandEvent& event)
{
    if (closing)
        return;
    const In_Handler in(*this);
    switch (event.GetId()) {
    case id_folder: choose_folder(); break;
    case id_start: run->start_capture(); break;
    case id_pause: run->toggle_pause(); break;
    // Returns directly because the view has already been shown and painted here. Update forces the
    // painting that Refresh only asks for, before the event loop runs again.
    case id_stop:
        run->stop_capture();
        show_view();
        Refresh();
        Update();   // "Cancelling, please wait" shows at once
        return;
    case id_file_naming:
    case Orvantel::avi_options_id:
    case Orvantel::ser_options_id:
    case Orvantel::fits_options_id:
    case id_run_limits:
    case id_filter_names:
    case id_motion_setup: {
        // The first three format ids come from the options button, whose id show_view changes.
        // What matches none of the tests can only be id_motion_setup, given the case labels above.
        const Capture_Option_Dialog which =
            event.GetId() == id_file_naming ? Capture_Option_Dialog::file_naming
            : event.GetId() == Orvantel::avi_options_id  ? Capture_Option_Dialog::avi
            : event.GetId() == Orvantel::ser_options_id  ? Capture_Option_Dialog::ser
            : event.GetId() == Orvantel::fits_options_id ? Capture_Option_Dialog::fits
            : event.GetId() == id_run_limits ? Capture_Option_Dialog::run_limits
            : event.GetId() == id_filter_names ? Capture_Option_Dialog::filter_names
                                               : Capture_Option_Dialog::motion;
        if (!run_option_button(which))
            return;
        if (which == Capture_Option_Dialog::motion)
            Fit();
        break;
    }
    case id_close:
        // True from confirm_close means stay. On false the window is deleted when the handler mark
        // goes out of scope, so the return must come without another look at the controls.
        if (!run->confirm_close()) {
            close_dialog();
            return;
        }
        break;
    default: event.Skip(); return;
    }
    // A box opened by one of the calls above may have been the place where the window was closed.
    if (!closing)
        show_view();
}

void UI__Capture_Dialog::on_choice(wxCommandEvent& event)
{
    if (syncing || closing)
        return;
    const In_Handler in(*this);
    const int selection = event.GetSelection();
    switch (event.GetId()) {
    case id_format:
        // The format is applied first, so that the DSLR output list is filled for the new format
        // and not the former one.
        run->apply_save_format(selection);
        run->fill_dslr_output_list();
        break;
    case id_mode: run->on_run_mode_changed(selection); break;
    // Shows and paints the new state at once, without waiting for the next paint event.
    case id_filter:
        run->move_filter_wheel(selection);
        show_view();
        Refresh();
        Update();
        break;
    case id_dslr: run->apply_dslr_output(selection); break;
    case id_motion: run->on_motion_switch(selection); break;
    default: event.Skip(); return;
    }
    show_view();
}

void UI__Capture_Dialog::on_text(wxCommandEvent& event)
{
    if (syncing || closing)
        return;
    const In_Handler in(*this);
    const std::string text = event.GetString().utf8_string();
    if (event.GetId() == id_prefix)
        run->on_prefix_changed(text);
    else
        run->on_index_changed(text);
    show_view();
}

void UI__Capture_Dialog::on_check(wxCommandEvent& event)
{
    if (syncing || closing)
        return;
    const In_Handler in(*this);
    // The box already shows its new state, so the view is not copied back here.
    if (event.GetId() == id_timestamp)
        run->on_timestamp_toggled(event.IsChecked());
    else if (event.GetId() == id_auto_minimise)
        run->on_auto_minimise_toggled(event.IsChecked());
    else
        event.Skip();
}

void UI__Capture_Dialog::choose_folder()
{
    // The folder dialog runs its own event loop, in which this window can be told to close. The
    // handler mark set in on_button keeps the window itself alive until the dialog has returned.
    const auto chosen = Orvantel::Widgets::choose_folder(this, "Select a directory", folder->GetValue(),
                                                          wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // Closed meanwhile (a reset, a close signal): the logic may no longer be there to tell.
    if (!chosen || closing || !run)
        return;
    run->on_folder_changed(chosen->utf8_string());
    show_view();
    Refresh();
}

void UI__Capture_Dialog::on_notice(wxCommandEvent& event)
{
    if (closing)
        return;
    // Several of these calls can put a question to the user, so a further notice may arrive while
    // this one is still on the stack; each adds one to the depth.
    const In_Handler in(*this);
    const int value = event.GetInt();
    switch (event.GetId()) {
    case Ids::msg_run_ended: run->on_capture_complete(value); break;
    case Ids::msg_frames_saved: run->on_frame_saved(value); break;
    case Ids::msg_run_stream_lost: run->on_stream_lost(value); break;
    case Ids::msg_dropped_saving: run->on_dropped_count(value); break;
    case Ids::msg_dropped_question: run->on_drop_question(value); break;
    // Errors and warnings carry their message as text, while the other notices carry a number or
    // only the fact that they came.
    case Ids::msg_save_error: run->on_critical_error(event.GetString().utf8_string()); break;
    case Ids::msg_stream_warning: run->on_warning(event.GetString().utf8_string()); break;
    case Capture_Messages::dslr_capture_failed: run->on_capture_ended(); break;
    case Ids::msg_capture_key: run->on_shortcut_key(value); break;
    case Capture_Messages::exposure_changed: run->on_exposure_changed(); break;
    default: event.Skip(); return;
    }
    show_view();
}

void UI__Capture_Dialog::on_timer(Orv_TimerEvent&)
{
    if (closing)
        return;
    // A tick can arrive in the loop of a box opened by another handler; the mark keeps its end
    // from being taken for the last one.
    const In_Handler in(*this);
    run->on_timer_tick();
    show_view();
}

void UI__Capture_Dialog::on_close_window(wxCloseEvent& event)
{
    if (closing)
        return;
    const In_Handler in(*this);
    // True means the user or the logic keeps the window open. Veto is allowed only where CanVeto
    // says so, hence the test.
    if (run->confirm_close()) {
        if (event.CanVeto())
            event.Veto();
        show_view();
        return;
    }
    close_dialog();
}
