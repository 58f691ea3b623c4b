// An INDIGO camera on the real main window (under Xvfb) as a user meets it over a slow link to
// the telescope computer: our INDIGO test server sends its images at a steady, slow rate, by
// URL and inline, each frame taking more than twice the connection monitor's deadline to
// arrive. Every frame comes, none is cancelled and the camera is never reported offline (the
// connection dialog shows the monitor off for framework cameras, so the deadline is the one of
// a connection without it). And a server that sends colour FITS images: the window says why
// the frames are refused, and neither resets the camera nor reports it offline.
//
// The deadline is the user's own setting, cut to 1 s, so that a frame of 2.6 MB at 400 KB/s
// stands for the 52 MB frames at 1 MB/s of a real Wi-Fi link (both last about three deadlines).
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/frame_connection.h"
#include "framework_road.h"

#include "app/message_service.h"
#include "camera/framework_engine.h"
#include "preview/preview_base.h"
#include "indigo_server_peer.h"
#include "sdk/indigo/indigo_bus.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/statusbr.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using frame_test::read_file;

constexpr const char* camera_device = "CCD Imager Simulator";
constexpr int width = 1280, height = 1024;

// INDIGO's RAW form: its header, then 16-bit samples.
std::vector<uint8_t> raw_image(uint16_t seed)
{
    std::vector<uint8_t> raw;
    for (const uint32_t v : {0x32574152u, uint32_t(width), uint32_t(height)})
        for (int i = 0; i < 4; ++i)
            raw.push_back(uint8_t(v >> (8 * i)));
    raw.reserve(raw.size() + size_t(width) * height * 2);
    for (int i = 0; i < width * height; ++i) {
        const uint16_t s = uint16_t((i * 7 + seed) & 0xFFFF);
        raw.push_back(uint8_t(s & 0xFF));
        raw.push_back(uint8_t(s >> 8));
    }
    return raw;
}

// A colour FITS image: three planes of 16-bit samples, as some INDIGO drivers send.
std::vector<uint8_t> colour_fits(int w, int h)
{
    std::string header;
    const auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
    card("SIMPLE  =                    T");
    card("BITPIX  =                   16");
    card("NAXIS   =                    3");
    card("NAXIS1  = " + std::string(20 - std::to_string(w).size(), ' ') + std::to_string(w));
    card("NAXIS2  = " + std::string(20 - std::to_string(h).size(), ' ') + std::to_string(h));
    card("NAXIS3  =                    3");
    card("END");
    header.resize(2880, ' ');
    std::vector<uint8_t> out(header.begin(), header.end());
    const size_t data = size_t(w) * h * 3 * 2;
    out.resize(out.size() + ((data + 2879) / 2880) * 2880, 0);
    return out;
}

class Framework_Slow_Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        log_path = home() + "/framework-slow-link.log";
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
        indigo_stop();
    }

    // A user who set the deadlines to 1 s (the monitor's and the one without it), with INDIGO
    // the camera framework of the last session.
    void start_frame()
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream(home() + "/.Orvantel/orvantel_settings.conf")
            << "[Connection_Monitor]\ntimeout_short=1\ntimeout_connection=1\ntimeout_adaptive=0\nprimary_state=1\n"
            << "[FirstRun]\nfix_timeouts_v2=0\n";
        std::ofstream(home() + "/.Orvantel/adv_config.conf") << "[framework]\ncamera=2\n";
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv slow link test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        frame->SetSize(1500, 1100);
        pump(std::chrono::milliseconds(150));
        message_show_flags().show[13] = false;   // no Telescope Selector after connecting
    }
    void connect(Testing::Indigo_Server_Peer& server, const std::string& entry)
    {
        framework_road::connect_through_the_dialog(frame, 2, server.port(), entry);
        ASSERT_NE(frame->current_camera(), nullptr) << "connected";
        ASSERT_EQ(frame->current_camera()->get_engine_mode(), Ids::engine_framework);
    }
    int64_t frames_processed() const
    {
        auto* engine = dynamic_cast<nonnative_Engine*>(frame->current_engine());
        return engine ? engine->frames_processed() : 0;
    }
    std::string status(int field) const { return frame->GetStatusBar()->GetStatusText(field).utf8_string(); }
    std::string log() const { return read_file(log_path); }
    // The lines of the window's log pane (its first list, the Orv view) that hold `part`.
    int log_pane_lines(const std::string& part) const
    {
        auto* list = window_test::find_child<wxListBox>(frame);
        int n = 0;
        for (unsigned i = 0; list && i < list->GetCount(); ++i)
            n += list->GetString(i).utf8_string().find(part) != std::string::npos;
        return n;
    }
    bool log_pane_has(const std::string& part) const { return log_pane_lines(part) > 0; }

    // Five frames in a row over the slow link, none cancelled, the camera never reset nor
    // reported offline.
    void five_frames_without_a_reset()
    {
        ASSERT_TRUE(pump_until([&] { return frames_processed() >= 1; }, 120)) << "the first frame";
        const int64_t first = frames_processed();
        EXPECT_TRUE(pump_until([&] { return frames_processed() >= first + 5; }, 300)) << frames_processed();
        const std::string text = log();
        EXPECT_NE(text.find("Connection monitor disabled, timeout connection at 1"), std::string::npos)
            << "the deadline watched the stream";
        EXPECT_EQ(text.find("Connection Monitor Active"), std::string::npos) << "as the dialog showed it";
        for (const auto& r : boxes->requests())
            EXPECT_NE(r.title, "Camera Offline");
        EXPECT_NE(text.find("an image is still arriving"), std::string::npos) << "it saw the transfer";
        EXPECT_EQ(text.find("Connection monitor detected a failure"), std::string::npos);
        EXPECT_EQ(text.find("cancelled"), std::string::npos);
        EXPECT_EQ(text.find("Timeout while waiting for CCD_IMAGE"), std::string::npos);
        EXPECT_EQ(frame->capture_state.monitor_reset_count.load(), 0);
    }

    UI__Orvantel_Capture* frame = nullptr;
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
};

TEST_F(Framework_Slow_Link, ImagesByUrlOverASlowLinkKeepComingAndTheCameraIsNeverReset)
{
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    const fs::path image = home() + "/slow.raw";
    const auto raw = raw_image(3);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), long(raw.size()));
    ASSERT_TRUE(server.ok(R"({"cmd":"image","device":")" + std::string(camera_device) + R"(","path":")" +
                          image.string() + R"("})"));
    ASSERT_TRUE(server.ok(R"({"cmd":"http","bytes_per_second":400000})"));
    start_frame();
    connect(server, "CCD Imager Simulator ( INDIGO: 2.0-orv-test )");
    if (HasFatalFailure())
        return;
    five_frames_without_a_reset();
    EXPECT_FALSE(server.command(R"({"cmd":"http_requests"})")["paths"].empty()) << "the images came by URL";
}

TEST_F(Framework_Slow_Link, InlineImagesOverASlowLinkKeepComingAndTheCameraIsNeverReset)
{
    // The INDI-compatible form: images inline in the XML stream, which the link slows.
    Testing::Indigo_Server_Peer server({"--legacy", "--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    const fs::path image = home() + "/slow.raw";
    const auto raw = raw_image(5);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), long(raw.size()));
    ASSERT_TRUE(server.ok(R"({"cmd":"image","device":")" + std::string(camera_device) + R"(","path":")" +
                          image.string() + R"("})"));
    start_frame();
    connect(server, "CCD Imager Simulator ( INDIGO: 2.0-orv-test )");
    if (HasFatalFailure())
        return;
    // 3.5 MB of base64 a frame at 550 KB/s.
    ASSERT_TRUE(server.ok(R"({"cmd":"throttle","bytes_per_second":550000})"));
    five_frames_without_a_reset();
    EXPECT_TRUE(server.command(R"({"cmd":"http_requests"})")["paths"].empty()) << "the images came inline";
    ASSERT_TRUE(server.ok(R"({"cmd":"throttle","bytes_per_second":0})"));
}

TEST_F(Framework_Slow_Link, ColourFitsFramesAreRefusedWithTheirReasonOnScreenAndNoReset)
{
    Testing::Indigo_Server_Peer server({"--load", "indigo_ccd_simulator"});
    ASSERT_TRUE(server.start()) << server.error();
    start_frame();
    connect(server, "CCD Imager Simulator ( INDIGO: 2.0-orv-test )");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump_until([&] { return frames_processed() >= 2; }, 120)) << "frames stream";

    // The server switches to colour FITS images.
    const fs::path fits = home() + "/colour.fits";
    const auto colour = colour_fits(width, height);
    std::ofstream(fits, std::ios::binary).write(reinterpret_cast<const char*>(colour.data()), long(colour.size()));
    ASSERT_TRUE(server.ok(R"({"cmd":"image","device":")" + std::string(camera_device) + R"(","path":")" +
                          fits.string() + R"(","format":".fits"})"));
    const std::string why = "Colour FITS images are not supported";
    ASSERT_TRUE(pump_until([&] { return log_pane_has(why); }, 60)) << "the reason in the log pane";
    ASSERT_TRUE(pump_until([&] { return status(6).find("STATUS: Frames refused: ") != std::string::npos; }, 30))
        << status(6);
    EXPECT_NE(status(6).find(why), std::string::npos) << status(6);
    // Refused for longer than three deadlines: the count goes on, the camera is not reset.
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(
        [&] {
            const std::string s = status(6);
            const size_t at = s.find("refused: ");
            const int count = at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 9);
            return count >= 5 && std::chrono::steady_clock::now() - since > std::chrono::seconds(7);
        },
        120))
        << status(6);
    EXPECT_EQ(frame->capture_state.monitor_reset_count.load(), 0);
    EXPECT_EQ(log().find("Connection monitor detected a failure"), std::string::npos);
    for (const auto& r : boxes->requests())
        EXPECT_NE(r.title, "Camera Offline") << "the camera answers";
    EXPECT_EQ(log_pane_lines(why), 1) << "named once";
    EXPECT_EQ(status(3), "FPS: 0") << "the rate of frames taken";

    // One refusal count: every count the preview shows is one the status bar shows.
    Preview_Port* port = frame->current_engine() ? frame->current_engine()->get_preview() : nullptr;
    PreviewBase* preview = port ? port->preview_base() : nullptr;
    ASSERT_NE(preview, nullptr);
    const auto count_after = [](const std::string& text, const std::string& lead) {
        const size_t at = text.find(lead);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + lead.size());
    };
    std::set<int> on_status, on_preview;
    const auto sample = [&] {
        on_status.insert(count_after(status(6), "Frames refused: "));
        if (preview->is_message_shown())
            on_preview.insert(count_after(preview->current_message(), "Frame refused ("));
        return false;
    };
    pump_until(sample, 3);
    // The notice of the count last shown may still be on its way to the window.
    pump_until([&] {
        on_status.insert(count_after(status(6), "Frames refused: "));
        return false;
    }, 1);
    ASSERT_FALSE(on_preview.empty());
    for (const int count : on_preview)
        EXPECT_TRUE(on_status.count(count)) << "the preview showed " << count << " refused, the status bar never";

    // Frames the program takes again: the status says so, and the preview no longer counts.
    ASSERT_TRUE(server.ok(R"({"cmd":"image","device":")" + std::string(camera_device) +
                          R"(","width":1280,"height":1024})"));
    EXPECT_TRUE(pump_until([&] { return status(6).find("refused") == std::string::npos; }, 60)) << status(6);
    EXPECT_FALSE(preview->is_message_shown() && preview->current_message().find("refused") != std::string::npos)
        << preview->current_message();
    EXPECT_TRUE(pump_until([&] { return status(3) != "FPS: 0"; }, 60)) << "a rate again";
}

} // namespace
