// Every camera family, through its own capture engine, in the middle of a 600 s exposure: a
// user's cancel ends the exposure and is reported as a cancel (twenty times over, never as a
// failed exposure), and stopping the stream ends the capture thread at once instead of after
// the exposure. The maker families run on their library stand-ins, which hold the exposure and
// report it, so every step waits for the camera's state rather than for the clock; the DSLR and
// the webcam run on their fake back ends, the INDI camera on a real indiserver with the CCD
// simulator.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "drivers/artemis_processor.h"
#include "drivers/dslr_processor.h"
#include "drivers/lucam_processor.h"
#include "drivers/p1_processor.h"
#include "drivers/qhy_processor.h"
#include "drivers/svb_processor.h"
#include "drivers/tis_processor.h"
#include "drivers/touptek_processor.h"
#include "drivers/winuvc_processor.h"
#include "drivers/zwo_processor.h"
#include "devices/indi/indi_camera.h"
#include "capture_run.h"
#include "dslr_fake_camera.h"
#include "dslr_test_files.h"
#include "engine_fakes.h"
#include "fake_v4l2.h"
#include "indi_server_peer.h"
#include "sdk/simcore/sim_core.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace Orvantel;
using namespace Orvantel::Testing;
using namespace std::chrono_literals;

namespace {

constexpr int64_t long_exposure_ms = 600000;   // or the camera's longest when shorter
constexpr int repetitions = 20;

// One family's camera, opened and set up as the connection dialog and the main window leave it
// before the capture thread starts, and what the test may ask of it while it exposes.
class Rig {
public:
    virtual ~Rig() = default;
    std::unique_ptr<Cam_Processor> driver;
    // The engine's (or the driver's) line that shows a user's cancel was taken as a cancel.
    std::string cancel_text;
    // An exposure counts as running while at least this much of it is left.
    std::chrono::milliseconds min_left{10s};

    // A token for the exposures begun so far.
    virtual uint64_t mark() = 0;
    // A long exposure begun after `mark` runs now, with most of its time still ahead.
    virtual bool exposing_since(uint64_t mark) = 0;
    // Ends whatever the camera still holds, so a failed test never waits out the exposure.
    virtual void release() {}
    // The long exposure in the driver's units: 600 s, or the longest the camera takes when that
    // is less (still far past every bound here).
    virtual int64_t long_exposure()
    {
        int64_t exposure = long_exposure_ms * driver->get_exposure_units_per_ms();
        int64_t minimum = 0, maximum = 0, default_value = 0;
        int32_t step = 0;
        if (driver->get_exposure_range(minimum, maximum, default_value, step) && maximum > 0)
            exposure = std::min(exposure, maximum);
        return exposure;
    }
    // Sets it as the main window does; `resend_exposure` when the capture thread may be given it
    // again between frames (the main window sends it on the first frame and after a cancel).
    virtual void set_long_exposure(Capture_State& state, int64_t exposure)
    {
        state.exposure = exposure;
        driver->set_exposure(exposure);
    }
    bool resend_exposure = true;
};

// ---- the maker families on their stand-ins --------------------------------------------------------

class Sim_Rig : public Rig {
public:
    explicit Sim_Rig(std::string k) : kind(std::move(k)) {}
    std::shared_ptr<Orv_Sim::Camera> camera() { return Orv_Sim::Registry::instance().camera(kind, 0); }
    uint64_t mark() override { return camera()->exposures_begun(); }
    bool exposing_since(uint64_t m) override
    {
        // A video camera exposes between reads too: the capture is in the exposure only
        // while a read waits for it.
        auto c = camera();
        return c->exposures_begun() > m && c->exposure_left() > min_left && (!c->video_running() || c->video_readers() > 0);
    }
    void release() override { camera()->unplug(); }

private:
    std::string kind;
};

// The main window's part before streaming: the camera's first format, its smallest size.
void open_first_camera(Cam_Processor& d, Capture_State& state, wxEvtHandler* sink, Ids::Engine_Mode engine_mode)
{
    d.set_capture_state(&state);
    d.set_event_handler(sink);
    d.set_engine_mode(engine_mode);
    ASSERT_GE(d.scan_cameras(), 1);
    d.get_camera_entry(0);
    d.open_camera(0);
    d.list_pixel_formats();
    d.set_pixel_format(0);
    d.list_resolutions();
    ASSERT_GT(d.get_resolution_count(), 0);
    unsigned smallest = 0;
    for (unsigned i = 1; i < d.get_resolution_count(); ++i) {
        const auto [w, h] = d.get_resolution_at(i);
        const auto [sw, sh] = d.get_resolution_at(smallest);
        if (uint32_t(w) * h < uint32_t(sw) * sh)
            smallest = i;
    }
    const auto [w, h] = d.get_resolution_at(smallest);
    d.set_resolution(w, h, 1);
}

// `prepare` makes the choices a user makes for long exposures where the family needs any.
template <class Driver>
std::unique_ptr<Rig> sim_rig(const char* kind, Ids::Engine_Mode engine_mode, const char* cancel_text,
                             Capture_State& state, wxEvtHandler* sink,
                             std::function<std::unique_ptr<Driver>()> make = {},
                             std::function<void(Cam_Processor&)> prepare = {})
{
    auto rig = std::make_unique<Sim_Rig>(kind);
    rig->cancel_text = cancel_text;
    if constexpr (std::is_default_constructible_v<Driver>)
        rig->driver = make ? make() : std::make_unique<Driver>();
    else
        rig->driver = make();
    open_first_camera(*rig->driver, state, sink, engine_mode);
    if (prepare)
        prepare(*rig->driver);
    return rig;
}

// ---- the DSLR on its scripted back end -------------------------------------------------------------

// A bulb exposure runs from the shutter's press to its release; the picture then arrives.
class Dslr_Rig : public Rig {
public:
    Dslr_Rig(Capture_State& s, wxEvtHandler* sink) : state(&s)
    {
        cancel_text = "[DSLR] Exposure cancelled, processing data";
        fake.events = {};
        resend_exposure = false;
        Gphoto_Calls calls = fake.calls();
        const auto set_config = calls.set_config;
        calls.set_config = [this, set_config](Camera* c, CameraWidget* w, GPContext* g) {
            const int rc = set_config(c, w, g);
            const std::string release = fake.value_of("eosremoterelease");
            if (release == "Press Full")
                ++presses, pressed = true;
            else if (release == "Release Full")
                pressed = false;
            if (release == "Release Full") {
                // The picture of every exposure, cancelled or not.
                fake.events.push_back({GP_EVENT_FILE_ADDED, fake.folder, fake.file_name});
                fake.events.push_back({GP_EVENT_CAPTURE_COMPLETE});
            }
            return rc;
        };
        // Real time for the bulb wait: the driver times the exposure on the steady clock.
        calls.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5))); };
        calls.now_ms = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
        };
        const auto samples = cfa_star_field(64, 48, "RGGB");
        folder = std::make_unique<Test_Folder>("dslr-long");
        write_cfa_dng(*folder / "frame.dng", 64, 48, "RGGB", samples);
        fake.file_data = read_file(*folder / "frame.dng");
        driver = std::make_unique<dslr_Processor>(calls);
        driver->set_capture_state(state);
        driver->set_event_handler(sink);
        driver->set_engine_mode(Ids::engine_dslr);
        driver->scan_cameras();
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->set_pixel_format(0);
        driver->list_resolutions();
        const auto [w, h] = driver->get_resolution_at(0);
        driver->set_resolution(w, h, 1);
    }
    uint64_t mark() override { return presses.load(); }
    bool exposing_since(uint64_t m) override
    {
        // The engine takes a still on request and clears the request when the still is taken:
        // asked again until the next exposure runs.
        if (!pressed.load() && !state->dslr_take_photo.load())
            state->dslr_take_photo = true;
        return presses.load() > m && pressed.load();
    }
    void release() override { driver->cancel_exposure(0); }
    // A bulb exposure: the shutter's "bulb" entry, the length in the capture state.
    int64_t long_exposure() override { return long_exposure_ms * driver->get_exposure_units_per_ms(); }
    void set_long_exposure(Capture_State& state, int64_t exposure) override
    {
        state.exposure = exposure;
        driver->set_exposure(0);
    }

    Capture_State* state;
    Fake_Dslr fake;
    std::unique_ptr<Test_Folder> folder;
    std::atomic<uint64_t> presses{0};
    std::atomic<bool> pressed{false};
};

// ---- the webcam on its recorded back end --------------------------------------------------------------

// A webcam whose frame never comes: every read waits its whole time for it. The back end
// counts the waits.
class Waiting_V4l2 : public Fake_V4l2 {
public:
    std::atomic<uint64_t> waits{0};
    std::atomic<int> waiting{0};
    int wait_readable(int fd, int timeout_ms, bool& hung_up) override
    {
        ++waits;
        ++waiting;
        const int r = Fake_V4l2::wait_readable(fd, timeout_ms, hung_up);
        --waiting;
        return r;
    }
};

class Webcam_Rig : public Rig {
public:
    Webcam_Rig(Capture_State& state, wxEvtHandler* sink)
    {
        cancel_text = "[UVC_ENGINE] Exposure cancelled";
        Fake_Device d;
        d.card = "Night Cam";
        d.formats = {{Media::fourcc_yuyv, {{320, 240}}}};
        d.controls[cid("exposure_auto")] = {0, 3, 1, 1, 1, false};
        d.controls[cid("exposure_absolute")] = {3, 10000, 1, 156, 156, false};
        fake->add(std::move(d));
        driver = std::make_unique<winuvc_Processor>(fake);
        open_first_camera(*driver, state, sink, Ids::engine_uvc);
    }
    // The longest the webcam takes.
    int64_t long_exposure() override
    {
        int64_t minimum = 0, maximum = 0, default_value = 0;
        int32_t step = 0;
        driver->get_exposure_range(minimum, maximum, default_value, step);
        return maximum;
    }
    uint64_t mark() override { return fake->waits.load(); }
    bool exposing_since(uint64_t m) override { return fake->waits.load() > m && fake->waiting.load() > 0; }

    std::shared_ptr<Waiting_V4l2> fake = std::make_shared<Waiting_V4l2>();
};

// ---- the INDI camera on a real server ---------------------------------------------------------------------

// The CCD simulator's exposure as the server reports it: asked with indi_getprop, at most every
// 100 ms. An exposure counts once the camera asked for it (its exposure-started notice) and the
// server reports it busy with most of its time ahead.
class Indi_Rig : public Rig {
public:
    Indi_Rig(Capture_State& state, wxEvtHandler* s) : sink(dynamic_cast<Recording_Sink*>(s))
    {
        cancel_text = "Exposure aborted";
        if (!server.start("CCD Simulator")) {
            ADD_FAILURE() << server.error();
            return;
        }
        server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=100");
        auto cam = std::make_unique<Orvantel_INDI::Indi_Camera>();
        cam->set_capture_state(&state);
        cam->set_event_handler(s);
        cam->connect_server("127.0.0.1", server.port());
        const auto names = cam->discover_cameras();
        const auto it = std::find(names.begin(), names.end(), "CCD Simulator");
        if (it == names.end()) {
            ADD_FAILURE() << "the server lists no CCD Simulator";
            return;
        }
        cam->open_camera(int(it - names.begin()));
        cam->list_pixel_formats();
        cam->set_pixel_format(0);
        cam->set_resolution(1280, 1024, 1);
        driver = std::move(cam);
    }
    ~Indi_Rig() override { driver.reset(); }   // its connection goes before the server

    uint64_t mark() override { return uint64_t(sink->count(Ids::msg_exposure_started)); }
    bool exposing_since(uint64_t m) override
    {
        if (uint64_t(sink->count(Ids::msg_exposure_started)) <= m)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_asked > 100ms) {
            last_asked = now;
            const std::string prefix = "indi_getprop -h 127.0.0.1 -p " + std::to_string(server.port()) +
                                       " -t 2 -1 'CCD Simulator.CCD_EXPOSURE.";
            const std::string busy = run_command(prefix + "_STATE' 2>/dev/null");
            const double left = std::atof(run_command(prefix + "CCD_EXPOSURE_VALUE' 2>/dev/null").c_str());
            exposing = busy.rfind("Busy", 0) == 0 && left * 1000.0 > double(min_left.count());
        }
        return exposing;
    }
    void release() override { server.kill_now(); }

private:
    Indi_Server_Peer server{{"indi_simulator_ccd"}};
    Recording_Sink* sink;
    std::chrono::steady_clock::time_point last_asked{};
    bool exposing = false;
};

} // namespace

// ---- the table -------------------------------------------------------------------------------------------

struct Family {
    std::string name;
    std::function<std::unique_ptr<Rig>(Capture_State&, wxEvtHandler*)> make;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class Long_Exposure : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override
    {
        setenv("ORV_SIM_CAMERAS", "zwo:1,qhy:1,touptek:1,svbony:1,playerone:1,atik:1,tis:1,lumenera:1", 1);
        for (const char* kind : {"zwo", "qhy", "touptek", "svbony", "playerone", "atik", "tis", "lumenera"})
            Orv_Sim::Registry::instance().use_environment(kind);
        dir = std::make_unique<Test_Folder>("long-exposure");
        log_path = *dir / "log.txt";
        open_log_file(log_path);
        file_log_enabled = true;
        settings.Filename_Parameters.path = *dir / "captures";
        state.output_format = Ids::output_ser;
    }
    void TearDown() override
    {
        file_log_enabled = false;
        close_log_file();
    }

    std::string log_text()
    {
        std::ifstream in(log_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int count_in_log(const std::string& text)
    {
        const std::string all = log_text();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++n;
        return n;
    }
    template <typename F>
    static bool wait_for(F done, std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return done();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::unique_ptr<Test_Folder> dir;
    std::string log_path;
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    Answer_Queue answers;
};

TEST_P(Long_Exposure, CancelEndsTheExposureAsACancelAndStopEndsTheThreadAtOnce)
{
    std::unique_ptr<Rig> rig;
    ASSERT_NO_FATAL_FAILURE(rig = GetParam().make(state, &sink));
    ASSERT_TRUE(rig && rig->driver);
    Cam_Processor& driver = *rig->driver;
    const int64_t exposure = rig->long_exposure();
    rig->min_left = std::chrono::milliseconds(exposure / driver.get_exposure_units_per_ms() / 3);

    std::unique_ptr<Video_Engine> engine =
        make_native_engine(driver.get_engine_mode(), &sink, &settings, &state, &driver, nullptr, &answers);
    ASSERT_NE(engine, nullptr);
    Engine_Services services;
    services.make_preview = [](const Preview_Request&, wxGLCanvas*) {
        return std::unique_ptr<Preview_Port>(std::make_unique<Fake_Preview>());
    };
    services.make_capture_log = [](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
        return std::unique_ptr<Capture_Log_Port>(std::make_unique<Fake_Capture_Log>());
    };
    services.make_writer = recording_factory(writers);
    engine->set_services(services);
    engine->setup(nullptr);

    // The long-exposure mode and the exposure, as the main window sets them.
    state.long_exposure_active = true;
    driver.set_long_exposure_mode(1);
    rig->set_long_exposure(state, exposure);

    // Every exposure the capture thread begins counts, its first one too.
    uint64_t since = rig->mark();
    std::atomic<bool> ended{false};
    std::thread capture([&] {
        engine->video_engine_thread_main();
        ended = true;
    });
    // A failing step must not leave the thread waiting out a 600 s exposure.
    auto finish = [&] {
        if (ended.load()) {
            capture.join();
            return;
        }
        state.stream_active = false;
        driver.end_camera_loop(1);
        if (!wait_for([&] { return ended.load(); }, 5s))
            rig->release();
        capture.join();
    };

    // The exposure once more as soon as the stream runs, as the main window sends it on the
    // first frame and after a cancel (a family's set-up or cancel may leave a short one).
    auto long_exposure_begun = [&](uint64_t since) {
        bool sent = !rig->resend_exposure;
        return wait_for(
            [&] {
                if (!sent && state.streaming_started.load() && state.pending_control.load() == Control_Id::none) {
                    state.pending_control = Control_Id::exposure;
                    sent = true;
                }
                return rig->exposing_since(since);
            },
            60s);
    };

    // How long a cancel or a stop may take to be seen: as long as a loaded machine may need, but
    // well short of what is left of the exposure it competes with (at least min_left when a
    // cancel or the stop comes): a thread that waited the exposure out fails.
    const auto guard = std::clamp<std::chrono::milliseconds>(rig->min_left / 2, 2s, 60s);
    const int failed_before = sink.count(Ids::msg_exposure_failed);
    for (int i = 0; i < repetitions; ++i) {
        if (!long_exposure_begun(since)) {
            ADD_FAILURE() << "exposure " << i + 1 << " did not begin";
            break;
        }
        since = rig->mark();
        const int cancels = count_in_log(rig->cancel_text);
        // The capture dialog cancels without blocking the stream, a control change with it.
        driver.cancel_exposure(i % 2);
        if (!wait_for([&] { return count_in_log(rig->cancel_text) > cancels; }, guard)) {
            ADD_FAILURE() << "cancel " << i + 1 << " was not reported as a cancel";
            break;
        }
    }
    EXPECT_TRUE(long_exposure_begun(since)) << "no exposure after the last cancel";

    // Stopped a second into its exposure, the stream ends at once.
    std::this_thread::sleep_for(1s);
    const auto stop = std::chrono::steady_clock::now();
    state.stream_active = false;
    driver.end_camera_loop(1);
    const bool prompt = wait_for([&] { return ended.load(); }, guard);
    EXPECT_TRUE(prompt) << "the capture thread was still in the exposure "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop)
                               .count()
                        << " ms after the stop";
    finish();

    const std::string log = log_text();
    std::string failures;
    for (const char* failure : {"Exposure failed", "Exposure Failed", "Exposure error", "Exposure Error",
                                "cancel failed", "Unable to cancel", "took too long"})
        if (log.find(failure) != std::string::npos)
            failures += std::string(failures.empty() ? "" : ", ") + "\"" + failure + "\"";
    EXPECT_EQ(failures, "") << "failure texts in the log";
    if (HasFailure())
        std::cout << "The program's log:\n" << log;
    EXPECT_EQ(sink.count(Ids::msg_exposure_failed), failed_before);
    EXPECT_EQ(sink.count(Ids::msg_critical_error), 0);
    try {
        driver.close_camera();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "closing: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, Long_Exposure,
    ::testing::Values(
        Family{"ZWO",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<zwo_Processor>("zwo", Ids::engine_zwo, "[ZWO_ENGINE] Exposure Cancelled", s, k);
               }},
        Family{"QHY",
               [](Capture_State& s, wxEvtHandler* k) {
                   // Long exposures are single frames: the acquisition mode the user picks for them.
                   return sim_rig<qhy_Processor>("qhy", Ids::engine_qhy, "[QHY_ENGINE] Exposure Cancelled", s, k, {},
                                                 [](Cam_Processor& d) { d.set_control(d.map_control_id(Control_Id(21)), 0, ""); });
               }},
        Family{"Touptek",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<Touptek_Processor>("touptek", Ids::engine_touptek, "Cancelled exposure", s, k,
                                                     [] { return std::make_unique<Touptek_Processor>(1); });
               }},
        Family{"SVBONY",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<svb_Processor>("svbony", Ids::engine_svbony, "[SVB] Exposure cancelled", s, k);
               }},
        Family{"PlayerOne",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<p1_Processor>("playerone", Ids::engine_player_one, "[P1_ENGINE] Exposure Cancelled",
                                                s, k);
               }},
        Family{"Atik",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<artemis_Processor>("atik", Ids::engine_atik, "[ATIK_ENGINE] Exposure Cancelled", s,
                                                     k);
               }},
        Family{"TIS",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<tis_Processor>("tis", Ids::engine_uvc, "[UVC_ENGINE] Exposure cancelled", s, k);
               }},
        Family{"Lumenera",
               [](Capture_State& s, wxEvtHandler* k) {
                   return sim_rig<lucam_Processor>("lumenera", Ids::engine_lumenera,
                                                   "[LUCAM_ENGINE] Exposure Cancelled", s, k);
               }},
        Family{"UVC",
               [](Capture_State& s, wxEvtHandler* k) {
                   return std::unique_ptr<Rig>(std::make_unique<Webcam_Rig>(s, k));
               }},
        Family{"INDI",
               [](Capture_State& s, wxEvtHandler* k) {
                   auto rig = std::make_unique<Indi_Rig>(s, k);
                   return rig->driver ? std::unique_ptr<Rig>(std::move(rig)) : nullptr;
               }},
        Family{"DSLR",
               [](Capture_State& s, wxEvtHandler* k) {
                   return std::unique_ptr<Rig>(std::make_unique<Dslr_Rig>(s, k));
               }}),
    [](const ::testing::TestParamInfo<Family>& info) { return info.param.name; });
