#pragma once
// What the end-to-end capture tests of the maker drivers share: the connection dialog's logic
// finds and opens a stand-in camera, the family's capture engine streams it and saves a
// SER run, and the file is read back by ffprobe and by hand. Every saved frame must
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
#include "camera/capture_log.h"
#include "output/ser_processor.h"
#include "sdk/simcore/sim_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

// What a test reads of a run its driver played: whether it started and completed, and the
// reads that failed or brought no fresh frame.
class Run_Counts {
public:
    virtual ~Run_Counts() = default;
    std::atomic<bool> started{false};
    std::atomic<bool> completed{false};
    std::atomic<int> failed_reads{0};
    std::atomic<int> empty_reads{0};
};

// A driver that plays the capture dialog's part on the capture thread, counting only reads
// that brought a camera frame: the run starts with the third such frame and is complete
// after `run_length`. A read brought one when the stand-in `camera_of` names delivered a
// frame, or, without `camera_of`, when the driver itself says so (its no-new-frame mark stays
// for the engine to see). `at_frame` (with the number of the frame within the run) lets a
// test disturb the stream; `before_read` runs before every read.
template <class Driver>
class Run_Controlled : public Driver, public Run_Counts {
public:
    using Driver::Driver;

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

private:
    template <typename F>
    void read(F&& f)
    {
        auto camera = camera_of ? camera_of() : nullptr;
        const uint64_t before = camera ? camera->frames_delivered() : 0;
        if (before_read)
            before_read(*this);
        try {
            f();
        } catch (...) {
            ++failed_reads;
            throw;
        }
        const bool fresh = camera ? camera->frames_delivered() != before : !this->take_no_new_frame();
        if (!fresh) {
            if (!camera)
                this->mark_no_new_frame();   // still the engine's to see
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

// What the user picks in the connection dialog: the camera listed as `camera`, its format
// named `format` (where `format_first`, the one the dialog lists first) and the resolution of
// `width` x `height` (where `any_size`, the first one if the camera lists no such size).
struct Dialog_Pick {
    std::string camera;
    std::string format;
    bool format_first = false;
    int width = 640, height = 480;
    bool any_size = false;
};

// The connection dialog without a window: lists the cameras of every row `factory` makes,
// makes the user's pick and connects. The driver ends up in `slot`, what the dialog reports in
// `choice` where one is given. `answers` are the user's answers to the dialog's questions.
inline void connect_in_dialog(std::unique_ptr<Cam_Processor>& slot, Main_Settings& settings,
                              const Camera_Factory& factory, const Dialog_Pick& pick,
                              Connection_Choice* choice = nullptr,
                              const std::vector<Message_Answer_Button>& answers = {})
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    for (auto answer : answers)
        messages->push_answer(answer);
    Scoped_Message_Service scope{messages};
    Advanced_Config config;
    int monitor_class = 2;
    bool monitor_on = false;
    Camera_Connection_Options options;
    options.factory = factory;
    options.choice = choice;
    Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
    logic.start();
    const auto& cams = logic.view().cameras;
    const auto at = std::find(cams.begin(), cams.end(), pick.camera);
    ASSERT_NE(at, cams.end()) << "the dialog lists no " << pick.camera << ": " << ::testing::PrintToString(cams);
    logic.on_camera_chosen(int(at - cams.begin()));
    ASSERT_TRUE(slot) << "the dialog did not open " << pick.camera;
    const auto& formats = logic.view().formats;
    ASSERT_FALSE(formats.empty());
    if (pick.format_first) {
        ASSERT_EQ(formats.front(), pick.format);
    }
    const auto f = std::find(formats.begin(), formats.end(), pick.format);
    ASSERT_NE(f, formats.end()) << "formats: " << ::testing::PrintToString(formats);
    logic.on_format_selected(int(f - formats.begin()));
    const auto& sizes = logic.view().resolutions;
    ASSERT_FALSE(sizes.empty());
    const std::string spaced = std::to_string(pick.width) + " x " + std::to_string(pick.height);
    const std::string packed = std::to_string(pick.width) + "x" + std::to_string(pick.height);
    int size = -1;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].rfind(spaced, 0) == 0 || (!pick.any_size && sizes[i].rfind(packed, 0) == 0))
            size = int(i);
    // The dialog lists the driver's resolutions in the driver's order, some under names of
    // their own.
    for (unsigned k = 0; size < 0 && !pick.any_size && k < slot->get_resolution_count(); ++k)
        if (slot->get_resolution_at(k) == std::make_pair(uint16_t(pick.width), uint16_t(pick.height)))
            size = int(k);
    if (size < 0 && pick.any_size)
        size = 0;
    ASSERT_GE(size, 0) << "no " << spaced << " resolution: " << ::testing::PrintToString(sizes);
    logic.on_resolution_selected(size);
    ASSERT_TRUE(logic.on_connect());
    ASSERT_TRUE(slot);
}

// The SER writer, as the program builds it for a SER run.
inline std::unique_ptr<Output_Engine> make_ser_writer(const Writer_Request& r)
{
    if (r.output_format != Ids::output_ser)
        return nullptr;
    return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, r.ser_colour, r.bit_depth, r.error_text);
}

// Runs the engine on its own thread until the driver completed the run and the engine ended
// it, waiting at most `give_up_seconds`; returns "" or what went wrong. With
// `write_ring_seconds` the file is written by the ring's own thread, as the program runs it.
inline std::string run_engine(Video_Engine& engine, Cam_Processor& camera, const Run_Counts& run,
                              Capture_State& state, int give_up_seconds = 30, double write_ring_seconds = 0,
                              Writer_Factory make_writer = make_ser_writer)
{
    Engine_Services services;
    services.make_writer = std::move(make_writer);
    services.make_capture_log = [](Capture_State* st, Main_Settings* se, Cam_Processor* cam, void*) {
        return std::unique_ptr<Capture_Log_Port>(std::make_unique<Log_Port>(st, se, cam));
    };
    services.write_ring_seconds = write_ring_seconds;
    engine.set_services(std::move(services));
    engine.setup(nullptr);
    std::thread capture(&Video_Engine::video_engine_thread_main, &engine);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(give_up_seconds);
    while (!(run.completed.load() && !state.capture_running.load()) && std::chrono::steady_clock::now() < give_up)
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
    if (!run.completed.load() || state.capture_running.load())
        return "the run did not complete: " + engine.get_last_error();
    return "";
}

// The one SER file below `dir`, or "" if there is none.
inline std::string find_ser(const std::filesystem::path& dir)
{
    std::string ser;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".ser")
            ser = e.path().string();
    return ser;
}

// What ffprobe, a reader other than ours, reads of a SER file: its size and frame count.
inline std::string probe_ser(const std::string& ser)
{
    return run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=width,height,nb_read_frames -of default=nw=1 '" + ser + "' 2>&1");
}

inline std::vector<char> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks the one SER file under `dir`: frames of w x h with `bits` bits a sample and the
// colour id, `frames` of them, each a fresh camera frame following the one before.
inline void check_ser_run(const std::filesystem::path& dir, uint32_t w, uint32_t h, uint32_t colour_id, int frames,
                          uint32_t bits = 8)
{
    const std::string ser = find_ser(dir);
    ASSERT_FALSE(ser.empty()) << "no SER file written";

    // A reader other than ours agrees on the size and the frame count.
    const std::string probe = probe_ser(ser);
    EXPECT_NE(probe.find("width=" + std::to_string(w)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(h)), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;

    const std::vector<char> data = read_bytes(ser);
    ASSERT_GE(data.size(), 178u);
    EXPECT_EQ(std::string(data.data(), 14), "LUCAM-RECORDER");
    EXPECT_EQ(le32(data, 18), colour_id);
    EXPECT_EQ(le32(data, 26), w);
    EXPECT_EQ(le32(data, 30), h);
    EXPECT_EQ(le32(data, 34), bits);
    ASSERT_EQ(le32(data, 38), uint32_t(frames));
    const size_t sample_bytes = bits > 8 ? 2 : 1;
    const size_t frame_bytes = size_t(w) * h * sample_bytes;
    ASSERT_GE(data.size(), 178 + frame_bytes * size_t(frames));

    // Consecutive camera frame numbers: nothing stale was saved (during a pause, after a
    // failed read) and nothing was lost.
    Orv_Sim::Frame_Format f;
    f.width = w;
    f.height = h;
    if (sample_bytes == 2) {
        f.bytes_per_sample = 2;
        f.adc_bits = int(bits);
    }
    std::vector<uint16_t> samples(size_t(w) * h);
    uint32_t previous = 0;
    for (int i = 0; i < frames; ++i) {
        const char* at = data.data() + 178 + frame_bytes * size_t(i);
        const auto* frame = reinterpret_cast<const uint8_t*>(at);
        std::memcpy(samples.data(), at, frame_bytes);
        auto sample = [&](uint32_t x, uint32_t y) -> int {
            return sample_bytes == 2 ? samples[size_t(y) * w + x] : frame[size_t(y) * w + x];
        };
        auto gradient = [&](uint32_t x, uint32_t y) -> int {
            const uint32_t v = Orv_Sim::gradient_value(f, x, y, 0);
            return sample_bytes == 2 ? int(uint16_t(v)) : int(uint8_t(v));
        };
        const uint32_t number = Orv_Sim::read_frame_number(frame, f);
        if (i > 0) {
            EXPECT_EQ(number, previous + 1) << "frame " << i;
        }
        previous = number;
        if (sample_bytes == 1) {
            EXPECT_EQ(frame[frame_bytes - 1], 255) << "frame " << i << " is the camera's gradient";
        }
        EXPECT_EQ(sample(w - 1, h - 1), gradient(w - 1, h - 1)) << "frame " << i;
        for (uint32_t y : {h / 2, 2 * h / 3})
            EXPECT_EQ(sample(100, y), gradient(100, y)) << "frame " << i << ", row " << y;
    }
}

} // namespace Orvantel::Testing
