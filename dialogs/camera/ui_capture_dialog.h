#pragma once
// The non-modal capture dialog ("Zivizuv"): save format, file naming, run mode and limits,
// filter and motion rows, the progress table, and Start, Pause, Stop and Close. Its decisions
// are Capture_Dialog_Logic's; this window binds its controls to that logic's view, runs the
// progress timer and receives the capture engine's notices while it is open.
//
// Use (main frame, GUI thread, while a camera streams; one dialog at a time):
//     auto* dialog = new UI__Capture_Dialog(this, "Zivizuv", settings, capture_state, engine, wheel, driver,
//                                           driver->get_engine_mode(), wheel != nullptr, &answer_queue,
//                                           &frame_time_ms, option_dialogs);
//     dialog->setup_save_formats(driver->is_16bit_mode(), driver->get_camera_name());
//     dialog->load_file_settings();
//     dialog->Show();
// The dialog makes itself the engine's event target and posts 1000042 to `parent` when it
// closes, then destroys itself; the main frame makes itself the engine's target again then.
// The main frame owns the open dialog: before exiting it asks request_close() (true: refused
// while capturing); its reset and a lost camera close it with close_now(). Either way the
// dialog hands the engine back at once, so the frame may free the engine right after.
// set_filter_wheel and enable_motion_detection follow a wheel or motion set-up that changes
// while the dialog is open.
#include "camera/run_target.h"
#include "dialogs/camera/capture_dialog_logic.h"

#include "app/orv_timer.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxGrid;
class wxTextCtrl;
class wxSizer;
class qzStaticText;
class Orv_TimerEvent;

namespace Orvantel {
class Answer_Queue;
}

// Runs one of the option dialogs modally on the settings; false when it is not available. The
// dialog's buttons open the option dialogs of dialogs/options/ by themselves; an opener given
// here is asked first (false: the dialog's own one opens).
using Capture_Option_Dialogs = std::function<bool(wxWindow* dialog, Orvantel::Capture_Option_Dialog which)>;

class UI__Capture_Dialog : public wxDialog {
public:
    static constexpr int id_start = 1000;
    static constexpr int id_stop = 1001;
    static constexpr int id_pause = 1002;
    static constexpr int id_file_naming = 1003;
    static constexpr int id_options = Orvantel::ser_options_id;
    static constexpr int id_run_limits = 1007;
    static constexpr int id_filter_names = 1008;
    static constexpr int id_close = 1009;
    static constexpr int id_motion_setup = 1011;
    static constexpr int id_prefix = 1100;
    static constexpr int id_index = 1101;
    static constexpr int id_format = 1200;
    static constexpr int id_mode = 1201;
    static constexpr int id_filter = 1202;
    static constexpr int id_dslr = 1203;
    static constexpr int id_motion = 1204;
    static constexpr int id_timestamp = 1300;
    static constexpr int id_auto_minimise = 1301;
    static constexpr int id_folder = 1302;   // the button that opens the folder chooser

    UI__Capture_Dialog(wxWindow* parent, const wxString& title, Orvantel::Main_Settings& settings,
                       Orvantel::Capture_State& state, Orvantel::Video_Engine* engine, FilterWheel_Engine* wheel,
                       Orvantel::Cam_Processor* camera, Orvantel::Ids::Engine_Mode engine_mode, bool wheel_present,
                       Orvantel::Answer_Queue* replies, const uint16_t* frame_time_ms,
                       Capture_Option_Dialogs option_dialogs = {});
    ~UI__Capture_Dialog() override;

    void setup_save_formats(bool sixteen_bit, const std::string& camera_name);
    void load_file_settings();
    void set_filter_wheel(bool attached, FilterWheel_Engine* wheel);
    void enable_motion_detection(bool shown);
    // True means refused (a run is in progress); otherwise the dialog closes.
    bool request_close();
    // Closes without asking, ending a running capture (the main window's reset and exit, a
    // lost camera). The engine is let go of at once, on every close.
    void close_now();
    bool is_closing() const { return closing; }
    // A run of this dialog is on (paused included).
    bool run_in_progress() const;
    // The engine built again after a camera-loop reset (null while there is none).
    void set_engine(Orvantel::Video_Engine* engine);

    // Copies the logic's view into the controls.
    void show_view();

    // For the tests' inspection.
    Orvantel::Capture_Dialog_Logic& logic() { return *run; }
    wxButton* start_button() const { return start; }
    wxButton* pause_button() const { return pause; }
    wxButton* stop_button() const { return stop; }
    wxButton* close_button() const { return close; }
    wxChoice* format_choice() const { return formats; }
    wxChoice* mode_choice() const { return modes; }
    wxChoice* filter_choice() const { return filters; }
    wxTextCtrl* prefix_entry() const { return prefix; }
    wxTextCtrl* index_entry() const { return index; }
    wxGrid* progress_table() const { return table; }

private:
    class Window_Host;
    struct In_Handler;

    void build_controls();
    void on_button(wxCommandEvent& event);
    void on_choice(wxCommandEvent& event);
    void on_text(wxCommandEvent& event);
    void on_check(wxCommandEvent& event);
    // The folder chooser, from the path's button: a folder chosen is the run's path; a cancel
    // (an accept with nothing chosen included) changes nothing.
    void choose_folder();
    void on_notice(wxCommandEvent& event);
    void on_timer(Orv_TimerEvent& event);
    void on_close_window(wxCloseEvent& event);
    void close_dialog();
    void release_engine();
    // The option dialog of a button, run modally; false for one this build does not have.
    bool open_standard_option_dialog(Orvantel::Capture_Option_Dialog which);
    // A button's option dialog; the dialog may be asked to close meanwhile (a reset): it goes
    // once the option dialog has returned. False then.
    bool run_option_button(Orvantel::Capture_Option_Dialog which);
    // The end of a close that waited for a handler to return.
    void finish_close();

    Orvantel::Main_Settings& settings;
    Orvantel::Capture_State& state;
    Orvantel::Cam_Processor* camera;
    Orvantel::Video_Engine* engine;
    // The dialog's claim on the engine's notices, given up on its close at the latest.
    Orvantel::Notice_Registration notice_registration{this};
    std::unique_ptr<Window_Host> host;
    std::unique_ptr<Orvantel::Capture_Dialog_Logic> run;
    OrvTimer progress_timer;
    wxFont font;
    wxFont table_font;
    bool syncing = false;
    bool closing = false;
    // Handlers on the stack, any of which may be inside a modal loop (a box, an option
    // dialog): a close while one is ends those loops, and the window goes once they returned.
    int handler_depth = 0;
    bool destroy_requested = false;
    wxDialog* option_dialog = nullptr;

    wxTextCtrl* folder = nullptr;
    wxButton* folder_button = nullptr;
    qzStaticText* free_space = nullptr;
    wxTextCtrl* prefix = nullptr;
    wxTextCtrl* index = nullptr;
    wxCheckBox* timestamp = nullptr;
    wxButton* file_naming = nullptr;
    wxChoice* formats = nullptr;
    wxButton* options = nullptr;
    wxChoice* modes = nullptr;
    wxButton* run_limits = nullptr;
    wxSizer* dslr_row = nullptr;
    wxChoice* dslr = nullptr;
    wxSizer* filter_rows = nullptr;
    wxChoice* filters = nullptr;
    wxChoice* programs = nullptr;
    wxButton* filter_names = nullptr;
    wxSizer* motion_row = nullptr;
    wxChoice* motion = nullptr;
    wxButton* motion_setup = nullptr;
    wxGrid* table = nullptr;
    wxCheckBox* auto_minimise = nullptr;
    wxButton* start = nullptr;
    wxButton* pause = nullptr;
    wxButton* stop = nullptr;
    wxButton* close = nullptr;
    wxSizer* outer = nullptr;
    wxSizer* settings_rows = nullptr;
    wxWindow* motion_panel = nullptr;
};
