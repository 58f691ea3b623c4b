#pragma once
// Camera libraries for the connection tests: each fake driver object plays one library with
// scripted camera names, failures and formats, and writes what is done to it into a shared
// journal ("zwo#2 open 0"), so tests can check the order of calls across rebuilt objects.
#include "camera/cam_processor.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_factory.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Orv_Test {

struct Journal {
    std::vector<std::string> lines;
    void add(const std::string& line) { lines.push_back(line); }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Position of the first line equal to `line`, or -1.
    int at(const std::string& line) const
    {
        auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : int(it - lines.begin());
    }
    int count_prefix(const std::string& prefix) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

struct Library_Script {
    std::string tag;
    std::vector<std::string> names;
    std::string version = "Fake SDK 2.1";
    bool scan_throws = false;
    std::string scan_error = "USB stack not ready";
    int name_fails_at = -1;               // get_camera_entry throws from this index on
    int open_failures = 0;                // the next n openings throw (across rebuilt objects)
    std::string open_error = "camera did not answer in time";
    int open_int = 0;                     // an opening throws this int instead
    int constructions_before_failure = -1; // the constructor throws once this many were made
    std::vector<std::string> formats{"RAW 8", "RGB24 (8-bit)", "RAW 16"};
    std::vector<std::pair<uint16_t, uint16_t>> sizes{{1920, 1080}, {640, 480}, {1, 1}};
    bool custom_resolution = false;
    int16_t fps = 30;
    bool usb3 = true;
    bool close_throws = false;
    bool fps_throws = false;
    int made = 0;
};

class Fake_Library_Camera : public Orvantel::Cam_Processor {
public:
    Fake_Library_Camera(std::shared_ptr<Library_Script> s, std::shared_ptr<Journal> j)
        : script(std::move(s)), journal(std::move(j))
    {
        if (script->constructions_before_failure >= 0 && script->made >= script->constructions_before_failure)
            throw std::runtime_error("library failed to load");
        id = script->tag + "#" + std::to_string(++script->made);
        journal->add(id + " make");
    }
    ~Fake_Library_Camera() override { journal->add(id + " destroy"); }

    int scan_cameras() override
    {
        journal->add(id + " scan");
        if (script->scan_throws)
            throw std::runtime_error(script->scan_error + "\n\nreplug the camera");
        return int(script->names.size());
    }
    std::string get_camera_entry(int index) override
    {
        if (script->name_fails_at >= 0 && index >= script->name_fails_at)
            throw std::runtime_error("camera " + std::to_string(index) + " stopped answering");
        return script->names.at(size_t(index));
    }
    void open_camera(int index) override
    {
        journal->add(id + " open " + std::to_string(index));
        if (script->open_int != 0)
            throw script->open_int;
        if (script->open_failures > 0) {
            --script->open_failures;
            throw std::runtime_error(script->open_error);
        }
        camera_name = script->names.at(size_t(index));
        if (!script->sizes.empty()) {
            max_width = script->sizes.front().first;
            max_height = script->sizes.front().second;
        }
        loop_running = true;
    }
    void list_pixel_formats() override
    {
        pixel_formats.clear();
        int32_t code = 0;
        for (const std::string& name : script->formats)
            pixel_formats.push_back({"Uncompressed", name, code++});
        pixel_format_count = uint16_t(pixel_formats.size());
    }
    void list_resolutions() override
    {
        resolutions = script->sizes;
        resolution_count = uint16_t(resolutions.size());
    }
    int64_t end_camera_loop(int32_t how) override
    {
        journal->add(id + " end_loop " + std::to_string(how));
        loop_running = false;
        return 0;
    }
    void close_camera() override
    {
        // As the maker libraries do: a camera whose loop still runs is not closed.
        journal->add(id + (loop_running ? " close refused" : " close"));
        if (script->close_throws)
            throw std::runtime_error("device vanished");
    }
    void cleanup() override { journal->add(id + " cleanup"); }
    void disconnect_server() override { journal->add(id + " disconnect_server"); }
    void attach_panel(wxEvtHandler* panel, wxEvtHandler* window) override
    {
        journal->add(id + " attach " + (panel ? "panel" : "none") + (window ? "+window" : ""));
    }
    void set_frame_bit_depth(int32_t bits) override { journal->add(id + " bits " + std::to_string(bits)); }
    void update_bin_count() override { journal->add(id + " update_bin_count"); }
    bool supports_custom_resolution() override { return script->custom_resolution; }
    int16_t get_frame_rate_index() override
    {
        if (script->fps_throws)
            throw std::runtime_error("frame rate query timed out");
        return script->fps;
    }
    bool is_usb3_camera() override { return script->usb3; }
    std::string get_sdk_version() override { return script->version; }

    void set_control(int32_t, int32_t, const std::string&) override {}
    void set_exposure(int64_t) override {}
    void force_connection_reset() override {}
    int32_t get_bayer_pattern() override { return 0; }
    int32_t get_exposure_units_per_ms() override { return 1000; }
    int32_t get_colour_layout() override { return 0; }
    int32_t map_control_id(Orvantel::Control_Id) override { return no_control; }
    bool has_control(int32_t) override { return false; }
    bool is_colour_stream() override { return false; }
    int64_t cancel_exposure(int32_t how) override
    {
        journal->add(id + " cancel " + std::to_string(how));
        return 0;
    }
    bool needs_debayer() override { return false; }
    void get_format_depth(bool& sixteen, int32_t& adc) override
    {
        sixteen = get_current_format_name().find("16") != std::string::npos || format_code == 2;
        adc = sixteen ? 16 : 8;
    }
    bool is_native_control(Orvantel::Control_Id) override { return false; }

    std::string id;

private:
    std::shared_ptr<Library_Script> script;
    std::shared_ptr<Journal> journal;
    bool loop_running = false;
};

// A factory of the build's own rows with some rows played by fakes.
struct Fake_Libraries {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Orvantel::Camera_Factory factory;

    std::shared_ptr<Library_Script> add(int sdk, const std::string& tag, std::vector<std::string> names)
    {
        auto script = std::make_shared<Library_Script>();
        script->tag = tag;
        script->names = std::move(names);
        auto j = journal;
        factory.set_maker(sdk, [script, j] { return std::make_unique<Fake_Library_Camera>(script, j); });
        return script;
    }
    Orvantel::Framework_Camera_Maker framework_maker(std::shared_ptr<Library_Script> script)
    {
        auto j = journal;
        return [script, j](int) -> std::unique_ptr<Orvantel::Cam_Processor> {
            return std::make_unique<Fake_Library_Camera>(script, j);
        };
    }
};

} // namespace Orv_Test
