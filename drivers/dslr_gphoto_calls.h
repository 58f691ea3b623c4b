#pragma once
// The libgphoto2 calls the DSLR driver makes, as one table. The program binds it to the real
// library (real_gphoto_calls); tests replace single entries to play a camera: widget trees
// built with libgphoto2's own widget functions, busy answers, event sequences, downloads.
// The list, widget-building and file-data functions carry no camera traffic and are called
// directly. The clock and the sleep are here too so that retries and waits run at once in tests.
#include <gphoto2/gphoto2.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Orvantel {

struct Gphoto_Calls {
    std::function<GPContext*()> context_new;
    std::function<void(GPContext*)> context_unref;
    std::function<int(CameraList*, GPContext*)> autodetect;
    std::function<int(Camera**)> camera_new;
    // Points a new camera at one detected model and port, so that the chosen camera of
    // several is the one opened.
    std::function<int(Camera*, const std::string& model, const std::string& port)> camera_select;
    std::function<int(Camera*, GPContext*)> camera_init;
    std::function<int(Camera*, GPContext*)> camera_exit;
    std::function<int(Camera*)> camera_unref;

    std::function<int(Camera*, CameraWidget**, GPContext*)> get_config;
    std::function<int(Camera*, CameraWidget*, GPContext*)> set_config;
    std::function<int(CameraWidget*, const char*, CameraWidget**)> child_by_name;
    std::function<int(CameraWidget*, const char*, CameraWidget**)> child_by_label;
    std::function<int(CameraWidget*, CameraWidgetType*)> widget_type;
    std::function<int(CameraWidget*)> count_choices;
    std::function<int(CameraWidget*, int, const char**)> get_choice;
    std::function<int(CameraWidget*, void*)> get_value;
    std::function<int(CameraWidget*, const void*)> set_value;
    std::function<int(CameraWidget*)> widget_free;

    std::function<int(Camera*, CameraCaptureType, CameraFilePath*, GPContext*)> capture;
    std::function<int(Camera*, CameraFile*, GPContext*)> capture_preview;
    // Event data is allocated with malloc by the library; the caller frees it.
    std::function<int(Camera*, int timeout_ms, CameraEventType*, void**, GPContext*)> wait_for_event;
    std::function<int(CameraFile**)> file_new;
    std::function<int(Camera*, const char* folder, const char* name, CameraFileType, CameraFile*, GPContext*)> file_get;
    std::function<int(CameraFile*, const char**, unsigned long*)> file_data;
    std::function<int(Camera*, const char* folder, const char* name, GPContext*)> file_delete;
    std::function<int(CameraFile*, const char* path)> file_save;
    std::function<int(CameraFile*)> file_unref;

    std::function<void(int ms)> sleep_ms;
    std::function<int64_t()> now_ms;   // a steady clock
};

// The table bound to the installed libgphoto2.
Gphoto_Calls real_gphoto_calls();

// libgphoto2's result text for a result code.
std::string gphoto_result_text(int result);

// libgphoto2's version text ("2.5.30").
std::string gphoto_version_text();

} // namespace Orvantel
