#include "drivers/dslr_gphoto_calls.h"

#include <gphoto2/gphoto2-version.h>

#include <chrono>
#include <thread>

namespace Orvantel {

namespace {

int select_camera(Camera* camera, const std::string& model, const std::string& port)
{
    CameraAbilitiesList* abilities_list = nullptr;
    int rc = gp_abilities_list_new(&abilities_list);
    if (rc < GP_OK)
        return rc;
    rc = gp_abilities_list_load(abilities_list, nullptr);
    int index = rc < GP_OK ? rc : gp_abilities_list_lookup_model(abilities_list, model.c_str());
    if (index >= 0) {
        CameraAbilities abilities;
        rc = gp_abilities_list_get_abilities(abilities_list, index, &abilities);
        if (rc >= GP_OK)
            rc = gp_camera_set_abilities(camera, abilities);
    } else {
        rc = index;
    }
    gp_abilities_list_free(abilities_list);
    if (rc < GP_OK)
        return rc;

    GPPortInfoList* ports = nullptr;
    rc = gp_port_info_list_new(&ports);
    if (rc < GP_OK)
        return rc;
    rc = gp_port_info_list_load(ports);
    int port_index = rc < GP_OK ? rc : gp_port_info_list_lookup_path(ports, port.c_str());
    // A folder served as a camera ("disk:/path") is only listed for mounted media: add it.
    if (rc >= GP_OK && port_index < 0 && port.rfind("disk:", 0) == 0) {
        GPPortInfo info;
        if (gp_port_info_new(&info) >= GP_OK) {
            gp_port_info_set_type(info, GP_PORT_DISK);
            gp_port_info_set_name(info, "");
            gp_port_info_set_path(info, port.c_str());
            if (gp_port_info_list_append(ports, info) >= GP_OK)
                port_index = gp_port_info_list_lookup_path(ports, port.c_str());
        }
    }
    if (port_index >= 0) {
        GPPortInfo info;
        rc = gp_port_info_list_get_info(ports, port_index, &info);
        if (rc >= GP_OK)
            rc = gp_camera_set_port_info(camera, info);
    } else {
        rc = port_index;
    }
    gp_port_info_list_free(ports);
    return rc < GP_OK ? rc : GP_OK;
}

} // namespace

Gphoto_Calls real_gphoto_calls()
{
    Gphoto_Calls c;
    c.context_new = [] { return gp_context_new(); };
    c.context_unref = [](GPContext* context) { gp_context_unref(context); };
    c.autodetect = [](CameraList* list, GPContext* context) { return gp_camera_autodetect(list, context); };
    c.camera_new = [](Camera** camera) { return gp_camera_new(camera); };
    c.camera_select = select_camera;
    c.camera_init = [](Camera* camera, GPContext* context) { return gp_camera_init(camera, context); };
    c.camera_exit = [](Camera* camera, GPContext* context) { return gp_camera_exit(camera, context); };
    c.camera_unref = [](Camera* camera) { return gp_camera_unref(camera); };
    c.get_config = [](Camera* camera, CameraWidget** tree, GPContext* context) {
        return gp_camera_get_config(camera, tree, context);
    };
    c.set_config = [](Camera* camera, CameraWidget* tree, GPContext* context) {
        return gp_camera_set_config(camera, tree, context);
    };
    c.child_by_name = [](CameraWidget* tree, const char* name, CameraWidget** child) {
        return gp_widget_get_child_by_name(tree, name, child);
    };
    c.child_by_label = [](CameraWidget* tree, const char* label, CameraWidget** child) {
        return gp_widget_get_child_by_label(tree, label, child);
    };
    c.widget_type = [](CameraWidget* widget, CameraWidgetType* type) { return gp_widget_get_type(widget, type); };
    c.count_choices = [](CameraWidget* widget) { return gp_widget_count_choices(widget); };
    c.get_choice = [](CameraWidget* widget, int index, const char** text) {
        return gp_widget_get_choice(widget, index, text);
    };
    c.get_value = [](CameraWidget* widget, void* value) { return gp_widget_get_value(widget, value); };
    c.set_value = [](CameraWidget* widget, const void* value) { return gp_widget_set_value(widget, value); };
    c.widget_free = [](CameraWidget* widget) { return gp_widget_free(widget); };
    c.capture = [](Camera* camera, CameraCaptureType type, CameraFilePath* path, GPContext* context) {
        return gp_camera_capture(camera, type, path, context);
    };
    c.capture_preview = [](Camera* camera, CameraFile* file, GPContext* context) {
        return gp_camera_capture_preview(camera, file, context);
    };
    c.wait_for_event = [](Camera* camera, int timeout, CameraEventType* type, void** data, GPContext* context) {
        return gp_camera_wait_for_event(camera, timeout, type, data, context);
    };
    c.file_new = [](CameraFile** file) { return gp_file_new(file); };
    c.file_get = [](Camera* camera, const char* folder, const char* name, CameraFileType type, CameraFile* file,
                    GPContext* context) { return gp_camera_file_get(camera, folder, name, type, file, context); };
    c.file_data = [](CameraFile* file, const char** data, unsigned long* size) {
        return gp_file_get_data_and_size(file, data, size);
    };
    c.file_delete = [](Camera* camera, const char* folder, const char* name, GPContext* context) {
        return gp_camera_file_delete(camera, folder, name, context);
    };
    c.file_save = [](CameraFile* file, const char* path) { return gp_file_save(file, path); };
    c.file_unref = [](CameraFile* file) { return gp_file_unref(file); };
    c.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    c.now_ms = [] {
        using namespace std::chrono;
        return int64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    return c;
}

std::string gphoto_result_text(int result)
{
    const char* text = gp_result_as_string(result);
    return text ? text : "Unknown error";
}

std::string gphoto_version_text()
{
    const char** version = gp_library_version(GP_VERSION_SHORT);
    return version && version[0] ? version[0] : "unknown";
}

} // namespace Orvantel
