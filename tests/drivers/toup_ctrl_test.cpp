// The Touptek-family wrappers over their library stand-ins: one table across the seven
// brands (texts, the camera table's row, option and flag ranges, the taillight code, events,
// fixed ranges, the pull function), then the translations' edges and the output rules.
#include "drivers/toup/toup_ctrl.h"
#include "drivers/touptek_processor.h"

#include "dialogs/camera/camera_factory.h"
#include "dialogs/camera/camera_sdk.h"
#include "sdk/touptek/toup_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <typeindex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One row holds the expected values for one brand, and the brand test walks all rows with the same
// checks, so a brand's differences belong here rather than in the test body.
struct Brand_Row {
    // Passed to make_wrapper. The numbers have a gap: 6 and 7 build nothing, so a row's position
    // in the table is not its number.
    int number;
    std::type_index type;
    // Key under which the simulated library keeps this brand's cameras. It must match in
    // use_models and camera.
    const char* kind;
    const char* brand;
    const char* log_prefix;
    const char* sdk_label;
    int sdk_row;
    const char* row_label;
    // True where option ids 31 and 32 are accepted; elsewhere both must throw.
    bool options_to_32;
    bool taillight_sent;       // option 30 goes out as 106; -1 on NNCAM and StarshootG
    bool starshoot;
    // Library function whose calls the simulator counts. The test always calls PullImageV3 on the
    // wrapper, so this shows which function the wrapper really reached.
    const char* pull_call;
    // Each triple is lowest, highest, default, the order in which the range lambda returns them.
    int brightness[3], contrast[3], tint[3], colour_temp[3], cooler_target[3];
};

// Rows are filled by position, so a field added to or moved in Brand_Row needs the same change in
// each row here.
const Brand_Row brands[] = {
    {0, typeid(TOUP::Altaircam_Ctrl), "altair", "ALTAIR", "[ALTAIR] ", "Altair SDK: ", Orvantel::sdk_altair,
     "Altair", true, true, false, "PullImageV3", {-128, 128, 0}, {-150, 150, 0}, {200, 2500, 1000},
     {2000, 15000, 6503}, {-500, 400, 100}},
    {1, typeid(TOUP::Toupcam_Ctrl), "touptek", "TOUPCAM", "[TOUPCAM] ", "Toupcam SDK: ", Orvantel::sdk_toupcam,
     "Toupcam", false, true, false, "PullImageV3", {-128, 128, 0}, {-150, 150, 0}, {200, 2500, 1000},
     {2000, 15000, 6503}, {-500, 400, 100}},
    {2, typeid(TOUP::Ogmacam_Ctrl), "ogma", "OGMA", "[OGMA] ", "OGMA SDK: ", Orvantel::sdk_ogma, "OGMA", false, true,
     false, "PullImageV3", {-128, 128, 0}, {-150, 150, 0}, {200, 2500, 1000}, {2000, 15000, 6503}, {-500, 400, 100}},
    {3, typeid(TOUP::Nncamcam_Ctrl), "nncam", "NNCAM", "[NNCAM] ", "NNCAM SDK: ", Orvantel::sdk_risingcam,
     "RisingCam", false, false, false, "PullImageV3", {-128, 128, 0}, {-150, 150, 0}, {100, 2500, 1000},
     {1000, 25000, 6503}, {-500, 400, 100}},
    {4, typeid(TOUP::Starshootcam_Ctrl), "starshootg", "STARSHOOT", "[STARSHOOT] ", "StarshootG SDK: ",
     Orvantel::sdk_starshoot, "Orion Starshoot", false, false, true, "PullImageV2", {-64, 64, 0}, {-100, 100, 0},
     {200, 2500, 1000}, {2000, 15000, 6503}, {-300, 300, 0}},
    {5, typeid(TOUP::Omegoncam_Ctrl), "omegon", "OMEGON", "[OMEGON] ", "Omegonpro SDK: ", Orvantel::sdk_omegon,
     "Omegon Pro", false, true, false, "PullImageV3", {-128, 128, 0}, {-150, 150, 0}, {200, 2500, 1000},
     {2000, 15000, 6503}, {-500, 400, 100}},
    {8, typeid(TOUP::SvBonycam_Ctrl), "svbonycam", "SVBONY", "[SVBONY] ", "SVBONY SDK: ", Orvantel::sdk_svbony_toup,
     "SVBONY", true, true, false, "PullImageV3", {-255, 255, 0}, {-255, 255, 0}, {200, 2500, 1000},
     {2000, 15000, 6503}, {-500, 400, 100}},
};

// Turns a throw into comparable text. Only std::runtime_error is caught; another exception type
// escapes and fails the test. The text is copied into the returned string before the exception
// object goes away.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// An uncooled 12-bit colour camera: no high full-well flag.
Orv_Sim::Sensor_Model plain_model(const std::string& name = "Plain", int adc = 12, bool colour = true)
{
    Toup_Sim::Model_Options o;
    o.adc_bits = adc;
    o.colour = colour;
    return Toup_Sim::make_model(name, 640, 480, o);
}

// Tests share simulator state that outlives them, so the fixture closes the wrapper first and then
// puts every kind's camera list back.
class ToupCtrl : public ::testing::Test {
protected:
    void SetUp() override { Orv_Sim::set_time_scale(0.001); }
    void TearDown() override
    {
        // The handle is null after a failed open but stays non-null after a close. A test that
        // closes the device itself must therefore also reset the wrapper, or it would be stopped
        // and closed a second time here.
        if (wrapper && wrapper->native_handle()) {
            wrapper->Stop();
            wrapper->close_device();
        }
        for (const char* kind : Toup_Sim::kinds)
            Toup_Sim::use_environment(kind);
    }
    // The wrapper of a brand with these cameras attached, entry `open` opened.
    TOUP::Toup_Ctrl& open(int brand, const char* kind, std::vector<Orv_Sim::Sensor_Model> models, int entry = 0)
    {
        // The cameras have to be attached before the enumeration below, which is what finds them.
        Toup_Sim::use_models(kind, std::move(models));
        wrapper = TOUP::make_wrapper(brand);
        // Entries count from zero, so entry 1 needs at least two cameras. These checks are not
        // fatal: the reference is returned even when opening failed.
        EXPECT_GT(wrapper->enumerate_devices(), entry);
        EXPECT_NE(wrapper->open_device(entry), nullptr);
        return *wrapper;
    }

    // Owns what open() returns by reference; that reference dangles after a reset or the next
    // open().
    std::unique_ptr<TOUP::Toup_Ctrl> wrapper;
};

// Context object for the pull callback. It must outlive the streaming, so Stop has to come before
// it leaves scope.
struct Puller {
    TOUP::Toup_Ctrl* wrapper = nullptr;
    // Room for a 640x480 image at 24 bits, 921600 bytes, which matches the size plain_model gives
    // its cameras.
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480 * 3);
    // Atomic because the callback counts while the test thread polls.
    std::atomic<int> pulled{0};
    static void entry(unsigned event, void* context)
    {
        auto* self = static_cast<Puller*>(context);
        // Event 2 maps to 4, the value compared here; other events are ignored. An image counts
        // only if the pull returns a non-negative code.
        if (event == self->wrapper->map_event_id(2) && self->wrapper->PullImageV3(self->frame.data(), 24) >= 0)
            ++self->pulled;
    }
};

} // namespace

TEST_F(ToupCtrl, EachBrandKeepsItsTextsTablesAndLibrary)
{
    const Orvantel::Camera_Factory factory;
    for (const Brand_Row& b : brands) {
        SCOPED_TRACE(b.brand);
        TOUP::Toup_Ctrl& w = open(b.number, b.kind, {plain_model()});
        // typeid on a reference to a polymorphic object gives the dynamic type, so this proves
        // which subclass make_wrapper built.
        EXPECT_EQ(std::type_index(typeid(w)), b.type);
        EXPECT_EQ(w.get_brand_name(), b.brand);
        EXPECT_EQ(w.get_log_prefix(), b.log_prefix);
        EXPECT_EQ(w.get_sdk_version_text(), std::string(b.sdk_label) + "simulated");
        EXPECT_EQ(w.get_device_name(0), "Plain");
        EXPECT_EQ(w.selected(), 0);
        EXPECT_EQ(w.exposure_units_per_ms(), 1000);

        // The camera table's row for the brand builds the driver over this wrapper.
        EXPECT_EQ(Orvantel::camera_sdk_table[size_t(b.sdk_row)].label, b.row_label);
        EXPECT_EQ(Orvantel::camera_sdk_table[size_t(b.sdk_row)].engine_mode, Orvantel::Ids::engine_touptek);
        auto driver = factory.make(b.sdk_row);
        auto* toup = dynamic_cast<Orvantel::Touptek_Processor*>(driver.get());
        ASSERT_NE(toup, nullptr);
        ASSERT_NE(toup->get_wrapper(), nullptr);
        EXPECT_EQ(toup->get_wrapper()->get_brand_name(), b.brand);

        // Option ids 31 and 32 exist on two brands only; the taillight (30) goes out as 106,
        // or as -1, which the library refuses.
        int32_t v = 0;
        for (int id : {31, 32}) {
            const std::string e = error_of([&] { w.get_Option(id, &v); });
            if (b.options_to_32)
                EXPECT_EQ(e, "(no error)");
            else
                EXPECT_EQ(e, "Invalid native option id ( Option ID was: " + std::to_string(id) + " )");
        }
        // Option 30 does not throw on any brand: where it is not sent, the refusal arrives as a
        // negative return code. Ids 33 and 14 below throw on all of them.
        EXPECT_EQ(w.get_Option(30, &v) >= 0, b.taillight_sent);
        EXPECT_EQ(w.put_Option(30, 0) >= 0, b.taillight_sent);
        EXPECT_EQ(error_of([&] { w.put_Option(33, 0); }), "Invalid native option id ( Option ID was: 33 )");
        EXPECT_EQ(error_of([&] { w.get_Option(14, &v); }), "Invalid native option id ( Option ID was: 14 )");

        // Flag ids: -1 and 12/13 are StarshootG's quirks (its mask for 12 and 13 is all bits).
        if (b.starshoot) {
            EXPECT_FALSE(w.has_model_flag(-1));
            EXPECT_TRUE(w.has_model_flag(12));
            EXPECT_TRUE(w.has_model_flag(13));
        } else {
            EXPECT_EQ(error_of([&] { w.has_model_flag(-1); }), "Invalid native flat id ( Flag ID was: -1 )");
            EXPECT_FALSE(w.has_model_flag(12));
            EXPECT_FALSE(w.has_model_flag(13));
        }

        EXPECT_EQ(w.map_event_id(2), 4u);
        EXPECT_EQ(w.map_event_id(13), 128u);
        EXPECT_EQ(w.map_event_id(21), 16387u);
        EXPECT_EQ(error_of([&] { w.map_event_id(22); }), "Invalid native event id ( Event ID was: 22 )");
        if (b.starshoot)
            EXPECT_EQ(error_of([&] { w.map_event_id(11); }), "Invalid native event id ( Event ID was: 11 )");
        else
            EXPECT_EQ(w.map_event_id(11), 13u);

        // The outputs start at 7, a value no expected range contains, so an output the wrapper
        // never wrote cannot pass.
        auto range = [&](int id) {
            int32_t lo = 7, hi = 7, def = 7, flag = 7;
            EXPECT_EQ(w.get_image_control_range(id, &lo, &hi, &def, &flag), 0) << id;
            EXPECT_EQ(flag, 1);
            return std::vector<int32_t>{lo, hi, def};
        };
        auto row = [](const int (&r)[3]) { return std::vector<int32_t>{r[0], r[1], r[2]}; };
        EXPECT_EQ(range(35), row(b.brightness));
        EXPECT_EQ(range(36), row(b.contrast));
        EXPECT_EQ(range(37), (std::vector<int32_t>{20, 180, 100}));
        EXPECT_EQ(range(40), row(b.tint));
        EXPECT_EQ(range(41), row(b.colour_temp));
        EXPECT_EQ(range(48), row(b.cooler_target));
        EXPECT_EQ(range(44), (std::vector<int32_t>{0, 496, 0})) << "black level of a 12-bit camera";
        int32_t lo = 7, hi = 7, def = 7, flag = 7;
        // Control 42 fails but still overwrites its outputs: the three range values go from 7 to 0
        // and the flag to 1.
        EXPECT_EQ(w.get_image_control_range(42, &lo, &hi, &def, &flag), TOUP::e_fail);
        EXPECT_EQ(std::vector<int32_t>({lo, hi, def, flag}), std::vector<int32_t>({0, 0, 0, 1}));

        // Frames come through the brand's own pull function.
        auto cam = Toup_Sim::camera(b.kind, 0);
        Puller puller;
        puller.wrapper = &w;
        ASSERT_GE(w.StartPullModeWithCallback(&Puller::entry, &puller), 0);
        // The deadline is in real time, unaffected by the simulator's time scale, and keeps a
        // stalled stream from hanging the test.
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (puller.pulled.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(puller.pulled.load(), 2);
        // Stopping comes before the counters are read and before puller is destroyed at the end of
        // this pass.
        EXPECT_EQ(w.Stop(), 0);
        EXPECT_GE(cam->faults().calls(b.pull_call), 2);
        // The other pull function must stay at zero calls, which rules out a wrapper that tries
        // one and falls back to the other.
        EXPECT_EQ(cam->faults().calls(b.starshoot ? "PullImageV3" : "PullImageV2"), 0);
        w.close_device();
        EXPECT_NE(w.native_handle(), nullptr) << "closing keeps the handle value";
        // The handle is still non-null here, so without this reset TearDown would close the device
        // again after the last brand.
        wrapper.reset();
    }
    EXPECT_EQ(TOUP::make_wrapper(6), nullptr);
    EXPECT_EQ(TOUP::make_wrapper(7), nullptr);
    EXPECT_EQ(TOUP::make_wrapper(9), nullptr);
}

TEST_F(ToupCtrl, ModelFlagsTestTheOpenedCameraOnly)
{
    // Opens the second entry, the monochrome one. Flag 0 would be false for the colour camera at
    // entry 0, so the check fails if the wrapper looks at the wrong entry.
    TOUP::Toup_Ctrl& w = open(1, "touptek", {plain_model("Colour"), plain_model("Mono", 12, false)}, 1);
    EXPECT_EQ(w.selected(), 1);
    EXPECT_TRUE(w.has_model_flag(0)) << "monochrome";
    EXPECT_FALSE(w.has_model_flag(7)) << "no cooler";
    EXPECT_EQ(error_of([&] { w.has_model_flag(14); }), "Invalid native flat id ( Flag ID was: 14 )");
}

TEST_F(ToupCtrl, BlackLevelOfADepthWithoutARowFailsAndLeavesTheOutputs)
{
    TOUP::Toup_Ctrl& w = open(0, "altair", {plain_model("Odd", 9)});
    int32_t lo = 5, hi = 6, def = 7, flag = 0;
    // Unlike control 42, this failure leaves 5, 6 and 7 as they were; only the flag is written,
    // from 0 to 1.
    EXPECT_EQ(w.get_image_control_range(44, &lo, &hi, &def, &flag), TOUP::e_fail);
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def, flag}), std::vector<int32_t>({5, 6, 7, 1}));
}

TEST_F(ToupCtrl, FailedCallsZeroTheirOutputsAndNullOutputsAreSkipped)
{
    TOUP::Toup_Ctrl& w = open(1, "touptek", {plain_model()});
    auto cam = Toup_Sim::camera("touptek", 0);
    double x = 9, y = 9;
    // An injected fault serves one call: the same call succeeds a few lines down without anything
    // being cleared.
    cam->faults().fail("get_PixelSize", TOUP_E_FAIL);
    EXPECT_EQ(w.get_PixelSize(&x, &y), TOUP_E_FAIL);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(w.get_PixelSize(&x, &y), 0);
    EXPECT_NEAR(x, 3.75, 1e-6);

    uint64_t lo = 1, hi = 1;
    int32_t ok = 0;
    // The null stands for the default exposure; the wrapper must skip it and still fill the
    // outputs around it.
    EXPECT_EQ(w.get_ExpTimeRange(&lo, &hi, nullptr, &ok), 0);
    EXPECT_EQ(lo, 15u);
    EXPECT_EQ(hi, 3600000000u);
    EXPECT_EQ(ok, 1);
    cam->faults().fail("get_ExpTimeRange", TOUP_E_FAIL);
    EXPECT_LT(w.get_ExpTimeRange(&lo, &hi, nullptr, &ok), 0);
    EXPECT_EQ(lo + hi, 0u);
    EXPECT_EQ(ok, 0);

    int32_t t = 5;
    cam->force_control(Toup_Sim::value_temperature, -153);
    EXPECT_EQ(w.get_Temperature(&t), 0);
    // Widened without its sign, a 16-bit -153 would read 65383.
    EXPECT_EQ(t, -153) << "sign-extended";
    cam->faults().fail("get_Temperature", TOUP_E_FAIL);
    EXPECT_LT(w.get_Temperature(&t), 0);
    EXPECT_EQ(t, 0);

    uint32_t fourcc = 0, bits = 0;
    EXPECT_EQ(w.get_RawFormat(&fourcc, &bits), 0);
    // With R in the lowest byte and B in the highest, the value is 0x42474752.
    EXPECT_EQ(fourcc, 'R' | 'G' << 8 | 'G' << 16 | uint32_t('B') << 24) << "first character in the lowest byte";
    EXPECT_EQ(bits, 12u);
}

TEST_F(ToupCtrl, NamesAreNarrowedUnitByUnitAndAFailedOpenStillSelectsTheEntry)
{
    // The two escaped bytes are the UTF-8 form of U+0108. Narrowing keeps the low byte of the
    // unit, so 0x0108 becomes 0x08 in the name expected below. The space after the escape matters:
    // a following A would be read as another hex digit.
    Toup_Sim::use_models("ogma", {plain_model("Cam \xC4\x88 A"), plain_model("Second")});   // U+0108
    wrapper = TOUP::make_wrapper(2);
    EXPECT_EQ(wrapper->selected(), -1);
    ASSERT_EQ(wrapper->enumerate_devices(), 2);
    EXPECT_EQ(wrapper->get_device_name(0), std::string("Cam \x08 A"));
    Toup_Sim::camera("ogma", 1)->faults().fail("Open", 1);
    EXPECT_EQ(wrapper->open_device(1), nullptr);
    // The selection moves from -1 to 1 although nothing was opened, so selected() does not tell
    // whether a camera is open; the null handle does.
    EXPECT_EQ(wrapper->selected(), 1);
    EXPECT_EQ(wrapper->native_handle(), nullptr);
}
