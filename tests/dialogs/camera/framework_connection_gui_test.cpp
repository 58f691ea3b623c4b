// The connection dialog's framework road on the real main window under Xvfb, as a user takes
// it: Connect Camera, the framework chosen, Setup with the server's host and port typed in,
// the server's camera picked (opened behind the busy box), its format and resolution, Connect;
// frames stream into the window (counted by the engine and seen by the histogram), and a
// 20-frame SER run is read back by ffprobe and by a reader of our own. Once with INDI against
// the real indiserver and indi_simulator_ccd, once with INDIGO against our INDIGO test server
// serving a star field. And the INDI server frozen during a SER run, then the close signal: the
// program (run as a child process) ends with status 0 and keeps the run whole.
#include "mainwindow/main_frame.h"
#include "mainwindow/window_ids.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/frame_connection.h"
#include "stacking/star_field.h"
#include "window_test/window_test.h"
#include "framework_road.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/open_boxes.h"
#include "app/widgets/preview_canvas.h"
#include "camera/video_engine.h"
#include "entry/message_service_wx.h"
#include "entry/startup.h"
#include "camera/framework_engine.h"
#include "dialogs/camera/ui_calibration_frames.h"
#include "dialogs/camera/ui_camera_connection.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "indi_server_peer.h"
#include "indigo_server_peer.h"
#include "panels/controls_camera.h"
#include "preview/histogram_engine.h"
#include "preview/orvantel_histogram.h"
#include "sdk/indigo/indigo_bus.h"
#include "servers/ui_server_connect.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using frame_test::read_file;
using window_test::click;
using window_test::items;
using window_test::choose;
using Clock_Point = std::chrono::steady_clock::time_point;
using framework_road::busy_box_open;
using framework_road::open_modal;
using framework_road::User_Script;

using window_test::find_child;

uint32_t le32(const std::vector<char>& d, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(d[at + size_t(i)]);
    return v;
}

std::string run_command(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A SER file as our own reader sees it: the header's size and depth, and each frame.
struct Ser_File {
    uint32_t width = 0, height = 0, depth = 0, frames = 0;
    std::vector<std::vector<uint16_t>> images;
};

Ser_File read_ser(const fs::path& file)
{
    Ser_File ser;
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 178 || std::string(data.data(), 14) != "LUCAM-RECORDER")
        return ser;
    ser.width = le32(data, 26);
    ser.height = le32(data, 30);
    ser.depth = le32(data, 34);
    ser.frames = le32(data, 38);
    const size_t samples = size_t(ser.width) * ser.height;
    for (uint32_t i = 0; i < ser.frames && ser.depth == 16; ++i) {
        const size_t at = 178 + size_t(i) * samples * 2;
        if (at + samples * 2 > data.size())
            break;
        std::vector<uint16_t> image(samples);
        std::memcpy(image.data(), data.data() + at, samples * 2);
        ser.images.push_back(std::move(image));
    }
    return ser;
}

// The frozen-server close runs its program (this test binary, one test of it) as a child
// process, whose exit status it reads; these tell the child the server's port and its folders.
constexpr const char* frozen_port_variable = "ORV_TEST_FROZEN_SERVER_PORT";
constexpr const char* frozen_folder_variable = "ORV_TEST_FROZEN_SERVER_FOLDER";
constexpr const char* frozen_ready_variable = "ORV_TEST_FROZEN_SERVER_READY";
// The lost-server boxes run their program the same way: the server's port and process id, and
// the box it is lost under.
constexpr const char* lost_port_variable = "ORV_TEST_LOST_SERVER_PORT";
constexpr const char* lost_pid_variable = "ORV_TEST_LOST_SERVER_PID";
constexpr const char* lost_ready_variable = "ORV_TEST_LOST_SERVER_READY";
constexpr const char* lost_scene_variable = "ORV_TEST_LOST_SERVER_SCENE";

// A server's process group, stopped by a test, runs again when the test leaves.
struct Resume_Server {
    pid_t group;
    ~Resume_Server() { ::kill(-group, SIGCONT); }
};

// One test of this binary run as the program, in a child process whose exit status is read,
// with `variables` set for it alone. A program still running when the test leaves is killed and
// reaped.
class Program_Run {
    static constexpr const char* parent_variable = "ORV_TEST_PROGRAM_PARENT";

public:
    Program_Run(const std::string& test, const std::vector<std::pair<const char*, std::string>>& variables)
    {
        for (const auto& [name, value] : variables)
            ::setenv(name, value.c_str(), 1);
        ::setenv(parent_variable, std::to_string(::getpid()).c_str(), 1);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=" + test;
        char* argv[] = {self.data(), filter.data(), nullptr};
        started = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) == 0;
        for (const auto& [name, value] : variables)
            ::unsetenv(name);
        ::unsetenv(parent_variable);
    }
    ~Program_Run()
    {
        if (started && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Program_Run(const Program_Run&) = delete;
    Program_Run& operator=(const Program_Run&) = delete;

    // Waits up to `seconds` (without a bound: 0) for `ready` to hold, or for the program to
    // end (then false).
    bool wait_for(const std::function<bool()>& ready, int seconds)
    {
        for (int i = 0; (seconds == 0 || i < seconds * 20) && started && !reaped; ++i) {
            if (ready())
                return true;
            reaped = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits up to `seconds` for the program to end; true once it has (its status in `status`).
    bool ended(int seconds)
    {
        wait_for([] { return false; }, seconds);
        return reaped;
    }
    // Called first by the program: it goes with its parent (one ended by the test runner's
    // time-out, say), so that a parent may wait on it without a clock of its own. False when
    // the parent has gone already.
    static bool end_with_parent()
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char* parent = std::getenv(parent_variable);
        return parent && ::getppid() == pid_t(std::atoi(parent));
    }

    // The close signal, as the system sends it at shutdown.
    bool terminate() { return started && !reaped && ::kill(pid, SIGTERM) == 0; }

    bool started = false;
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;
};

class Framework_Road_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        log_path = home() + (std::getenv(frozen_port_variable) ? "/frozen-server-child.log" : "/framework-road.log");
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (frame)
            frame_test::shut_down(frame);
        frame = nullptr;
        capture.stop();
        if (HasFailure()) {
            std::printf("%s\n", read_file(log_path).c_str());
            for (const auto& r : boxes->requests())
                std::printf("box %s: %s\n", r.title.c_str(), r.text.c_str());
        }
    }

    // Settings from an earlier session: 16-bit runs to SER, 20 frames each, and the camera
    // framework last used (so the dialog opens on it, without listing the native libraries).
    void write_user_settings(int framework)
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save_folder << "\nprefix=NGC7000\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=2\nsave_options_16bit=0\nrun_duration_opt=0\n"
            << "run_duration_frames=20\nsave_directory_toggle=1\ntimestamp_toggle=0\n";
        out << extra_settings;
        std::ofstream(home() + "/.Orvantel/adv_config.conf") << "[framework]\ncamera=" << framework << "\n";
    }

    void start_frame(int framework)
    {
        write_user_settings(framework);
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv framework road test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        frame->SetSize(1500, 1100);
        pump(std::chrono::milliseconds(150));
        // The Telescope Selector after connecting is modal; this user has switched it off.
        message_show_flags().show[13] = false;
    }

    // A program run as a child process: says it is ready (in the file its parent names in
    // `variable`) and waits for the close signal to close the window; the process then ends as
    // the program does.
    void ready_then_closed(const char* variable, const std::string& word)
    {
        std::ofstream(std::getenv(variable)) << word << "\n";
        ASSERT_TRUE(frame_test::main_frame_closes(120))
            << "the window did not close";
        frame = nullptr;
        remove_close_signals();
    }

    // Connect Camera, and the dialogs as the user fills them in.
    void connect_through_the_dialog(int framework, int port, const std::string& entry)
    {
        framework_road::connect_through_the_dialog(frame, framework, port, entry);
    }

    Orvantel_Histogram* histogram() const { return find_child<Orvantel_Histogram>(frame); }
    bool histogram_shows_data() const
    {
        Orvantel_Histogram* h = histogram();
        if (!h || !h->get_engine())
            return false;
        const std::vector<int32_t> tops = h->get_engine()->column_tops(0);
        return std::any_of(tops.begin(), tops.end(), [](int32_t v) { return v != 0; });
    }
    int64_t frames_processed() const
    {
        auto* engine = dynamic_cast<nonnative_Engine*>(frame->current_engine());
        return engine ? engine->frames_processed() : 0;
    }

    // Streaming into the window, then a 20-frame SER run from the capture dialog; the file.
    fs::path stream_and_capture()
    {
        EXPECT_NE(frame->current_camera(), nullptr) << "connected";
        if (!frame->current_camera())
            return {};
        EXPECT_EQ(frame->current_camera()->get_engine_mode(), Ids::engine_framework);
        EXPECT_NE(dynamic_cast<nonnative_Engine*>(frame->current_engine()), nullptr);
        EXPECT_TRUE(pump_until([&] { return frames_processed() >= 5; }, 60)) << "frames stream into the window";
        EXPECT_TRUE(pump_until([&] { return histogram_shows_data(); }, 30)) << "the histogram counts the frames";

        click(frame->FindWindow(12010));
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return {};
        pump(std::chrono::milliseconds(100));
        click(dialog->FindWindow(UI__Capture_Dialog::id_start));
        EXPECT_TRUE(pump_until([&] { return dialog->logic().capturing(); }, 20)) << "the run started";
        EXPECT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 120)) << "the run ended";
        pump(std::chrono::milliseconds(100));
        click(dialog->FindWindow(UI__Capture_Dialog::id_close));
        EXPECT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(save_folder, ec))
            if (e.path().extension() == ".ser")
                files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? fs::path() : files.front();
    }

    // The 20-frame 1280 x 1024 16-bit SER run: ffprobe, a reader other than ours, agrees on
    // the size and the count, and our own reader hands back its frames.
    static std::vector<std::vector<uint16_t>> check_run(const fs::path& ser)
    {
        probe(ser, 1280, 1024, 20);
        Ser_File file = read_ser(ser);
        EXPECT_EQ(std::vector<uint32_t>({file.width, file.height, file.depth, file.frames}),
                  std::vector<uint32_t>({1280, 1024, 16, 20}));
        EXPECT_EQ(file.images.size(), 20u);
        return std::move(file.images);
    }
    static void probe(const fs::path& ser, uint32_t w, uint32_t h, int frames)
    {
        const std::string out = run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=width,height,nb_read_frames -of default=nw=1 '" +
                                            ser.string() + "' 2>&1");
        EXPECT_NE(out.find("width=" + std::to_string(w)), std::string::npos) << out;
        EXPECT_NE(out.find("height=" + std::to_string(h)), std::string::npos) << out;
        EXPECT_NE(out.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << out;
    }

    UI__Orvantel_Capture* frame = nullptr;
    std::string save_folder;
    std::string extra_settings;   // more of the settings file, from its own section headers on
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
};

TEST_F(Framework_Road_Test, IndiCameraFromTheRealCcdSimulatorStreamsAndRecords)
{
    save_folder = home() + "/captures-indi";
    Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
    ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
    // The simulator ends an exposure on its polling tick (1 s by default).
    server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
    start_frame(1);
    connect_through_the_dialog(1, server.port(), "CCD Simulator ( INDI )");
    EXPECT_EQ(frame->get_advanced_config().host.port_cam_indi, server.port()) << "kept after the connection";
    EXPECT_EQ(frame->current_camera() ? frame->current_camera()->get_adc_bit_depth() : 0, 16);
    const fs::path ser = stream_and_capture();
    ASSERT_FALSE(ser.empty());
    const auto images = check_run(ser);
    ASSERT_EQ(images.size(), 20u);
    // The simulator's sky (at this short exposure mostly its noise); every exposure its own.
    for (const auto& image : images) {
        const auto [lo, hi] = std::minmax_element(image.begin(), image.end());
        EXPECT_GT(*hi, *lo) << "a frame with structure";
    }
    EXPECT_NE(images.front(), images.back()) << "fresh exposures, not one frame repeated";
    for (const auto& r : boxes->requests())
        EXPECT_EQ(r.text.find("No camera of this server"), std::string::npos) << "an INDI server is one";
}

// Values the INDI server held before the program connected, then changed on the server while it
// streams: the main Offset and Binning rows and the values the headers and the capture log take
// (the capture state) are those the server holds and the frames come at.
TEST_F(Framework_Road_Test, IndiOffsetAndBinningInTheRowsAreTheServersBeforeAndAfterConnecting)
{
    save_folder = home() + "/captures-indi-values";
    Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
    ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
    server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
    // Another client connected the device and set these before this program came.
    ASSERT_EQ(server.set_property("CCD Simulator.CONNECTION.CONNECT=On"), 0);
    const auto set_when_defined = [&](const std::string& assignment) {
        return pump_until([&] { return server.set_property(assignment) == 0; }, 15);
    };
    ASSERT_TRUE(set_when_defined("CCD Simulator.CCD_OFFSET.OFFSET=8"));
    ASSERT_TRUE(set_when_defined("CCD Simulator.CCD_BINNING.HOR_BIN=2;VER_BIN=2"));
    start_frame(1);
    connect_through_the_dialog(1, server.port(), "CCD Simulator ( INDI )");
    ASSERT_NE(frame->current_camera(), nullptr);
    ASSERT_TRUE(pump_until([&] { return frames_processed() >= 2; }, 60)) << "streaming";

    const auto server_number = [&](const std::string& name) {
        const std::string out = run_command("indi_getprop -1 -p " + std::to_string(server.port()) + " 'CCD Simulator." +
                                            name + "' 2>/dev/null");
        return out.empty() ? -1 : std::atoi(out.c_str());
    };
    auto* offset_field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16014));
    auto* offset_slider = dynamic_cast<wxSlider*>(frame->FindWindow(15008));
    auto* binning = dynamic_cast<wxChoice*>(frame->FindWindow(12048));
    ASSERT_NE(offset_field, nullptr);
    ASSERT_NE(offset_slider, nullptr);
    ASSERT_NE(binning, nullptr);
    const auto rows_show = [&](int offset, int bin) {
        return pump_until([&] {
            return offset_field->GetValue() == wxString::Format("%d", offset) && offset_slider->GetValue() == offset &&
                   frame->capture_state.black_level.load() == offset &&
                   binning->GetStringSelection() == wxString::Format("%dx%d", bin, bin) &&
                   frame->capture_state.binning.load() == bin;
        }, 30);
    };
    // What the server holds once the camera streams, as indi_getprop reads it: the offset
    // left as it was, the binning the one the program opens the camera at (its Binning row's,
    // 1x1 on a first connection).
    const int held_offset = server_number("CCD_OFFSET.OFFSET");
    const int held_bin = server_number("CCD_BINNING.HOR_BIN");
    EXPECT_EQ(held_offset, 8) << "nothing sent the offset back";
    EXPECT_EQ(held_bin, 1);
    ASSERT_GE(held_bin, 1);
    EXPECT_TRUE(rows_show(held_offset, held_bin))
        << "offset row " << offset_field->GetValue() << " / " << offset_slider->GetValue() << ", state "
        << frame->capture_state.black_level.load() << "; binning row " << binning->GetStringSelection() << ", state "
        << frame->capture_state.binning.load() << "; the server " << held_offset << ", " << held_bin;

    // Changed on the server while streaming.
    ASSERT_EQ(server.set_property("CCD Simulator.CCD_OFFSET.OFFSET=12"), 0);
    ASSERT_EQ(server.set_property("CCD Simulator.CCD_BINNING.HOR_BIN=2;VER_BIN=2"), 0);
    EXPECT_TRUE(rows_show(12, 2)) << "offset row " << offset_field->GetValue() << ", binning row "
                                  << binning->GetStringSelection() << ", state binning "
                                  << frame->capture_state.binning.load();

    // Changed in the Camera panel's spin control: the server takes it, and the main row too.
    auto* panel = find_child<Controls_Camera>(frame);
    ASSERT_NE(panel, nullptr);
    Camera_Property_Control* offset = nullptr;
    ASSERT_TRUE(pump_until([&] {
        for (const auto& r : panel->numbers())
            if (r->property_name == "CCD_OFFSET" && r->spin_ctrl)
                offset = r.get();
        return offset != nullptr;
    }, 20)) << "the panel shows the offset";
    offset->spin_ctrl->SetValue(20);
    wxSpinEvent changed(wxEVT_SPINCTRL, Controls_Camera::id_spin);
    changed.SetEventObject(offset->spin_ctrl);
    changed.SetPosition(20);
    offset->spin_ctrl->GetEventHandler()->ProcessEvent(changed);
    EXPECT_TRUE(pump_until([&] { return server_number("CCD_OFFSET.OFFSET") == 20; }, 20)) << "the server took it";
    EXPECT_TRUE(rows_show(20, 2)) << "offset row " << offset_field->GetValue() << ", state "
                                  << frame->capture_state.black_level.load();
}

TEST_F(Framework_Road_Test, IndigoCameraFromTheTestServerStreamsItsStarFieldAndRecords)
{
    save_folder = home() + "/captures-indigo";
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    // A night sky with noise and saturated stars, in INDIGO's RAW form with its header.
    const auto stars = star_field::make_stars(80, 1280, 1024, 11, 90000, 12, 12, 12, 1.8);
    const std::vector<uint16_t> sky = star_field::render<uint16_t>(stars, 1280, 1024, 1, 900, 30, 11);
    std::vector<uint8_t> raw;
    for (const uint32_t v : {0x32574152u, 1280u, 1024u})
        for (int i = 0; i < 4; ++i)
            raw.push_back(uint8_t(v >> (8 * i)));
    for (const uint16_t s : sky) {
        raw.push_back(uint8_t(s & 0xFF));
        raw.push_back(uint8_t(s >> 8));
    }
    const fs::path image = home() + "/sky.raw";
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), long(raw.size()));
    ASSERT_TRUE(server.ok(R"({"cmd":"image","device":"CCD Imager Simulator","path":")" + image.string() + R"("})"));

    start_frame(2);
    connect_through_the_dialog(2, server.port(), "CCD Imager Simulator ( INDIGO: 2.0-orv-test )");
    EXPECT_EQ(frame->get_advanced_config().host.port_cam_indigo, server.port()) << "kept after the connection";
    const fs::path ser = stream_and_capture();
    ASSERT_FALSE(ser.empty());
    const auto images = check_run(ser);
    ASSERT_EQ(images.size(), 20u);
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_TRUE(images[i] == sky) << "frame " << i << " is the served sky, read after its header";
    frame_test::shut_down(frame);
    frame = nullptr;
    indigo_stop();
}

// An INDIGO camera binned on its device (CCD_BIN) before the program connects, and again while
// it streams: the Binning row and the binning the headers and the capture log take (the capture
// state) are the device's; the program never sends one of its own.
TEST_F(Framework_Road_Test, IndigoBinningSetOnTheDeviceIsTheOneTheRowAndTheHeadersGive)
{
    save_folder = home() + "/captures-indigo-binned";
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"CCD Imager Simulator","on_connect":true,"property":
        {"name":"CCD_BIN","type":"number","group":"Camera","state":"Ok","items":[
        {"name":"HORIZONTAL","value":2,"min":1,"max":4,"step":1},{"name":"VERTICAL","value":2,"min":1,"max":4,"step":1}]}})"));
    start_frame(2);
    connect_through_the_dialog(2, server.port(), "CCD Imager Simulator ( INDIGO: 2.0-orv-test )");
    ASSERT_NE(frame->current_camera(), nullptr);
    ASSERT_TRUE(pump_until([&] { return frames_processed() >= 2; }, 60)) << "streaming";
    auto* binning = dynamic_cast<wxChoice*>(frame->FindWindow(12048));
    ASSERT_NE(binning, nullptr);
    const auto row_shows = [&](int bin) {
        return pump_until([&] {
            return binning->GetStringSelection() == wxString::Format("%dx%d", bin, bin) &&
                   frame->capture_state.binning.load() == bin;
        }, 30);
    };
    EXPECT_TRUE(row_shows(2)) << "row " << binning->GetStringSelection() << ", state "
                              << frame->capture_state.binning.load();
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":"CCD Imager Simulator","name":"CCD_BIN",)"
                          R"("items":{"HORIZONTAL":3,"VERTICAL":3}})"));
    EXPECT_TRUE(row_shows(3)) << "row " << binning->GetStringSelection() << ", state "
                              << frame->capture_state.binning.load();
    frame_test::shut_down(frame);
    frame = nullptr;
    indigo_stop();
}

// The connection dialog alone: a camera whose CCD_INFO never comes keeps the window alive
// behind the busy box, and its Cancel ends the 10 s wait at once, with no error to answer.
TEST_F(Framework_Road_Test, AWaitForTheCamerasInformationShowsTheBusyBoxAndCancelEndsIt)
{
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"CCD Imager Simulator","on_connect":true,"announce":false,
        "property":{"name":"CCD_INFO","type":"number","perm":"ro","state":"Ok","items":[{"name":"WIDTH","value":640},
        {"name":"HEIGHT","value":480},{"name":"BITS_PER_PIXEL","value":16}]}})"));
    Main_Settings settings;
    Advanced_Config config;
    config.framework.camera = 2;
    config.host.port_cam_indigo = server.port();
    std::unique_ptr<Cam_Processor> slot;
    int monitor_class = 2;
    bool monitor_on = false;
    wxEvtHandler panel;
    auto* dialog = new UI__Camera_Connection(&panel, slot, settings, config, monitor_class, monitor_on);

    int ticks_while_busy = 0;
    Clock_Point cancelled{};
    Clock_Point box_gone{};
    wxTimer alive;
    alive.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (busy_box_open())
            ++ticks_while_busy;
        else if (cancelled != Clock_Point{} && box_gone == Clock_Point{})
            box_gone = std::chrono::steady_clock::now();
    });
    alive.Start(20);
    User_Script script({
        {"Setup", [] { return open_modal<UI__Camera_Connection>() != nullptr && !busy_box_open(); },
         [] { click(open_modal<UI__Camera_Connection>()->setup_button()); }},
        {"the server-connect dialog", [] { return open_modal<UI_Device_Connect>() != nullptr; },
         [] {
             auto* d = open_modal<UI_Device_Connect>();
             d->bit_depth_choice()->SetSelection(3);
             click(d->connect_button());
         }},
        {"the camera in the list",
         [] {
             auto* d = open_modal<UI__Camera_Connection>();
             return d && !open_modal<UI_Device_Connect>() && !busy_box_open() &&
                    items(d->camera_choice()) ==
                        std::vector<std::string>{"CCD Imager Simulator ( INDIGO: 2.0-orv-test )"};
         },
         [] { choose(open_modal<UI__Camera_Connection>()->camera_choice(), 0); }},
        {"the busy box, a while", [&] { return busy_box_open() && ticks_while_busy >= 10; },
         [&] {
             cancelled = std::chrono::steady_clock::now();
             for (wxWindow* w : wxTopLevelWindows)
                 if (w->GetName() == busy_window_name)
                     if (wxWindow* cancel = w->FindWindow(busy_cancel_id))
                         click(cancel);
         }},
        {"the dialog again", [&] { return box_gone != Clock_Point{}; },
         [] { click(open_modal<UI__Camera_Connection>()->cancel_button()); }},
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    alive.Stop();
    EXPECT_TRUE(script.finished()) << "the user was still waiting for " << script.waiting_for();
    EXPECT_GE(ticks_while_busy, 10) << "the window's events ran while the camera opened";
    ASSERT_NE(box_gone, Clock_Point{});
    // Cancel ended the 10 s wait: at its end, the open would have failed in a box.
    for (const auto& r : boxes->requests())
        EXPECT_NE(r.title, "Connection Error") << r.text;
    EXPECT_EQ(slot, nullptr);
    pump(std::chrono::milliseconds(50));
    indigo_stop();
}

// INDI chosen and the host and port of an INDIGO server typed in: it answers (in INDI's form),
// but none of its devices is an INDI camera, and the dialog says why, as the INDIGO road says
// of an INDI server.
TEST_F(Framework_Road_Test, IndiAtAnIndigoServerSaysItIsOne)
{
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    start_frame(1);
    std::vector<std::string> info;
    User_Script script(framework_road::joined({framework_road::server_setup_steps(server.port()), {
        {"the listing's end",
         [this] {
             auto* d = open_modal<UI__Camera_Connection>();
             if (!d || open_modal<UI_Device_Connect>() || busy_box_open())
                 return false;
             for (const auto& r : boxes->requests())
                 if (r.text.find("No camera of this server") != std::string::npos)
                     return true;
             return false;
         },
         [&info] {
             auto* d = open_modal<UI__Camera_Connection>();
             info = items(d->info_list());
             click(d->cancel_button());
         }},
    }}));
    wxCommandEvent connect(wxEVT_BUTTON, 12042);
    frame->GetEventHandler()->ProcessEvent(connect);
    EXPECT_TRUE(script.finished()) << "the user was still waiting for " << script.waiting_for();
    std::vector<std::string> told;
    for (const auto& r : boxes->requests())
        if (r.text.find("No camera of this server") != std::string::npos)
            told.push_back(r.text);
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_NE(told[0].find("The server at 127.0.0.1 on " + std::to_string(server.port()) +
                           " answers as an INDIGO server does"),
              std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("Choose INDIGO as the framework"), std::string::npos) << told[0];
    EXPECT_NE(std::find(info.begin(), info.end(), "-----> Active Devices Found: 0"), info.end());
    pump(std::chrono::milliseconds(50));
    indigo_stop();
}

// The program's side of the frozen-server close below (skipped unless that test starts it): the
// INDI camera connected through the dialogs, its frames on the window's own OpenGL preview, a
// long 16-bit SER run with time stamps started with the capture dialog's Start button. Once
// frames are in the file it says so, and waits for the close signal to end the window.
TEST_F(Framework_Road_Test, FrozenServerCloseProgram)
{
    const char* port = std::getenv(frozen_port_variable);
    if (!port)
        GTEST_SKIP() << "the program of FrozenServerMidExposureClosesWithStatusZeroKeepingTheRun";
    save_folder = std::getenv(frozen_folder_variable);
    start_frame(1);
    frame->kill_monitor_timeout_ms = 2000;   // a thread that does not answer the stop is given up after 2 s
    frame->settings.Capture_Parameters.run_duration_frames = 1000000;
    frame->settings.Metadata_SER.ser_time_stamps = true;
    install_close_signals();
    connect_through_the_dialog(1, std::atoi(port), "CCD Simulator ( INDI )");
    ASSERT_NE(frame->current_camera(), nullptr) << "connected";
    ASSERT_TRUE(pump_until([&] { return frames_processed() >= 1; }, 60)) << "frames stream into the window";
    auto* canvas = find_child<qzPreviewGL>(frame);
    ASSERT_TRUE(canvas && canvas->IsShownOnScreen()) << "the frames are drawn on the window's preview";
    ASSERT_NE(frame->current_engine()->get_preview(), nullptr);

    click(frame->FindWindow(12010));
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    pump(std::chrono::milliseconds(100));
    click(dialog->FindWindow(UI__Capture_Dialog::id_start));
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }, 20)) << "the run started";
    const uintmax_t two_frames = 178 + 2 * uintmax_t(1280) * 1024 * 2;
    ASSERT_TRUE(pump_until(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(save_folder, ec))
                if (e.path().extension() == ".ser" && fs::file_size(e.path(), ec) >= two_frames)
                    return true;
            return false;
        },
        120))
        << "frames in the file";
    ready_then_closed(frozen_ready_variable, "saving");
}

// The server freezes (SIGSTOP) in the middle of a SER run and the program gets SIGTERM: the
// capture thread, waiting in the camera read for an image that cannot come, answers the stop
// (the kill monitor never gives it up), the program ends with status 0 (the preview's thread
// drew on into the destroyed window once, and an X error ended it with 1), the file holds every
// frame whole and then their time stamps, the capture log stands beside it, and the settings
// are written.
TEST(Frozen_Server_Close, FrozenServerMidExposureClosesWithStatusZeroKeepingTheRun)
{
    if (std::getenv(frozen_port_variable))
        GTEST_SKIP() << "inside the program's run";
    const std::string folder = home() + "/captures-frozen", ready = home() + "/frozen-ready";
    fs::remove_all(folder);
    fs::remove(ready);
    fs::remove_all(home() + "/.Orvantel");
    Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
    ASSERT_TRUE(server.start("CCD Simulator")) << server.error();

    const std::string port = std::to_string(server.port());
    const Resume_Server resume{server.pid()};
    Program_Run program("Framework_Road_Test.FrozenServerCloseProgram",
                        {{frozen_port_variable, port},
                         {frozen_folder_variable, folder},
                         {frozen_ready_variable, ready}});
    ASSERT_TRUE(program.started);
    const std::string program_log = home() + "/frozen-server-child.log";
    ASSERT_TRUE(program.wait_for([&] { return fs::exists(ready); }, 300))
        << "the run never saved its frames\n" << read_file(program_log);

    // The server and its simulator freeze during the next exposure; then the system asks the
    // program to end.
    ASSERT_EQ(::kill(-server.pid(), SIGSTOP), 0);
    ASSERT_TRUE(program.terminate());
    ASSERT_TRUE(program.ended(120)) << "the program did not end\n" << read_file(program_log);
    const std::string text = read_file(program_log);
    const int status = program.status;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text.find("video handler thread was left running"), std::string::npos)
        << "the capture thread waiting for the frozen server was given up\n"
        << text;
    EXPECT_NE(text.find("Great! Kill monitor was not needed"), std::string::npos) << text;

    fs::path ser;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".ser")
            ser = e.path();
    ASSERT_FALSE(ser.empty());
    std::ifstream in(ser, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 178u);
    const uint64_t frame_bytes = uint64_t(le32(bytes, 26)) * le32(bytes, 30) * (le32(bytes, 34) > 8 ? 2 : 1);
    const uint32_t counted = le32(bytes, 38);
    EXPECT_EQ(frame_bytes, uint64_t(1280) * 1024 * 2);
    EXPECT_GE(counted, 2u);
    EXPECT_EQ(178 + counted * frame_bytes + 8 * counted, bytes.size()) << "every frame whole, then one stamp each";
    std::string capture_log;
    for (const auto& e : fs::directory_iterator(ser.parent_path(), ec))
        if (e.path().filename().string().find("__log.txt") != std::string::npos)
            capture_log = read_file(e.path().string());
    ASSERT_FALSE(capture_log.empty()) << "the capture log is written";
    EXPECT_NE(capture_log.find(std::to_string(counted)), std::string::npos) << capture_log;
    EXPECT_NE(read_file(home() + "/.Orvantel/orvantel_settings.conf").find("run_duration_frames=1000000"),
              std::string::npos);
    EXPECT_NE(read_file(home() + "/.Orvantel/adv_config.conf").find("port_cam_indi=" + port), std::string::npos);
}

// The connection dialog shows the monitor off for framework cameras, and the monitor's state is
// that one: the camera then stops delivering (its server frozen) and only the monitor-off path
// reports it offline; no reset is ever tried.
TEST_F(Framework_Road_Test, MonitorShownOffInTheDialogNeverResetsTheCamera)
{
    for (const int framework : {1, 2}) {
        SCOPED_TRACE(framework == 1 ? "INDI" : "INDIGO");
        save_folder = home() + "/captures-monitor";
        // A deadline of 1 s without the monitor (the file is no older one whose time-outs are raised).
        extra_settings = "[Connection_Monitor]\ntimeout_connection=1\nprimary_state=1\n[FirstRun]\nfix_timeouts_v2=0\n";
        std::unique_ptr<Testing::Indi_Server_Peer> indi;
        std::unique_ptr<Testing::Indigo_Server_Peer> indigo;
        pid_t server_group = -1;
        std::string entry;
        if (framework == 1) {
            indi = std::make_unique<Testing::Indi_Server_Peer>(std::vector<std::string>{"indi_simulator_ccd"});
            ASSERT_TRUE(indi->start("CCD Simulator")) << indi->error();
            indi->set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
            server_group = indi->pid();
            entry = "CCD Simulator ( INDI )";
        } else {
            indigo = std::make_unique<Testing::Indigo_Server_Peer>(
                std::vector<std::string>{"--load", "indigo_ccd_simulator"});
            ASSERT_TRUE(indigo->start()) << indigo->error();
            server_group = indigo->pid();
            entry = "CCD Imager Simulator ( INDIGO: 2.0-orv-test )";
        }
        boxes->clear();
        start_frame(framework);
        connect_through_the_dialog(framework, framework == 1 ? indi->port() : indigo->port(), entry);
        ASSERT_NE(frame->current_camera(), nullptr) << "connected";
        EXPECT_FALSE(frame->monitor_active) << "as the dialog showed it";
        EXPECT_FALSE(frame->connection_monitor_settings.monitor_enabled);
        ASSERT_TRUE(pump_until([&] { return frames_processed() >= 2; }, 60)) << "frames stream";
        // The server freezes: nothing more comes.
        ASSERT_EQ(::kill(-server_group, SIGSTOP), 0);
        const auto offline = [&] {
            for (const auto& r : boxes->requests())
                if (r.title == "Camera Offline")
                    return true;
            return false;
        };
        const bool reported = pump_until(offline, 30);
        ::kill(-server_group, SIGCONT);
        EXPECT_TRUE(reported) << "the monitor-off path reports the camera offline";
        // Its advice is what can be done here: connect the camera again, no monitor to enable.
        for (const auto& r : boxes->requests())
            if (r.title == "Camera Offline") {
                EXPECT_NE(r.text.find("\"Connect Camera\", and Yes to \"Connect to new camera?\""),
                          std::string::npos)
                    << r.text;
                EXPECT_EQ(r.text.find("restart the software"), std::string::npos) << r.text;
                EXPECT_EQ(r.text.find("enabled via the camera connect dialog"), std::string::npos) << r.text;
            }
        const std::string log = read_file(log_path);
        EXPECT_EQ(log.find("Connection Monitor Active"), std::string::npos);
        EXPECT_EQ(log.find("Connection monitor detected a failure"), std::string::npos);
        frame_test::shut_down(frame);
        frame = nullptr;
        if (indigo)
            indigo_stop();
    }
}

// The INDI server dies in the middle of a SER run: the disconnection box says how far the run
// came of the frames asked and why it ended, and the status bar says the camera is gone, also
// once the capture dialog's stop has come.
TEST_F(Framework_Road_Test, ACameraLostMidRunSaysHowManyFramesOfTheRunWereSaved)
{
    save_folder = home() + "/captures-lost-run";
    Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
    ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
    boxes->clear();
    start_frame(1);
    frame->settings.Capture_Parameters.run_duration_frames = 1000;
    connect_through_the_dialog(1, server.port(), "CCD Simulator ( INDI )");
    ASSERT_NE(frame->current_camera(), nullptr) << "connected";
    ASSERT_TRUE(pump_until([&] { return frames_processed() >= 1; }, 60)) << "frames stream";
    click(frame->FindWindow(12010));
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    pump(std::chrono::milliseconds(100));
    click(dialog->FindWindow(UI__Capture_Dialog::id_start));
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }, 20)) << "the run started";
    ASSERT_TRUE(pump_until([&] {
        return frame->GetStatusBar()->GetStatusText(6).StartsWith("STATUS: Captured 2 of 1000");
    }, 120)) << "two frames of the run";

    ASSERT_EQ(::kill(-server.pid(), SIGKILL), 0);
    std::string told;
    ASSERT_TRUE(pump_until([&] {
        for (const auto& r : boxes->requests())
            if (r.title == "Device Disconnection")
                told = r.text;
        return !told.empty();
    }, 60)) << "no disconnection box";
    EXPECT_NE(told.find("The capture run stopped at "), std::string::npos) << told;
    EXPECT_NE(told.find(" of 1000 frames: the camera was lost. The frames captured before are saved."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("\"Connect Camera\""), std::string::npos) << told;
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(6), "STATUS: Not Connected");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "CAMERA: Not Connected");
    frame_test::shut_down(frame);
    frame = nullptr;
}

// The INDI server gone during a Darks or a Flats run of the calibration dialog, killed or ended
// as a remote box going down ends it: the box says how many frames are on disk and whether a
// master was made. Each with the dialog left alone and with every button a user can reach
// clicked as the camera goes; nothing of the gone camera is used, and the window then closes.
TEST_F(Framework_Road_Test, TheServerGoneDuringACalibrationRunSaysWhatWasKept)
{
    struct Row {
        const char* run;      // also the start of the frames' names
        int menu;
        bool killed;          // or ended with SIGTERM
        bool click_everything;
    };
    std::vector<Row> rows;
    for (const auto& [run, menu] : {std::pair{"dark", int(Window_Ids::menu_capture_dark)},
                                    std::pair{"flat", int(Window_Ids::menu_capture_flats)}})
        for (const bool killed : {true, false})
            for (const bool click_everything : {false, true})
                rows.push_back({run, menu, killed, click_everything});
    for (const Row& row : rows) {
        const bool click_everything = row.click_everything;
        const std::string ending = row.killed ? "killed" : "ended";
        SCOPED_TRACE(std::string(row.run) + "s, the server " + ending + ", " +
                     (click_everything ? "every button clicked" : "the dialog left alone"));
        save_folder = home() + "/" + row.run + "s-" + ending + (click_everything ? "-clicked" : "");
        fs::remove_all(save_folder);
        fs::create_directories(save_folder);
        Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
        ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
        server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
        boxes->clear();
        start_frame(1);
        connect_through_the_dialog(1, server.port(), "CCD Simulator ( INDI )");
        ASSERT_NE(frame->current_camera(), nullptr) << "connected";
        ASSERT_TRUE(pump_until([&] { return frames_processed() >= 1; }, 60)) << "frames stream";

        // Frames saved so far, from the progress line ("Capturing: 5 of 200 frames" while the
        // fifth is on its way).
        const auto frames_counted = [](UI__Calibration_Frames* d) {
            const auto& info = d->logic().view().info;
            if (info.size() < 2 || info[1].rfind("Capturing: ", 0) != 0)
                return 0;
            return std::atoi(info[1].c_str() + 11) - 1;
        };
        int phase = 0;
        window_test::Modal_Driver<UI__Calibration_Frames> driver([&](UI__Calibration_Frames* d) {
            switch (phase) {
            case 0:
                // A run the loss cuts long before its end; should it not, it ends by itself.
                d->frames_entry()->SetValue("200");
                window_test::send_click(d, UI__Calibration_Frames::id_capture);
                phase = d->logic().capturing() ? 1 : 9;
                return phase == 9;
            case 1:
                if (frames_counted(d) < 3)
                    return false;
                // Killed: the server and its driver at once. Ended: SIGTERM to the server alone,
                // its driver following as its pipe closes.
                EXPECT_EQ(row.killed ? ::kill(-server.pid(), SIGKILL) : ::kill(server.pid(), SIGTERM), 0);
                phase = 2;
                // The first clicks before the window has heard of the loss.
                [[fallthrough]];
            default:
                // Until the reset has ended it: each button a user can reach, Cancel last.
                if (click_everything)
                    for (int id : {UI__Calibration_Frames::id_pause, UI__Calibration_Frames::id_stop,
                                   UI__Calibration_Frames::id_capture, UI__Calibration_Frames::id_locate,
                                   UI__Calibration_Frames::id_activate, UI__Calibration_Frames::id_deactivate,
                                   UI__Calibration_Frames::id_ok, UI__Calibration_Frames::id_cancel}) {
                        if (!window_test::alive(d) || !d->IsModal())
                            return true;
                        wxWindow* button = d->FindWindow(id);
                        if (button && button->IsShownOnScreen() && button->IsEnabled())
                            click(button);
                    }
                return false;
            }
        });
        wxCommandEvent opening(wxEVT_MENU, row.menu);
        frame->HandleWindowEvent(opening);   // returns once the dialog has ended
        EXPECT_EQ(phase, 2) << "the run started and the server went";
        std::string told;
        EXPECT_TRUE(pump_until([&] {
            for (const auto& r : boxes->requests())
                if (r.text.find("frames have been saved") != std::string::npos)
                    told = r.text;
            return !told.empty() && frame->current_camera() == nullptr;
        }, 60)) << "no box of what was kept";
        int frames = 0, masters = 0, logs = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(save_folder, ec)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file())
                continue;
            if (name.find("_master") != std::string::npos)
                ++masters;
            else if (e.path().extension() == ".txt")
                ++logs;
            else {
                ++frames;
                EXPECT_EQ(name.rfind(std::string(row.run) + "_", 0), 0u) << name;
            }
        }
        EXPECT_GE(frames, 3);
        EXPECT_LT(frames, 200) << "the run was cut";
        EXPECT_EQ(logs, 1) << "the capture log is written";
        EXPECT_NE(told.find(std::to_string(frames) + " frames have been saved"), std::string::npos) << told;
        EXPECT_NE(told.find(masters ? "master frame " : "No master frame"), std::string::npos) << told;
        if (!click_everything) {
            EXPECT_EQ(masters, 0) << "a cut run makes no master";
        }
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "CAMERA: Not Connected");
        frame_test::shut_down(frame);
        EXPECT_EQ(main_frame, nullptr) << "the window closed";
        frame = nullptr;
        fs::remove_all(save_folder, ec);
    }
}

// The program's side of the lost-server boxes below (skipped unless that test starts it), with
// the boxes the toolkit shows on the screen. Scene "complete": the INDI camera connected, a
// 5-frame SER run ends with its "Complete" box open, and the server dies under it: the box
// closes with the capture dialog it belongs to, and the user answers the disconnection box.
// Scene "opening": the server freezes as the user picks its camera in the connection dialog and
// dies under the "Opening camera" busy box; the failed opening's question stands on the
// connection dialog, the user closes it and cancels the dialog. Either way the window is usable
// again; the program says so and waits for the close signal.
TEST_F(Framework_Road_Test, LostServerUnderBoxesProgram)
{
    const char* port_text = std::getenv(lost_port_variable);
    if (!port_text)
        GTEST_SKIP() << "the program of ServerLostUnderTheBoxesKeepsTheProgramRunning";
    // Its parent waits for it to get through without a clock: each step here gives up on its own.
    ASSERT_TRUE(Program_Run::end_with_parent()) << "its parent has gone";
    const int port = std::atoi(port_text);
    const pid_t server_group = pid_t(std::atoi(std::getenv(lost_pid_variable)));
    const std::string scene = std::getenv(lost_scene_variable);
    save_folder = home() + "/captures-lost";
    start_frame(1);
    install_close_signals();
    if (scene == "complete") {
        connect_through_the_dialog(1, port, "CCD Simulator ( INDI )");
        ASSERT_NE(frame->current_camera(), nullptr) << "connected";
        ASSERT_TRUE(pump_until([&] { return frames_processed() >= 1; }, 60)) << "frames stream";
        frame->settings.Capture_Parameters.run_duration_frames = 5;
        // From here on the boxes are the toolkit's own, on the screen.
        install_wx_message_service();

        click(frame->FindWindow(12010));
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        ASSERT_NE(dialog, nullptr);
        pump(std::chrono::milliseconds(100));
        // The boxes run loops of their own: what happens under them is seen from a timer.
        bool complete_box_seen = false, server_killed = false, disconnection_answered = false;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!server_killed && plain_message_box_open() && Widgets::box_open_for(dialog)) {
                complete_box_seen = true;
                server_killed = true;
                ::kill(-server_group, SIGKILL);
            } else if (server_killed && !disconnection_answered && !Widgets::box_open_for(dialog) &&
                       Widgets::box_open_for(frame)) {
                // The Complete box has ended; the disconnection box on the main window is left,
                // and the user closes it.
                disconnection_answered = true;
                end_plain_message_boxes();
            }
        });
        watch.Start(50);
        click(dialog->FindWindow(UI__Capture_Dialog::id_start));
        ASSERT_TRUE(pump_until([&] { return disconnection_answered && !plain_message_box_open() &&
                                            frame->capture_dialog == nullptr; }, 120))
            << "Complete box seen: " << complete_box_seen << ", server killed: " << server_killed;
        watch.Stop();
        EXPECT_FALSE(Widgets::box_open_for(dialog)) << "the box went with its dialog";
    } else {
        ASSERT_EQ(scene, "opening");
        install_wx_message_service();
        UI__Camera_Connection* connection = nullptr;
        User_Script script(framework_road::joined({framework_road::server_setup_steps(port), {
            {"the server's camera in the list",
             [] {
                 auto* d = open_modal<UI__Camera_Connection>();
                 return d && !open_modal<UI_Device_Connect>() && !busy_box_open() &&
                        items(d->camera_choice()) == std::vector<std::string>{"CCD Simulator ( INDI )"};
             },
             [server_group] {
                 // The server freezes as the camera is picked: its opening waits.
                 ::kill(-server_group, SIGSTOP);
                 choose(open_modal<UI__Camera_Connection>()->camera_choice(), 0);
             }},
            {"the opening's busy box", [] { return busy_box_open(); },
             [server_group] { ::kill(-server_group, SIGKILL); }},
            {"the failed opening's question on the connection dialog",
             [&connection] {
                 connection = open_modal<UI__Camera_Connection>();
                 return connection && !busy_box_open() && plain_message_box_open() &&
                        Widgets::box_open_for(connection);
             },
             [] { end_plain_message_boxes(); }},
            {"the dialog usable, no camera listed",
             [] {
                 auto* d = open_modal<UI__Camera_Connection>();
                 return d && !plain_message_box_open() && !busy_box_open() && d->cancel_button()->IsEnabled() &&
                        items(d->camera_choice()) == std::vector<std::string>{"No Cameras Found"};
             },
             [] { click(open_modal<UI__Camera_Connection>()->cancel_button()); }},
        }}));
        wxCommandEvent connect(wxEVT_BUTTON, 12042);
        frame->GetEventHandler()->ProcessEvent(connect);   // returns once the dialog has closed
        EXPECT_TRUE(script.finished()) << "the user was still waiting for " << script.waiting_for();
        EXPECT_EQ(frame->current_camera(), nullptr);
    }
    wxWindow* connect = frame->FindWindow(12000);
    ASSERT_TRUE(pump_until([&] { return connect && connect->IsEnabled(); }, 30)) << "Connect Camera is usable again";
    ready_then_closed(lost_ready_variable, "survived");
}

// The server dies while a box of the capture or the connection dialog is open (the capture
// dialog's "Complete" box closed with its dialog crashed the program on OK): the program keeps
// running and ends with status 0 at the close signal. The program's steps each wait for what
// they need on the screen, and give up on their own: building the window and connecting take
// many times longer on a loaded machine (or under a sanitizer), so the program is waited for
// until it says it got through or ends, not for a time.
TEST(Lost_Server_Boxes, ServerLostUnderTheBoxesKeepsTheProgramRunning)
{
    if (std::getenv(lost_port_variable))
        GTEST_SKIP() << "inside the program's run";
    for (const char* scene : {"complete", "opening"}) {
        SCOPED_TRACE(scene);
        const std::string ready = home() + "/lost-ready";
        fs::remove(ready);
        fs::remove_all(home() + "/.Orvantel");
        Testing::Indi_Server_Peer server({"indi_simulator_ccd"});
        ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
        server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
        const Resume_Server resume{server.pid()};
        Program_Run program("Framework_Road_Test.LostServerUnderBoxesProgram",
                            {{lost_port_variable, std::to_string(server.port())},
                             {lost_pid_variable, std::to_string(server.pid())},
                             {lost_ready_variable, ready},
                             {lost_scene_variable, scene}});
        ASSERT_TRUE(program.started);
        const std::string program_log = home() + "/framework-road.log";
        EXPECT_TRUE(program.wait_for([&] { return fs::exists(ready); }, 0))
            << "the program did not get through\n" << read_file(program_log);
        program.terminate();
        if (!program.ended(120))
            FAIL() << "the program did not end at the close signal";
        const int status = program.status;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                       << read_file(program_log);
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(program_log);
    }
}

} // namespace
