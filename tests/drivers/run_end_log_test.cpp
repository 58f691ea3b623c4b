// A run that the window's closing ends mid-capture (a close signal, the window closed while
// saving) on every camera family's stand-in: the capture thread stops and closes the camera,
// then the engine ends the run as Stop ends it. Its capture log must still be whole and tell
// what the camera reported while it was open.
#include "capture_run.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/engine_services_default.h"
#include "camera/family_engines.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"
#include "sdk/simcore/sim_core.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;
namespace fs = std::filesystem;

namespace {

// The log as the engine builds it, with the controls every family offers to the log: the
// exposure, binning and the region of interest.
class Supported_Log : public Capture_Log_Port {
public:
    Supported_Log(Capture_State* state, Main_Settings* settings, Cam_Processor* camera)
        : log(state, settings, &masters, camera, &target)
    {
        for (int id : {3, 42, 44})
            support[id] = 1;
        log.set_sky_source(&sky);
        log.set_control_support(support);
    }
    void set_fits_keyword_source(int, const void*) override {}
    void record_capture_start() override { log.record_capture_start(); }
    void update_camera_facts() override { log.update_camera_facts(); }
    void write_log_file(int frames, double rate, int integration) override { log.write_log_file(frames, rate, integration); }

private:
    uint8_t support[128] = {};
    Testing::Quiet_Sky sky;
    Calibration_Master_Paths masters;
    Target_Object target;
    Capture_Log log;
};

void connect(std::unique_ptr<Cam_Processor>& slot, Main_Settings& settings, const std::string& entry,
             const std::string& format)
{
    Advanced_Config config;
    int monitor_class = 2;
    bool monitor_on = false;
    Camera_Connection_Options options;
    for (int sdk = 0; sdk < camera_sdk_count; ++sdk)
        if (sdk == sdk_dslr || sdk == sdk_v4l2 || sdk == sdk_winuvc)
            options.factory.set_maker(sdk, nullptr);   // no real devices of this machine
    Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
    logic.start();
    const auto& cams = logic.view().cameras;
    const auto at = std::find(cams.begin(), cams.end(), entry);
    ASSERT_NE(at, cams.end()) << "camera list: " << ::testing::PrintToString(cams);
    logic.on_camera_chosen(int(at - cams.begin()));
    ASSERT_TRUE(slot);
    const auto& formats = logic.view().formats;
    const auto f = std::find(formats.begin(), formats.end(), format);
    ASSERT_NE(f, formats.end()) << "formats: " << ::testing::PrintToString(formats);
    logic.on_format_selected(int(f - formats.begin()));
    const auto& sizes = logic.view().resolutions;
    ASSERT_FALSE(sizes.empty());
    int chosen = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].rfind("640 x 480", 0) == 0)
            chosen = int(i);
    logic.on_resolution_selected(chosen);
    ASSERT_TRUE(logic.on_connect());
    ASSERT_TRUE(slot);
}

fs::path find_file(const fs::path& dir, const std::string& ending)
{
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.path().string().size() >= ending.size() &&
            e.path().string().compare(e.path().string().size() - ending.size(), ending.size(), ending) == 0)
            return e.path();
    return {};
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint32_t ser_frame_count(const fs::path& ser)
{
    const std::string bytes = read_text(ser);
    return bytes.size() < 178 ? 0 : le32(bytes, 38);
}

// Whole frames on disk after the header (the count in the header is written at the end).
uint64_t ser_frames_on_disk(const fs::path& ser)
{
    std::ifstream in(ser, std::ios::binary);
    std::string header(178, '\0');
    if (ser.empty() || !in.read(header.data(), 178))
        return 0;
    const uint64_t frame = uint64_t(le32(header, 26)) * le32(header, 30) * (le32(header, 34) > 8 ? 2 : 1);
    std::error_code ec;
    const uint64_t size = fs::file_size(ser, ec);
    return frame == 0 || ec ? 0 : (size - 178) / frame;
}

// A long SER run through the family's engine, ended as the window's closing ends it once a
// few frames are on disk. Returns "" or what went wrong.
std::string run_and_close(Cam_Processor& camera, Main_Settings& settings, Capture_State& state, const fs::path& save)
{
    camera.set_capture_state(&state);
    std::unique_ptr<Video_Engine> engine =
        make_native_engine(camera.get_engine_mode(), nullptr, &settings, &state, &camera, nullptr, nullptr);
    if (!engine)
        return "no engine for mode " + std::to_string(camera.get_engine_mode());
    {
        Engine_Services services;
        services.make_writer = default_engine_services_core(nullptr, &state).make_writer;
        services.make_capture_log = [](Capture_State* st, Main_Settings* se, Cam_Processor* cam, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Supported_Log>(st, se, cam));
        };
        engine->set_services(std::move(services));
    }
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    Video_Engine::Run_Limits limits;
    limits.frames = 1000000;
    engine->set_run_limits(limits);
    engine->setup(nullptr);
    state.stream_active = true;
    std::thread capture(&Video_Engine::video_engine_thread_main, engine.get());
    state.capture_running = true;
    // Mid-run: the file holds whole frames beyond its header.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool saving = false;
    while (!saving && std::chrono::steady_clock::now() < give_up) {
        saving = ser_frames_on_disk(find_file(save, ".ser")) >= 3;
        if (!saving)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The window's shutdown: the loop ends, the thread closes the camera, the engine goes.
    state.stream_active = false;
    camera.end_camera_loop(1);
    capture.join();
    const std::string error = engine->get_last_error();
    engine.reset();
    if (!saving)
        return "no frames were saved: " + error;
    return "";
}

} // namespace

TEST(RunEndLog, EveryCameraFamilyEndedMidCaptureLeavesItsWholeCaptureLog)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Orv_Sim::set_time_scale(0.05);   // the stand-ins' long default exposures pass quickly
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    Test_Folder dir("run-end-log");
    Samples::write_sample_set(dir.path() / "source", 4);

    struct Family {
        const char* cameras;   // ORV_SIM_CAMERAS; empty for the simulated camera
        const char* entry;
        const char* format;
    };
    const Family families[] = {
        {"zwo:1", "ZWO Sim Colour USB3 ( ZWO )", "RAW 8"},
        {"qhy:1", "QHY5III462C ( QHY )", "RAW 8"},
        {"touptek:1", "ToupTek Sim Colour ( Toupcam )", "RAW 8"},
        {"svbony:1", "SVBONY SV305 ( SVBONY )", "RAW 8"},
        {"playerone:1", "Mars-C II ( PlayerCam )", "RAW-8"},
        {"atik:1", "Atik 414EX ( ATIK Artemis )", "MONO 16-Bit"},
        {"lumenera:1", "LuCam: Infinity 2-2C ( LuCam )", "RAW 8"},
        {"tis:1", "DFK 33UX252 ( TIS )", "RAW8 (640x480)"},
        {"", "Orv Camera Simulator ( Simulated Camera )", ""},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.entry);
        ::setenv("ORV_SIM_CAMERAS", f.cameras, 1);
        Main_Settings settings;
        const fs::path save = dir / ("save-" + std::to_string(&f - families));
        settings.Filename_Parameters.path = save.string();
        settings.Filename_Parameters.prefix = "Jupiter";
        settings.Filename_Parameters.extension = ".ser";
        settings.Capture_Parameters.save_options_16bit = 0;
        Capture_State state;
        std::unique_ptr<Cam_Processor> slot;
        if (*f.cameras) {
            connect(slot, settings, f.entry, f.format);
            if (HasFatalFailure())
                break;
        } else {
            auto sim = std::make_unique<cam_Simulator>();
            sim->set_folder((dir.path() / "source" / "mono").string());
            sim->open_camera(0);
            sim->list_pixel_formats();
            sim->list_resolutions();
            sim->set_pixel_format(0);
            const auto [w, h] = sim->get_resolution_at(0);
            sim->set_resolution(w, h, 1);
            sim->set_engine_mode(Ids::engine_simulator);
            sim->set_exposure(30);
            slot = std::move(sim);
        }
        const std::string name = slot->get_camera_name();
        ASSERT_EQ(run_and_close(*slot, settings, state, save), "");

        const fs::path ser = find_file(save, ".ser");
        const fs::path log = find_file(save, "__log.txt");
        ASSERT_FALSE(log.empty()) << "no capture log beside the run";
        const std::string text = read_text(log);
        const uint32_t frames = ser_frame_count(ser);
        EXPECT_GE(frames, 3u);
        EXPECT_NE(text.find("\nFrames Captured           = " + std::to_string(frames) + "\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\nCamera Name               = " + name + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nROI Position              = "), std::string::npos) << text;
        EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
        EXPECT_NE(text.find("\nFrame Calibration Settings\n"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << "the log ends with its last section";
    }
    ::unsetenv("ORV_SIM_CAMERAS");
    Orv_Sim::set_time_scale(1.0);
}
