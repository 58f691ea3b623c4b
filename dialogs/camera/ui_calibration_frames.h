#pragma once
// The modal calibration frames dialog: one page captures dark, flat or bias frames through the
// running capture engine (saved with their average as the master), the other loads a dark or
// flat master and switches realtime calibration. Its decisions are Calibration_Frames_Logic's;
// this window binds its controls to that logic's view, runs the flat's brightness timer and
// receives the capture engine's notices while it is open.
//
// Use (main frame, GUI thread, while a camera streams):
//     auto* dialog = new UI__Calibration_Frames(this, "Calibration Frames", settings, calibration_status,
//                                               driver, engine, capture_state, Calibration_Kind::dark,
//                                               false, driver->get_engine_mode(), false, false, 16001);
//     dialog->ShowModal();
//     dialog->Destroy();
// The dialog ends its modal loop with 0 when OK, Cancel or the close box succeeds (shown
// without a modal loop, it destroys itself then); the capture engine's notices go back to the
// parent once it is destroyed.
#include "camera/run_target.h"
#include "dialogs/camera/calibration_frames_logic.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxRadioButton;
class wxTextCtrl;
class wxPanel;
class wxSizer;
class qzStaticText;

namespace Orvantel {
class Video_Engine;
}

// Stand-ins for the folder and file choosers (tests); empty functions show the real ones.
struct Calibration_Choosers {
    std::function<std::string(const std::string& start)> folder;
    std::function<std::string()> master_file;
};

class UI__Calibration_Frames : public wxDialog {
public:
    static constexpr int id_ok = 10000;
    static constexpr int id_cancel = 10001;
    static constexpr int id_change_path = 10002;
    static constexpr int id_capture = 10003;
    static constexpr int id_pause = 10004;
    static constexpr int id_stop = 10005;
    static constexpr int id_locate = 10006;
    static constexpr int id_deactivate = 10007;
    static constexpr int id_exposure = 10008;
    static constexpr int id_mode = 10009;
    static constexpr int id_format = 10010;
    static constexpr int id_activate = 10011;
    static constexpr int id_page = 10013;
    static constexpr int id_file_name = 10014;
    static constexpr int id_frames = 10015;

    UI__Calibration_Frames(wxWindow* parent, const wxString& title, Orvantel::Main_Settings& settings,
                           Orvantel::Calibration_Status& status, Orvantel::Cam_Processor* camera,
                           Orvantel::Video_Engine* engine, Orvantel::Capture_State& state,
                           Orvantel::Calibration_Kind kind, bool open_on_load_page,
                           Orvantel::Ids::Engine_Mode engine_mode, bool realtime_unavailable, bool display_only,
                           int forward_id,
                           Calibration_Choosers choosers = {});
    ~UI__Calibration_Frames() override;

    void show_view();

    // The open dialog, told by the main window's reset around freeing the camera and its engine:
    // going, before they are freed (nothing of them is used again); gone, once they are (a run
    // the engine ended as Stop ends it is reported in a box saying what was kept, and the dialog
    // ends as Cancel ends it).
    static void engine_going();
    static void engine_gone();
    // Whether the camera and engine the dialog was opened with were freed while it was open.
    bool camera_was_lost() const { return run && run->camera_lost(); }

    // For the tests' inspection.
    Orvantel::Calibration_Frames_Logic& logic() { return *run; }
    wxButton* capture_button() const { return capture; }
    wxButton* stop_button() const { return stop; }
    wxButton* ok_button() const { return ok; }
    wxButton* cancel_button() const { return cancel; }
    wxButton* locate_button() const { return locate; }
    wxRadioButton* load_radio() const { return load_page_radio; }
    wxRadioButton* capture_radio() const { return capture_page_radio; }
    wxCheckBox* activate_box() const { return activate; }
    wxChoice* mode_choice() const { return modes; }
    wxTextCtrl* frames_entry() const { return frames; }
    wxTextCtrl* master_path_text() const { return master_path; }
    wxListBox* info_list() const { return info; }

private:
    class Window_Host;

    void build_controls(Orvantel::Calibration_Kind kind);
    void on_button(wxCommandEvent& event);
    void on_page_radio(wxCommandEvent& event);
    void on_text(wxCommandEvent& event);
    void on_exposure_enter(wxCommandEvent& event);
    void on_choice(wxCommandEvent& event);
    void on_activate(wxCommandEvent& event);
    void on_notice(wxCommandEvent& event);
    void on_timer(wxTimerEvent& event);
    void on_close(wxCloseEvent& event);
    void close_dialog();

    Orvantel::Video_Engine* engine;
    // The dialog's claim on the engine's notices, given up with the dialog.
    Orvantel::Notice_Registration notice_registration{this};
    std::unique_ptr<Window_Host> host;
    std::unique_ptr<Orvantel::Calibration_Frames_Logic> run;
    std::unique_ptr<wxTimer> brightness_timer;
    wxFont font;
    wxFont info_font;
    int wrap_width = 400;
    bool syncing = false;
    bool closing = false;

    wxRadioButton* load_page_radio = nullptr;
    wxRadioButton* capture_page_radio = nullptr;
    wxPanel* capture_panel = nullptr;
    wxPanel* load_panel = nullptr;
    wxPanel* exposure_panel = nullptr;
    wxTextCtrl* average = nullptr;
    wxTextCtrl* exposure = nullptr;
    wxTextCtrl* path = nullptr;
    wxButton* change_path = nullptr;
    wxTextCtrl* file_name = nullptr;
    wxTextCtrl* frames = nullptr;
    wxChoice* formats = nullptr;
    wxButton* capture = nullptr;
    wxButton* pause = nullptr;
    wxButton* stop = nullptr;
    qzStaticText* load_text = nullptr;
    wxTextCtrl* master_path = nullptr;
    wxButton* locate = nullptr;
    wxButton* deactivate = nullptr;
    wxChoice* modes = nullptr;
    wxCheckBox* activate = nullptr;
    wxListBox* info = nullptr;
    wxButton* ok = nullptr;
    wxButton* cancel = nullptr;
    wxSizer* outer = nullptr;
};
