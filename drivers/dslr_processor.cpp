#include "drivers/dslr_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/orv_timer.h"
#include "drivers/detail/dslr_internal.h"

#include <algorithm>
#include <stdexcept>

namespace Orvantel {

namespace {

const char* const advice = "\n\nYou may need to close the software and power cycle your camera.";

} // namespace

using namespace dslr_detail;

// ---- construction ---------------------------------------------------------------------------
dslr_Processor::dslr_Processor() : dslr_Processor(real_gphoto_calls()) {}

dslr_Processor::dslr_Processor(Gphoto_Calls calls) : gp(std::move(calls)), bulb_timer(std::make_unique<OrvTimer>())
{
    // The bulb timer exists from the start: cancel_exposure reads it from the GUI thread.
    bulb_timer->reset();
    reset_parameters();
}

dslr_Processor::~dslr_Processor()
{
    camera_names.clear();
    reset_parameters();
    release_handle();
}

void dslr_Processor::reset_parameters()
{
    params.battery_level = -999;
    params.image_width = 0;
    params.image_height = 0;
    for (auto& list : params.lists)
        list = Choice_List{};
    params.battery_failures = 0;
}

void dslr_Processor::release_handle()
{
    if (!handle_ok)
        return;
    gp.camera_exit(camera, context);
    gp.context_unref(context);
    gp.camera_unref(camera);
    camera = nullptr;
    context = nullptr;
    handle_ok = false;
}

std::string dslr_Processor::parameter_label(int kind)
{
    static const char* const texts[] = {": Battery Level", ": Image Size", ": Shutter Speed", ": F-Stop", ": ISO",
                                        ": Image Quality", nullptr, ": Zivizuv Target", ": Colour Mode",
                                        ": Bulb/open", ": Bulb/close", nullptr, nullptr};
    if (kind < dslr_battery || kind > dslr_model || !texts[kind])
        return "Undefined";
    return std::to_string(kind) + texts[kind];
}

int dslr_Processor::kind_of_id(int32_t id) const
{
    switch (id) {
    case id_shutter: return dslr_shutter;
    case id_aperture: return dslr_aperture;
    case id_iso: return dslr_iso;
    case id_quality: return dslr_quality;
    case id_white_balance: return dslr_white_balance;
    case id_bulb: return dslr_bulb_press;
    case id_target: return dslr_target;
    case id_colour: return dslr_colour;
    case id_power: return dslr_power;
    default: return -1;
    }
}

dslr_Processor::Choice_List* dslr_Processor::list_of_kind(int kind)
{
    return is_choice_kind(kind) ? &params.lists[size_t(kind)] : nullptr;
}

const std::vector<std::string>& dslr_Processor::choices(int kind) const
{
    static const std::vector<std::string> none;
    return is_choice_kind(kind) ? params.lists[size_t(kind)].texts : none;
}

int32_t dslr_Processor::current_choice(int kind) const
{
    return is_choice_kind(kind) ? params.lists[size_t(kind)].current : -1;
}

// ---- error forms ------------------------------------------------------------------------------
std::string dslr_Processor::battery_hint()
{
    if (params.battery_level < 20 && params.battery_level != -999)
        return "\n\nThe battery change is below 20%, this could be the reason for this error message.";
    if (params.battery_level == -999)
        log_line("[DSLR] Battery level not yet calculated", Log_Level::info);
    else
        log_line_value("[DSLR] Battery previously at: ", params.battery_level, Log_Level::info);
    return {};
}

void dslr_Processor::raise_simple_error(const std::string& text, bool decoder_form)
{
    const std::string message = text + battery_hint();
    log_line((decoder_form ? "[DSLR] Error thrown: " : "[DSLR] ") + message, Log_Level::error);
    last_error_text = message + advice;
    throw std::runtime_error(last_error_text);
}

void dslr_Processor::raise_plain_error(const std::string& text)
{
    std::string one_line = text;
    one_line.erase(std::remove(one_line.begin(), one_line.end(), '\n'), one_line.end());
    log_line("[DSLR] " + one_line, Log_Level::error);
    last_error_text = text;
    throw std::runtime_error(text);
}

void dslr_Processor::raise_gphoto_error(const std::string& result_text, const std::string& context_text,
                                        bool context_first)
{
    if (capture_state && capture_state->dslr_live_view.load()) {
        last_error_text = result_text;
        throw std::runtime_error(result_text);
    }
    const std::string hint = battery_hint();
    const std::string message = context_first ? context_text + "\n\nError = " + result_text + hint
                                              : "Error = " + result_text + "\n\n" + context_text + hint;
    log_line("[DSLR] " + context_text + " - " + result_text + " - " + hint, Log_Level::error);
    last_error_text = message + advice;
    throw std::runtime_error(last_error_text);
}

void dslr_Processor::raise_widget_error(int result, int kind, const std::string& action)
{
    const std::string detail = "Error = " + parameter_label(kind) + ": " + gphoto_result_text(result);
    const std::string message = "An error occurred while " + action + "\n\n" + detail + battery_hint();
    log_line("[DSLR] " + action + " - " + detail, Log_Level::error);
    last_error_text = message + advice;
    throw std::runtime_error(last_error_text);
}

void dslr_Processor::raise_capture_error(int result)
{
    const std::string start = "Unable to start the image capture routine.";
    const std::string reasons = "\n\nThis could be because the camera was unable to obtain a focus lock, the image was "
                                "under-exposed or the 'Zivizuv Target' parameter was incorrectly set.";
    if (result == busy_result)
        raise_simple_error(start + reasons + "\n\nError = Camera Busy");
    if (result == GP_ERROR)
        raise_simple_error(start + reasons + "\n\nError = Unspecified Error");
    raise_gphoto_error(gphoto_result_text(result), start, true);
}

void dslr_Processor::report_minor_error(int code, Minor_Error kind, const std::string& context_text)
{
    const std::string no_more = "\n\nThere will be no further warnings about this error.";
    const std::string result_text = gphoto_result_text(code);
    std::string tag;
    switch (kind) {
    case minor_save_raw:
    case minor_delete:
    case minor_event:
    case minor_jpeg_release: {
        static const char* const texts[] = {
            "An error occurred while trying to save the camera's raw file. The only files saved will be Orvantel "
            "formatted output.\n\nError = ",
            "An error occurred while trying to delete the image from the camera, the in-camera memory card could "
            "fill.\n\nError = ",
            "An error occurred while waiting for an event from the camera. Orvantel could be unstable.\n\nError = ",
            "An error occurred while trying to deallocate the JPEG decompresser, memory may leak.\n\nError = "};
        static const char* const tags[] = {"ERROR_MINOR_SAVE_RAW", "ERROR_MINOR_DELETE", "ERROR_MINOR_EVENT",
                                           "ERROR_MINOR_JPEG_DEALLOCATION"};
        tag = tags[kind - minor_save_raw];
        bool& shown = minor_shown[size_t(kind - minor_save_raw)];
        if (!shown) {
            shown = true;
            const std::string error = kind == minor_jpeg_release ? jpeg_release_error : result_text;
            notify_text(Ids::msg_minor_error, texts[kind - minor_save_raw] + error + no_more);
        }
        break;
    }
    case minor_battery_read: {
        tag = "ERROR_MINOR_BATTERY_LEVEL";
        if (params.battery_failures < 3) {
            ++params.battery_failures;
            std::string text = "Unable to get the battery level from the camera.\n\n" +
                               (code == -1 ? context_text : result_text);
            if (params.battery_failures == 3)
                text += "\n\nThere will be no further warnings.";
            notify_text(Ids::msg_minor_error, text);
        }
        break;
    }
    case minor_battery_low: {
        tag = "WARNING_MINOR_BATTERY_LEVEL";
        std::string level, note;
        if (code == 50) {
            level = "50%";
            note = "The next battery warning will be at 25%.";
        } else if (code == 25) {
            level = "25%";
            note = "The next battery warning will be at 10%.";
        } else {
            level = "Less than 10% (CRITICAL)";
            note = "The battery is critical.";
        }
        notify_text(Ids::msg_battery_warning, "Battery Level: " + level + "\n\n" + note);
        break;
    }
    default:
        return;
    }
    log_line("[DSLR] Minor error flagged: Code = " + std::to_string(code) + " Type = " + std::to_string(kind) +
                 context_text + " | " + tag,
             Log_Level::error);
}

void dslr_Processor::warn_battery_level()
{
    const int level = params.battery_level;
    if (level == -999)
        return;
    if (level >= 26 && level <= 50 && !battery_warned[0]) {
        battery_warned[0] = true;
        report_minor_error(50, minor_battery_low, "");
    } else if (level >= 11 && level <= 25 && !battery_warned[1]) {
        battery_warned[1] = true;
        report_minor_error(25, minor_battery_low, "");
    } else if (level <= 9 && !battery_warned[2]) {
        battery_warned[2] = true;
        report_minor_error(10, minor_battery_low, "");
    }
}

// ---- discovery and opening --------------------------------------------------------------------
int dslr_Processor::scan_cameras()
{
    GPContext* scan_context = gp.context_new();
    CameraList* list = nullptr;
    int rc = gp_list_new(&list);
    if (rc != GP_OK) {
        gp.context_unref(scan_context);
        raise_simple_error(gphoto_result_text(rc));
    }
    gp_list_reset(list);
    rc = gp.autodetect(list, scan_context);
    if (rc < 0) {
        gp_list_unref(list);
        gp.context_unref(scan_context);
        last_error_text = "DSLR Initialisation Error\n\nThe application has been unable to initialise libgphoto2, this "
                          "could be because camlibs or iolibs are not being loaded.\n\nYou should start the application "
                          "with the launcher and not the orvantel_capture binary. The exact error is detailed below:\n\n" +
                          gphoto_result_text(rc);
        throw std::runtime_error(last_error_text);
    }
    const int found = gp_list_count(list);
    if (found <= 0) {
        gp_list_unref(list);
        gp.context_unref(scan_context);
        return 0;
    }
    camera_names.clear();
    camera_ports.clear();
    for (int i = 0; i < found; ++i) {
        const char* name = nullptr;
        const char* port = nullptr;
        camera_names.push_back(gp_list_get_name(list, i, &name) == GP_OK && name ? name : "Error");
        camera_ports.push_back(gp_list_get_value(list, i, &port) == GP_OK && port ? port : "");
    }
    camera_count = uint16_t(std::min(found, 65535));
    gp_list_unref(list);
    gp.context_unref(scan_context);
    log_line_value("[DSLR] Number of DSLR cameras found: ", camera_count, Log_Level::info);
    return camera_count;
}

void dslr_Processor::check_index(int index) const
{
    if (camera_count == 0)
        const_cast<dslr_Processor*>(this)->raise_simple_error("No DSLR cameras found");
    if (index < 0 || index >= camera_count || size_t(index) >= camera_names.size())
        const_cast<dslr_Processor*>(this)->raise_simple_error("Internal error in the DSLR subsystem");
}

std::string dslr_Processor::get_camera_entry(int index)
{
    check_index(index);
    if (camera_names[size_t(index)].find("USB") != std::string::npos) {
        log_line("[DSLR] Got generic camera name, probing deeper for correct name", Log_Level::info);
        try {
            open_camera(index);
            query_dslr_param(dslr_model);
            camera_names[size_t(index)] = model_name;
            log_line("[DSLR] Got camera name", Log_Level::info);
        } catch (const std::exception&) {
            return "Error";
        }
    }
    return camera_names[size_t(index)];
}

void dslr_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance)
{
    red = green = blue = white_balance = 0;
}

void dslr_Processor::open_camera(int index)
{
    check_index(index);
    log_line_value("[DSLR] Opening camera: ", index, Log_Level::info);
    if (is_open.load()) {
        log_line_value("[DSLR] Camera already open ", index, Log_Level::info);
        return;
    }
    opened_index = uint32_t(index);
    battery_absent = false;
    context = gp.context_new();
    int rc = gp.camera_new(&camera);
    if (rc != GP_OK) {
        gp.context_unref(context);
        context = nullptr;
        camera = nullptr;
        raise_gphoto_error(gphoto_result_text(rc), "Unable to allocated memory for the DSLR camera.", true);
    }
    // With several cameras attached, the listed one is opened rather than the first found.
    if (size_t(index) < camera_ports.size() && !camera_ports[size_t(index)].empty()) {
        const int selected = gp.camera_select(camera, camera_names[size_t(index)], camera_ports[size_t(index)]);
        if (selected != GP_OK)
            log_line("[DSLR] Unable to select the listed camera, letting libgphoto2 choose: " +
                         gphoto_result_text(selected),
                     Log_Level::info);
    }
    log_line("[DSLR] Passed gp_context_new(), trying gp_camera_init()", Log_Level::info);
    rc = gp.camera_init(camera, context);
    if (rc != GP_OK) {
        log_line_value("[DSLR] gp_camera_init failed, returned: ", rc, Log_Level::info);
        gp.context_unref(context);
        gp.camera_unref(camera);
        context = nullptr;
        camera = nullptr;
        raise_gphoto_error(gphoto_result_text(rc),
                           "Make sure that you have changed the DSLR drivers. For more information please see the "
                           "Orvantel Zivizuv website.",
                           false);
    }
    log_line("[DSLR] Passed gp_camera_init()", Log_Level::info);
    camera_name = camera_names[size_t(index)];
    handle_ok = true;
    try {
        query_dslr_param(dslr_image_size);
        width = uint16_t(params.image_width);
        height = uint16_t(params.image_height);
        log_line("[DSLR] read_widget()", Log_Level::info);
    } catch (...) {
        log_line("[DSLR] Unable to establish image size, will take a photo before connection completes",
                 Log_Level::info);
        width = 640;
        height = 480;
    }
    last_width = 0;
    last_height = 0;
    is_open = true;
    log_line_value("[DSLR] Opened camera: ", index, Log_Level::info);
}

void dslr_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    pixel_formats.push_back({"Uncompressed", "Camera RAW", 0});
    pixel_formats.push_back({"Compressed", "JPEG", 1});
    pixel_format_count = 2;
}

void dslr_Processor::list_resolutions()
{
    if (camera_count == 0)
        raise_simple_error("Internal error while processing the DSLR camera");
    resolutions.clear();
    resolutions.emplace_back(width, height);
    resolution_count = 1;
    resolution_index = 0;
}

void dslr_Processor::set_control(int32_t id, int32_t value, const std::string&)
{
    if (id == no_control || id == colour_query)
        return;
    if (frames_started.load() && capture_state && capture_state->dslr_live_view.load()) {
        live_view_paused = true;
        std::lock_guard wait_for_preview(live_view_lock);
    }
    const int kind = kind_of_id(id);
    try {
        if (kind >= 0 && id != id_bulb) {
            Choice_List& list = params.lists[size_t(kind)];
            if (value != list.current) {
                write_camera_widget(kind, value, false);
                list.current = value;
                if (id == id_shutter)
                    not_ready = false;
            }
        } else {
            log_line("[DSLR] Unable to set parameters, fallen though function", Log_Level::error);
        }
    } catch (...) {
        live_view_paused = false;
        throw;
    }
    live_view_paused = false;
    log_line("[DSLR] Set control: " + std::to_string(id) + " Value: " + std::to_string(value), Log_Level::info);
}

void dslr_Processor::set_exposure(int64_t value) { set_control(id_shutter, int32_t(value)); }

void dslr_Processor::close_camera()
{
    if (!is_open.load()) {
        log_line("[DSLR] Camera not open", Log_Level::info);
        return;
    }
    reset_parameters();
    release_handle();
    is_open = false;
    log_line("[DSLR] Closed Camera", Log_Level::info);
}

void dslr_Processor::cleanup()
{
    reset_parameters();
    camera_names.clear();
    camera_ports.clear();
    release_handle();
    // The handle is gone with it: a later open must open the camera again.
    is_open = false;
    log_line("[DSLR] Cleaned up camera objects", Log_Level::info);
}

void dslr_Processor::force_connection_reset()
{
    log_line("[DSLR] Forced Close", Log_Level::info);
    raise_simple_error("Connection reset not implemented for this camera type");
}

int32_t dslr_Processor::get_bayer_pattern() { return bayer_pattern < 0 ? 0 : bayer_pattern; }

int32_t dslr_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::exposure_delay: return id_exposure_delay;
    case Control_Id::integration: return id_integration;
    case Control_Id::greyscale: return id_greyscale;
    case Control_Id::sixteen_bit_mapping: return id_sixteen_bit_mapping;
    case Control_Id::flip: return software_flip;
    case Control_Id::gain_restart: return never_offered;
    default: return no_control;
    }
}

bool dslr_Processor::has_control(int32_t id)
{
    switch (id) {
    case id_shutter:
        return true;
    case id_aperture:
    case id_iso:
    case id_quality:
    case id_white_balance:
    case id_power:
        return params.lists[size_t(kind_of_id(id))].count > 1;
    case id_bulb:
        try {
            std::lock_guard no_frame(exposure_lock);   // asked from the GUI thread
            query_dslr_param(dslr_bulb_press);
            return true;
        } catch (const std::exception& e) {
            log_line(std::string("[DSLR] tethered bulb does not appear to be supported for by the camera: ") + e.what(),
                     Log_Level::info);
            return false;
        }
    case id_greyscale:
        return format_code == Ids::dslr_jpeg ||
               (format_code == Ids::dslr_raw && capture_state &&
                capture_state->debayer_output.load() == Ids::debayer_output_rgb);
    case software_flip:
        return format_code != Ids::dslr_raw;
    case id_sixteen_bit_mapping:
        if (capture_state)
            capture_state->sixteen_bit_mapping = 1;
        return false;
    default:
        return false;
    }
}

int64_t dslr_Processor::cancel_exposure(int32_t flag)
{
    // A camera that never sends its picture must not keep the capture thread waiting.
    event_wait_cancelled = true;
    if (!bulb_mode.load())
        return 0;
    not_ready = flag != 0;
    log_line("[DSLR] Cancelling bulb exposure", Log_Level::warning);
    if (capture_state)
        capture_state->exposure_cancelled = true;
    bulb_cancel_requested = true;
    bulb_timer->release_wait();
    return 1;
}

int64_t dslr_Processor::end_camera_loop(int32_t)
{
    log_line("[DSLR] Ending camera loop", Log_Level::info);
    // The capture thread would otherwise stay in the exposure until its time is up.
    event_wait_cancelled = true;
    bulb_cancel_requested = true;
    bulb_timer->release_wait();
    return 0;
}

std::string dslr_Processor::get_sdk_version() { return "Libgphoto SDK: " + gphoto_version_text(); }

void dslr_Processor::get_pixel_size(double& x_um, double& y_um) { x_um = y_um = pixel_size; }

void dslr_Processor::set_long_exposure_mode(int32_t mode) { bulb_mode = mode == 1; }

void dslr_Processor::set_raw_file_name(const std::string& path)
{
    raw_file_path = path;
    save_raw = true;
}

void dslr_Processor::select_dslr_parameter(int32_t id)
{
    std::lock_guard frame(exposure_lock);
    log_line("[DSLR] Discovering parameters", Log_Level::info);
    const int kind = kind_of_id(id);
    if (kind >= 0 && id != id_bulb) {
        query_dslr_param(kind);
        log_line("[DSLR] Got parameters", Log_Level::info);
    } else {
        log_line("[DSLR] No parameters to return", Log_Level::info);
    }
}

std::string dslr_Processor::get_dslr_choice_text(int32_t id, int32_t index)
{
    const int kind = kind_of_id(id);
    if (kind < 0 || id == id_bulb)
        return "Err";
    const auto& texts = params.lists[size_t(kind)].texts;
    return index >= 0 && size_t(index) < texts.size() ? texts[size_t(index)] : "Err";
}

std::string dslr_Processor::get_dslr_value_text(int32_t id)
{
    if (id == id_bulb) {
        if (bulb_mode.load())
            return "Active";
        return has_control(id_bulb) ? "Inactive" : "Not supported by camera";
    }
    const int kind = kind_of_id(id);
    if (kind < 0)
        return "Err";
    const Choice_List& list = params.lists[size_t(kind)];
    if (list.texts.empty())
        return "Not Supported";
    return list.current >= 0 && size_t(list.current) < list.texts.size() ? list.texts[size_t(list.current)]
                                                                          : "Not Supported";
}

int32_t dslr_Processor::get_dslr_parameter(int32_t id, int32_t& current)
{
    const int kind = kind_of_id(id);
    if (kind < 0 || id == id_bulb) {
        log_line("[DSLR] Unable to get parameters, fallen though function", Log_Level::error);
        return -1;
    }
    current = params.lists[size_t(kind)].current;
    return params.lists[size_t(kind)].count;
}

void dslr_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == Ids::dslr_raw;
    adc_depth = 12;
}

} // namespace Orvantel
