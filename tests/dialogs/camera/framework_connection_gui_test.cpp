// The connection dialog's framework road on the real main window under Xvfb, as a user takes
// it: Connect Camera, the framework chosen, Setup with the server's host and port typed in,
// the server's camera picked (opened behind the busy box), its format and resolution, Connect;
// frames stream into the window (counted by the engine and seen by the histogram), and a
// 20-frame SER run is read back by ffprobe and by a reader of our own. Once with INDI against
// the real indiserver and indi_simulator_ccd, once with INDIGO against our INDIGO test server
// serving a star field.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/frame_connection.h"
#include "stacking/star_field.h"
#include "dialogs/camera/dialog_events.h"
#include "framework_road.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/busy_wait.h"
#include "camera/framework_engine.h"
#include "dialogs/camera/ui_camera_connection.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "indi_server_peer.h"
#include "indigo_server_peer.h"
#include "preview/histogram_engine.h"
#include "preview/orvantel_histogram.h"
#include "sdk/indigo/indigo_bus.h"
#include "servers/ui_server_connect.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using frame_test::pump;
using frame_test::pump_until;
using frame_test::read_file;
using Orv_Test::click;
using Orv_Test::items;
using Orv_Test::pick;
using Clock_Point = std::chrono::steady_clock::time_point;
using framework_road::busy_box_open;
using framework_road::open_modal;
using framework_road::User_Script;

using frame_test::find_child;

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

class Framework_Road_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        log_path = home() + "/framework-road.log";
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
        EXPECT_EQ(frame->current_camera()->get_engine_mode(), 12);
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
         [] { pick(open_modal<UI__Camera_Connection>()->camera_choice(), 0); }},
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
    EXPECT_LT(box_gone - cancelled, std::chrono::seconds(5)) << "Cancel ended the 10 s wait";
    for (const auto& r : boxes->requests())
        EXPECT_NE(r.title, "Connection Error") << r.text;
    EXPECT_EQ(slot, nullptr);
    pump(std::chrono::milliseconds(50));
    indigo_stop();
}

} // namespace
