/*
 * Runs the modal camera connection window as a thin layer over Camera_Connection_Logic: user
 * actions and server events go to the logic inside guarded, and show_view then copies the logic's
 * view back into the controls. The prompts object serves the other direction, when the logic needs
 * a question asked or progress painted; it points to the window from the constructor until the
 * destructor. in_step keeps one step running at a time: clicks are dropped meanwhile and server
 * events wait in deferred_events. finish ends the window with 0 for connected or 1 for cancelled.
 */
#include "dialogs/camera/ui_camera_connection.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/indicators.h"
#include "app/widgets/message_box.h"
#include "app/widgets/open_boxes.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "dialogs/camera/ui_dslr_output_formats.h"
#include "dialogs/options/ui_custom_resolution.h"
#include "servers/ui_server_connect.h"

#include <wx/app.h>

#include <algorithm>
#include <wx/dirdlg.h>
#include <wx/imagpng.h>
#include <wx/listbox.h>

using namespace Orvantel;

namespace {

wxArrayString to_items(const std::vector<std::string>& texts)
{
    wxArrayString items;
    for (const std::string& text : texts)
        items.Add(Orvantel::to_wx(text));
    return items;
}

// Refills a choice or list only when its items changed, so a list the user has open is not
// reset by an unrelated step.
template <class Control>
void show_items(Control* control, const std::vector<std::string>& texts, int selection)
{
    const wxArrayString items = to_items(texts);
    if (control->GetStrings() != items) {
        control->Clear();
        // An empty list needs no more than the Clear above.
        if (!items.empty())
            control->Append(items);
    }
    // An index outside the list clears the selection: with three items, 2 picks the last one,
    // while 3 or -1 gives wxNOT_FOUND.
    if (selection >= 0 && selection < int(control->GetCount()))
        control->SetSelection(selection);
    else
        control->SetSelection(wxNOT_FOUND);
}

} // namespace

// ---- the window's questions -------------------------------------------------------------

bool Connection_Window_Prompts::notice(const std::string& title, const std::string& text)
{
    QZ_MessageBox box(window);
    return box.show(Orvantel::to_wx(title), Orvantel::to_wx(text), 1);
}

int Connection_Window_Prompts::atik_colour_mode(const std::string& title, const std::string& text)
{
    QZ_MessageBox box(window);
    // Stays 0 when the box closes without writing a result, so 0 also stands for a question left
    // unanswered.
    int mode = 0;
    box.show_with_result(Orvantel::to_wx(title), Orvantel::to_wx(text), &mode);
    return mode;
}

std::optional<std::string> Connection_Window_Prompts::simulator_folder(const std::string& start_folder)
{
    const auto chosen = Orvantel::Widgets::choose_folder(window, "Path to images", Orvantel::to_wx(start_folder),
                                                         wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, "wxDirCtrl");
    // An empty optional tells the caller that no folder was chosen, which an empty path would not
    // say as clearly.
    if (!chosen)
        return std::nullopt;
    return chosen->utf8_string();
}

bool Connection_Window_Prompts::custom_resolution(Cam_Processor& camera, uint16_t& width, uint16_t& height)
{
    // Starts true, so a dialog that closes without writing the flag counts as cancelled.
    bool cancelled = true;
    UI__CustomResolution dialog(window, "Custom Resolution", camera, width, height, cancelled);
    dialog.ShowModal();
    return !cancelled;
}

int Connection_Window_Prompts::dslr_output_formats(std::unique_ptr<Cam_Processor>& slot, const std::string& output,
                                                   const std::string& pixel_size)
{
    auto* dialog = new UI__DSLR_Output_Formats(slot, output, pixel_size);
    // Folds the dialog's code into two answers: 0 stays 0, and anything else, such as wxID_CANCEL,
    // becomes 1.
    return dialog->ShowModal() == 0 ? 0 : 1;
}

int Connection_Window_Prompts::server_connect(Cam_Processor* camera, Advanced_Config& config, int framework)
{
    // The dialog gets the address of this local, which is good only because ShowModal returns
    // after the modal loop has ended.
    int choice = 0;
    auto* dialog = new UI_Device_Connect(window, camera, config, framework, &choice);
    dialog->ShowModal();
    return choice;
}

void Connection_Window_Prompts::run_waiting(const std::string& title, const std::function<void()>& step,
                                            const std::function<void()>& cancel)
{
    run_with_busy_window(window, Orvantel::to_wx(title), "Waiting for the device server, please wait...", step,
                         cancel);
}

wxWindow* Connection_Window_Prompts::box_parent()
{
    return window;
}

void Connection_Window_Prompts::show_progress(const Connection_View&)
{
    // A prompts object is held by shared pointer and can outlast the dialog; without a window
    // there is nothing to paint.
    if (!window)
        return;
    // show_view reads the view from the logic itself, so the argument is not needed. Refresh only
    // marks the window for painting; Update paints it now, before the step goes on and keeps this
    // thread from its event loop.
    window->show_view();
    window->Refresh();
    window->Update();
    // Lets pending events run, so handlers can be entered from inside a step; this is why they
    // look at in_step. With true, a call made while another yield is running returns quietly
    // instead of reporting an error.
    if (wxTheApp)
        wxTheApp->Yield(true);
}

// ---- the dialog -----------------------------------------------------------------------------

UI__Camera_Connection::UI__Camera_Connection(wxEvtHandler* notice_handler, std::unique_ptr<Cam_Processor>& driver_slot,
                                             Main_Settings& settings, Advanced_Config& config, int& monitor_class,
                                             bool& monitor_on, Camera_Connection_Options options)
    : wxDialog(nullptr, wxID_ANY, "Connect Camera", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog")
{
    // wxImage keeps one list of handlers for the whole program and owns what is added, so the PNG
    // handler is registered only if it is not there yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    small_font = make_font(8, wxFONTFAMILY_DEFAULT);
    list_font = make_font(9, wxFONTFAMILY_DEFAULT);
    info_font = make_font(8, wxFONTFAMILY_MODERN);

    if (!options.prompts)
        options.prompts = std::make_shared<Connection_Window_Prompts>();
    // Read before options is moved into the logic below, as its shared pointer is empty
    // afterwards. For prompts of another class the cast gives null, and their window is then
    // neither set here nor cleared in the destructor.
    window_prompts = dynamic_cast<Connection_Window_Prompts*>(options.prompts.get());
    if (window_prompts)
        window_prompts->set_window(this);
    connection = std::make_unique<Camera_Connection_Logic>(notice_handler, driver_slot, settings, config,
                                                           monitor_class, monitor_on, std::move(options));
    connection->set_notice_window(this);

    // Comes before start below: the logic may report progress while it starts, and show_view uses
    // the controls without checking that they exist.
    build_controls();

    Bind(wxEVT_CLOSE_WINDOW, &UI__Camera_Connection::on_close, this);
    // Connect has a handler of its own because its result decides whether the dialog ends. The
    // remaining controls share on_command, which sorts them by id.
    Bind(wxEVT_BUTTON, &UI__Camera_Connection::on_connect, this, id_connect);
    for (const int id : {id_cancel, id_setup, id_refresh})
        Bind(wxEVT_BUTTON, &UI__Camera_Connection::on_command, this, id);
    for (const int id : {id_extra_uvc, id_monitor})
        Bind(wxEVT_CHECKBOX, &UI__Camera_Connection::on_command, this, id);
    for (const int id : {id_camera, id_format, id_resolution, id_framework})
        Bind(wxEVT_CHOICE, &UI__Camera_Connection::on_command, this, id);
    Bind(EVT_ORV_QZ, &UI__Camera_Connection::on_server_event, this, qz_framework_server_connected);
    Bind(EVT_ORV_QZ, &UI__Camera_Connection::on_server_event, this, qz_framework_server_disconnected);
    Bind(EVT_ORV_QZ, &UI__Camera_Connection::on_server_event, this, qz_framework_device_added);

    // The positions are the framework numbers in the view, which show_view selects by index: 0
    // Native, 1 INDI, 2 INDIGO. Another order here would show the wrong name for the framework in
    // use.
    framework->Append("Native");
    framework->Append("INDI");
    framework->Append("INDIGO");
    connection->guarded([this] { connection->start(); });
    show_view();
    finish_window_setup(this);
    log_line("[CONNECT] Connect UI Constructed", Log_Level::constructed);
}

UI__Camera_Connection::~UI__Camera_Connection()
{
    // A prompts object that the caller also holds may live on after this window. With its pointer
    // cleared, a later show_progress returns at once instead of touching a destroyed dialog.
    if (window_prompts)
        window_prompts->set_window(nullptr);
    log_line("[CONNECT] Connect UI Destroyed", Log_Level::destroyed);
}

// Creates each panel before its controls, which need it as their parent, and fills the sizers in
// the order the rows appear. The choices stay empty here; the constructor and show_view fill them.
void UI__Camera_Connection::build_controls()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);

    // Framework row.
    auto* framework_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* framework_panel = create_default_panel(this, framework_row);
    framework_row->Add(create_static_text(framework_panel, "Framework:", small_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    framework = create_choice(framework_panel, id_framework, small_font);
    framework_row->Add(framework, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    led = create_led(framework_panel, small_font);
    framework_row->Add(led, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    setup = create_button(framework_panel, id_setup, "Setup", small_font, button_border_style);
    framework_row->Add(setup, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Camera and SDK rows.
    auto* camera_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* camera_panel = create_default_panel(this, camera_column);
    auto* camera_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* camera_label = create_static_text(camera_panel, "Camera:", small_font);
    camera_row->Add(camera_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cameras = create_choice(camera_panel, id_camera, list_font);
    // Leaves room for long camera names; -1 keeps the default height.
    cameras->SetMinSize(wxSize(325, -1));
    camera_row->Add(cameras, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    refresh = create_button(camera_panel, id_refresh, "Refresh", small_font, button_border_style);
    refresh->SetToolTip("Refresh camera list");
    camera_row->Add(refresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* sdk_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* sdk_label = create_static_text(camera_panel, "Active SDK:", small_font);
    sdk_row->Add(sdk_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    version = create_text_ctrl(camera_panel, wxID_ANY, small_font, false);
    sdk_row->Add(version, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    camera_column->Add(camera_row, 0, wxEXPAND);
    camera_column->Add(sdk_row, 0, wxEXPAND);
    // The two labels sit in separate row sizers, so they need equal sizes for the camera list and
    // the SDK text to line up.
    wxWindow* labels[] = {camera_label, sdk_label};
    equalise_sizes(labels, 2);
    extra_uvc = create_check_box(camera_panel, id_extra_uvc, "Show additional UVC cameras (see tooltip)", small_font, true);
    extra_uvc->Hide();
    camera_column->Add(extra_uvc, 0, wxALL, 5);

    // Format and resolution grid.
    auto* grid = new wxFlexGridSizer(2);
    grid->AddGrowableCol(1);
    auto* format_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* format_panel = create_default_panel(this, format_column);
    grid->Add(create_static_text(format_panel, "Format:", small_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    formats = create_choice(format_panel, id_format, small_font);
    grid->Add(formats, 1, wxEXPAND | wxALL, 5);
    grid->Add(create_static_text(format_panel, "Resolution:", small_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    resolutions = create_choice(format_panel, id_resolution, small_font);
    grid->Add(resolutions, 1, wxEXPAND | wxALL, 5);
    format_column->Add(grid, 0, wxEXPAND);
    monitor = create_check_box(format_panel, id_monitor, "Camera Connection Monitor", small_font, true);
    monitor->SetToolTip("The connection monitor function constantly monitors the health of the camera connection and "
                        "if it goes offline the software will attempt to reinitialise the camera without losing the "
                        "current settings.");
    format_column->Add(monitor, 0, wxALL, 5);

    // Information list.
    auto* info_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* info_panel = create_default_panel(this, info_column);
    info = new wxListBox(info_panel, wxID_ANY);
    info->SetFont(info_font);
    info->SetMinSize(wxSize(-1, 150));
    info_column->Add(info, 1, wxEXPAND | wxALL, 5);

    // Buttons.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    connect = create_button(this, id_connect, "&Connect", list_font, button_border_style);
    connect->SetDefault();
    // Connect is the default button, which Return presses, so it stays disabled until show_view
    // finds connect_enabled set.
    connect->Disable();
    cancel = create_button(this, id_cancel, "C&ancel", list_font, button_border_style);
    buttons->Add(connect, 1, wxALL, 5);
    buttons->Add(cancel, 1, wxALL, 5);

    // Proportion 0 keeps these panels at their own height; the information panel below has 1 and
    // takes the extra height when the window grows.
    for (wxPanel* panel : {framework_panel, camera_panel, format_panel})
        outer->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    outer->Add(info_panel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(outer);
    Layout();
    Centre(wxBOTH);
}

void UI__Camera_Connection::show_view()
{
    const Connection_View& view = connection->view();
    if (framework->GetSelection() != view.framework)
        framework->SetSelection(view.framework);
    // Compared before Show is called, because afterwards both sides would be equal. Hidden
    // controls take no room in a sizer, so a change from hidden to shown, or back, needs the
    // Layout at the end.
    const bool relayout = setup->IsShown() != view.server_controls_shown;
    setup->Show(view.server_controls_shown);
    led->Show(view.server_controls_shown);
    // The LED is set only when its state differs; while hidden it keeps the last one.
    if (view.server_controls_shown) {
        if (view.server_connected && led->shown() != qzLED::Shown::on)
            led->set_on();
        else if (!view.server_connected && led->shown() != qzLED::Shown::off)
            led->set_off();
    }
    show_items(cameras, view.cameras, view.camera_selection);
    version->ChangeValue(Orvantel::to_wx(view.version));
    show_items(formats, view.formats, view.format_selection);
    show_items(resolutions, view.resolutions, view.resolution_selection);
    formats->Enable(view.lists_enabled);
    resolutions->Enable(view.lists_enabled);
    monitor->Enable(view.monitor_enabled);
    monitor->SetValue(view.monitor_checked);
    // The list is there to be read, so -1 removes any mark the user has put on a line.
    show_items(info, view.info, -1);
    connect->Enable(view.connect_enabled);
    if (relayout)
        Layout();
}

namespace {

// Marks a step under way: while a camera opens the toolkit runs pending events once, and a
// click that arrives then must not start a second step on the same driver.
class Step_Marker {
public:
    explicit Step_Marker(bool& flag) : marked(flag) { marked = true; }
    // Clears the flag instead of restoring its former value, so markers must not overlap: the
    // inner one would end the outer one's protection. The callers keep to this by testing in_step
    // before they create one.
    ~Step_Marker() { marked = false; }
    Step_Marker(const Step_Marker&) = delete;
    Step_Marker& operator=(const Step_Marker&) = delete;

private:
    bool& marked;
};

} // namespace

void UI__Camera_Connection::on_command(wxCommandEvent& event)
{
    if (finished)
        return;
    // The control has already changed on screen when its event arrives, so show_view puts it back:
    // if the view holds format 1 and the user picked 3 during the step, 1 is selected again.
    if (in_step) {
        log_line("[CONNECT] Input ignored while the camera is opening", Log_Level::warning);
        show_view();
        return;
    }
    const int id = event.GetId();
    const int selection = event.GetSelection();
    const bool checked = event.IsChecked();
    {
        const Step_Marker marker(in_step);
        connection->guarded([&] {
            switch (id) {
            case id_camera: connection->on_camera_chosen(cameras->GetSelection()); break;
            case id_format: connection->on_format_selected(formats->GetSelection()); break;
            case id_resolution: connection->on_resolution_selected(resolutions->GetSelection()); break;
            // No selection (-1) falls back to 0, the Native entry.
            case id_framework: connection->on_framework_changed(selection < 0 ? 0 : selection); break;
            case id_extra_uvc:
            case id_refresh: connection->on_refresh(); break;
            case id_monitor: connection->on_monitor_toggled(checked); break;
            // Ends the dialog and sets finished, so the code after the step leaves the controls
            // alone.
            case id_cancel: on_cancel(); return;
            case id_setup: connection->on_setup(); break;
            default: break;
            }
        });
    }
    if (!finished)
        show_view();
    // Stands outside the marker's scope, because it does nothing while in_step is set.
    handle_deferred_events();
}

void UI__Camera_Connection::on_connect(wxCommandEvent&)
{
    if (finished || in_step)
        return;
    // Stays false if the step ends before the assignment, which then counts as not connected.
    bool connected = false;
    {
        const Step_Marker marker(in_step);
        connection->guarded([&] { connected = connection->on_connect(); });
    }
    // Only a success ends the dialog; otherwise it stays open for another try, showing what the
    // logic left in its view.
    if (connected) {
        finish(0);
        return;
    }
    show_view();
    handle_deferred_events();
}

void UI__Camera_Connection::on_cancel()
{
    // The logic has its turn first, while the window and its controls still exist.
    connection->guarded([this] { connection->on_cancel(); });
    finish(1);
}

void UI__Camera_Connection::on_close(wxCloseEvent& event)
{
    // A close during a step is refused where that is allowed. One that cannot be vetoed goes on to
    // cancel even then.
    if (in_step && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (!finished)
        on_cancel();
}

void UI__Camera_Connection::on_server_event(Orv_QZ_Event& event)
{
    if (finished)
        return;
    const int id = event.GetId();
    // An id already waiting is not stored again: added, added, connected leaves added, connected.
    if (in_step) {
        // Handled once the step under way has ended (a camera opening, the server dialog).
        if (std::find(deferred_events.begin(), deferred_events.end(), id) == deferred_events.end())
            deferred_events.push_back(id);
        return;
    }
    handle_server_event(id);
}

void UI__Camera_Connection::handle_server_event(int id)
{
    {
        // A server event counts as a step too, so a click or another event that arrives while the
        // logic handles it cannot start a second one.
        const Step_Marker marker(in_step);
        connection->guarded([&] { connection->on_server_event(id); });
        show_view();
    }
    handle_deferred_events();
}

void UI__Camera_Connection::handle_deferred_events()
{
    if (finished || in_step || deferred_events.empty())
        return;
    // Emptying the queue first means that ids arriving later form a batch of their own and none of
    // these is scheduled twice.
    std::vector<int> ids;
    ids.swap(deferred_events);
    // Runs from the event loop, after the handler that ended the step has returned. The ids are
    // copied into the lambda because the local vector is gone by then.
    CallAfter([this, ids] {
        for (const int id : ids) {
            // Tested for each id, since handling one may end the dialog or leave a step running
            // before the next has its turn.
            if (finished)
                return;
            if (in_step)
                deferred_events.push_back(id);
            else
                handle_server_event(id);
        }
    });
}

int UI__Camera_Connection::ShowModal()
{
    const int code = wxDialog::ShowModal();
    // Destroyed only now: the toolkit may delete a destroyed window while its modal loop
    // still winds down, and the loop's end touches the window.
    Destroy();
    return code;
}

void UI__Camera_Connection::finish(int code)
{
    // Set first, so that handlers entered while the boxes close return at once.
    finished = true;
    // A box of this dialog still open (the dialog is ended from outside) closes first, as if
    // cancelled: it must not outlive the dialog.
    Orvantel::Widgets::end_boxes_of(this);
    // In the modal case ShowModal calls Destroy after its loop. A window without such a loop has
    // no one to do that, so it stores the code and destroys itself.
    if (IsModal()) {
        EndModal(code);
        return;
    }
    SetReturnCode(code);
    Destroy();
}
