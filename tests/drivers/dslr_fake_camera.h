/*
 * Plays a camera by giving the driver a call table whose entries work on one shared object.
 * calls() starts from the real table and replaces discovery, camera handling, configuration
 * access, capture, events, file transfer and time. Script members are read at the moment of each
 * call, so a test can change them between calls, while counters and lists record what the driver
 * did. Result and event queues are used up from the front; once empty, writes and captures succeed
 * and event waits time out. The entries hold a plain pointer to the object, so it must outlive
 * each driver that uses them.
 */
#pragma once
// A scripted DSLR behind the driver's libgphoto2 call table. Its configuration is a real
// libgphoto2 widget tree (built with the library's own widget functions); camera traffic
// (config reads and writes, captures, events, downloads) is played from a script, and the
// clock and sleeps are virtual so busy retries and event time-outs run at once.
#include "drivers/dslr_gphoto_calls.h"

#include <gphoto2/gphoto2.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel::Testing {

// One answer of wait_for_event. The defaults and the implicit constructor let a test write a
// script as plainly as {{GP_EVENT_CAPTURE_COMPLETE}}.
struct Fake_Event {
    Fake_Event(CameraEventType t = GP_EVENT_CAPTURE_COMPLETE, std::string f = {}, std::string n = {}, int r = GP_OK,
               int64_t ms = 0)
        : type(t), folder(std::move(f)), name(std::move(n)), result(r), takes_ms(ms)
    {
    }
    CameraEventType type;
    std::string folder, name;   // for the file and folder events
    // Returned by the wait alongside the type, so an event can carry an error and still be
    // followed by others.
    int result;
    int64_t takes_ms;           // virtual time the wait lasts (a time-out lasts its whole slice)
};

class Fake_Dslr {
public:
    // Builds the settings that the driver looks up by name. The order of the choices gives their
    // index: "1/100" is the last of five shutter speeds, so tests expect count 5 and current index
    // 4.
    Fake_Dslr()
    {
        gp_widget_new(GP_WIDGET_WINDOW, "Camera and Driver Configuration", &root);
        add_text("batterylevel", "Battery Level", "80%");
        add_text("imagesize", "Image Size", "5184x3456");
        // Also the source of the listed name when discovery finds just a generic USB name.
        add_text("cameramodel", "Camera Model", "Canon EOS 600D");
        add_radio("shutterspeed", "Shutter Speed", {"bulb", "30", "2", "1", "1/100"}, "1/100");
        add_radio("aperture", "Aperture", {"4", "5.6", "8"}, "5.6");
        add_radio("iso", "ISO Speed", {"100", "200", "400", "800"}, "400");
        add_radio("imageformat", "Image Format", {"Large Fine JPEG", "RAW"}, "RAW");
        add_radio("whitebalance", "WhiteBalance", {"Auto", "Daylight"}, "Auto");
        add_radio("capturetarget", "Capture Target", {"Internal RAM", "Memory card"}, "Internal RAM");
        add_menu("colorspace", "Color Space", {"sRGB", "AdobeRGB"}, "sRGB");
        add_radio("autopoweroff", "Auto Power Off", {"0", "1"}, "0");
        // The driver works the bulb shutter by writing this setting. Tests remove it to get a
        // camera without it or with a plain bulb toggle.
        add_radio("eosremoterelease", "Canon EOS Remote Release",
                  {"None", "Press Half", "Press Full", "Release Half", "Release Full"}, "None");
    }
    // Freeing the root frees its children too. A copy of this object would free the same tree
    // twice, so copying is deleted below.
    ~Fake_Dslr() { gp_widget_free(root); }
    Fake_Dslr(const Fake_Dslr&) = delete;
    Fake_Dslr& operator=(const Fake_Dslr&) = delete;

    // The new widget belongs to root. The returned pointer is borrowed and is dead after remove(),
    // which replaces the whole tree.
    CameraWidget* add_widget(CameraWidgetType type, const char* name, const char* label)
    {
        CameraWidget* w = nullptr;
        gp_widget_new(type, label, &w);
        gp_widget_set_name(w, name);
        gp_widget_append(root, w);
        return w;
    }
    void add_text(const char* name, const char* label, const char* value)
    {
        gp_widget_set_value(add_widget(GP_WIDGET_TEXT, name, label), value);
    }
    // The value is set after the choices and need not be one of them; a test uses that to give the
    // ISO a current value outside its list.
    void add_choices(CameraWidgetType type, const char* name, const char* label, const std::vector<std::string>& list,
                     const std::string& value)
    {
        CameraWidget* w = add_widget(type, name, label);
        for (const auto& c : list)
            gp_widget_add_choice(w, c.c_str());
        gp_widget_set_value(w, value.c_str());
    }
    void add_radio(const char* name, const char* label, const std::vector<std::string>& list, const std::string& value)
    {
        add_choices(GP_WIDGET_RADIO, name, label, list, value);
    }
    void add_menu(const char* name, const char* label, const std::vector<std::string>& list, const std::string& value)
    {
        add_choices(GP_WIDGET_MENU, name, label, list, value);
    }
    // Removes a setting the camera does not have.
    void remove(const char* name)
    {
        // libgphoto2 has no call to take a child out of a tree, so a new tree is built from the
        // children that stay, in their old order. root has to point at the new window before the
        // loop, because the add functions append to root.
        CameraWidget* old_root = root;
        gp_widget_new(GP_WIDGET_WINDOW, "Camera and Driver Configuration", &root);
        for (int i = 0, n = gp_widget_count_children(old_root); i < n; ++i) {
            CameraWidget* child = nullptr;
            gp_widget_get_child(old_root, i, &child);
            const char* child_name = nullptr;
            gp_widget_get_name(child, &child_name);
            // A name that is not in the tree skips nothing, and the result is a plain copy.
            if (std::strcmp(child_name, name) == 0)
                continue;
            CameraWidgetType type;
            const char* label = nullptr;
            gp_widget_get_type(child, &type);
            gp_widget_get_label(child, &label);
            // gp_widget_get_value writes a char pointer or a number depending on the widget type,
            // so the variable must fit. These three hold text; the toggle that tests add goes
            // through the int branch below.
            if (type == GP_WIDGET_TEXT || type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
                // A text widget has no choices, so the loop does not run and the list stays empty.
                std::vector<std::string> list;
                for (int c = 0, k = gp_widget_count_choices(child); c < k; ++c) {
                    const char* t = nullptr;
                    gp_widget_get_choice(child, c, &t);
                    list.emplace_back(t);
                }
                const char* v = nullptr;
                gp_widget_get_value(child, &v);
                if (type == GP_WIDGET_TEXT)
                    add_text(child_name, label, v);
                else
                    add_choices(type, child_name, label, list, v);
            } else {
                int v = 0;
                gp_widget_get_value(child, &v);
                gp_widget_set_value(add_widget(type, child_name, label), &v);
            }
        }
        // Freed last, because the names, labels and values copied above point into the old tree.
        gp_widget_free(old_root);
    }
    // Reads a setting as text for the checks: "(none)" when it is missing, a toggle as its number
    // such as "0", and an empty string for a null value.
    std::string value_of(const char* name)
    {
        CameraWidget* w = nullptr;
        if (gp_widget_get_child_by_name(root, name, &w) != GP_OK)
            return "(none)";
        CameraWidgetType type;
        gp_widget_get_type(w, &type);
        if (type == GP_WIDGET_TOGGLE) {
            int v = 0;
            gp_widget_get_value(w, &v);
            return std::to_string(v);
        }
        const char* v = nullptr;
        gp_widget_get_value(w, &v);
        return v ? v : "";
    }

    // ---- script ----------------------------------------------------------------------------
    std::vector<std::pair<std::string, std::string>> detected{{"Canon EOS 600D", "usb:001,004"}};
    // A negative value makes discovery fail before it lists anything.
    int autodetect_result = GP_OK;
    int init_result = GP_OK;
    std::deque<int> set_config_results;    // played first, then GP_OK
    // One entry is used up per capture. GP_OK lets that capture succeed, and any other value is
    // returned without a file path.
    std::deque<int> capture_results;
    std::deque<Fake_Event> events;         // played in order; when empty the camera stays silent
    std::string folder = "/store_00020001/DCIM/100CANON";
    // The driver takes the extension of the saved RAW file from this name.
    std::string file_name = "IMG_0001.CR2";
    std::vector<char> file_data;           // what a download gives
    std::vector<char> preview_data;        // what a live-view preview gives
    int delete_result = GP_OK;
    int save_result = -1;                  // -1: the real gp_file_save
    int value_result = GP_OK;              // answer of get_value for text widgets
    // Meant for negative library errors. A count of zero cannot be scripted, since 0 selects the
    // real answer.
    int count_choices_result = 0;          // non-zero: answer of count_choices

    // ---- what happened ---------------------------------------------------------------------
    int set_config_calls = 0, captures = 0, previews = 0, downloads = 0, deletes = 0, inits = 0, exits = 0;
    // open_files rises with file_new and falls with file_unref, so 0 at the end of a test means
    // that each file was released, on error paths too.
    int open_files = 0, tree_frees = 0;
    std::vector<int> sleeps;
    std::vector<int> event_timeouts;
    std::vector<std::string> released_settings;   // eosremoterelease value at every set_config
    // The virtual clock in milliseconds. Sleeps and event waits move it on, tests may reset it,
    // and real time has no effect on it.
    int64_t now = 0;
    std::function<void()> during_event_wait;       // runs inside each wait (e.g. a cancel)

    // Each call gives a separate table over the same camera, so two drivers can share its script
    // and counters. Entries that are not replaced here keep calling the real library, which works
    // on the tree because its widgets are real.
    Gphoto_Calls calls()
    {
        Gphoto_Calls c = real_gphoto_calls();
        c.autodetect = [this](CameraList* list, GPContext*) {
            if (autodetect_result < 0)
                return autodetect_result;
            for (auto& [model, port] : detected)
                gp_list_append(list, model.c_str(), port.c_str());
            return GP_OK;
        };
        // The handle is just a non-null address. The entries below ignore it, and it must not
        // reach a real libgphoto2 function, which would read it as a camera.
        c.camera_new = [this](Camera** camera) {
            *camera = reinterpret_cast<Camera*>(&camera_token);
            return GP_OK;
        };
        c.camera_select = [](Camera*, const std::string&, const std::string&) { return GP_OK; };
        c.camera_init = [this](Camera*, GPContext*) {
            ++inits;
            return init_result;
        };
        c.camera_exit = [this](Camera*, GPContext*) {
            ++exits;
            return GP_OK;
        };
        c.camera_unref = [](Camera*) { return GP_OK; };
        c.get_config = [this](Camera*, CameraWidget** tree, GPContext*) {
            *tree = root;
            return GP_OK;
        };
        // Freeing for real would destroy the settings that root still points at, and the
        // destructor would then free them again.
        c.widget_free = [this](CameraWidget*) {
            ++tree_frees;   // the tree is the camera's own here
            return GP_OK;
        };
        // The release value is noted before the result is chosen, so refused writes appear in the
        // list as well.
        c.set_config = [this](Camera*, CameraWidget*, GPContext*) {
            ++set_config_calls;
            released_settings.push_back(value_of("eosremoterelease"));
            if (set_config_results.empty())
                return GP_OK;
            const int rc = set_config_results.front();
            set_config_results.pop_front();
            return rc;
        };
        // Just text widgets can be made to fail, so choice settings stay readable in the same
        // test.
        c.get_value = [this](CameraWidget* w, void* value) {
            CameraWidgetType type;
            gp_widget_get_type(w, &type);
            if (type == GP_WIDGET_TEXT && value_result != GP_OK)
                return value_result;
            return gp_widget_get_value(w, value);
        };
        c.count_choices = [this](CameraWidget* w) {
            return count_choices_result != 0 ? count_choices_result : gp_widget_count_choices(w);
        };
        // captures counts attempts, failed ones included. A failure returns before the path is
        // filled in.
        c.capture = [this](Camera*, CameraCaptureType, CameraFilePath* path, GPContext*) {
            ++captures;
            if (!capture_results.empty()) {
                const int rc = capture_results.front();
                capture_results.pop_front();
                if (rc != GP_OK)
                    return rc;
            }
            // The path fields are fixed arrays; snprintf cuts a longer text and still ends it with
            // a zero.
            std::snprintf(path->folder, sizeof path->folder, "%s", folder.c_str());
            std::snprintf(path->name, sizeof path->name, "%s", file_name.c_str());
            return GP_OK;
        };
        c.wait_for_event = [this](Camera*, int timeout, CameraEventType* type, void** data, GPContext*) {
            // Noted before the hook runs, so the hook can tell which wait it is in by the size of
            // this list. The hook in turn runs before the queue is looked at, so what it changes
            // counts for the same wait.
            event_timeouts.push_back(timeout);
            if (during_event_wait)
                during_event_wait();
            *data = nullptr;
            if (events.empty()) {
                // Silence costs the full time the driver asked for, which lets time-outs add up
                // without real waiting.
                now += timeout;
                *type = GP_EVENT_TIMEOUT;
                return GP_OK;
            }
            Fake_Event e = events.front();
            events.pop_front();
            // A scripted time-out also lasts the requested slice. Other events last takes_ms,
            // which is 0 unless the script gives a value.
            now += e.type == GP_EVENT_TIMEOUT ? timeout : e.takes_ms;
            *type = e.type;
            if (e.type == GP_EVENT_FILE_ADDED || e.type == GP_EVENT_FOLDER_ADDED) {
                // libgphoto2 hands event data over as malloc memory that the receiver releases
                // with free(), so calloc is used here and not new.
                auto* p = static_cast<CameraFilePath*>(std::calloc(1, sizeof(CameraFilePath)));
                std::snprintf(p->folder, sizeof p->folder, "%s", e.folder.c_str());
                std::snprintf(p->name, sizeof p->name, "%s", e.name.c_str());
                *data = p;
            }
            return e.result;
        };
        // The file objects are real, so appending, reading and saving go through the library; just
        // their number is tracked.
        c.file_new = [this](CameraFile** file) {
            ++open_files;
            return gp_file_new(file);
        };
        c.file_unref = [this](CameraFile* file) {
            --open_files;
            return gp_file_unref(file);
        };
        // The same bytes are given for each path, so a test learns from last_download which file
        // the driver asked for.
        c.file_get = [this](Camera*, const char* f, const char* n, CameraFileType, CameraFile* file, GPContext*) {
            ++downloads;
            last_download = std::string(f) + "/" + n;
            return gp_file_append(file, file_data.data(), file_data.size());
        };
        // Leaves file_data in place, so the next download works without new script data.
        c.file_delete = [this](Camera*, const char*, const char*, GPContext*) {
            ++deletes;
            return delete_result;
        };
        // The path is noted even when the save is scripted to fail.
        c.file_save = [this](CameraFile* file, const char* path) {
            saved_paths.emplace_back(path);
            return save_result == -1 ? gp_file_save(file, path) : save_result;
        };
        c.capture_preview = [this](Camera*, CameraFile* file, GPContext*) {
            ++previews;
            return gp_file_append(file, preview_data.data(), preview_data.size());
        };
        // Returns at once. A retry pause of 500 ms just moves the clock by 500 and adds an entry
        // to sleeps.
        c.sleep_ms = [this](int ms) {
            sleeps.push_back(ms);
            now += ms;
        };
        c.now_ms = [this] { return now; };
        return c;
    }

    std::string last_download;
    std::vector<std::string> saved_paths;

private:
    CameraWidget* root = nullptr;
    // Gives camera_new an address to hand out; its value is not used.
    int camera_token = 0;
};

} // namespace Orvantel::Testing
