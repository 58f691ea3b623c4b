#pragma once
// The modal "Connect Camera" dialog: framework, camera library and camera, pixel format and
// resolution, then Connect. Its decisions are Camera_Connection_Logic's; this window only
// binds its controls to that logic's view.
//
// Use (main frame, GUI thread), after its master reset:
//     int monitor_class = 2;
//     bool monitor_on = <its connection-monitor setting>;
//     Orvantel::Connection_Choice choice;
//     Orvantel::Camera_Connection_Options options;
//     options.choice = &choice;
//     options.keep_framework_camera = <where an INDI/INDIGO camera goes on Cancel>;
//     auto* dialog = new UI__Camera_Connection(camera_panel_handler, driver, settings,
//                                              advanced_config, monitor_class, monitor_on,
//                                              std::move(options));
//     if (dialog->ShowModal() == 0) { driver holds the opened camera ... } else { driver is empty }
// `driver` is the main frame's std::unique_ptr<Orvantel::Cam_Processor>. The dialog destroys
// itself once its modal loop has ended; the caller never deletes it. After 0 the driver has
// its engine mode, pixel format and resolution set (get_engine_mode, get_pixel_format_index,
// get_resolution_index, get_resolution; a resolution index equal to get_resolution_count()
// is a custom size), and `choice` reports the same with the library row and camera number.

#include "dialogs/camera/camera_connection_logic.h"

#include <wx/dialog.h>

#include <memory>
#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxTextCtrl;
class qzLED;
class Orv_QZ_Event;

class UI__Camera_Connection;

// The dialog's own questions: notices and the Atik sensor choice as QZ_MessageBox (so they go
// through the message service), the simulator's folder as a directory dialog, the custom
// resolution dialog, and the view shown while a camera opens. Tests derive from it to answer the folder question.
class Connection_Window_Prompts : public Orvantel::Connection_Prompts {
public:
    bool notice(const std::string& title, const std::string& text) override;
    int atik_colour_mode(const std::string& title, const std::string& text) override;
    std::optional<std::string> simulator_folder(const std::string& start_folder) override;
    bool custom_resolution(Orvantel::Cam_Processor& camera, uint16_t& width, uint16_t& height) override;
    void show_progress(const Orvantel::Connection_View& view) override;
    // The DSLR output formats dialog (modal): 0 accepted, 1 cancelled.
    int dslr_output_formats(std::unique_ptr<Orvantel::Cam_Processor>& slot, const std::string& output,
                            const std::string& pixel_size) override;
    // The server-connect dialog (modal); the bit-depth index it hands back, 0 when it was left.
    int server_connect(Orvantel::Cam_Processor* camera, Orvantel::Advanced_Config& config, int framework) override;
    // The step on a worker thread behind a busy box (app/widgets/busy_wait.h).
    void run_waiting(const std::string& title, const std::function<void()>& step,
                     const std::function<void()>& cancel) override;
    wxWindow* box_parent() override;

    void set_window(UI__Camera_Connection* dialog) { window = dialog; }

protected:
    UI__Camera_Connection* window = nullptr;
};

class UI__Camera_Connection : public wxDialog {
public:
    static constexpr int id_camera = 10000;
    static constexpr int id_format = 10001;
    static constexpr int id_resolution = 10002;
    static constexpr int id_framework = 10003;
    static constexpr int id_extra_uvc = 10004;
    static constexpr int id_monitor = 10005;
    static constexpr int id_cancel = 10006;
    static constexpr int id_connect = 10007;
    static constexpr int id_setup = 10008;
    static constexpr int id_refresh = 10009;

    UI__Camera_Connection(wxEvtHandler* notice_handler, std::unique_ptr<Orvantel::Cam_Processor>& driver_slot,
                          Orvantel::Main_Settings& settings, Orvantel::Advanced_Config& config, int& monitor_class,
                          bool& monitor_on, Orvantel::Camera_Connection_Options options = {});
    ~UI__Camera_Connection() override;

    // Runs the dialog and asks the toolkit to destroy it once the modal loop has ended:
    // 0 connected, 1 cancelled.
    int ShowModal() override;

    // Copies the logic's view into the controls.
    void show_view();

    // For the owner's and the tests' inspection.
    Orvantel::Camera_Connection_Logic& logic() { return *connection; }
    wxChoice* framework_choice() const { return framework; }
    wxChoice* camera_choice() const { return cameras; }
    wxChoice* format_choice() const { return formats; }
    wxChoice* resolution_choice() const { return resolutions; }
    wxButton* connect_button() const { return connect; }
    wxButton* cancel_button() const { return cancel; }
    wxButton* setup_button() const { return setup; }
    wxCheckBox* monitor_check() const { return monitor; }
    wxListBox* info_list() const { return info; }
    wxTextCtrl* version_text() const { return version; }
    qzLED* server_led() const { return led; }

private:
    void build_controls();
    void on_command(wxCommandEvent& event);
    void on_connect(wxCommandEvent& event);
    void on_cancel();
    void on_close(wxCloseEvent& event);
    void on_server_event(Orv_QZ_Event& event);
    void handle_server_event(int id);
    // Server events that came while a step ran, handled once it has ended.
    void handle_deferred_events();
    void finish(int code);

    std::unique_ptr<Orvantel::Camera_Connection_Logic> connection;
    Connection_Window_Prompts* window_prompts = nullptr;
    wxFont small_font;
    wxFont list_font;
    wxFont info_font;

    wxChoice* framework = nullptr;
    qzLED* led = nullptr;
    wxButton* setup = nullptr;
    wxChoice* cameras = nullptr;
    wxButton* refresh = nullptr;
    wxTextCtrl* version = nullptr;
    wxCheckBox* extra_uvc = nullptr;
    wxChoice* formats = nullptr;
    wxChoice* resolutions = nullptr;
    wxCheckBox* monitor = nullptr;
    wxListBox* info = nullptr;
    wxButton* connect = nullptr;
    wxButton* cancel = nullptr;
    bool finished = false;
    bool in_step = false;
    std::vector<int> deferred_events;
};
