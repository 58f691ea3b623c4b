// Every size a maker family offers is one its library takes: each entry of the resolution list
// at each bin level the binning list offers, chosen as the connection dialog and the main window
// choose them, starts a stream on the family's stand-in camera and brings a frame of that size.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "drivers/artemis_processor.h"
#include "drivers/lucam_processor.h"
#include "drivers/p1_processor.h"
#include "drivers/qhy_processor.h"
#include "drivers/svb_processor.h"
#include "drivers/tis_processor.h"
#include "drivers/touptek_processor.h"
#include "drivers/zwo_processor.h"
#include "engine_fakes.h"
#include "sdk/atik/atik_sim.h"
#include "sdk/lumenera/lucam_sim.h"
#include "sdk/playerone/poa_sim.h"
#include "sdk/qhy/qhy_sim.h"
#include "sdk/svbony/svb_sim.h"
#include "sdk/tis/tis_sim.h"
#include "sdk/touptek/toup_sim.h"
#include "sdk/zwo/zwo_sim.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Orvantel;
using namespace Orvantel::Testing;
using namespace std::chrono_literals;

namespace {

struct Model_Case {
    std::string name;                                           // the camera's model, for messages
    std::function<void()> use;                                  // makes it the only camera of its kind
    std::function<std::unique_ptr<Cam_Processor>()> make;
    Ids::Engine_Mode engine_mode;
};

// One stream of one size: the driver chosen, opened and set up as the connection dialog and
// the main window leave it, then the family's engine until the first frame or a failure.
// Returns "" or what went wrong.
std::string stream_one(const Model_Case& m, unsigned resolution, uint16_t bin, uint16_t& w, uint16_t& h)
{
    // The driver is given the addresses of state and sink, so it is declared after them: locals
    // are destroyed in reverse order, and both outlive it on every return path.
    Capture_State state;
    state.output_format = Ids::output_ser;
    Main_Settings settings;
    Recording_Sink sink;
    Answer_Queue answers;
    std::unique_ptr<Cam_Processor> driver = m.make();
    driver->set_capture_state(&state);
    driver->set_event_handler(&sink);
    driver->set_engine_mode(m.engine_mode);
    if (driver->scan_cameras() < 1)
        return "no camera";
    driver->get_camera_entry(0);
    driver->open_camera(0);
    // The format is set before the resolutions are listed, in the same order as the probe in the
    // test body, so index `resolution` means the same entry here as in its list.
    driver->list_pixel_formats();
    driver->set_pixel_format(0);
    driver->list_resolutions();
    const auto [rw, rh] = driver->get_resolution_at(resolution);
    // A refused size comes back as text instead of ending the test, so the remaining sizes are
    // still tried.
    try {
        driver->set_resolution(rw, rh, bin);
    } catch (const std::exception& e) {
        return std::string("choosing the size: ") + e.what();
    }
    // The size is read back from the driver because binning can change what was asked for; the
    // engine is held to this size at the end, and the failure message prints it.
    driver->get_resolution(w, h);
    if (w == 0 || h == 0) {
        driver->close_camera();
        return "a size of zero";
    }
    try {
        driver->set_exposure(driver->get_exposure_units_per_ms());   // 1 ms
    } catch (const std::exception& e) {
        return std::string("setting the exposure: ") + e.what();
    }

    // The engine works on a plain pointer to the driver, so the block below ends its life before
    // close_camera is called; the text stays outside to survive it.
    std::string error;
    {
        auto engine = make_native_engine(m.engine_mode, &sink, &settings, &state, driver.get(), nullptr, &answers);
        if (!engine)
            return "no engine";
        Engine_Services services;
        services.make_preview = [](const Preview_Request&, wxGLCanvas*) {
            return std::unique_ptr<Preview_Port>(std::make_unique<Fake_Preview>());
        };
        services.make_capture_log = [](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Fake_Capture_Log>());
        };
        engine->set_services(services);
        engine->setup(nullptr);
        std::thread capture([&] { engine->video_engine_thread_main(); });
        // Any of three notices ends the wait, so a failed start is reported at once instead of
        // after the full limit. The checks that follow tell the cases apart by counting notices,
        // and a count of zero frames also covers the limit running out.
        sink.wait_for([&] { return sink.count(Ids::msg_frame_time) > 0 || sink.count(Ids::msg_thread_ended) > 0 ||
                                   sink.count(Ids::msg_init_failed) > 0; },
                      10000);
        for (const Notice& n : sink.with_id(Ids::msg_init_failed))
            error += n.text;
        if (error.empty() && sink.count(Ids::msg_frame_time) == 0)
            error = "no frame: " + engine->get_last_error();
        // A loop that ended by itself is a failure even if a frame came first. This is checked
        // before the stream is stopped below, so an ending caused by the stop is not held against
        // it.
        if (sink.count(Ids::msg_thread_ended) > 0)
            error += std::string(error.empty() ? "" : "; ") + "the loop ended by itself: " + engine->get_last_error();
        // As the main window stops a stream.
        try {
            // The exception must not leave this block: destroying a std::thread that has not been
            // joined terminates the whole program.
            driver->end_camera_loop(1);
        } catch (const std::exception& e) {
            error += std::string(error.empty() ? "" : "; ") + "ending the loop: " + e.what();
        }
        state.stream_active = false;
        capture.join();
        // The engine's size is compared after the join, when the capture thread can no longer
        // change it, and only if nothing else went wrong, so the first cause stays in the message.
        if (error.empty() && (engine->get_width() != w || engine->get_height() != h))
            error = "the engine streams " + std::to_string(engine->get_width()) + " x " +
                    std::to_string(engine->get_height());
    }
    try {
        // A failure to close is dropped, since the result is about streaming and must keep the
        // error already found.
        driver->close_camera();
    } catch (const std::exception&) {
    }
    return error;
}

// The time scale is a static setting shared by every test in the program, so TearDown has to put
// 1.0 back or later tests would run at 0.01.
class Size_Lists : public ::testing::TestWithParam<Model_Case> {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.01);
        GetParam().use();
    }
    void TearDown() override { Orv_Sim::set_time_scale(1.0); }
};

// GoogleTest finds this by argument-dependent lookup and prints the model's name for the
// parameter; without it a failure would show the raw bytes of the struct.
void PrintTo(const Model_Case& m, std::ostream* os) { *os << m.name; }

} // namespace

// Reads the lists once through a probe driver, then streams each size at each bin with a new
// driver. Failures are collected rather than asserted one by one, so a single run names every
// refused size: 5 sizes with 4 bin levels make 20 entries.
TEST_P(Size_Lists, EveryResolutionAtEveryBinStreams)
{
    const Model_Case& m = GetParam();
    std::unique_ptr<Cam_Processor> probe = m.make();
    probe->set_engine_mode(m.engine_mode);
    ASSERT_GE(probe->scan_cameras(), 1);
    probe->open_camera(0);
    probe->list_pixel_formats();
    probe->set_pixel_format(0);
    probe->list_resolutions();
    probe->update_bin_count();
    const unsigned sizes = probe->get_resolution_count();
    // The count serves as the highest bin level, so 4 tries bins 1, 2, 3 and 4. A driver that
    // reports none is raised to 1, or the inner loop would never run and the test would pass
    // without a stream.
    const uint16_t bins = std::max<uint16_t>(probe->get_bin_count(), 1);
    ASSERT_GT(sizes, 0u);
    std::vector<std::pair<uint16_t, uint16_t>> listed;
    for (unsigned i = 0; i < sizes; ++i)
        listed.push_back(probe->get_resolution_at(i));
    // The probe has to let go of the camera before stream_one opens it with another driver. The
    // argument 1 matters: after end_camera_loop(0) the SVB driver, for one, keeps the camera open
    // through close_camera.
    probe->end_camera_loop(1);
    probe->close_camera();
    probe.reset();

    std::ostringstream refused;
    int entries = 0, failures = 0;
    for (unsigned i = 0; i < sizes; ++i) {
        for (uint16_t bin = 1; bin <= bins; ++bin) {
            ++entries;
            // Reset for each entry, so a size refused before it could be read back is printed as 0
            // x 0 and not with the numbers of the entry before.
            uint16_t w = 0, h = 0;
            const std::string error = stream_one(m, i, bin, w, h);
            if (!error.empty()) {
                ++failures;
                refused << "\n  " << listed[i].first << " x " << listed[i].second << " at bin " << bin << " (" << w
                        << " x " << h << "): " << error;
            }
        }
    }
    EXPECT_EQ(failures, 0) << failures << " of " << entries << " sizes of " << m.name << " do not stream:"
                           << refused.str();
}

namespace {

// Fits drivers that can be built without arguments; Touptek_Processor is made with one, so its row
// below has a lambda of its own.
template <class Driver>
std::function<std::unique_ptr<Cam_Processor>()> maker()
{
    return [] { return std::unique_ptr<Cam_Processor>(std::make_unique<Driver>()); };
}

// The table is built before the tests run, so each row only stores how to install its model;
// installing it here would leave the last model of a family in place for all of that family's
// rows.
std::vector<Model_Case> model_cases()
{
    std::vector<Model_Case> cases;
    // The model is captured by value, because the parameter is gone by the time SetUp calls the
    // stored function.
    auto zwo = [&](const std::string& label, Orv_Sim::Sensor_Model model) {
        cases.push_back({label, [model] { Zwo_Sim::use_models({model}); }, maker<zwo_Processor>(), Ids::engine_zwo});
    };
    zwo("ZWO_USB3_1920x1080", Zwo_Sim::stock_model(0));
    zwo("ZWO_USB2_1280x960", Zwo_Sim::stock_model(1));
    zwo("ZWO_USB2_1920x1080", Zwo_Sim::make_model("ZWO USB2 1920", 1920, 1080, true, false, 12, false));
    zwo("ZWO_cooled_4144x2822", Zwo_Sim::stock_model(2));
    cases.push_back({"SVBONY_SV305", [] { Svb_Sim::use_models({Svb_Sim::stock_model(0)}); }, maker<svb_Processor>(),
                     Ids::engine_svbony});
    cases.push_back({"SVBONY_SC432M", [] { Svb_Sim::use_models({Svb_Sim::stock_model(2)}); }, maker<svb_Processor>(),
                     Ids::engine_svbony});
    cases.push_back({"PlayerOne_MarsC_II", [] { Poa_Sim::use_models({Poa_Sim::stock_model(0)}); },
                     maker<p1_Processor>(), Ids::engine_player_one});
    cases.push_back({"PlayerOne_ApolloC", [] { Poa_Sim::use_models({Poa_Sim::stock_model(2)}); },
                     maker<p1_Processor>(), Ids::engine_player_one});
    cases.push_back({"QHY", [] { Qhy_Sim::use_models({Qhy_Sim::stock_model(0)}); }, maker<qhy_Processor>(),
                     Ids::engine_qhy});
    cases.push_back({"Touptek",
                     [] { Toup_Sim::use_models("touptek", {Toup_Sim::stock_model("touptek", 0)}); },
                     [] { return std::unique_ptr<Cam_Processor>(std::make_unique<Touptek_Processor>(1)); },
                     Ids::engine_touptek});
    cases.push_back({"Atik", [] { Atik_Sim::use_models({Atik_Sim::stock_model(0)}); }, maker<artemis_Processor>(),
                     Ids::engine_atik});
    cases.push_back({"TIS", [] { Tis_Sim::use_models({Tis_Sim::stock_model(0)}); }, maker<tis_Processor>(),
                     Ids::engine_uvc});
    cases.push_back({"Lumenera", [] { Lucam_Sim::use_models({Lucam_Sim::stock_model(0)}); },
                     maker<lucam_Processor>(), Ids::engine_lumenera});
    return cases;
}

} // namespace

// The label becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores and needs each one to be unique; a new row's label must keep to that.
INSTANTIATE_TEST_SUITE_P(EveryFamily, Size_Lists, ::testing::ValuesIn(model_cases()),
                         [](const ::testing::TestParamInfo<Model_Case>& info) { return info.param.name; });
