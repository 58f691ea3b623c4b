// The INDI camera against a real indiserver running the CCD, wheel, focuser and telescope
// simulators: discovery, opening, formats, frames, binning, region of interest, aborting,
// compressed images, a refused connection and a server that dies mid-exposure.
#include "app/log.h"
#include "devices/indi/indi_camera.h"
#include "devices/indi/indi_names.h"
#include "indi_server_peer.h"
#include "log_file.h"
#include "slow_link.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel::Testing::Device_Event;
using Orvantel::Testing::Qz_Event_Sink;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* ccd = "CCD Simulator";

// A camera opened on the CCD simulator with the "Mono" format chosen and 10 ms exposures.
struct Open_Camera {
    Qz_Event_Sink sink;
    Indi_Camera cam;
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0, bits = 0;

    explicit Open_Camera(int port)
    {
        cam.attach_panel(&sink, nullptr);
        cam.connect_server("127.0.0.1", port);
        const auto names = cam.discover_cameras();
        const auto it = std::find(names.begin(), names.end(), ccd);
        if (it == names.end())
            throw std::runtime_error("no CCD Simulator announced");
        cam.open_camera(int(it - names.begin()));
        cam.list_pixel_formats();
        cam.set_pixel_format(0);
    }
    ~Open_Camera()
    {
        cam.cleanup();
        delete[] buffer;
    }
    void stream(uint16_t width, uint16_t height, uint16_t bin)
    {
        cam.set_resolution(width, height, bin);
        bool retry = false;
        cam.init_camera(retry);
        cam.start_streaming();
        cam.set_exposure(10000);
    }
    // Reads until a frame with settled geometry is in the buffer (as the engine does).
    void next_frame(int max_reads = 20)
    {
        for (int i = 0; i < max_reads; ++i) {
            int iw = 0, ih = 0, ib = 0;
            const bool unchanged = cam.blocking_exposure_16(&buffer, iw, ih, ib);
            w = uint16_t(iw), h = uint16_t(ih), bits = uint16_t(ib);
            if (!cam.take_frame_delivered())
                continue;
            if (!unchanged) {
                cam.acknowledge_frame_change();
                continue;
            }
            return;
        }
        throw std::runtime_error("no frame in " + std::to_string(max_reads) + " reads");
    }
};

class Indi_Camera_Server : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        server = new Indi_Server_Peer();
        ASSERT_TRUE(server->start(ccd)) << server->error();
        // The simulator ends an exposure on its polling tick (1 s by default).
        server->set_property(std::string(ccd) + ".POLLING_PERIOD.PERIOD_MS=10");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
};
Indi_Server_Peer* Indi_Camera_Server::server = nullptr;

TEST_F(Indi_Camera_Server, DiscoversOpensAndReadsRealFrames)
{
    Open_Camera c(server->port());
    EXPECT_TRUE(c.cam.is_server_connected());
    ASSERT_EQ(c.sink.count(Ev::server_connected), 1);
    EXPECT_EQ(c.sink.with_id(Ev::server_connected)[0].kind, 1);
    // Only camera devices are listed, and our camera is the current device.
    for (int i = 0; i < c.cam.scan_cameras(); ++i)
        EXPECT_EQ(c.cam.get_camera_entry(i).find("Telescope"), std::string::npos);
    EXPECT_EQ(c.cam.device_name(), ccd);
    EXPECT_EQ(c.cam.get_camera_name(), ccd);
    EXPECT_TRUE(c.cam.is_device_connected(ccd));
    ASSERT_EQ(c.cam.get_pixel_format_count(), 1);
    EXPECT_EQ(c.cam.get_pixel_format_name(0), "Mono");
    // The simulator sends its real CCD_INFO a moment after the device (zeros first).
    EXPECT_TRUE(c.sink.wait_for([&] { return c.cam.is_16bit_mode(); }));
    EXPECT_EQ(c.cam.bits_per_pixel_now(), 16);
    EXPECT_EQ(c.cam.get_max_width(), 1280);
    EXPECT_EQ(c.cam.get_max_height(), 1024);
    double px = 0, py = 0;
    c.cam.get_pixel_size(px, py);
    EXPECT_NEAR(px, 5.2, 0.01);
    int64_t lo = 0, hi = 0, def = 0;
    int32_t step = 0;
    EXPECT_TRUE(c.cam.get_exposure_range(lo, hi, def, step));
    EXPECT_GT(hi, lo);

    c.stream(1280, 1024, 1);
    EXPECT_EQ(c.cam.frame_width_now(), 1280);
    c.next_frame();
    ASSERT_EQ(c.w, 1280);
    ASSERT_EQ(c.h, 1024);
    EXPECT_EQ(c.bits, 16);
    // Sky background with noise (no telescope is pointing, so no stars): not a blank buffer.
    const size_t n = size_t(c.w) * c.h;
    const auto [mn, mx] = std::minmax_element(c.buffer, c.buffer + n);
    EXPECT_GT(*mx, *mn);
    const double mean = std::accumulate(c.buffer, c.buffer + n, 0.0) / double(n);
    EXPECT_GT(mean, 0.0);
    EXPECT_EQ(c.cam.last_blob_format(), ".fits");
    // Frames keep coming, each a new image.
    const std::vector<uint16_t> first(c.buffer, c.buffer + n);
    c.next_frame();
    EXPECT_FALSE(std::equal(first.begin(), first.end(), c.buffer)) << "the same image twice";
}

TEST_F(Indi_Camera_Server, BinningAndRegionOfInterest)
{
    Open_Camera c(server->port());
    c.stream(1280, 1024, 2);
    c.next_frame();
    EXPECT_EQ(c.w, 640);
    EXPECT_EQ(c.h, 512);

    c.stream(400, 300, 1);
    c.cam.set_roi({101, 40});
    c.next_frame();
    EXPECT_EQ(c.w, 400);
    EXPECT_EQ(c.h, 300);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(c.cam.get_roi_position(x, y));
    EXPECT_EQ(x, 102);
    EXPECT_EQ(y, 40);
}

TEST_F(Indi_Camera_Server, CancelEndsALongExposureWithinItsTimeOut)
{
    Open_Camera c(server->port());
    c.stream(1280, 1024, 1);
    c.cam.set_exposure(20000000);   // 20 s
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(c.cam.cancel_exposure(1), 1) << "the abort was answered within the cancel's time-out";
    EXPECT_TRUE(c.cam.is_frame_blocked());
    int w, h, b;
    try {
        c.cam.blocking_exposure_16(&c.buffer, w, h, b);
        ADD_FAILURE() << "a blocked camera read a frame";
    } catch (int code) {
        EXPECT_EQ(code, 0);
    }
    c.cam.set_exposure(10000);
    EXPECT_FALSE(c.cam.is_frame_blocked());
    c.next_frame();
    EXPECT_EQ(c.w, 1280);
}

TEST_F(Indi_Camera_Server, CompressedImagesDecode)
{
    Open_Camera c(server->port());
    ASSERT_EQ(server->set_property(std::string(ccd) + ".CCD_COMPRESSION.INDI_ENABLED=On"), 0) << server->output();
    c.stream(1280, 1024, 1);
    for (int i = 0; i < 10 && c.cam.last_blob_format() != ".fits.fz"; ++i)
        c.next_frame();
    server->set_property(std::string(ccd) + ".CCD_COMPRESSION.INDI_DISABLED=On");
    ASSERT_EQ(c.cam.last_blob_format(), ".fits.fz");
    EXPECT_EQ(c.w, 1280);
    EXPECT_EQ(c.h, 1024);
    const size_t n = size_t(c.w) * c.h;
    const auto [mn, mx] = std::minmax_element(c.buffer, c.buffer + n);
    EXPECT_GT(*mx, *mn);
    EXPECT_GT(std::accumulate(c.buffer, c.buffer + n, 0.0) / double(n), 0.0);
}

TEST_F(Indi_Camera_Server, EveryControlRowTheCameraAnnouncesCanBeSetAndReadBack)
{
    Orvantel::Testing::Log_File log;
    Open_Camera c(server->port());
    ASSERT_TRUE(c.sink.wait_for([&] { return c.sink.count(Ev::camera_switch_defined) > 0; }));
    const auto numbers = c.sink.with_id(Ev::camera_number_defined);
    const auto switches = c.sink.with_id(Ev::camera_switch_defined);
    ASSERT_FALSE(numbers.empty());
    // What the server reported of a property since `since` events.
    const auto reported = [&](int id, const std::string& property, const std::function<bool(const Device_Event&)>& match) {
        return c.sink.wait_for(
            [&] {
                for (const auto& e : c.sink.with_id(id))
                    if (e.property == property && match(e))
                        return true;
                return false;
            },
            30000);
    };
    for (const auto& row : numbers) {
        for (size_t i = 0; i < row.names.size(); ++i) {
            SCOPED_TRACE(row.property + "." + row.names[i]);
            // A whole value inside the range and away from the present one (a set-point moves the
            // reading towards it; an exposure counts down from it).
            const double target = std::floor(std::min(row.highest[i], std::max(row.lowest[i], 0.0) + 2.0));
            ASSERT_NE(target, std::floor(row.values[i])) << "pick another value for this row";
            c.sink.clear();
            c.cam.set_number_control({row.property, row.names[i]}, target);
            EXPECT_TRUE(reported(Ev::camera_number_changed, row.property, [&](const Device_Event& e) {
                return i < e.values.size() && std::fabs(e.values[i] - target) < 1.0;
            })) << log.text();
        }
    }
    for (const auto& row : switches) {
        SCOPED_TRACE(row.property);
        if (row.property == Names::connection) {
            c.cam.set_number_control({row.property, ""}, 0);   // CONNECT, as it is
            EXPECT_TRUE(c.sink.wait_for([&] { return c.cam.is_device_connected(ccd); }));
            continue;
        }
        for (size_t i = 0; i < row.names.size(); ++i) {
            c.sink.clear();
            c.cam.set_number_control({row.property, ""}, double(i));
            if (row.property == Names::ccd_abort_exposure) {   // a button: it turns itself off again
                EXPECT_TRUE(c.sink.wait_for([&] { return log.has("Exposure aborted"); }));
                continue;
            }
            EXPECT_TRUE(reported(Ev::camera_switch_changed, row.property, [&](const Device_Event& e) {
                return i < e.values.size() && e.values[i] == 1;
            })) << row.names[i];
        }
    }
}

TEST_F(Indi_Camera_Server, ConnectionParametersOfTheSelectedDevice)
{
    Qz_Event_Sink sink;
    Indi_Camera cam;
    cam.attach_panel(&sink, nullptr);
    cam.connect_server("127.0.0.1", server->port());
    cam.discover_cameras();
    EXPECT_FALSE(cam.is_device_connected(""));
    const auto fails_with = [&](auto&& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no failure, expected " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    Orvantel_Device::Device_Connection_Parameters p;
    cam.set_device_name("No Such Device");
    fails_with([&] { cam.get_connection_parameters(p); }, "ER-01: ( Unable to get connection parameters ) BaseDevice is null");
    fails_with([&] { cam.set_connection_parameters(p); }, "EW-01: ( Unable to set connection parameters ) BaseDevice is null");

    // The camera and wheel simulators have no connection settings (USB); the mount and focuser
    // simulators offer a serial port.
    const struct {
        const char* name;
        const char* type;
        int mode;
    } devices[] = {{ccd, "Camera Device", 2},
                   {"Filter Simulator", "Filter Wheel Device", 2},
                   {"Telescope Simulator", "Mount Device", 1},
                   {"Focuser Simulator", "Focuser Device", 1}};
    for (const auto& d : devices) {
        cam.set_device_name(d.name);
        Orvantel_Device::Device_Connection_Parameters q;
        cam.get_connection_parameters(q);
        EXPECT_EQ(q.device_type, d.type) << d.name;
        EXPECT_EQ(q.mode, d.mode) << d.name;
        EXPECT_FALSE(q.driver_exec.empty()) << d.name;
        if (d.mode == 2) {
            EXPECT_EQ(q.mode_index, -1) << d.name;
            EXPECT_NO_THROW(cam.set_connection_parameters(q)) << "USB mode sends nothing and succeeds";
            q.change_mode_only = true;
            fails_with([&] { cam.set_connection_parameters(q); }, "ENS-06: ( ITextVectorProperty ) is null ");
            continue;
        }
        EXPECT_FALSE(q.baud_rates.empty()) << d.name;
        EXPECT_FALSE(q.serial_port.empty()) << d.name;
        ASSERT_FALSE(q.connection_modes.empty()) << d.name;
        EXPECT_GE(q.mode_index, 0) << d.name;
        EXPECT_NO_THROW(cam.set_connection_parameters(q)) << d.name;
        q.baud_index = -1;
        fails_with([&] { cam.set_connection_parameters(q); }, "ESS-01: ( Serial out of range )");
        q.change_mode_only = true;
        q.mode_index = int(q.connection_modes.size());
        fails_with([&] { cam.set_connection_parameters(q); }, "ENS-05: ( Network protocol out of range )");
    }
    cam.set_device_name(ccd);
    Orvantel_Device::Device_Connection_Parameters q;
    cam.get_connection_parameters(q);
    EXPECT_EQ(q.driver_exec, "indi_simulator_ccd");
    EXPECT_EQ(q.driver_name, ccd);
}

TEST_F(Indi_Camera_Server, OwnDisconnectIsReportedWithExitCodeZero)
{
    Qz_Event_Sink sink;
    Indi_Camera cam;
    cam.attach_panel(&sink, nullptr);
    cam.connect_server("127.0.0.1", server->port());
    ASSERT_FALSE(cam.discover_cameras().empty());
    cam.watch_device(ccd);
    EXPECT_EQ(cam.device_name(), ccd);
    cam.disconnect_server();
    EXPECT_EQ(cam.device_name(), "");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::server_disconnected) > 0; }));
    EXPECT_EQ(sink.with_id(Ev::server_disconnected)[0].exit_code, 0);
    EXPECT_FALSE(cam.is_server_connected());
    EXPECT_EQ(cam.scan_cameras(), 0);
}

TEST(Indi_Camera_Connection, RefusedConnectionIsOneErrorAndNoServerNotice)
{
    Qz_Event_Sink sink;
    Indi_Camera cam;
    cam.attach_panel(&sink, nullptr);
    const int port = Indi_Server_Peer::free_port();
    try {
        cam.connect_server("127.0.0.1", port);
        ADD_FAILURE() << "connected to a port nobody listens on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed connection: 127.0.0.1 on " + std::to_string(port) + " failed, check host and port");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cam.is_server_connected());
    EXPECT_EQ(sink.count(Ev::server_disconnected), 0);
    EXPECT_EQ(sink.count(Ev::server_connected), 0);
    EXPECT_EQ(cam.scan_cameras(), 0);
}

TEST(Indi_Camera_Connection, ServerKilledMidExposureIsADisconnect)
{
    Indi_Server_Peer own;
    ASSERT_TRUE(own.start(ccd)) << own.error();
    own.set_property(std::string(ccd) + ".POLLING_PERIOD.PERIOD_MS=10");
    Open_Camera c(own.port());
    c.stream(1280, 1024, 1);
    c.next_frame();
    c.cam.set_exposure(5000000);   // a 5 s exposure, killed after 300 ms
    auto read = std::async(std::launch::async, [&] {
        int w, h, b;
        for (;;)
            c.cam.blocking_exposure_16(&c.buffer, w, h, b);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    own.kill_now();
    // Ended by the lost server: left to the exposure, the read would end by its time-out.
    ASSERT_EQ(read.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    try {
        read.get();
    } catch (const Orvantel::External_Change& e) {
        EXPECT_STREQ(e.what(), "Disconnect");
    }
    ASSERT_TRUE(c.sink.wait_for([&] { return c.sink.count(Ev::server_disconnected) > 0; }));
    const auto notice = c.sink.with_id(Ev::server_disconnected)[0];
    EXPECT_EQ(notice.exit_code, -1);
    EXPECT_EQ(notice.kind, 1);
    EXPECT_FALSE(c.cam.is_server_connected()) << "the library still says connected; our flag does not";
    EXPECT_EQ(c.cam.scan_cameras(), 0);
    // Every later read reports the loss at once.
    int w, h, b;
    EXPECT_THROW(c.cam.blocking_exposure_16(&c.buffer, w, h, b), Orvantel::External_Change);
}

// The camera at the end of a slow link (a proxy of the test's own that passes the server's bytes
// at a Wi-Fi rate): each image takes half a minute to come, far longer than its exposure. Five
// frames in a row arrive, the server's own log shows one exposure asked per frame, and the
// server never drops the client. Empty when all of that holds, else what went wrong.
struct Slow_Link {
    int width, height;
    int64_t bytes_per_second;
};

std::string frames_over(Slow_Link link)
{
    const std::string what = std::to_string(link.width) + "x" + std::to_string(link.height) + " at " +
                             std::to_string(link.bytes_per_second / 1000) + " KB/s";
    Orvantel::Testing::Log_File log;
    Indi_Server_Peer own;
    own.log_client_messages();
    if (!own.start(ccd))
        return what + ": " + own.error();
    own.set_property(std::string(ccd) + ".POLLING_PERIOD.PERIOD_MS=10");
    own.set_property(std::string(ccd) + ".SIMULATOR_SETTINGS.SIM_XRES;SIM_YRES=" + std::to_string(link.width) + ";" +
                     std::to_string(link.height));
    Orvantel::Testing::Slow_Link proxy(own.port(), {.to_client_bytes_per_second = link.bytes_per_second});
    if (!proxy.port())
        return what + ": " + proxy.error();
    const auto linked = std::chrono::steady_clock::now();
    Open_Camera c(proxy.port());
    c.stream(uint16_t(link.width), uint16_t(link.height), 1);
    int delivered = 0;
    bool lost = false;
    for (int reads = 0; delivered < 5 && reads < 40 && !lost; ++reads) {
        int w = 0, h = 0, b = 0;
        bool unchanged = true;
        try {
            unchanged = c.cam.blocking_exposure_16(&c.buffer, w, h, b);
        } catch (const Orvantel::External_Change&) {
            lost = true;
            continue;
        }
        if (!c.cam.take_frame_delivered())
            continue;
        if (!unchanged) {
            c.cam.acknowledge_frame_change();
            continue;
        }
        if (w != link.width || h != link.height)
            return what + ": a frame of " + std::to_string(w) + "x" + std::to_string(h);
        ++delivered;
    }
    const std::string server_log = own.output();
    size_t asked = 0;
    for (size_t at = 0;
         (at = server_log.find("read <newNumberVector device='CCD Simulator' name='CCD_EXPOSURE'", at)) !=
         std::string::npos;
         ++at)
        ++asked;
    std::string faults;
    // The link was as slow as asked (the proxy owes at most one buffer of 64 KB).
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - linked).count();
    if (double(proxy.bytes_to_clients()) > double(link.bytes_per_second) * seconds + 65536.0)
        faults += " the link passed " + std::to_string(proxy.bytes_to_clients()) + " bytes in " +
                  std::to_string(int(seconds)) + " s;";
    if (delivered < 5)
        faults += " only " + std::to_string(delivered) + " frames;";
    // One exposure per frame read, and the one asked after the last frame.
    if (asked > size_t(delivered) + 2)
        faults += " " + std::to_string(asked) + " exposures asked for " + std::to_string(delivered) + " frames;";
    if (lost || server_log.find("behind, shutting down") != std::string::npos || !c.cam.is_server_connected())
        faults += " the server dropped the client;";
    if (log.has("Exposure did not end in time"))
        faults += " an exposure was given up;";
    return faults.empty() ? std::string() : what + ":" + faults;
}

// Each link in a process of its own (a CTest test each, side by side): two clients' listener
// threads in one process race inside the INDI client library itself.
TEST(Indi_Camera_Slow_Link, SmallFramesAt100KBytesASecond)
{
    EXPECT_EQ(frames_over({1280, 1024, 100000}), "");
}

TEST(Indi_Camera_Slow_Link, LargeFramesAt1MByteASecond)
{
    EXPECT_EQ(frames_over({4096, 3072, 1000000}), "");
}

} // namespace

namespace {

// The client requests to a device's CONNECTION the server logged (its log names each request,
// not its elements).
size_t connection_requests(const std::string& log, const std::string& device)
{
    const std::string request = "read <newSwitchVector device='" + device + "' name='CONNECTION'>";
    size_t n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
        ++n;
    return n;
}

} // namespace

// A camera another client connected first is taken as it is when this program chooses it: no
// disconnection is asked of it, and its frames come.
TEST(Indi_Camera_Taken, ACameraConnectedByAnotherClientIsTakenAsItIs)
{
    Indi_Server_Peer peer;
    peer.log_client_messages();
    ASSERT_TRUE(peer.start(ccd)) << peer.error();
    peer.set_property(std::string(ccd) + ".POLLING_PERIOD.PERIOD_MS=10");
    ASSERT_EQ(peer.set_property(std::string(ccd) + ".CONNECTION.CONNECT=On"), 0);
    // The other client's request is in the log before this program connects.
    const auto other_logged = [&] { return connection_requests(peer.output(), ccd) == 1; };
    for (int i = 0; i < 200 && !other_logged(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(other_logged()) << peer.output();
    {
        Open_Camera c(peer.port());
        EXPECT_TRUE(c.cam.is_device_connected(ccd));
        EXPECT_TRUE(c.sink.wait_for([&] { return c.cam.is_16bit_mode(); }));
        EXPECT_EQ(c.cam.get_max_width(), 1280);
        c.stream(640, 480, 1);
        c.next_frame();
        EXPECT_EQ(c.w, 640);
        EXPECT_EQ(c.h, 480);
        // Besides the other client's, only this program's Connect (which a connected camera
        // takes as done): before, choosing it sent a disconnection and a connection first.
        EXPECT_EQ(connection_requests(peer.output(), ccd), 2u) << peer.output();
    }
}
