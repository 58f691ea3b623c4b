// The INDI clients against a scriptable server that sends what real drivers never do: image
// headers that claim more than their BLOB holds, vectors of thousands of elements, numbers that
// read "nan" and "inf"; and the camera's generic control rows set through it.
#include "app/log.h"
#include "devices/indi/indi_camera.h"
#include "devices/indi/indi_filterwheel.h"
#include "devices/indi/indi_focuser.h"
#include "devices/indi/indi_mount.h"
#include "devices/indi/indi_names.h"
#include "choose_device.h"
#include "fake_indi_driver.h"
#include "fits_fixture.h"
#include "log_file.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>
#include <mutex>
#include <future>
#include <condition_variable>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using namespace Orvantel::Testing;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* ccd = "Fake CCD";
const double infinity = std::numeric_limits<double>::infinity();

std::vector<Number_Def> elements(size_t n, const std::string& value, const std::string& label)
{
    std::vector<Number_Def> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back({"E" + std::to_string(i), label + " " + std::to_string(i), "%g", 0, 1000, 1, value});
    return out;
}

std::vector<std::pair<std::string, std::string>> values(size_t n, const std::string& value)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < n; ++i)
        out.emplace_back("E" + std::to_string(i), value);
    return out;
}

// A camera on the scripted server, opened like the connection dialog opens it; each exposure
// it asks for is answered with the next image queued, then the exposure reported done.
class Fake_Camera : public ::testing::Test {
protected:
    void open(std::vector<std::string> more = {})
    {
        std::vector<std::string> props = {
            ccd_info_definition(ccd),
            def_number_vector(ccd, "CCD_EXPOSURE", "Main Control",
                              {{"CCD_EXPOSURE_VALUE", "", "%g", 0.001, 3600, 0.001, "1"}}),
            def_blob_vector(ccd, "CCD1", "Image Info", "CCD1"),
        };
        props.insert(props.end(), more.begin(), more.end());
        driver.add_device(ccd, 2, props);
        driver.answer(ccd, "CCD_EXPOSURE", [this](const Indi_Client_Message&) {
            std::vector<std::string> out;
            std::lock_guard hold(image_lock);
            if (!images.empty()) {
                out.push_back(set_blob_vector(ccd, "CCD1", "CCD1", images.front(), ".fits"));
                images.pop_front();
            }
            out.push_back(set_number_vector(ccd, "CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", "0"}}, "Ok"));
            return out;
        });
        ASSERT_TRUE(driver.start()) << driver.server.error();
        cam.attach_panel(&sink, nullptr);
        cam.connect_server("127.0.0.1", driver.server.port());
        const auto names = cam.discover_cameras();
        ASSERT_EQ(names, std::vector<std::string>{ccd});
        cam.open_camera(0);
    }
    void next_image(const std::vector<unsigned char>& bytes)
    {
        std::lock_guard hold(image_lock);
        images.emplace_back(bytes.begin(), bytes.end());
    }
    // One frame read: it waits for the running exposure, decodes its image, starts the next.
    void read() { cam.read_frame_16(buffer, w, h, bits); }
    // Every event the camera queued before the server's answer to this marker has come in.
    void settle(const std::string& marker)
    {
        driver.server.send(set_number_vector(ccd, marker, {{"M", std::to_string(++markers)}}));
        ASSERT_TRUE(sink.wait_for([&] {
            for (const auto& e : sink.with_id(Ev::camera_number_changed))
                if (e.property == marker && !e.values.empty() && e.values[0] == markers)
                    return true;
            return false;
        }, 120000));
    }
    std::vector<Device_Event> events_of(int id, const std::string& property)
    {
        std::vector<Device_Event> out;
        for (const auto& e : sink.with_id(id))
            if (e.property == property)
                out.push_back(e);
        return out;
    }
    void TearDown() override
    {
        cam.cleanup();
        delete[] buffer;
    }

    Log_File log;
    Fake_Driver driver;
    Qz_Event_Sink sink;
    Indi_Camera cam;
    std::mutex image_lock;
    std::deque<std::string> images;
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0, bits = 0;
    int markers = 0;
};

const std::string marker_definition =
    def_number_vector(ccd, "MARK", "Controls", {{"M", "", "%g", 0, 1e9, 1, "0"}});

TEST_F(Fake_Camera, ImagesWhoseHeaderClaimsMoreThanTheirBlobHoldsAreRefusedAndTheStreamGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string short_blob = "Data Read Error: The image header claims more pixel data than the BLOB holds";
    struct Case {
        long long w, h;
        int bitpix, blocks;
        std::string logged;
    } cases[] = {
        {200, 200, 16, 1, short_blob},
        {1000, 1000, 16, 1, short_blob},
        {4000, 4000, 16, 1, short_blob},
        {65535, 65535, 16, 1, "Data Read Error: The image is 65535 x 65535 pixels; at most 268435456 pixels are read."},
        {70000, 10, 16, 1, "Data Read Error: The image is 70000 x 10 pixels; each side must be 1 to 65535 pixels."},
    };
    // Each lying image is followed by an honest one.
    for (size_t i = 0; i < std::size(cases); ++i) {
        next_image(lying_image(cases[i].w, cases[i].h, cases[i].bitpix, cases[i].blocks));
        next_image(fits_bytes(32, 24, 16, false, uint16_t(100 + i)));
    }
    cam.set_exposure(1000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        read();
        EXPECT_FALSE(cam.take_frame_delivered());
        EXPECT_TRUE(log.has(c.logged)) << log.text();
        EXPECT_FALSE(log.has("OK - no error"));
        read();   // the honest image that followed is a frame
        EXPECT_TRUE(cam.take_frame_delivered()) << log.text();
        EXPECT_EQ(buffer[0], 100 + i);
        cam.acknowledge_frame_change();
    }
}

TEST_F(Fake_Camera, AVectorUpdateIsOneEventWhateverItsSize)
{
    ASSERT_NO_FATAL_FAILURE(open({marker_definition,
                                  def_number_vector(ccd, "WIDE", "Controls", elements(10000, "0", "Wide")),
                                  def_number_vector(ccd, "HUGE", "Controls", elements(20000, "0", "Huge"))}));
    // libindi takes its time over the definitions of 30,000 elements (seconds under sanitizers).
    ASSERT_TRUE(sink.wait_for([&] { return !events_of(Ev::camera_number_defined, "HUGE").empty(); }, 120000));
    ASSERT_EQ(events_of(Ev::camera_number_defined, "WIDE").size(), 1u);
    EXPECT_EQ(events_of(Ev::camera_number_defined, "WIDE")[0].values.size(), 10000u);
    // A vector beyond the cap keeps its first elements and says so once.
    EXPECT_EQ(events_of(Ev::camera_number_defined, "HUGE")[0].values.size(), max_vector_elements);
    EXPECT_TRUE(log.has("[INDI] Fake CCD.HUGE has 20000 elements; only the first 16384 are kept")) << log.text();

    driver.server.send(set_number_vector(ccd, "WIDE", values(10000, "1")));
    driver.server.send(set_number_vector(ccd, "HUGE", values(20000, "2")));
    driver.server.send(set_number_vector(ccd, "WIDE", values(10000, "1.5")));   // the same whole values
    ASSERT_NO_FATAL_FAILURE(settle("MARK"));
    const auto wide = events_of(Ev::camera_number_changed, "WIDE");
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(wide[0].values.size(), 10000u);
    EXPECT_EQ(wide[0].values[9999], 1);
    EXPECT_EQ(events_of(Ev::camera_number_changed, "HUGE").size(), 1u);
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') < 200, true) << "the cap is logged once, not per update";
}

TEST_F(Fake_Camera, EveryGenericControlRowCanBeSetAndReadBack)
{
    // The client names only the element it turns on; the driver turns the others off.
    driver.answer(ccd, "FAKE_MODE", [](const Indi_Client_Message& m) {
        std::vector<std::pair<std::string, bool>> states;
        for (const char* e : {"SLOW", "FAST", "TURBO"})
            states.emplace_back(e, m.value_of(e) == "On");
        return std::vector<std::string>{set_switch_vector(ccd, "FAKE_MODE", states)};
    });
    ASSERT_NO_FATAL_FAILURE(open({
        def_number_vector(ccd, "FAKE_GAIN", "Main Control", {{"GAIN", "Gain", "%g", 0, 100, 1, "10"}}),
        def_switch_vector(ccd, "FAKE_MODE", "Controls", {{"SLOW", "", true}, {"FAST", "", false}, {"TURBO", "", false}}),
        def_switch_vector(ccd, "FAKE_FLAGS", "Control", {{"A", "", false}, {"B", "", false}}, "AnyOfMany"),
    }));
    ASSERT_TRUE(sink.wait_for([&] {
        return !events_of(Ev::camera_number_defined, "FAKE_GAIN").empty() &&
               !events_of(Ev::camera_switch_defined, "FAKE_FLAGS").empty();
    }));
    cam.set_number_control({"FAKE_GAIN", "GAIN"}, 42);
    cam.set_number_control({"FAKE_MODE", ""}, 2);
    cam.set_switch_control({"FAKE_FLAGS", "B"}, 1, true);
    // What the server reports back reaches the rows.
    EXPECT_TRUE(sink.wait_for([&] {
        const auto gain = events_of(Ev::camera_number_changed, "FAKE_GAIN");
        const auto mode = events_of(Ev::camera_switch_changed, "FAKE_MODE");
        const auto flags = events_of(Ev::camera_switch_changed, "FAKE_FLAGS");
        return !gain.empty() && gain.back().values == std::vector<double>{42} && !mode.empty() &&
               mode.back().values == std::vector<double>{0, 0, 1} && !flags.empty() &&
               flags.back().values == std::vector<double>{0, 1};
    }));
    EXPECT_TRUE(driver.server.wait_for([](const Indi_Client_Message& m) {
        return m.name == "FAKE_GAIN" && m.value_of("GAIN") == "42";
    }));
}

TEST_F(Fake_Camera, NumbersThatAreNoNumbersAreRefusedWhereTheyWouldBecomeInts)
{
    ASSERT_NO_FATAL_FAILURE(open({
        marker_definition,
        def_number_vector(ccd, "CCD_TEMPERATURE", "Main Control", {{"CCD_TEMPERATURE_VALUE", "", "%g", -50, 50, 0, "nan"}}),
        def_number_vector(ccd, "CCD_COOLER_POWER", "Main Control", {{"CCD_COOLER_VALUE", "", "%g", 0, 100, 0, "inf"}}),
        def_number_vector(ccd, "CCD_GAIN", "Main Control", {{"GAIN", "", "%g", 0, infinity, 1, "10"}}),
        def_number_vector(ccd, "CCD_FRAME", "Image Settings",
                          {{"X", "", "%g", 0, 640, 1, "nan"}, {"Y", "", "%g", 0, 480, 1, "0"},
                           {"WIDTH", "", "%g", 0, 640, 1, "640"}, {"HEIGHT", "", "%g", 0, 480, 1, "480"}}),
    }));
    ASSERT_TRUE(sink.wait_for([&] { return !events_of(Ev::camera_number_defined, "CCD_GAIN").empty(); }));
    EXPECT_EQ(cam.get_control_current(14), -9999) << "the sensor temperature";
    EXPECT_EQ(cam.get_control_current(15), -9999) << "the cooler power";
    EXPECT_TRUE(std::isnan(cam.get_sensor_temperature()));
    int32_t lo = 1, hi = 1, value = 1, step = 1;
    EXPECT_FALSE(cam.get_control_range(1, lo, hi, value, step)) << "a gain without a finite range";
    int32_t x = 7, y = 7;
    EXPECT_FALSE(cam.get_roi_position(x, y));
    EXPECT_TRUE(log.has("Refused the value nan of CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE: not a whole number"))
        << log.text();
    EXPECT_TRUE(log.has("Refused the value inf of CCD_COOLER_POWER.CCD_COOLER_VALUE: not a whole number"));

    // A control whose value turns into no number reports no change.
    driver.server.send(set_number_vector(ccd, "CCD_TEMPERATURE", {{"CCD_TEMPERATURE_VALUE", "-5"}}));
    driver.server.send(set_number_vector(ccd, "CCD_TEMPERATURE", {{"CCD_TEMPERATURE_VALUE", "-inf"}}));
    ASSERT_NO_FATAL_FAILURE(settle("MARK"));
    EXPECT_EQ(events_of(Ev::camera_number_changed, "CCD_TEMPERATURE").size(), 1u);
    EXPECT_EQ(cam.get_control_current(14), -9999);
}

TEST_F(Fake_Camera, AServerThatDiesUnderTheReadsOwnSendEndsTheReadAsADisconnect)
{
    // The listener is held in a callback while the server dies: the read's own request for the
    // next exposure is the first to meet the broken socket, and the library reports the
    // disconnect on the reading thread, which holds the frame lock.
    // As the program's start-up does: a write to the dead server fails, it raises no SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    open({marker_definition});
    // Shared with the hook: the listener may still be leaving its wait when the test ends.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false, released = false;
    };
    const auto gate = std::make_shared<Gate>();
    sink.set_on_queue([gate](int id) {
        if (id != Ev::camera_number_changed)
            return;
        std::unique_lock g(gate->lock);
        if (gate->released || gate->held)
            return;
        gate->held = true;
        gate->changed.notify_all();
        gate->changed.wait(g, [&] { return gate->released; });
    });
    driver.server.send(set_number_vector(ccd, "MARK", {{"M", "1"}}));
    {
        std::unique_lock g(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(g, std::chrono::seconds(60), [&] { return gate->held; }));
    }
    driver.server.stop(true);

    std::promise<std::string> ended;
    auto result = ended.get_future();
    std::thread reader([&] {
        try {
            read();
            ended.set_value("(read a frame)");
        } catch (const Orvantel::External_Change& e) {
            ended.set_value(std::string("External_Change: ") + e.what());
        } catch (const std::exception& e) {
            ended.set_value(e.what());
        }
    });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the read never ended: it waits on its own frame lock\n");
        std::_Exit(1);
    }
    reader.join();
    result.get();   // it had asked for its exposure: no frame, and the next read says why
    EXPECT_TRUE(cam.device_was_lost());
    std::string next;
    try {
        read();
    } catch (const Orvantel::External_Change& e) {
        next = e.what();
    }
    EXPECT_EQ(next, "Disconnect");
    EXPECT_TRUE(sink.wait_for([&] { return sink.count(Ev::server_disconnected) > 0; })) << "the user is told";
    {
        std::lock_guard g(gate->lock);
        gate->released = true;
    }
    gate->changed.notify_all();
    // The listener, let go, meets the closed socket too: one more disconnect is harmless.
    EXPECT_TRUE(sink.wait_for([&] { return !cam.is_server_connected(); }));
    sink.set_on_queue({});
}

// Drivers built on the INDI library fill CCD_INFO in three updates once connected: the size,
// then the pixel size, then the bit depth, the first two still saying 0 bits. A format chosen
// while only those are known takes the bit depth that follows, never the 0 (a 16-bit camera
// taken for an 8-bit one).
TEST(FakeServerCamera, ABitDepthOfZeroIsNotKnownYet)
{
    Log_File log;
    Fake_Driver driver;
    const auto info = [](const std::string& pixel, const std::string& bits) {
        return set_number_vector(ccd, "CCD_INFO",
                                 {{"CCD_MAX_X", "1280"}, {"CCD_MAX_Y", "1024"}, {"CCD_PIXEL_SIZE", pixel},
                                  {"CCD_PIXEL_SIZE_X", pixel}, {"CCD_PIXEL_SIZE_Y", pixel},
                                  {"CCD_BITSPERPIXEL", bits}});
    };
    driver.add_device(ccd, 2,
                      {def_number_vector(ccd, "CCD_INFO", "Image Info",
                                         {{"CCD_MAX_X", "", "%g", 1, 16000, 0, "0"},
                                          {"CCD_MAX_Y", "", "%g", 1, 16000, 0, "0"},
                                          {"CCD_PIXEL_SIZE", "", "%g", 1, 40, 0, "0"},
                                          {"CCD_PIXEL_SIZE_X", "", "%g", 1, 40, 0, "0"},
                                          {"CCD_PIXEL_SIZE_Y", "", "%g", 1, 40, 0, "0"},
                                          {"CCD_BITSPERPIXEL", "", "%g", 8, 64, 0, "0"}},
                                         "ro"),
                       def_switch_vector(ccd, "CCD_CAPTURE_FORMAT", "Image Settings", {{"FORMAT_MONO", "Mono", true}}),
                       marker_definition, info("0", "0")});
    // The format is answered with the pixel size; the bit depth follows later.
    driver.answer(ccd, "CCD_CAPTURE_FORMAT", [&](const Indi_Client_Message&) {
        return std::vector<std::string>{set_switch_vector(ccd, "CCD_CAPTURE_FORMAT", {{"FORMAT_MONO", true}}),
                                        info("5.2", "0")};
    });
    ASSERT_TRUE(driver.start()) << driver.server.error();

    Qz_Event_Sink sink;
    Indi_Camera cam;
    cam.attach_panel(&sink, nullptr);
    cam.connect_server("127.0.0.1", driver.server.port());
    ASSERT_EQ(cam.discover_cameras(), std::vector<std::string>{ccd});
    cam.open_camera(0);
    cam.list_pixel_formats();
    auto chosen = std::async(std::launch::async, [&] { cam.set_pixel_format(0); });
    EXPECT_TRUE(driver.server.wait_for(
        [](const Indi_Client_Message& m) { return m.tag == "newSwitchVector" && m.name == "CCD_CAPTURE_FORMAT"; }));
    // The camera has read the "0 bits" answer once the marker sent after it is in.
    driver.server.send(set_number_vector(ccd, "MARK", {{"M", "1"}}));
    EXPECT_TRUE(sink.wait_for([&] {
        for (const auto& e : sink.with_id(Ev::camera_number_changed))
            if (e.property == "MARK")
                return true;
        return false;
    }));
    driver.server.send(info("5.2", "16"));
    chosen.get();
    EXPECT_TRUE(cam.is_16bit_mode()) << log.text();
    EXPECT_EQ(cam.bits_per_pixel_now(), 16);
    cam.cleanup();
}

TEST(FakeServerDevices, FocuserAndWheelRefuseNumbersThatAreNoNumbers)
{
    Log_File log;
    Fake_Driver driver;
    driver.add_device("Fake Focuser", 8,
                      {def_number_vector("Fake Focuser", "ABS_FOCUS_POSITION", "Main Control",
                                         {{"FOCUS_ABSOLUTE_POSITION", "", "%g", 0, infinity, 1, "nan"}}),
                       def_number_vector("Fake Focuser", "FOCUS_TEMPERATURE", "Main Control",
                                         {{"TEMPERATURE", "", "%g", -50, 70, 0, "nan"}})});
    driver.add_device("Fake Wheel", 16,
                      {def_number_vector("Fake Wheel", "FILTER_SLOT", "Main Control",
                                         {{"FILTER_SLOT_VALUE", "", "%g", 1, 1e300, 1, "nan"}})});
    ASSERT_TRUE(driver.start());

    Qz_Event_Sink focuser_sink, wheel_sink;
    Indi_Focuser focuser(&focuser_sink);
    Indi_FilterWheel wheel(&wheel_sink);
    focuser.connect_server("127.0.0.1", driver.server.port());
    wheel.connect_server("127.0.0.1", driver.server.port());
    ASSERT_TRUE(choose_device(focuser, focuser_sink, "Fake Focuser"));
    ASSERT_TRUE(choose_device(wheel, wheel_sink, "Fake Wheel"));
    const auto error_of = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    ASSERT_TRUE(focuser_sink.wait_for([&] { return error_of([&] { focuser.position(); }).find("not a number") != std::string::npos; }))
        << error_of([&] { focuser.position(); });
    EXPECT_EQ(error_of([&] { focuser.position(); }),
              "E2 ( Unable to get focus position ) the position is not a number: nan");
    EXPECT_NE(error_of([&] { focuser.max_position(false); }).find("the maximum is not a number: inf"), std::string::npos);
    EXPECT_EQ(focuser.position_limit(), 0);
    EXPECT_TRUE(focuser_sink.with_id(Ev::focuser_position).empty());
    EXPECT_TRUE(focuser_sink.with_id(Ev::focuser_temperature).empty());
    ASSERT_TRUE(wheel_sink.wait_for([&] { return error_of([&] { wheel.current_filter(); }).find("not a number") != std::string::npos; }));
    EXPECT_EQ(error_of([&] { wheel.current_filter(); }),
              "E2 ( Unable to get the current filter slot ) - the slot is not a number: nan");
    EXPECT_TRUE(log.has("[INDI-FOCUSER] Refused the value nan of ABS_FOCUS_POSITION: not a whole number")) << log.text();
}

// A mount that reports RA -5 h and DEC 95, then a RA that is not a number: each is reported as
// unknown, told once as a read error, and its position is never given; a real one afterwards
// is. (libindi reads a text such as "abc" as 0, a real place, before the client sees it.)
TEST(FakeServerDevices, AMountPositionOutsideTheSkyIsUnknown)
{
    Log_File log;
    Fake_Driver driver;
    driver.add_device("Fake Mount", 1,
                      {def_number_vector("Fake Mount", "EQUATORIAL_EOD_COORD", "Main Control",
                                         {{"RA", "", "%g", 0, 24, 0, "-5"}, {"DEC", "", "%g", -90, 90, 0, "95"}})});
    ASSERT_TRUE(driver.start());
    Qz_Event_Sink sink;
    Orvantel_INDI::Indi_Mount mount(&sink, nullptr, nullptr);
    mount.connect_server("127.0.0.1", driver.server.port());
    ASSERT_TRUE(choose_device(mount, sink, "Fake Mount"));
    // The read error is posted before the unknown position it comes with: both are waited for.
    ASSERT_TRUE(sink.wait_for(
        [&] { return sink.count(Ev::mount_position_error) == 1 && sink.count(Ev::mount_position) >= 1; }, 20000));
    EXPECT_EQ(sink.with_id(Ev::mount_position_error)[0].text, "RA and DEC READ error - out of range: RA=-5 h DEC=95");
    EXPECT_TRUE(std::isnan(sink.with_id(Ev::mount_position).back().value_1));
    double ra = 0, dec = 0;
    EXPECT_THROW(mount.get_ra_dec(ra, dec, 1), std::runtime_error);

    driver.server.send(set_number_vector("Fake Mount", "EQUATORIAL_EOD_COORD", {{"RA", "nan"}, {"DEC", "10"}}));
    driver.server.send(set_number_vector("Fake Mount", "EQUATORIAL_EOD_COORD", {{"RA", "5.5"}, {"DEC", "20"}}));
    ASSERT_TRUE(sink.wait_for([&] {
        const auto p = sink.with_id(Ev::mount_position);
        return std::isfinite(p.back().value_1);
    }, 20000));
    EXPECT_EQ(sink.count(Ev::mount_position_error), 1) << "the first refusal is told, its repetitions not";
    mount.get_ra_dec(ra, dec, 0);
    EXPECT_NEAR(ra, 5.5, 0.1);
    EXPECT_NEAR(dec, 20, 0.5);

    mount.disconnect_server();
}

} // namespace
