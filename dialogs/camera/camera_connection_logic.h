#pragma once
// What the camera connection dialog decides, without a window: the framework choice, the
// native and device-framework listings, opening the chosen camera (with the retry question),
// its formats and resolutions, which controls are enabled, and Connect and Cancel. The
// dialog (ui_camera_connection.h) binds its controls to a Connection_View and calls these
// steps; everything the user is asked goes through Connection_Prompts or the message service.
//
// Ownership: the native driver objects live in Camera_Libraries; the chosen one is moved into
// the caller's driver slot, which owns it from then on. A device-framework camera goes into
// the slot as soon as it is made. GUI thread only.
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "dialogs/camera/camera_factory.h"
#include "dialogs/camera/camera_libraries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxEvtHandler;
class wxWindow;

namespace Orvantel {

struct Main_Settings;
struct Advanced_Config;

// Queued to the window handed to a device-framework camera: it connected to its server, it
// was disconnected, or (INDIGO) the server announced one more camera.
inline constexpr Ids::Qz_Event_Id qz_framework_server_connected = Ids::qz_server_connected;
inline constexpr Ids::Qz_Event_Id qz_framework_server_disconnected = Ids::qz_server_disconnected;
inline constexpr Ids::Qz_Event_Id qz_framework_device_added = Ids::qz_device_added;

inline constexpr const char* connecting_text = "Connecting, please wait...";
inline constexpr const char* no_cameras_text = "No Cameras Found";
inline constexpr const char* custom_resolution_text = "Custom Resolution";

// The state of the dialog's controls.
struct Connection_View {
    int framework = 0;                   // 0 Native, 1 INDI, 2 INDIGO
    bool server_controls_shown = false;  // the Setup button and the server LED
    bool server_connected = false;       // LED on
    std::vector<std::string> cameras;
    int camera_selection = -1;
    std::string version;                 // the "Active SDK:" field
    std::vector<std::string> formats;
    int format_selection = -1;
    std::vector<std::string> resolutions;
    int resolution_selection = -1;
    bool lists_enabled = true;           // format and resolution lists
    bool monitor_enabled = true;
    bool monitor_checked = false;
    std::vector<std::string> info;       // the information list
    bool connect_enabled = false;
};

// What a successful Connect chose (the driver itself is in the driver slot).
struct Connection_Choice {
    int sdk = -1;                  // Camera_SDK row
    int camera_index = -1;         // within the library
    int format_index = -1;
    int resolution_index = -1;     // equals the resolution count for a custom resolution
    uint16_t width = 0;
    uint16_t height = 0;
    int framework = 0;
};

// The questions that need more than a message box. The defaults need no window: notices and
// the Atik sensor choice go through the message service, the rest answer "cancelled" or
// "accepted" as noted, so that logic tests run headless. The dialog supplies windowed ones.
class Connection_Prompts {
public:
    virtual ~Connection_Prompts() = default;
    // A notice with "Don't show again"; returns the check box state.
    virtual bool notice(const std::string& title, const std::string& text);
    // 0 AUTO, 1 MONO, 2 COLOUR.
    virtual int atik_colour_mode(const std::string& title, const std::string& text);
    // The folder of FITS files for the simulated camera; nothing when cancelled (default).
    virtual std::optional<std::string> simulator_folder(const std::string& start_folder);
    // A custom capture resolution within the camera's maximum; false when cancelled (default).
    virtual bool custom_resolution(Cam_Processor& camera, uint16_t& width, uint16_t& height);
    // The DSLR output-format choice: 0 accepted (default), 1 cancelled.
    virtual int dslr_output_formats(std::unique_ptr<Cam_Processor>& slot, const std::string& output,
                                    const std::string& pixel_size);
    // The server-connect dialog of a device-framework camera; returns the ADC choice
    // (0 8-bit, 1 12-bit, 2 14-bit, other 16-bit). The default returns 0.
    virtual int server_connect(Cam_Processor* camera, Advanced_Config& config, int framework);
    // Lets the window show the view before a slow step (a camera opening).
    virtual void show_progress(const Connection_View&) {}
    // Runs a step that waits on a device server for seconds (opening a framework camera,
    // waiting for a server's cameras) and returns, or throws, as the step did. The window's
    // form keeps the window alive meanwhile, with a busy box whose Cancel calls `cancel`
    // (none when it is empty). The default runs the step here.
    virtual void run_waiting(const std::string& title, const std::function<void()>& step,
                             const std::function<void()>& cancel);
    // The window the dialog's message boxes belong to (none by default).
    virtual wxWindow* box_parent() { return nullptr; }
};

// The camera of an INDI (1) or INDIGO (2) server, made when that framework is listed.
using Framework_Camera_Maker = std::function<std::unique_ptr<Cam_Processor>(int framework)>;

struct Camera_Connection_Options {
    Camera_Factory factory;
    Framework_Camera_Maker make_framework_camera = make_device_framework_camera;
    // Waits, once its server has connected, for a framework camera's server to name its cameras.
    std::function<void(Cam_Processor&)> wait_for_cameras = wait_for_framework_cameras;
    // Receives a device-framework camera when the dialog is cancelled: it has been
    // disconnected, closed and cleaned up, and its notices go to the panel handler only.
    // Without a receiver it is destroyed.
    std::function<void(std::unique_ptr<Cam_Processor>)> keep_framework_camera;
    // Written on Connect when given.
    Connection_Choice* choice = nullptr;
    // The questions beyond message boxes; the window's own when not given (the logic alone
    // uses the headless defaults).
    std::shared_ptr<Connection_Prompts> prompts;
};

class Camera_Connection_Logic {
public:
    // The references belong to the caller and outlive this object: the notice handler of the
    // camera side panel, the driver slot, the settings records, the monitor class (in: 2;
    // out: 2 supported, 3 not supported, 4 not recommended, 5 not recommended on slow
    // processors) and the monitor setting (in: shown in the check box; out: its state).
    Camera_Connection_Logic(wxEvtHandler* notice_handler, std::unique_ptr<Cam_Processor>& driver_slot,
                            Main_Settings& settings, Advanced_Config& config, int& monitor_class,
                            bool& monitor_on, Camera_Connection_Options options = {});
    ~Camera_Connection_Logic();
    Camera_Connection_Logic(const Camera_Connection_Logic&) = delete;
    Camera_Connection_Logic& operator=(const Camera_Connection_Logic&) = delete;

    // Where a device-framework camera queues its server notices (the dialog).
    void set_notice_window(wxEvtHandler* window) { notice_window = window; }

    // The framework stored in the settings (0 when out of range), then its listing.
    void start();

    // Runs one step the way the dialog's dispatcher does: an exception that escapes it shows
    // "Uncaught Exception while discovering cameras." and the dialog stays open.
    void guarded(const std::function<void()>& step);

    void on_framework_changed(int framework);
    void list_again();
    // Refresh, and the extra-UVC check box: the version text is cleared and the cameras listed again.
    void on_refresh();
    void list_native_cameras();
    void list_framework_cameras();
    void on_server_event(int id);
    void on_setup();
    // An item of the camera list picked: nothing while the list shows "No Cameras Found".
    void on_camera_chosen(int item);
    void select_camera(int item);
    void on_format_selected(int format);
    void on_resolution_selected(int resolution);
    void on_monitor_toggled(bool checked);
    // True when connected: the caller ends the dialog with 0.
    bool on_connect();
    // Empties the slot; the caller ends the dialog with 1.
    void on_cancel();

    const Connection_View& view() const { return state; }
    Camera_Libraries& libraries() { return libs; }
    bool no_cameras() const { return no_cameras_listed; }
    int qhy_selections() const { return qhy_selection_count; }
    int adc_bit_depth() const { return adc_bits; }
    int selected_camera_item() const { return selected_item; }

private:
    void clear_lists();
    void clear_resolutions();
    void finish_listing(int total);
    void show_notice(int entry, const std::string& title, const std::string& text);
    int ask_atik_colour_mode();
    // Asks for the simulator's folder until one it can play is chosen (the camera is then
    // open and in the slot) or the chooser is cancelled.
    bool select_simulator_folder(int camera_index);
    void show_format_error(const std::string& message, const std::string& reason);
    // Ends the camera loop and closes the driver in the slot (each step on its own, so one
    // failing driver call does not keep the others from running).
    void stop_and_close(bool with_cleanup);
    void destroy_slot_driver();

    wxEvtHandler* notice_handler;
    wxEvtHandler* notice_window = nullptr;
    std::unique_ptr<Cam_Processor>& slot;
    Main_Settings& settings;
    Advanced_Config& config;
    int& monitor_class;
    bool& monitor_on;
    Camera_Connection_Options options;
    std::shared_ptr<Connection_Prompts> prompt_set;
    Connection_Prompts& prompts;
    Camera_Libraries libs;
    Connection_View state;

    int selected_item = -1;
    int chosen_format = 0;
    int chosen_resolution = 0;
    int qhy_selection_count = 0;
    int adc_bits = 8;
    bool no_cameras_listed = false;
    // The server was found to be of the other framework, and the user told (this connection).
    bool mismatch_told = false;
    bool picam_chosen = false;
};

} // namespace Orvantel
