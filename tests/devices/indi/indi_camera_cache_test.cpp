// The INDI camera's controls, exposure range, Bayer pattern, control events and frame reads,
// over a property cache filled by hand and a send path that records instead of sending.
#include "devices/indi/indi_camera.h"
#include "app/capture_state.h"
#include "app/orv_ids.h"
#include "devices/indi/indi_names.h"
#include "fits_fixture.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Orvantel_INDI;
namespace Ev = Orvantel_Device::Event_Ids;

// Both directions of the camera run without a server. Tests fill the cache through props() or call
// the on_ handlers, which the using lines make public, and outgoing vectors end up in `numbers`
// and `switches` in the order they were sent. Storing into the cache does not call a handler, so a
// test that needs both does both.
class Recording_Camera : public Indi_Camera {
public:
    std::vector<Number_Vector> numbers;
    std::vector<Switch_Vector> switches;
    Property_Cache& props() { return cache; }
    void send_number(const Number_Vector& v) override { numbers.push_back(v); }
    void send_switch(const Switch_Vector& v) override { switches.push_back(v); }
    // No server is there to ask; the frame tests hand their images in through deliver_blob().
    void request_blobs() override {}
    // Sets the base class's flag directly, which is how a test stops the stream while an exposure
    // is still running.
    void block_frames() { frame_blocked = true; }
    using Indi_Camera::on_device_removed;
    using Indi_Camera::on_number;
    using Indi_Camera::on_property_defined;
    using Indi_Camera::on_switch;

    // The chosen device is "Cam" and reports itself connected.
    void choose()
    {
        // The device is chosen before its CONNECTION switch arrives, so that the report already
        // concerns the watched device. The vector carries no elements, just the device, the
        // property name and the flag passed along with it.
        watch_device("Cam");
        Switch_Vector c;
        c.device = "Cam";
        c.name = Names::connection;
        on_switch(c, true);
    }
};

// The state is IPS_OK, so an exposure property built here starts out as finished, not running. The
// group matters to the event tests, which pass "Controls" or "Control" in place of the default.
Number_Vector number(const std::string& name, std::vector<Number_Element> elements, const std::string& group = "Main")
{
    Number_Vector v;
    v.device = "Cam";
    v.name = name;
    v.group = group;
    v.state = IPS_OK;
    v.elements = std::move(elements);
    return v;
}

// `on` is an index into `names`: 0 with {"A", "B", "C"} turns A on and leaves B and C off. An
// index outside the list, such as -1, gives a vector with nothing on.
Switch_Vector switches(const std::string& name, std::vector<std::string> names, int on, const std::string& group = "Main")
{
    Switch_Vector v;
    v.device = "Cam";
    v.name = name;
    v.group = group;
    for (size_t i = 0; i < names.size(); ++i)
        v.elements.push_back({names[i], names[i] + " label", int(i) == on});
    return v;
}

// The name serves as the label too. The default maximum of 100 is the upper limit that the range
// checks of the number controls expect back.
Number_Element element(const std::string& name, double value, double min = 0, double max = 100, double step = 1)
{
    return {name, name, "%g", value, min, max, step};
}

// The order differs from that of the control ids on purpose of the lookup: WB_G is sixth here
// while id 6 is WB_B, so an element found by position instead of by name fails the test.
const std::vector<std::string> all_controls = {"Gain", "Contrast", "Sharpness", "Saturation", "WB_R",     "WB_G",
                                               "WB_B", "Gamma",    "Brightness", "Hue",        "Offset"};

// Every element holds 5, so the one that a write changes to 42 stands out from its neighbours.
Number_Vector ccd_controls()
{
    std::vector<Number_Element> e;
    for (const auto& n : all_controls)
        e.push_back(element(n, 5));
    return number(Names::ccd_controls, e);
}

// Gain and offset can live in a property of their own or in CCD_CONTROLS, and their own property
// wins when both are there. Id 1 therefore writes CCD_GAIN when that is cached and the "Gain"
// element of CCD_CONTROLS otherwise; id 11 does the same with CCD_OFFSET.
TEST(IndiCameraControls, NumberControlsWriteTheirElement)
{
    struct Case {
        int32_t id;
        bool with_gain_and_offset;
        std::string property, element;
    } cases[] = {
        {1, true, "CCD_GAIN", "GAIN"},          {1, false, "CCD_CONTROLS", "Gain"},
        {2, true, "CCD_CONTROLS", "Contrast"},  {3, true, "CCD_CONTROLS", "Sharpness"},
        {4, true, "CCD_CONTROLS", "Saturation"}, {5, true, "CCD_CONTROLS", "WB_R"},
        {6, true, "CCD_CONTROLS", "WB_B"},      {7, true, "CCD_CONTROLS", "WB_G"},
        {8, true, "CCD_CONTROLS", "Gamma"},     {9, true, "CCD_CONTROLS", "Brightness"},
        {10, true, "CCD_CONTROLS", "Hue"},      {11, true, "CCD_OFFSET", "OFFSET"},
        {11, false, "CCD_CONTROLS", "Offset"},
    };
    for (const auto& c : cases) {
        // A new camera for each case keeps the cache and the recorded vectors of one case out of
        // the next.
        Recording_Camera cam;
        cam.props().store(ccd_controls());
        if (c.with_gain_and_offset) {
            cam.props().store(number(Names::ccd_gain, {element("GAIN", 1)}));
            cam.props().store(number(Names::ccd_offset, {element("OFFSET", 1)}));
        }
        cam.set_control(c.id, 42, "");
        ASSERT_EQ(cam.numbers.size(), 1u) << c.id;
        EXPECT_EQ(cam.numbers[0].name, c.property) << c.id;
        // The whole property is sent, not just the changed element. For CCD_CONTROLS that means 42
        // in the chosen element and the cached 5 in the other ten, so a write to one control must
        // not reset the rest.
        for (const auto& e : cam.numbers[0].elements)
            EXPECT_EQ(e.value, e.name == c.element ? 42.0 : (c.property == "CCD_CONTROLS" ? 5.0 : 42.0)) << c.id;
        int32_t lo, hi, value, step;
        EXPECT_TRUE(cam.get_control_range(c.id, lo, hi, value, step));
        EXPECT_EQ(hi, 100);
        EXPECT_FALSE(cam.has_control(c.id)) << "number controls are offered through their ranges";
        // -9999 is the answer for "no current value here"; number controls give their value
        // through get_control_range() instead.
        EXPECT_EQ(cam.get_control_current(c.id), -9999);
    }
}

// With an empty cache the write path throws and the query path answers quietly. The texts are
// compared whole, so changing a code or a word in one of them breaks this test.
TEST(IndiCameraControls, MissingControlsRefuseOrAnswerUnsupported)
{
    Recording_Camera cam;
    const auto throws_text = [&](int32_t id, int32_t value, const std::string& text) {
        try {
            cam.set_control(id, value, "");
            ADD_FAILURE() << id << " did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text) << id;
        }
    };
    throws_text(1, 3, "SCC-B02 Unable to set control: 1");
    throws_text(0, 3, "SCC-A01 Unable to set control: 0 (fallthrough)");
    // Id 14 can be read but not set, so a write ends in the same fallthrough text as an unknown
    // id. The cooler test checks that it throws even when the temperature is there.
    throws_text(14, 3, "SCC-A01 Unable to set control: 14 (fallthrough)");
    throws_text(16, 3, "SCC-C01: Unable to set the cooler temperature");
    throws_text(18, 0, "SCC-C01: Unable to set the fan control");
    throws_text(19, 0, "SCC-C01: Unable to set the dew heater control");
    throws_text(20, 0, "SCC-C01: Unable to set the gain conversion control");
    throws_text(99999999, 0, "SCC-A01 Unable to set control: 99999999 (fallthrough)");
    // Without a cooler, switching it is accepted and does nothing.
    EXPECT_NO_THROW(cam.set_control(12, 1, ""));
    EXPECT_TRUE(cam.switches.empty());
    for (int32_t id : {0, 1, 12, 13, 14, 15, 16, 18, 19, 20, 950003, 99999999}) {
        // The outputs start at 7 to prove that a refused query clears them. Their bitwise OR is 0
        // exactly when all four are 0.
        int32_t lo = 7, hi = 7, value = 7, step = 7;
        EXPECT_FALSE(cam.get_control_range(id, lo, hi, value, step)) << id;
        EXPECT_EQ(lo | hi | value | step, 0) << id;
        EXPECT_FALSE(cam.has_control(id)) << id;
    }
    // This id is offered even with nothing in the cache, while its neighbour 950003 in the list
    // above is not.
    EXPECT_TRUE(cam.has_control(950002));
    EXPECT_EQ(cam.get_control_current(16), -9999) << "no cooler, no set-point";
    EXPECT_EQ(cam.get_sensor_temperature(), -9999.0);
}

// The set-point range and value the window shows, for what devices send in CCD_TEMPERATURE:
// the device's range when it is usable (else -30 to 30), the value always inside it.
TEST(IndiCameraControls, CoolerSetPointStaysInsideTheDevicesRange)
{
    // `range` is in the order the check builds it. With a reading of 35 and limits of -20 to 20
    // the value is pulled down to 20. A reading that is not a number cannot be clamped, and 10
    // takes its place.
    struct Case {
        const char* what;
        double value, min, max;
        std::vector<int32_t> range;   // minimum, maximum, value
    } cases[] = {
        {"the simulator", 0, -50, 50, {-50, 50, 0}},
        {"a reading above the range", 35, -20, 20, {-20, 20, 20}},
        {"no range (0 to 0)", 12, 0, 0, {-30, 30, 12}},
        {"a range that is no number", 5, std::nan(""), 40, {-30, 30, 5}},
        {"a reading that is no number", std::nan(""), -40, 40, {-40, 40, 10}},
        {"a huge range", 0, -1e300, 1e300, {-30, 30, 0}},
    };
    for (const Case& c : cases) {
        // The camera is new for each case because a set-point, once given, would be shown instead
        // of the device's reading.
        Recording_Camera cam;
        cam.props().store(switches(Names::ccd_cooler, {"COOLER_ON", "COOLER_OFF"}, 1));
        cam.props().store(number(Names::ccd_temperature, {element("CCD_TEMPERATURE_VALUE", c.value, c.min, c.max)}));
        int32_t lo = 0, hi = 0, value = 0, step = 0;
        ASSERT_TRUE(cam.get_control_range(16, lo, hi, value, step)) << c.what;
        EXPECT_EQ(std::vector<int32_t>({lo, hi, value}), c.range) << c.what;
        // The two queries must agree; a window that reads one for the slider and the other for the
        // label would otherwise show two set-points.
        EXPECT_EQ(cam.get_control_current(16), c.range[2]) << c.what;
    }
}

TEST(IndiCameraControls, CoolerFanAndTemperature)
{
    Recording_Camera cam;
    cam.props().store(switches(Names::ccd_cooler, {"COOLER_ON", "COOLER_OFF"}, 0));
    // -4.6 tells the two conversions apart: the set-point is rounded to -5, while the temperature
    // reading of control 14 is cut to -4.
    cam.props().store(number(Names::ccd_temperature, {element("CCD_TEMPERATURE_VALUE", -4.6, -50, 50)}));
    cam.props().store(number(Names::ccd_cooler_power, {element("CCD_COOLER_VALUE", 37.9)}));
    cam.props().store(switches(Names::tc_fan_speed, {"F0", "F1", "F2", "F3"}, 2));
    cam.props().store(switches(Names::tc_conversion_gain, {"LOW", "HIGH"}, 0));

    // The set-point's range is the device's; before the user sets one it is the device's value
    // (its reading, -4.6), inside that range. The queries never move it.
    EXPECT_TRUE(cam.has_control(16));
    int32_t lo, hi, value, step;
    EXPECT_TRUE(cam.get_control_range(16, lo, hi, value, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, value, step}), std::vector<int32_t>({-50, 50, -5, 1}));
    EXPECT_EQ(cam.get_control_current(16), -5);
    // From here on the user's value is the set-point, although the cached reading was -4.6 when it
    // was given.
    cam.set_control(16, -10, "");
    EXPECT_EQ(cam.get_control_current(16), -10);
    EXPECT_TRUE(cam.has_control(16));
    EXPECT_TRUE(cam.get_control_range(16, lo, hi, value, step));
    EXPECT_EQ(cam.get_control_current(16), -10);
    // One vector in all: the queries before and after the write sent nothing.
    ASSERT_EQ(cam.numbers.size(), 1u);
    EXPECT_EQ(cam.numbers[0].name, "CCD_TEMPERATURE");
    EXPECT_EQ(cam.numbers[0].elements[0].value, -10.0);

    // Control 13 is the cooler's switch state, 1 because COOLER_ON is the element that is on. The
    // cooler power is cut to a whole number as well, 37.9 to 37, and get_sensor_temperature()
    // keeps the fraction.
    EXPECT_EQ(cam.get_control_current(13), 1);
    EXPECT_EQ(cam.get_control_current(14), -4);
    EXPECT_EQ(cam.get_control_current(15), 37);
    EXPECT_DOUBLE_EQ(cam.get_sensor_temperature(), -4.6);
    EXPECT_TRUE(cam.has_control(14));
    EXPECT_TRUE(cam.has_control(15));
    EXPECT_THROW(cam.set_control(14, 0, ""), std::runtime_error);

    // Control 12 takes 2 for off and 1 for on. Both elements are written, so switching one on also
    // switches the other off.
    cam.set_control(12, 2, "");
    cam.set_control(12, 1, "");
    ASSERT_EQ(cam.switches.size(), 2u);
    EXPECT_TRUE(cam.switches[0].find("COOLER_OFF")->on);
    EXPECT_FALSE(cam.switches[0].find("COOLER_ON")->on);
    EXPECT_TRUE(cam.switches[1].find("COOLER_ON")->on);

    // A switch control's range comes from its elements: four fan speeds give 0 to 3, and the value
    // is the index of the one that is on, here 2 for F2.
    EXPECT_TRUE(cam.get_control_range(18, lo, hi, value, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, value, step}), std::vector<int32_t>({0, 3, 2, 1}));
    EXPECT_EQ(cam.get_control_current(18), 2);
    EXPECT_TRUE(cam.has_control(18));
    EXPECT_FALSE(cam.has_control(19));
    // The value is an index here too, so 1 selects HIGH, the second element.
    cam.set_control(20, 1, "");
    EXPECT_EQ(cam.switches.back().name, "TC_CONVERSION_GAIN");
    EXPECT_EQ(cam.switches.back().on_index(), 1);
    // Index 4 is one past F3 and is refused rather than clamped.
    EXPECT_THROW(cam.set_control(18, 4, ""), std::runtime_error);
}

// A panel row is addressed by property and element name. For a switch property the element is left
// empty and the number is the index to turn on.
TEST(IndiCameraControls, GenericRowsFromThePanel)
{
    Recording_Camera cam;
    cam.props().store(number("SIM_NOISE", {element("NOISE", 1)}, "Controls"));
    cam.props().store(switches("SIM_MODE", {"A", "B", "C"}, 0, "Controls"));
    cam.set_number_control({"SIM_NOISE", "NOISE"}, 12.5);
    ASSERT_EQ(cam.numbers.size(), 1u);
    EXPECT_EQ(cam.numbers[0].elements[0].value, 12.5);
    EXPECT_THROW(cam.set_number_control({"SIM_NOISE", "NONE"}, 1), std::runtime_error);

    // 65535 is accepted as "none of them": all elements go off and on_index() answers -1. It is no
    // index, so the range check below must not catch it.
    cam.set_number_control({"SIM_MODE", ""}, 65535);
    ASSERT_FALSE(cam.switches.empty());
    EXPECT_EQ(cam.switches.back().on_index(), -1);
    cam.set_number_control({"SIM_MODE", ""}, 2);
    EXPECT_EQ(cam.switches.back().on_index(), 2);
    // The values just outside the valid 0 to 2.
    for (double bad : {-1.0, 3.0}) {
        try {
            cam.set_number_control({"SIM_MODE", ""}, bad);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "SSC-D02 ( Out of range ) control: SIM_MODE not applied");
        }
    }
    EXPECT_THROW(cam.set_number_control({"NOT_THERE", ""}, 1), std::runtime_error);

    // One element on, the others left as they are.
    cam.set_switch_control({"SIM_MODE", "B"}, 1, true);
    // The third element is still on from the write of 2 above. The camera keeps what it sent as
    // the current state without waiting for an answer, and the two refused writes did not disturb
    // it.
    ASSERT_EQ(cam.switches.back().elements.size(), 3u);
    EXPECT_FALSE(cam.switches.back().elements[0].on);
    EXPECT_TRUE(cam.switches.back().elements[1].on);
    EXPECT_TRUE(cam.switches.back().elements[2].on) << "the element chosen before stays on";
    EXPECT_THROW(cam.set_switch_control({"SIM_MODE", "X"}, 3, true), std::runtime_error);
    // A number property of that name exists, but a switch write does not fall back to it.
    EXPECT_THROW(cam.set_switch_control({"SIM_NOISE", "NOISE"}, 0, true), std::runtime_error);
}

// The property is in seconds and the interface in microseconds: 0.001 s becomes 1000 and 3600 s
// becomes 3600000000, which no longer fits 32 bits. The write goes the other way, 2500 to 0.0025.
TEST(IndiCameraExposure, RangeInMicrosecondsAndExposureSent)
{
    Recording_Camera cam;
    int64_t lo = 1, hi = 1, def = 1;
    int32_t step = 1;
    EXPECT_FALSE(cam.get_exposure_range(lo, hi, def, step));
    EXPECT_THROW(cam.set_exposure(2500), std::runtime_error);
    cam.props().store(number(Names::ccd_exposure, {element("CCD_EXPOSURE_VALUE", 1, 0.001, 3600, 0.001)}));
    EXPECT_TRUE(cam.get_exposure_range(lo, hi, def, step));
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 3600000000LL);
    EXPECT_EQ(step, 1000);
    // The default is not the property's current value, which is 1 s and would be 1000000.
    EXPECT_EQ(def, 36000);
    cam.set_exposure(2500);
    ASSERT_EQ(cam.numbers.size(), 1u);
    EXPECT_DOUBLE_EQ(cam.numbers[0].elements[0].value, 0.0025);
}

// The text must match exactly. Lower case "rggb" and "RGGB " with a trailing blank both get 2, the
// same answer as GBRG, not the 0 of RGGB.
TEST(IndiCameraColour, BayerPatternFromTheCfaText)
{
    const std::pair<std::string, int32_t> cases[] = {
        {"RGGB", 0}, {"BGGR", 1}, {"GRBG", 3}, {"GBRG", 2}, {"rggb", 2}, {"RGGB ", 2},
    };
    for (const auto& [text, expected] : cases) {
        Recording_Camera cam;
        cam.choose();
        Text_Vector cfa;
        cfa.device = "Cam";
        cfa.name = Names::ccd_cfa;
        // The pattern stands second, so it has to be found by element name and not taken from the
        // first element.
        cfa.elements = {{"CFA_OFFSET_X", "", "0"}, {Names::cfa_type, "", text}};
        cam.props().store(cfa);
        EXPECT_EQ(cam.get_bayer_pattern(), expected) << text;
        EXPECT_TRUE(cam.is_colour_stream());
        EXPECT_EQ(cam.get_colour_layout(), 1);
    }
    Recording_Camera mono;
    // A camera without the CFA property answers 0 too, the same as RGGB. Callers have to ask
    // is_colour_stream() before they rely on the pattern.
    EXPECT_EQ(mono.get_bayer_pattern(), 0);
    EXPECT_FALSE(mono.is_colour_stream());
    EXPECT_FALSE(mono.needs_debayer());
    EXPECT_EQ(mono.get_colour_layout(), 2);
}

TEST(IndiCameraEvents, ControlGroupChangesAreReportedOncePerWholeStep)
{
    Orvantel::Testing::Qz_Event_Sink sink;
    Recording_Camera cam;
    // The handler must cope with having no target yet; the count stays 0 and the report is not
    // held back for later.
    cam.on_number(number("SIM_SEEING", {element("SEEING", 3)}, "Controls"));
    EXPECT_EQ(sink.count(Ev::camera_number_changed), 0) << "nothing reaches a window before a target is given";
    cam.attach_panel(&sink, nullptr);
    cam.choose();
    const auto report = [&](double v) { cam.on_number(number("SIM_GAIN", {element("G", v)}, "Controls")); };
    report(12.2);
    EXPECT_EQ(sink.count(Ev::camera_number_changed), 1);   // first report, 0 before
    report(12.7);
    EXPECT_EQ(sink.count(Ev::camera_number_changed), 1);
    report(13.1);
    EXPECT_EQ(sink.count(Ev::camera_number_changed), 2);
    report(0.4);
    cam.on_number(number("SIM_FRESH", {element("F", 0.3)}, "Control"));   // first report of 0
    // The third event is the step from 13 down to 0. SIM_FRESH adds none, since 0.3 counts as 0
    // and an unreported value is taken to be 0.
    EXPECT_EQ(sink.count(Ev::camera_number_changed), 3);

    cam.on_switch(switches("SIM_MODE", {"A", "B"}, 1, "Main Control"), true);
    // The exposure property is left out even when a device files it under a control group, so the
    // count below stays at 1.
    cam.on_switch(switches(Names::ccd_exposure, {"A"}, 0, "Main Control"), true);
    ASSERT_EQ(sink.count(Ev::camera_switch_changed), 1);
    EXPECT_EQ(sink.with_id(Ev::camera_switch_changed)[0].property, "SIM_MODE");
    EXPECT_EQ(sink.with_id(Ev::camera_switch_changed)[0].kind, 1);
}

// A gain, offset or binning the server reports (set from the camera panel, by another client
// or by the device) is the window's: Capture_State holds it and the window is told, once per
// change; the window's own value coming back is no news, and each leaves the others alone.
TEST(IndiCameraEvents, AReportedGainOffsetOrBinningBecomesTheWindows)
{
    // One message id serves gain, offset and binning alike, so the counts below cover whichever
    // value the case changes.
    const int told = Orvantel::Ids::msg_one_touch_gain;
    struct Case {
        const char* what;
        const char* property;        // its own property, or CCD_CONTROLS' element
        const char* element;
        // A pointer to the member that the case is about, so that the same steps run on each of
        // the three values.
        std::atomic<int32_t> Orvantel::Capture_State::*slot;
        int32_t held, reported;
    };
    const Case cases[] = {
        {"gain", Names::ccd_gain, "GAIN", &Orvantel::Capture_State::gain, 90, 91},
        {"gain of the controls", Names::ccd_controls, "Gain", &Orvantel::Capture_State::gain, 90, 91},
        {"offset", Names::ccd_offset, "OFFSET", &Orvantel::Capture_State::black_level, 0, 8},
        {"offset of the controls", Names::ccd_controls, "Offset", &Orvantel::Capture_State::black_level, 0, 8},
        {"binning", Names::ccd_binning, Names::hor_bin, &Orvantel::Capture_State::binning, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Orvantel::Testing::Qz_Event_Sink window;
        Orvantel::Capture_State state;
        Recording_Camera cam;
        cam.set_capture_state(&state);
        cam.set_event_handler(&window);
        cam.choose();
        state.*c.slot = c.held;
        // Takes all three values, including the one under test; that one is put back before the
        // comparison, so a difference can come only from the other two.
        const auto others = [&] { return std::tuple(state.gain.load(), state.black_level.load(), state.binning.load()); };
        const auto report = [&](double value) {
            Number_Vector v;
            if (std::string(c.property) == Names::ccd_controls) {
                v = ccd_controls();
                // CCD_CONTROLS carries gain and offset together. The one not under test repeats
                // what the window holds; left at the 5 of ccd_controls() it would count as a
                // second change.
                v.find("Gain")->value = state.gain.load();
                v.find("Offset")->value = state.black_level.load();
                v.find(c.element)->value = value;
            } else if (std::string(c.property) == Names::ccd_binning) {
                v = number(Names::ccd_binning, {element(Names::hor_bin, value), element(Names::ver_bin, value)});
            } else {
                v = number(c.property, {element(c.element, value)});
            }
            cam.props().store(v);
            cam.on_number(v);
        };
        // The value the window already holds comes back first and must stay silent.
        report(c.held);
        const auto before = others();
        EXPECT_EQ(window.count(told), 0);
        report(c.reported);
        EXPECT_EQ(state.*c.slot, c.reported);
        EXPECT_EQ(window.count(told), 1);
        // A fraction is no new value: 91.4 is still 91 and 2.4 is still 2.
        report(c.reported + 0.4);
        EXPECT_EQ(window.count(told), 1);
        state.*c.slot = c.held;
        EXPECT_EQ(others(), before) << "the other values are left alone";
    }
}

TEST(IndiCameraDiscovery, ListsCamerasButNotDslrOrWebcams)
{
    Recording_Camera cam;
    EXPECT_EQ(cam.scan_cameras(), 0);
    EXPECT_EQ(cam.get_camera_entry(0), "ERROR");
    Text_Vector info;
    info.name = Names::driver_info;
    // The simulator is announced twice and must not appear as a second entry. The second argument
    // is 2 for these devices and 1 for the telescope below, which is not listed.
    for (const char* device : {"CCD Simulator", "Canon DSLR", "V4L2 CCD", "CCD Simulator"})
        cam.on_property_defined(device, 2, INDI_TEXT, nullptr, nullptr, &info);
    cam.on_property_defined("Telescope Simulator", 1, INDI_TEXT, nullptr, nullptr, &info);
    EXPECT_EQ(cam.scan_cameras(), 2);
    EXPECT_EQ(cam.get_camera_entry(1), "CCD Simulator");
    // Entries that name a camera start at 1, and the scan's result is not the last valid index: it
    // answers 2, while entry 2 is already "ERROR".
    EXPECT_EQ(cam.get_camera_entry(2), "ERROR");
    EXPECT_EQ(cam.get_sdk_version(), "INDI");
}

// ---- frame reads over delivered BLOBs -------------------------------------------------------------

struct Frame_Fixture : ::testing::Test {
    Recording_Camera cam;
    // Starts as null and is passed by reference: the read allocates it, and replaces it when an
    // image needs another size. The fixture owns what is left at the end and frees it with
    // delete[].
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0, bits = 0;

    void SetUp() override
    {
        cam.choose();
        // Without this property no exposure can be started, and the reads would have nothing to
        // wait for.
        cam.props().store(number(Names::ccd_exposure, {element("CCD_EXPOSURE_VALUE", 0.01, 0.001, 3600, 0.001)}));
    }
    void TearDown() override { delete[] buffer; }
    // The server's side of one exposure: the image, then the exposure reported done.
    void serve(const std::vector<unsigned char>& bytes, const std::string& format = ".fits")
    {
        // The image goes in before the exposure is marked done. The other way round, a read could
        // see a finished exposure with no image. The changed state counts once it is stored back.
        cam.deliver_blob(Owned_Blob::copy_of(bytes.data(), bytes.size(), format, 0));
        auto e = cam.props().number(Names::ccd_exposure);
        e->state = IPS_OK;
        cam.props().store(*e);
    }
    // The result tells whether the geometry stayed the same, not whether a new image came;
    // delivered() answers that. The first image gives false with a frame, an aborted exposure true
    // without one.
    bool read() { return cam.read_frame_16(buffer, w, h, bits); }
    bool delivered() { return cam.take_frame_delivered(); }
};

TEST_F(Frame_Fixture, FirstReadStartsTheExposureThenEachImageIsHandedOutOnce)
{
    // With nothing running, a read starts an exposure, which is the one vector counted below.
    read();
    EXPECT_FALSE(delivered()) << "no image before the first exposure";
    ASSERT_EQ(cam.numbers.size(), 1u);
    serve(fits_bytes(64, 48, 16, false, 7));
    EXPECT_FALSE(read()) << "the first image sets the geometry";
    EXPECT_TRUE(delivered());
    EXPECT_EQ(std::vector<int>({w, h, bits}), std::vector<int>({64, 48, 16}));
    EXPECT_EQ(buffer[0], 7);
    // The caller confirms the new geometry before it goes on reading.
    EXPECT_TRUE(cam.acknowledge_frame_change());
    EXPECT_EQ(cam.numbers.size(), 2u) << "the next exposure follows the decode";

    // The next exposure was aborted: no BLOB, and the old image is not a new frame.
    auto e = cam.props().number(Names::ccd_exposure);
    e->state = IPS_ALERT;
    cam.props().store(*e);
    // A marker in the caller's buffer: if the read copied the old image again, the 999 would be
    // gone.
    buffer[0] = 999;
    EXPECT_TRUE(read());
    EXPECT_FALSE(delivered());
    EXPECT_EQ(buffer[0], 999);

    serve(fits_bytes(64, 48, 16, false, 9));
    EXPECT_TRUE(read());
    EXPECT_TRUE(delivered());
    EXPECT_EQ(buffer[0], 9);
}

TEST_F(Frame_Fixture, ACancelledStreamStartsNoFurtherExposure)
{
    read();
    ASSERT_EQ(cam.numbers.size(), 1u);
    // The stream is stopped while the exposure runs; the server ends it as aborted.
    cam.block_frames();
    // An aborted exposure normally makes the read start the next one. With the frames blocked
    // first, that must not happen, and the count stays at 1.
    auto e = cam.props().number(Names::ccd_exposure);
    e->state = IPS_ALERT;
    cam.props().store(*e);
    read();
    EXPECT_FALSE(delivered());
    EXPECT_EQ(cam.numbers.size(), 1u) << "an exposure was started after the cancel";
    // The block holds back the stream's own exposures; one asked for directly is still sent.
    cam.set_exposure(10000);
    EXPECT_EQ(cam.numbers.size(), 2u);
}

TEST_F(Frame_Fixture, AnImageFromBeforeTheExposureIsNeverTakenForIt)
{
    // Still in flight from before (an earlier connection or an aborted upload).
    cam.deliver_blob(Owned_Blob::copy_of(fits_bytes(32, 32, 16, false, 1).data(), 2880 * 2, ".fits", 0));
    // This read starts the exposure, and the image that was already waiting must be dropped, not
    // returned as its result.
    read();
    EXPECT_FALSE(delivered());
    // The exposure ends without an image of its own: after a bounded wait, no frame.
    auto e = cam.props().number(Names::ccd_exposure);
    // The camera marks the exposure busy itself when it sends it. No server has answered here, and
    // a state left at OK would look like a finished exposure.
    EXPECT_EQ(e->state, IPS_BUSY);
    e->state = IPS_OK;
    cam.props().store(*e);
    read();
    EXPECT_FALSE(delivered());
}

TEST_F(Frame_Fixture, ServerChangingSizeOrDepthNeverOverflowsTheBuffer)
{
    read();
    serve(fits_bytes(40, 30, 16, false, 3));
    read();
    cam.acknowledge_frame_change();
    // Larger, then 8-bit, then compressed: each decoded from its own header.
    serve(fits_bytes(120, 90, 16, false, 4));
    // From 40 x 30 to 120 x 90 the buffer must grow from 1200 to 10800 pixels before anything is
    // copied. The last pixel is checked below to show that the whole new size was filled.
    EXPECT_FALSE(read());
    EXPECT_EQ(std::vector<int>({w, h, bits}), std::vector<int>({120, 90, 16}));
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[120 * 90 - 1] > 0, true);
    cam.acknowledge_frame_change();
    serve(fits_bytes(100, 80, 8, false, 5));
    EXPECT_FALSE(read());
    EXPECT_EQ(bits, 8);
    // 8-bit samples are stored in the 16-bit buffer unscaled, so 5 stays 5.
    EXPECT_EQ(buffer[0], 5);
    cam.acknowledge_frame_change();
    bool sixteen = false;
    int32_t adc = 0;
    cam.get_format_depth(sixteen, adc);
    EXPECT_FALSE(sixteen);
#ifndef ORV_TSAN
    // Under ThreadSanitizer CFITSIO's tile compressor keeps growing its in-memory output while
    // making this fixture (hundreds of MB for a 100x80 image); the decode is covered by every
    // other build and by the server test with the simulator's own compressed images.
    serve(fits_bytes(100, 80, 8, true, 6), ".fits.fz");
    // Compression does not count as a change: the unpacked image is again 100 x 80 with 8 bits, so
    // the read answers true.
    EXPECT_TRUE(read());
    EXPECT_TRUE(delivered());
    EXPECT_EQ(buffer[0], 6);
#endif
}

TEST_F(Frame_Fixture, SixteenBitImageReadAsBytesKeepsItsTopBits)
{
    uint8_t* bytes = nullptr;
    // Starts the exposure, as in the 16-bit tests.
    cam.read_frame_8(bytes, w, h, bits);
    serve(fits_bytes(16, 16, 16, false, 0x1234));
    cam.read_frame_8(bytes, w, h, bits);
    ASSERT_TRUE(delivered());
    // The fixture writes its seed into the first pixel, and 0x1234 shifted down by 8 bits is 0x12.
    // Keeping the low byte would give 0x34.
    EXPECT_EQ(bytes[0], 0x12);
    delete[] bytes;
}

TEST_F(Frame_Fixture, NotFitsAndBrokenFits)
{
    read();
    // A format other than FITS ends the read with an int exception, which is why the handler below
    // catches a number and not a std::exception.
    serve({1, 2, 3, 4}, ".stream");
    try {
        read();
        ADD_FAILURE();
    } catch (int code) {
        EXPECT_EQ(code, 2);
    }
    read();
    // Named as FITS but unreadable: such an image is dropped without an exception, and the stream
    // goes on to the good one served next.
    serve(std::vector<unsigned char>(100, 'x'));
    EXPECT_NO_THROW(read());
    EXPECT_FALSE(delivered());
    serve(fits_bytes(8, 8, 16, false, 1));
    read();
    EXPECT_TRUE(delivered());
}

TEST_F(Frame_Fixture, LossEndsTheReadAndOtherCamerasLeaveItAlone)
{
    // The name decides: the loss of another device must neither end this camera's reads nor empty
    // its cache. Losing the chosen one sets the lost flag and removes its properties, so no stale
    // exposure state is left behind.
    cam.on_device_removed("Other Camera", 2);
    EXPECT_FALSE(cam.device_was_lost());
    EXPECT_TRUE(cam.props().has_number(Names::ccd_exposure));
    cam.on_device_removed("Cam", 2);
    EXPECT_TRUE(cam.device_was_lost());
    EXPECT_FALSE(cam.props().has_number(Names::ccd_exposure));
}

} // namespace
