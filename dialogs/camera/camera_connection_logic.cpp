/*
 * Takes the user from a camera framework to a driver that is opened and configured, and keeps in
 * `state` what the controls show. A listing fills the rows, select_camera puts a driver into
 * `slot` and opens it, on_format_selected lists its resolutions, on_resolution_selected enables
 * Connect, and on_connect writes the choices back to the caller. A choice made higher in that
 * chain clears what lies below it, so Connect cannot act on a size that belongs to another camera
 * or format. `slot` is the caller's own pointer: on_connect leaves the driver in it, on_cancel
 * empties it. Questions and waits go through `prompts`, whose defaults here either show a plain
 * box or decline.
 */
#include "dialogs/camera/camera_connection_logic.h"

#include "app/advanced_config.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "camera/device_camera.h"
#include "dialogs/camera/camera_names.h"
#include "drivers/cam_simulator.h"
#include "drivers/placeholder_cameras.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <tuple>

namespace Orvantel {

namespace {

// Notice entries of message_show_flags().
constexpr int notice_zwo_usb2 = 1;
constexpr int notice_qhy = 2;
constexpr int notice_dfk = 3;
constexpr int notice_rgb24 = 7;
constexpr int notice_dslr_mode = 8;
constexpr int notice_uvc_monitor = 9;
constexpr int notice_picam = 10;

// Where the chooser opens again after a folder was refused: the folder itself when it is one,
// else the nearest folder above it, else where it opened before.
std::string nearest_folder(const std::string& chosen, const std::string& before)
{
    std::filesystem::path path(chosen);
    // A relative or empty path cannot be followed up to a root, so the search is not tried.
    if (!path.is_absolute())
        return before;
    // With "/data/m31/old" where only "/data" exists, the loop tries "/data/m31/old", then
    // "/data/m31", then returns "/data".
    for (; !path.empty(); path = path.parent_path()) {
        std::error_code ec;
        // The error_code form does not throw: a folder that cannot be examined counts as no
        // directory, and the search moves up.
        if (std::filesystem::is_directory(path, ec))
            return path.string();
        // The parent of a root is the root itself, so without this test the loop would not end
        // when the root is no directory.
        if (path == path.parent_path())
            break;
    }
    return before;
}

// Shared by the cases where a listed row gives no driver: an sdk number beyond the table, a
// framework row with an empty slot, and libs.take returning null.
const char* const no_processor_text = "An error occurred while initialising your camera, no processor defined";

// Each box belongs to the dialog's window (none without one), so that it goes with it.
void error_box(wxWindow* parent, const std::string& text, const std::string& title = "Error")
{
    message_box(text, title, wxOK | wxICON_ERROR | wxCENTRE, parent);
}

void warning_box(wxWindow* parent, const std::string& text, const std::string& title)
{
    message_box(text, title, wxOK | wxICON_WARNING | wxCENTRE, parent);
}

bool ask_yes_no(wxWindow* parent, const std::string& text, const std::string& title)
{
    // An answer other than Yes, closing the box included, counts as No.
    return message_box(text, title, wxYES_NO | wxICON_QUESTION | wxCENTRE, parent) == wxYES;
}

} // namespace

// ---- default prompts ------------------------------------------------------------------------

bool Connection_Prompts::notice(const std::string& title, const std::string& text)
{
    Message_Request request;
    request.title = title;
    request.text = text;
    request.style = wxOK | wxCENTRE;
    request.check_label = "Don't show again";
    // Returns the tick of "Don't show again", not which button was pressed; show_notice stores its
    // opposite.
    return show_message(request).checked;
}

int Connection_Prompts::atik_colour_mode(const std::string& title, const std::string& text)
{
    Message_Request request;
    request.title = title;
    request.text = text;
    request.style = wxCENTRE;
    request.buttons = Message_Buttons::auto_colour_mono;
    // 2 is colour, 1 mono and 0 automatic; a box closed without an answer also means automatic.
    // The number reaches the driver's mode setter unchanged.
    switch (show_message(request).button) {
    case Message_Answer_Button::colour: return 2;
    case Message_Answer_Button::mono: return 1;
    default: return 0;
    }
}

std::optional<std::string> Connection_Prompts::simulator_folder(const std::string&)
{
    // No folder means refusal: select_simulator_folder then shows its error box and the simulator
    // is not opened.
    return std::nullopt;
}

bool Connection_Prompts::custom_resolution(Cam_Processor&, uint16_t&, uint16_t&)
{
    // False leaves width and height untouched; on_resolution_selected then drops the selection and
    // keeps Connect disabled.
    log_line("[CONNECT] Choosing a custom resolution is not available in this build", Log_Level::warning);
    return false;
}

int Connection_Prompts::dslr_output_formats(std::unique_ptr<Cam_Processor>&, const std::string&, const std::string&)
{
    // on_connect stays in the dialog only on 1, so 0 lets the connection go on.
    return 0;
}

int Connection_Prompts::server_connect(Cam_Processor*, Advanced_Config&, int)
{
    log_line("[CONNECT] Connecting to a device server is not available in this build", Log_Level::warning);
    // on_setup reads this number as the chosen depth, so the default answer gives 8 bits.
    return 0;
}

void Connection_Prompts::run_waiting(const std::string&, const std::function<void()>& step,
                                     const std::function<void()>&)
{
    // Runs the step on the calling thread and ignores the cancel function. An override that runs
    // it elsewhere must still finish it before returning and pass its exceptions on:
    // select_camera's step writes to local variables by reference, and its catch block offers the
    // retry.
    step();
}

// ---- the dialog's steps ---------------------------------------------------------------------

Camera_Connection_Logic::Camera_Connection_Logic(wxEvtHandler* handler, std::unique_ptr<Cam_Processor>& driver_slot,
                                                 Main_Settings& main_settings, Advanced_Config& advanced,
                                                 int& monitor_class_ref, bool& monitor_on_ref,
                                                 Camera_Connection_Options opts)
    : notice_handler(handler),
      slot(driver_slot),
      settings(main_settings),
      config(advanced),
      monitor_class(monitor_class_ref),
      monitor_on(monitor_on_ref),
      options(std::move(opts)),
      prompt_set(options.prompts ? options.prompts : std::make_shared<Connection_Prompts>()),
      prompts(*prompt_set),
      libs(options.factory)
{
    // The monitor box starts from the caller's setting, which is written back only in on_connect.
    // No camera is listed until start() runs. The driver slot is a reference, so the caller's
    // pointer must outlive this object.
    state.monitor_checked = monitor_on;
    state.monitor_enabled = true;
}

// Does not close the driver: it belongs to the caller's pointer, so a connected camera lives on
// after the dialog.
Camera_Connection_Logic::~Camera_Connection_Logic() = default;

void Camera_Connection_Logic::start()
{
    const int framework = config.framework.camera;
    // A stored value outside 0 to 2 falls back to the native framework, so 5 is treated as 0.
    on_framework_changed(framework >= 0 && framework <= 2 ? framework : 0);
}

// The outer net for steps that let exceptions out. list_framework_cameras, for one, throws when no
// framework driver can be made, and neither start nor on_refresh catches it.
void Camera_Connection_Logic::guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        log_line(std::string("[CONNECT] Uncaught exception: ") + e.what(), Log_Level::error);
        message_box("Uncaught Exception while discovering cameras.\n\nPlease contact the software developer", "Error",
                    wxOK | wxICON_EXCLAMATION | wxCENTRE, prompts.box_parent());
    } catch (...) {
        // Exceptions that do not derive from std::exception end here; drivers can throw plain int
        // codes, as the handler around open_camera in select_camera shows.
        log_line("[CONNECT] Uncaught exception of an unknown kind", Log_Level::error);
        message_box("Uncaught Exception while discovering cameras.\n\nPlease contact the software developer", "Error",
                    wxOK | wxICON_EXCLAMATION | wxCENTRE, prompts.box_parent());
    }
}

void Camera_Connection_Logic::clear_resolutions()
{
    // A resolution must be chosen (again) before Connect: the driver's size is not set yet.
    state.resolutions.clear();
    state.resolution_selection = -1;
    state.connect_enabled = false;
}

void Camera_Connection_Logic::clear_lists()
{
    // Only what is on show is emptied. The driver in slot, libs.entries() and selected_item stay
    // as they are, and callers that need them changed do it themselves.
    state.cameras.clear();
    state.camera_selection = -1;
    state.formats.clear();
    state.format_selection = -1;
    clear_resolutions();
}

// Each step has its own try, so a driver that fails to end its loop is still closed and cleaned
// up, and the failure is only logged. The object itself stays in slot, because on_cancel still
// needs it afterwards to read its engine mode.
void Camera_Connection_Logic::stop_and_close(bool with_cleanup)
{
    if (!slot)
        return;
    // A driver refuses to close while its camera loop runs, and would keep the maker's
    // handle open: end the loop first.
    try {
        slot->end_camera_loop(1);
    } catch (const std::exception& e) {
        log_line(std::string("[CONNECT] Unable to end the camera loop: ") + e.what(), Log_Level::error);
    }
    try {
        slot->close_camera();
    } catch (const std::exception& e) {
        log_line(std::string("[CONNECT] Unable to close the camera: ") + e.what(), Log_Level::error);
    }
    if (!with_cleanup)
        return;
    try {
        slot->cleanup();
    } catch (const std::exception& e) {
        log_line(std::string("[CONNECT] Unable to clean up the camera: ") + e.what(), Log_Level::error);
    }
}

void Camera_Connection_Logic::destroy_slot_driver()
{
    stop_and_close(true);
    slot.reset();
}

void Camera_Connection_Logic::on_framework_changed(int framework)
{
    // The old driver must go before the new listing: list_framework_cameras makes a driver only
    // when slot is empty, so it would otherwise scan with the one of the previous framework.
    if (slot)
        destroy_slot_driver();
    if (framework == 0) {
        log_line("[CONNECT] Setting camera framework to Native", Log_Level::info);
        state.framework = 0;
        state.server_controls_shown = false;
    } else {
        log_line(framework == 1 ? "[CONNECT] Setting camera framework to INDI"
                                : "[CONNECT] Setting camera framework to INDIGO",
                 Log_Level::info);
        // A value other than 0 and 1 ends up as 2, INDIGO.
        state.framework = framework == 1 ? 1 : 2;
        state.server_controls_shown = true;
        // Assumed unconnected until list_framework_cameras has made the new driver and asked it.
        state.server_connected = false;
    }
    state.version.clear();
    // The new framework may meet a server it cannot use, so the warning may be given once more.
    mismatch_told = false;
    clear_lists();
    list_again();
}

void Camera_Connection_Logic::list_again()
{
    if (state.framework == 1 || state.framework == 2)
        list_framework_cameras();
    else
        list_native_cameras();
}

void Camera_Connection_Logic::on_refresh()
{
    // The version text is that of the opened camera and is filled by select_camera, so a new
    // listing starts with it blank.
    state.version.clear();
    list_again();
}

// The shown rows follow libs.entries() one for one, so a row number is also an index into the
// entries; select_camera and on_connect depend on that.
void Camera_Connection_Logic::finish_listing(int total)
{
    state.cameras.clear();
    for (const Camera_Entry& entry : libs.entries())
        state.cameras.push_back(entry.text);
    state.camera_selection = -1;
    // Remembered before the placeholder row is added: after that the list holds one row and no
    // longer looks empty, and on_camera_chosen needs to know that the row is no camera.
    no_cameras_listed = state.cameras.empty();
    if (no_cameras_listed)
        state.cameras.push_back(no_cameras_text);
    state.info = {"System Ready", "-----> Active Devices Found: " + std::to_string(total),
                  "Click the drop down box to refresh."};
}

void Camera_Connection_Logic::list_native_cameras()
{
    // selected_item is set once a camera has opened completely, so this cleans up a driver that
    // was really in use. slot is tested as well, because destroy_slot_driver empties it without
    // touching selected_item. The object stays in slot until another native row is chosen.
    if (selected_item != -1 && slot) {
        try {
            slot->cleanup();
        } catch (const std::exception& e) {
            log_line(std::string("[CONNECT] ") + e.what(), Log_Level::error);
            error_box(prompts.box_parent(),
                      "Error\n\nUnable to deactivate previously selected camera. The system may now be unstable");
        }
    }
    clear_lists();
    libs.camera_factory();
    log_line("[CONNECT] Populating native camera drop-down box", Log_Level::info);
    libs.list_native_cameras();
    finish_listing(libs.total());
}

void Camera_Connection_Logic::list_framework_cameras()
{
    // A driver already in slot is kept from one listing to the next, since the server connection
    // is asked of it and it scans again. An empty slot is filled from the options, and when they
    // offer no maker, or the maker returns null, the function throws.
    if (!slot) {
        slot = options.make_framework_camera ? options.make_framework_camera(state.framework) : nullptr;
        if (!slot)
            throw std::runtime_error("No device-framework camera available");
        slot->set_engine_mode(Ids::engine_framework);
        // While the dialog is open, the driver is given its window as well, so server events can
        // reach on_server_event; on_connect and on_cancel take the window away again.
        slot->attach_panel(notice_handler, notice_window);
        state.server_connected = slot->is_server_connected();
    }
    // The wait for devices makes sense only with a server; without one the scan runs straight
    // away.
    if (state.server_connected && options.wait_for_cameras) {
        Cam_Processor& camera = *slot;
        prompts.run_waiting("Looking for cameras", [&] { options.wait_for_cameras(camera); }, {});
    }
    const int scanned = slot->scan_cameras();
    const std::string version = slot->get_sdk_version();
    // Camera indices are 16 bits wide, so the scan result is clamped: -3 becomes 0 and 70000
    // becomes 65535. At 65535 the loop below ends after i = 65534, before the counter could wrap.
    const uint16_t count = uint16_t(scanned < 0 ? 0 : (scanned > 0xFFFF ? 0xFFFF : scanned));
    libs.set_count(sdk_framework, count);
    clear_lists();
    // clear_lists empties only the shown texts; without this the new rows would be added behind
    // the entries of the previous listing.
    libs.clear_entries();
    // The position i is stored as the entry's index, and it is what open_camera later receives.
    for (uint16_t i = 0; i < count; ++i)
        libs.entries().push_back(
            {uint16_t(sdk_framework), i, camera_list_label(sanitise_camera_name(slot->get_camera_entry(i)), version)});
    log_line_value("[CONNECT] " + version + " Count is = ", count, Log_Level::info);
    finish_listing(count);
    // A server of the other framework answers but has nothing this one can list: it is said
    // once a connection, as the other road refuses a server of this one.
    if (count == 0 && !mismatch_told) {
        // A driver of another type gives null here, which leads to an empty reason and no box.
        const auto* framework_camera = dynamic_cast<const Device_Camera*>(slot.get());
        if (const std::string why = framework_camera ? framework_camera->server_mismatch() : std::string();
            !why.empty()) {
            mismatch_told = true;
            log_line("[CONNECT] " + why, Log_Level::error);
            warning_box(prompts.box_parent(), "No camera of this server can be used.\n\n" + why, "Warning");
        }
    }
}

void Camera_Connection_Logic::on_server_event(int id)
{
    // Server events mean nothing to the native list, so one that arrives after a change to native
    // is dropped.
    if (state.framework != 1 && state.framework != 2)
        return;
    if (id == qz_framework_server_connected || id == qz_framework_device_added) {
        // A camera already chosen keeps its formats: only the list is refreshed then.
        if (id == qz_framework_device_added && selected_item != -1)
            return;
        state.server_connected = true;
        state.version.clear();
        list_again();
        if (id == qz_framework_server_connected)
            log_line("[CONNECT] Connected to server", Log_Level::info);
    } else if (id == qz_framework_server_disconnected) {
        // Only the connection is marked as gone. The driver stays in slot, and
        // list_framework_cameras uses the same object when the server comes back.
        state.server_connected = false;
        mismatch_told = false;
        // With no camera chosen, device-added events refresh the list again after a reconnection.
        selected_item = -1;
        clear_lists();
        // The entries go together with the rows: the placeholder is row 0, and an entry left
        // behind at index 0 would still be taken for a camera.
        libs.clear_entries();
        state.version.clear();
        state.cameras.push_back(no_cameras_text);
        no_cameras_listed = true;
        log_line("[CONNECT] Disconnected from server", Log_Level::info);
    }
}

void Camera_Connection_Logic::on_setup()
{
    // The prompt may get a null driver, because Setup can be used before one exists.
    const int choice = prompts.server_connect(slot.get(), config, state.framework);
    // Choices 0, 1 and 2 give 8, 12 and 14 bits, and other answers give 16. The depth is passed on
    // in select_camera, to framework cameras only, so a change takes effect when a camera is
    // chosen next.
    adc_bits = choice == 0 ? 8 : choice == 1 ? 12 : choice == 2 ? 14 : 16;
}

void Camera_Connection_Logic::on_camera_chosen(int item)
{
    // With the placeholder on show there is no entry behind the row, so a click on it is ignored.
    if (!no_cameras_listed)
        select_camera(item);
}

void Camera_Connection_Logic::show_notice(int entry, const std::string& title, const std::string& text)
{
    // A reference into the shared flags, so the assignment below changes them directly. The at()
    // call throws for an entry number beyond the table.
    bool& shown = message_show_flags().show.at(size_t(entry));
    if (!shown)
        return;
    // A ticked "Don't show again" comes back as true and turns the flag to false, which silences
    // this entry from then on.
    shown = !prompts.notice(title, text);
}

int Camera_Connection_Logic::ask_atik_colour_mode()
{
    const int mode = prompts.atik_colour_mode(
        "Information",
        "It is not always possible to accurately determine if some Atik cameras have a colour sensor.\n\n"
        "Please specify sensor type by clicking the appropriate button below. 'AUTO' will attempt to interrogate "
        "the camera for the correct mode and should work in most cases.\n\n"
        "NOTE: An incorrect answer could cause Orvantel to malfunction.");
    log_line("[CONNECT] Atik colour mode is " + std::to_string(mode), Log_Level::info);
    return mode;
}

// Loops until a folder plays, the user gives up or no driver is to be had. On true the opened
// simulator is in slot; on false slot is still empty, because select_camera destroyed the former
// driver before calling.
bool Camera_Connection_Logic::select_simulator_folder(int camera_index)
{
    std::string start = cam_Simulator::built_in_sample_folder();
    for (;;) {
        const std::optional<std::string> folder = prompts.simulator_folder(start);
        if (!folder) {
            error_box(prompts.box_parent(), "You must select a directory containing the images");
            return false;
        }
        // A folder the simulator cannot play is named, and the chooser offered again where
        // the user was.
        std::string problem = cam_Simulator::folder_problem(*folder);
        // Held in a local until it has opened, so a refused folder does not leave a half-open
        // driver in slot.
        std::unique_ptr<Cam_Processor> simulator;
        if (problem.empty()) {
            simulator = libs.take(sdk_simulator);
            if (!simulator) {
                error_box(prompts.box_parent(), no_processor_text);
                return false;
            }
            try {
                // The folder must be set before open_camera, which is the call that fails when the
                // images cannot be played.
                if (auto* sim = dynamic_cast<cam_Simulator*>(simulator.get()))
                    sim->set_folder(*folder);
                simulator->open_camera(camera_index);
            } catch (const std::exception& e) {
                // The folder changed since it was looked at (a file removed, the folder gone):
                // it is looked at again for the words, the driver's own text is only logged.
                log_line("[CONNECT] The simulated camera cannot use " + *folder + ": " + e.what(), Log_Level::error);
                problem = cam_Simulator::folder_problem(*folder);
                if (problem.empty())
                    problem = "The images of the folder \"" + *folder + "\" cannot be played by the simulated camera.";
            }
            // Still empty here means that the driver opened, since the catch block leaves a text
            // in every case.
            if (problem.empty()) {
                slot = std::move(simulator);
                slot->set_engine_mode(Ids::engine_simulator);
                monitor_class = monitor_not_supported;
                return true;
            }
            // take() handed over ownership, so the driver is returned for the next round to take
            // again; a folder refused by the first look never took one and skips this.
            libs.give_back(sdk_simulator, std::move(simulator));
        }
        log_line("[CONNECT] Simulator folder refused: " + problem, Log_Level::warning);
        error_box(prompts.box_parent(), problem + "\n\nPlease choose a folder of FITS images.");
        start = nearest_folder(*folder, start);
    }
}

void Camera_Connection_Logic::select_camera(int item)
{
    // One pass is one attempt; only Yes to the retry question starts another for the same item. A
    // new pass destroys a native driver and takes a fresh one, while a framework driver stays in
    // slot and is opened again.
    for (;;) {
        log_line("[CONNECT] Camera selection routine started", Log_Level::info);
        // An earlier choice may have unticked the box for its own camera, so it starts again from
        // the caller's setting.
        state.monitor_checked = monitor_on;
        state.monitor_enabled = true;
        state.lists_enabled = true;
        if (item < 0 || size_t(item) >= libs.entries().size())
            return;
        // A copy, so that the row in use does not depend on the list while libs works below.
        const Camera_Entry entry = libs.entries()[size_t(item)];
        state.camera_selection = item;
        // The formats and resolutions of another camera no longer apply.
        state.formats.clear();
        state.format_selection = -1;
        clear_resolutions();

        // A framework row keeps the driver that listed it, as the server connection and the camera
        // indices belong to that object. For other rows the old driver is closed before a new one
        // is taken, so two drivers are not open at once.
        if (slot && entry.sdk != sdk_framework) {
            destroy_slot_driver();
            libs.camera_factory();
        }
        // Must come before the table is indexed with entry.sdk below.
        if (entry.sdk >= camera_sdk_count) {
            error_box(prompts.box_parent(), no_processor_text);
            return;
        }
        std::string label(camera_sdk_table[entry.sdk].label);

        if (entry.sdk == sdk_framework) {
            if (!slot) {
                error_box(prompts.box_parent(), no_processor_text);
                return;
            }
            monitor_class = monitor_not_supported;
            slot->set_engine_mode(Ids::engine_framework);
            // Uses the depth chosen in Setup, set before the camera is opened.
            slot->set_frame_bit_depth(adc_bits);
            // The same driver may still run a loop from an earlier choice, so it is ended before
            // opening again.
            slot->end_camera_loop(1);
        } else if (entry.sdk == sdk_simulator) {
            if (!select_simulator_folder(entry.index)) {
                // Nothing chosen: the list shows no camera, so choosing the simulator again
                // asks again.
                state.camera_selection = -1;
                return;
            }
        } else {
            int atik_mode = 0;
            // Asked before the driver is taken, so the answer is ready for the Artemis setter,
            // which runs ahead of open_camera.
            if (entry.sdk == sdk_atik_cloudmakers || entry.sdk == sdk_atik_artemis)
                atik_mode = ask_atik_colour_mode();
            std::unique_ptr<Cam_Processor> driver = libs.take(entry.sdk);
            if (!driver) {
                // A library whose driver failed to build (or the deprecated row).
                error_box(prompts.box_parent(), no_processor_text);
                return;
            }
            slot = std::move(driver);
            slot->set_engine_mode(camera_sdk_table[entry.sdk].engine_mode);
            switch (entry.sdk) {
            case sdk_libuvc:
                monitor_class = monitor_not_recommended;
                break;
            case sdk_orvuvc:
                // The question appears only for rows with this name. On No the function ends
                // before the camera is opened, with no formats listed and Connect disabled.
                if (entry.text.find("SVBONY SV205") != std::string::npos &&
                    !ask_yes_no(prompts.box_parent(),
                                "The SVBONY SV205C does not currently work when plugged into a USB3 port. This issue "
                                "has been reported to SVBONY.\n\nIf the camera will not stream, then close Orvantel "
                                "Zivizuv and connect the camera into a USB2 port or via a USB2 hub.\n\nDo you want to "
                                "attempt connection?",
                                "Warning"))
                    return;
                break;
            case sdk_qhy:
                // Counts selections, not cameras: choosing QHY, another camera and QHY again gives
                // 2 and brings the warning below. A retry after a failed opening counts too, as it
                // passes here again.
                ++qhy_selection_count;
                break;
            case sdk_atik_cloudmakers:
                monitor_class = monitor_not_supported;
                break;
            case sdk_atik_artemis:
                // The setter is a function object that may be empty, hence the test before the
                // call.
                if (const auto& set_mode = libs.factory().atik_colour_mode_setter())
                    set_mode(*slot, atik_mode);
                monitor_class = monitor_not_supported;
                break;
            case sdk_dslr:
                monitor_class = monitor_not_supported;
                show_notice(notice_dslr_mode, "Information",
                            "In order to have maximum control of DSLR cameras, the camera must be set in Manual mode. "
                            "Other settings may work but some controls might not be available to Orvantel Zivizuv.\n\n"
                            "Aperture priority and Auto modes are not recommended for long exposure because the long "
                            "exposure countdown indicator has no way of knowing the exposure length.\n\nYou must set "
                            "the DSLR camera mode before connection.");
                break;
            case sdk_picam:
                monitor_class = monitor_not_supported;
                // Keeps on_format_selected from showing the RGB24 advice, which would be pointless
                // where RGB is the only pixel format on offer.
                picam_chosen = true;
                show_notice(notice_picam, "Important",
                            "Support for the PiCamera is experimental and not yet complete.\n\nCurrently, only an RGB "
                            "pixel format has been implemented and there are limited resolutions with limited frame "
                            "rates.");
                break;
            default:
                break;
            }
        }
        log_line("[CONNECT] Instantiating " + label + " subsystem", Log_Level::info);

        try {
            // Placeholders shown while the camera opens. The success path, the wrong-driver path
            // and the catch block each replace them, and an added way out must do so too.
            state.version = connecting_text;
            state.formats = {connecting_text};
            state.format_selection = 0;
            state.resolutions = {connecting_text};
            state.resolution_selection = 0;
            prompts.show_progress(state);

            int open_code = 0;
            const auto open_steps = [&] {
                try {
                    // The simulator was opened with its folder.
                    if (entry.sdk != sdk_simulator)
                        slot->open_camera(entry.index);
                } catch (int code) {
                    // open_camera reports some conditions by throwing an int. use_makers_driver
                    // ends the steps before formats are listed; another code is kept for the log
                    // and the steps go on.
                    open_code = code;
                    if (code == Cam_Processor::use_makers_driver)
                        return;
                }
                slot->on_camera_selected();
                slot->set_camera_index(entry.index);
                slot->list_pixel_formats();
            };
            if (entry.sdk == sdk_framework) {
                // A framework camera waits on its server (up to 10 s each for the camera's
                // information and modes): the window stays alive, and Cancel ends the waits.
                Cam_Processor* camera = slot.get();
                // The raw pointer serves the cancel function while the steps run. slot is not
                // changed until run_waiting returns, so the pointer stays valid for that time.
                prompts.run_waiting("Opening camera", open_steps, [camera] { camera->cancel_exposure(1); });
            } else {
                open_steps();
            }
            // Handled after the wait has ended, so the box does not open from within the steps.
            if (open_code == Cam_Processor::use_makers_driver) {
                state.version.clear();
                state.formats.clear();
                state.format_selection = -1;
                clear_resolutions();
                warning_box(prompts.box_parent(),
                            "You must connect the SVBONY camera by using the SVB Driver.\n\nPlease reselect the "
                            "camera and use SVB.",
                            "Invalid SDK");
                return;
            }
            if (open_code != 0)
                log_line_value("[CONNECT] Camera opening reported ", open_code, Log_Level::warning);
            state.formats.clear();
            state.format_selection = -1;
            clear_resolutions();
            // Rows are added in the driver's order, so the row number can be passed back as the
            // format index in on_format_selected.
            for (unsigned k = 0; k < slot->get_pixel_format_count(); ++k)
                state.formats.push_back(slot->get_pixel_format_name(k));
            // Set only once opening and listing have succeeded; from then on a device-added event
            // leaves the list alone and a native refresh cleans the driver up first.
            selected_item = item;
            state.version = slot->get_sdk_version();
            state.info = {"Camera: " + slot->get_camera_name()};
            if (qhy_selection_count >= 2)
                warning_box(prompts.box_parent(),
                            "You have selected a QHY camera twice.\n\nThere is currently a bug in the QHY SDK which "
                            "could causes the stream not to start.\n\nIf after connection Orvantel Zivizuv say "
                            "'Initialising, please wait', then restart the software and make sure that you do no "
                            "select the camera twice.",
                            "Warning");
            // Only unticked, not disabled: the user may tick it again, and on_monitor_toggled then
            // asks for confirmation. The caller's setting is untouched, so the next camera starts
            // from it.
            if (monitor_class == 3 || monitor_class == 4 || monitor_class == 5)
                state.monitor_checked = false;
            return;
        } catch (const std::exception& e) {
            slot->cleanup();
            // Nothing of the failed camera stays on show.
            state.version.clear();
            state.formats.clear();
            state.format_selection = -1;
            clear_resolutions();
            // A cancelled opening is recognised by this exact exception text and ends without the
            // retry question, as the user already decided.
            if (std::string(e.what()) == "CANCEL") {
                log_line("[CONNECT] Opening the camera was cancelled", Log_Level::constructed);
                return;
            }
            // Yes repeats the whole pass, so the Atik question, the simulator's folder chooser and
            // notices not yet silenced come up again.
            const bool again = message_box("Camera Initialisation Error. Please check the camera connection and "
                                           "retry.\n\nThe specific error message is detailed below:\n\n" +
                                               std::string(e.what()) + "\n\nWould you like to try again?",
                                           "Connection Error", wxYES_NO | wxICON_EXCLAMATION | wxCENTRE,
                                           prompts.box_parent()) == wxYES;
            if (!again)
                return;
        }
    }
}

void Camera_Connection_Logic::show_format_error(const std::string& message, const std::string& reason)
{
    // DSLR cameras get the driver's reason without the advice to restart. slot is tested first so
    // that an error can be shown even without a driver.
    const bool dslr = slot && slot->get_engine_mode() == Ids::engine_dslr;
    error_box(prompts.box_parent(),
              dslr ? message + "\n\n" + reason
                   : message + "\n\nPlease check the camera connection and then restart the software. The specific "
                               "error message is detailed below.\n\n" + reason,
              "Connection Error");
}

void Camera_Connection_Logic::on_format_selected(int format)
{
    if (!slot || format < 0 || size_t(format) >= state.formats.size())
        return;
    state.format_selection = format;
    const unsigned g = unsigned(format);
    const char* const failed = "Unable to initialise selected camera.";
    std::string format_text;
    try {
        // Done before the driver is touched, so Connect is disabled whichever of the later calls
        // throws.
        clear_resolutions();
        // The format is set first, so that the resolutions listed next are those the driver offers
        // for it.
        slot->set_pixel_format(g);
        slot->list_resolutions();
        const Ids::Engine_Mode mode = slot->get_engine_mode();
        for (unsigned k = 0; k < slot->get_resolution_count(); ++k) {
            const auto [w, h] = slot->get_resolution_at(k);
            state.resolutions.push_back(resolution_label(w, h, mode));
        }
        format_text = state.formats[g];
    } catch (const std::exception& e) {
        show_format_error(failed, e.what());
        return;
    }
    try {
        // Tests for a prefix: "RGB24 (8 bit)" matches, "RAW8 RGB24" does not. The PiCamera and the
        // engine_touptek drivers are left out.
        if (format_text.rfind("RGB24", 0) == 0 && !picam_chosen && slot->get_engine_mode() != Ids::engine_touptek)
            show_notice(notice_rgb24, "Information",
                        "RGB24 should never be used for deep sky imaging.\n\nRGB24 is an 8-bit format which is "
                        "debayered internally by the camera manufacturer's debayering algorithms.\n\nIt is "
                        "recommended that you use RAW8 for 8-bit captures (specifically for solar system imaging) "
                        "or RAW16 for deep sky imaging.\n\nIf you use RAW8 or RAW16, you can still produce RGB data "
                        "by selecting 'Debayer FULL' from the 'Debayer Mode' option after connection.");
        // The custom row goes behind the driver's own, so its index equals the resolution count:
        // with five resolutions they are rows 0 to 4 and custom is row 5. on_resolution_selected
        // tells it apart by that.
        if (slot->supports_custom_resolution())
            state.resolutions.push_back(custom_resolution_text);
        state.resolution_selection = -1;
        state.info = {"Camera: " + slot->get_camera_name()};
    } catch (const std::exception& e) {
        show_format_error(failed, e.what());
        return;
    }
    try {
        state.info.push_back("Stream: " + slot->get_pixel_format_compression(g));
    } catch (const std::exception& e) {
        show_format_error(failed, e.what());
        return;
    }
    try {
        // Stored separately from the shown selection: on_resolution_selected, the DSLR output
        // choice and the choice handed to the caller read chosen_format.
        chosen_format = format;
        slot->set_current_format_name(slot->get_pixel_format_name(g));
    } catch (const std::exception& e) {
        show_format_error(failed, e.what());
    }
}

void Camera_Connection_Logic::on_resolution_selected(int resolution)
{
    if (!slot || resolution < 0 || size_t(resolution) >= state.resolutions.size())
        return;
    const int count = slot->get_resolution_count();
    try {
        uint16_t w = 0;
        uint16_t h = 0;
        // A row below the driver's count is one of its own sizes; the row after them asks the user
        // for width and height.
        if (resolution < count) {
            std::tie(w, h) = slot->get_resolution_at(unsigned(resolution));
        } else if (!prompts.custom_resolution(*slot, w, h)) {
            // A size that was chosen before is dropped too, so Connect needs a new choice after
            // the user backs out.
            state.connect_enabled = false;
            state.resolution_selection = -1;
            return;
        }
        slot->set_resolution(w, h, 1);
        const int16_t fps = slot->get_frame_rate_index();
        const Ids::Engine_Mode mode = slot->get_engine_mode();
        const std::string name = slot->get_camera_name();
        state.info = {"Camera   : " + name,
                      "Stream   : " + slot->get_pixel_format_compression(unsigned(chosen_format)),
                      "Framework: " + slot->get_sdk_version(),
                      std::string("Bit Depth: ") + (slot->is_16bit_mode() ? "16Bit" : "8-Bit")};
        if (mode == Ids::engine_uvc)
            state.info.push_back("FPS      : " + frame_rate_text(fps, mode));
        state.info.push_back("Ready...");
    } catch (const std::exception& e) {
        show_format_error("Unable to initialise selected camera.", e.what());
        // The driver may be half set: the user picks a resolution again before Connect.
        state.resolution_selection = -1;
        state.connect_enabled = false;
        return;
    }
    // Reached only when the driver took the size and answered every question after it, so an
    // enabled Connect stands for a configured driver.
    state.resolution_selection = resolution;
    state.connect_enabled = true;
    chosen_resolution = resolution;
}

void Camera_Connection_Logic::on_monitor_toggled(bool checked)
{
    state.monitor_checked = checked;
    // Class 0 needs no confirmation. For the others a declined confirmation takes the tick away
    // again.
    if (checked && monitor_class != 0 && !connection_monitor_advice(monitor_class))
        state.monitor_checked = false;
}

bool Camera_Connection_Logic::on_connect()
{
    if (!slot || !state.connect_enabled)
        return false;
    // For a custom size this is the row behind the driver's list, for example 5 when it offers
    // five resolutions; the size itself was set when the row was chosen.
    slot->set_resolution_index(uint16_t(chosen_resolution));
    const int item = state.camera_selection;
    // -1 stands for no listed row; it matches none of the cases below and makes the stored camera
    // index -1 as well.
    const int sdk = item >= 0 && size_t(item) < libs.entries().size() ? libs.entries()[size_t(item)].sdk : -1;
    switch (sdk) {
    case sdk_tis:
    case sdk_libuvc:
    case sdk_v4l2:
        if (slot->get_camera_name().rfind("DFx", 0) == 0)
            show_notice(notice_dfk, "Notice",
                        "You are connecting to a Imaging Source DFK camera.\n\nIf this camera is connected to a USB3 "
                        "port then YUYV will not work correctly.\n\nSome modern laptop computers only have a xHCI "
                        "USB controller. These computers present a problem for this camera even if it is plugged "
                        "into a USB2 port.\n\nIt is recommended that you only use to the camera's bayer mode. For "
                        "more information, please see the Orvantel website.");
        else
            show_notice(notice_uvc_monitor, "Notice",
                        "Due to problems with some UVC drivers, the connection monitor does not always work "
                        "correctly.\n\nIf the camera becomes disconnected and the connection monitor attempts to "
                        "reinitialise the camera, Orvantel could lockup or fail to reinitialise the camera.\n\nThis "
                        "problem only exists on entry level webcams. You can disable the connection monitor from "
                        "the 'Options' drop-down menus");
        break;
    case sdk_zwo:
        if (!slot->is_usb3_camera())
            show_notice(notice_zwo_usb2, "Notice",
                        "You are connecting to a ZWO USB2 camera.\n\nPlease see the Orvantel website for more "
                        "information about using USB2 ZWO cameras.");
        break;
    case sdk_qhy:
        show_notice(notice_qhy, "Notice",
                    "You are connecting to a QHY camera.\n\nPlease take care with the USB settings as these can cause "
                    "significant dropped frames or even cause the camera to go offline.\n\nIf you are using the "
                    "Orvantel connection monitor and the camera goes offline it will reinitialise and continue from "
                    "the point of failure");
        break;
    case sdk_dslr:
        try {
            // Format row 1 is JPEG, and the other rows count as RAW.
            const std::string output = chosen_format == 1 ? "JPEG" : "RAW";
            std::string pixel_size;
            // A size of 0 or less is passed as an empty text; 3.76 becomes "3.8".
            if (settings.DSLR.pixel_size > 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%0.1f", settings.DSLR.pixel_size);
                pixel_size = text;
            }
            // The prompt gets the owning pointer itself and may replace or empty it, which is why
            // slot is tested again below. Answer 1 keeps the dialog open, before the caller's
            // settings are written.
            if (prompts.dslr_output_formats(slot, output, pixel_size) == 1)
                return false;
            if (!slot)
                throw std::runtime_error("The camera is no longer available");
            double x = 0.0;
            double y = 0.0;
            // Read after the prompt, so that the value kept for next time is the one the driver
            // now holds; only the horizontal size is stored.
            slot->get_pixel_size(x, y);
            settings.DSLR.pixel_size = x;
        } catch (const std::exception& e) {
            warning_box(prompts.box_parent(), std::string("Camera Connection Error.\n\n") + e.what(), "Error");
            return false;
        }
        break;
    default:
        break;
    }
    slot->update_bin_count();
    // This dialog goes now: a framework camera's server events go to the panel from here on.
    if (slot->get_engine_mode() == Ids::engine_framework)
        slot->attach_panel(notice_handler, nullptr);
    // The caller's values are written after the last early return, so a refused connection leaves
    // them as they were.
    monitor_on = state.monitor_checked;
    config.framework.camera = state.framework;
    // The record of the choice is optional. Its camera index is read from the entries only when
    // sdk is not negative, which also means that item was checked against their size.
    if (options.choice) {
        options.choice->sdk = sdk;
        options.choice->camera_index = sdk >= 0 ? libs.entries()[size_t(item)].index : -1;
        options.choice->format_index = chosen_format;
        options.choice->resolution_index = chosen_resolution;
        slot->get_resolution(options.choice->width, options.choice->height);
        options.choice->framework = state.framework;
    }
    return true;
}

// The order matters: the server is disconnected while the driver is still working, then the camera
// is stopped and closed, and only then is the driver detached and given away or destroyed.
void Camera_Connection_Logic::on_cancel()
{
    if (slot) {
        try {
            // Called for native drivers too; a failure is logged and does not stop the closing
            // steps below.
            slot->disconnect_server();
        } catch (const std::exception& e) {
            log_line(std::string("[CONNECT] Failed to disconnect server: ") + e.what(), Log_Level::destroyed);
        }
        stop_and_close(true);
        if (slot->get_engine_mode() == Ids::engine_framework) {
            // Only detached: it no longer sends anything to this dialog.
            slot->attach_panel(notice_handler, nullptr);
            // The driver moves to the keeper, which leaves slot null, so the reset below does
            // nothing. Without a keeper, or with a native driver, that reset destroys it.
            if (options.keep_framework_camera)
                options.keep_framework_camera(std::move(slot));
        }
        slot.reset();
    }
    log_line("[CONNECT] UI Cancelled, all objects destroyed", Log_Level::destroyed);
}

} // namespace Orvantel
