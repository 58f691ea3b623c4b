// A run that the window's closing ends mid-capture (a close signal, the window closed while
// saving) on every camera family's stand-in: the capture thread stops and closes the camera,
// then the engine ends the run as Stop ends it. Its capture log must still be whole and tell
// what the camera reported while it was open.
#include "family_stand_ins.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/family_engines.h"
#include "camera/video_engine.h"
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
    std::unique_ptr<Video_Engine> engine = Testing::family_run_engine(
        camera, settings, state, Ids::output_ser, 1000000, [](Capture_State* st, Main_Settings* se, Cam_Processor* cam, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Supported_Log>(st, se, cam));
        });
    if (!engine)
        return "no engine for mode " + std::to_string(static_cast<int>(camera.get_engine_mode()));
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
    Testing::Family_Round round("run-end-log");

    for (const Testing::Stand_In& f : Testing::family_stand_ins) {
        SCOPED_TRACE(f.entry);
        Main_Settings settings;
        const fs::path save = round.dir / ("save-" + std::to_string(&f - Testing::family_stand_ins));
        settings.Filename_Parameters.path = save.string();
        settings.Filename_Parameters.prefix = "Jupiter";
        settings.Filename_Parameters.extension = ".ser";
        settings.Capture_Parameters.save_options_16bit = 0;
        Capture_State state;
        std::unique_ptr<Cam_Processor> slot;
        Testing::open_stand_in(slot, f, settings, state, round.source());
        if (HasFatalFailure())
            break;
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
}
