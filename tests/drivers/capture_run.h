#pragma once
// What the end-to-end capture tests of the maker drivers share: the connection dialog's logic
// finds and opens a stand-in camera, the family's capture engine streams it and saves a
// 30-frame SER run, and the file is read back by ffprobe and by hand. Every saved frame must
// be a fresh camera frame, in order, none lost and none repeated, although the run goes
// through stream disturbances that each test scripts (a pause, failed or aborted reads).
#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "output/capture_log.h"
#include "output/ser_processor.h"
#include "sdk/simcore/sim_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace Orvantel::Testing {

// A driver that plays the capture dialog's part on the capture thread, counting only reads
// that brought a camera frame: the run starts with the third such frame and is complete
// after `run_length`. `at_frame` (with the number of the frame within the run) lets a test
// disturb the stream; `before_read` runs before every read.
template <class Driver>
class Run_Controlled : public Driver {
public:
    std::function<std::shared_ptr<Orv_Sim::Camera>()> camera_of;
    Capture_State* run_state = nullptr;
    int run_length = 30;
    std::function<void(Run_Controlled&, int)> at_frame;
    std::function<void(Run_Controlled&)> before_read;

    void get_frame_8(uint8_t* destination) override
    {
        read([&] { Driver::get_frame_8(destination); });
    }
    void get_frame_16(uint16_t* destination) override
    {
        read([&] { Driver::get_frame_16(destination); });
    }

    std::atomic<bool> started{false};
    std::atomic<bool> completed{false};
    std::atomic<int> failed_reads{0};
    std::atomic<int> empty_reads{0};

private:
    template <typename F>
    void read(F&& f)
    {
        auto camera = camera_of();
        const uint64_t before = camera->frames_delivered();
        if (before_read)
            before_read(*this);
        try {
            f();
        } catch (...) {
            ++failed_reads;
            throw;
        }
        if (camera->frames_delivered() == before) {
            ++empty_reads;
            return;
        }
        if (++served == 3) {
            run_state->capture_running = true;
            started = true;
        }
        if (!started || completed)
            return;
        ++in_run;
        if (at_frame)
            at_frame(*this, in_run);
        if (in_run == run_length) {
            run_state->capture_complete = true;
            completed = true;
        }
    }
    int served = 0, in_run = 0;
};

class Quiet_Sky : public Capture_Log_Sky {
public:
    std::string active_site_name() override { return {}; }
    Site site(const std::string&) override { return {}; }
    std::string active_equipment_name() override { return {}; }
    Equipment equipment(const std::string&) override { return {}; }
    std::string moon_phase_text() override { return "n/a"; }
    std::string moon_position_text(double, double) override { return "n/a"; }
    std::string sun_position_text(double, double) override { return "n/a"; }
};

class Log_Port : public Capture_Log_Port {
public:
    Log_Port(Capture_State* state, Main_Settings* settings, Cam_Processor* camera)
        : log(state, settings, &masters, camera, &target)
    {
        log.set_sky_source(&sky);
    }
    void set_fits_keyword_source(int, const void*) override {}
    void record_capture_start() override { log.record_capture_start(); }
    void update_camera_facts() override { log.update_camera_facts(); }
    void write_log_file(int frames, double rate, int integration) override { log.write_log_file(frames, rate, integration); }

private:
    Quiet_Sky sky;
    Calibration_Master_Paths masters;
    Target_Object target;
    Capture_Log log;
};

inline std::string run_command(const std::string& cmd)
{
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe))
        out += line;
    if (pipe)
        pclose(pipe);
    return out;
}

inline uint32_t le32(const std::vector<char>& data, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

// The connection dialog without a window: lists the native cameras, picks `item`, the format
// named `format` and the 640 x 480 resolution, and connects. The driver ends up in `slot`.
inline void connect_through_dialog(std::unique_ptr<Cam_Processor>& slot, const Camera_Factory& factory,
                                   const std::string& item, const std::string& format)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    Main_Settings settings;
    Advanced_Config config;
    int monitor_class = 2;
    bool monitor_on = false;
    Camera_Connection_Options options;
    options.factory = factory;
    Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
    logic.start();
    const auto& cams = logic.view().cameras;
    int chosen = -1;
    for (size_t i = 0; i < cams.size(); ++i)
        if (cams[i] == item)
            chosen = int(i);
    ASSERT_GE(chosen, 0) << "the dialog lists no " << item;
    logic.on_camera_chosen(chosen);
    ASSERT_TRUE(slot) << "the dialog did not open " << item;
    const auto& formats = logic.view().formats;
    int format_index = -1;
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i] == format)
            format_index = int(i);
    ASSERT_GE(format_index, 0) << "no format " << format;
    logic.on_format_selected(format_index);
    const auto& sizes = logic.view().resolutions;
    int vga = -1;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].rfind("640 x 480", 0) == 0 || sizes[i].rfind("640x480", 0) == 0)
            vga = int(i);
    ASSERT_GE(vga, 0) << "no 640 x 480 resolution";
    logic.on_resolution_selected(vga);
    ASSERT_TRUE(logic.on_connect());
    ASSERT_TRUE(slot);
}

// Runs the engine on its own thread until the driver completed the run and the engine ended
// it; returns "" or what went wrong.
template <class Driver>
std::string run_engine(Video_Engine& engine, Run_Controlled<Driver>& camera, Capture_State& state)
{
    Engine_Services services;
    services.make_writer = [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
        if (r.output_format != Ids::output_ser)
            return nullptr;
        return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, r.ser_colour, r.bit_depth,
                                               r.error_text);
    };
    services.make_capture_log = [](Capture_State* st, Main_Settings* se, Cam_Processor* cam, void*) {
        return std::unique_ptr<Capture_Log_Port>(std::make_unique<Log_Port>(st, se, cam));
    };
    engine.set_services(std::move(services));
    engine.setup(nullptr);
    std::thread capture(&Video_Engine::video_engine_thread_main, &engine);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(camera.completed.load() && !state.capture_running.load()) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.stream_active = false;
    // The capture thread is joined whatever the stop does.
    std::string stop_error;
    try {
        camera.end_camera_loop(1);
    } catch (const std::exception& e) {
        stop_error = e.what();
    }
    capture.join();
    if (!stop_error.empty())
        return "ending the camera loop failed: " + stop_error;
    if (!camera.completed.load() || state.capture_running.load())
        return "the run did not complete: " + engine.get_last_error();
    return "";
}

// Checks the one SER file under `dir`: 8-bit frames of w x h with the colour id, `frames`
// of them, each a fresh camera frame following the one before.
inline void check_ser_run(const std::filesystem::path& dir, uint32_t w, uint32_t h, uint32_t colour_id, int frames)
{
    std::string ser;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".ser")
            ser = e.path().string();
    ASSERT_FALSE(ser.empty()) << "no SER file written";

    // A reader other than ours agrees on the size and the frame count.
    const std::string probe = run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=width,height,nb_read_frames -of default=nw=1 '" + ser + "' 2>&1");
    EXPECT_NE(probe.find("width=" + std::to_string(w)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(h)), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;

    std::ifstream in(ser, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(data.size(), 178u);
    EXPECT_EQ(std::string(data.data(), 14), "LUCAM-RECORDER");
    EXPECT_EQ(le32(data, 18), colour_id);
    EXPECT_EQ(le32(data, 26), w);
    EXPECT_EQ(le32(data, 30), h);
    EXPECT_EQ(le32(data, 34), 8u);
    ASSERT_EQ(le32(data, 38), uint32_t(frames));
    const size_t frame_bytes = size_t(w) * h;
    ASSERT_GE(data.size(), 178 + frame_bytes * size_t(frames));

    // Consecutive camera frame numbers: nothing stale was saved and nothing was lost.
    Orv_Sim::Frame_Format f;
    f.width = w;
    f.height = h;
    uint32_t previous = 0;
    for (int i = 0; i < frames; ++i) {
        const auto* frame = reinterpret_cast<const uint8_t*>(data.data() + 178 + frame_bytes * size_t(i));
        const uint32_t number = Orv_Sim::read_frame_number(frame, f);
        if (i > 0) {
            EXPECT_EQ(number, previous + 1) << "frame " << i;
        }
        previous = number;
        EXPECT_EQ(frame[frame_bytes - 1], 255) << "frame " << i << " is the camera's gradient";
        EXPECT_EQ(frame[(h / 2) * w + 100], Orv_Sim::gradient_value(f, 100, h / 2, 0)) << "frame " << i;
    }
}

} // namespace Orvantel::Testing
