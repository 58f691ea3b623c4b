// Control discovery in the real window (Xvfb): a scripted driver offers some controls, lacks
// others and fails on demand; the simulated camera is discovered as it ships.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/message_service.h"
#include "entry/startup.h"
#include "app/widgets/qz_controls.h"
#include "camera/fake_camera.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using window_test::items;
using window_test::pump;

// The rows in the tests give minimum, maximum and default in this order, so {10, 400, 77} runs
// from 10 to 400 and starts at 77.
struct Range {
    int32_t minimum, maximum, default_value;
};

// Driver ids are the common id + 1000. Controls not in `offered` are absent (unmapped);
// `ranges` answer get_control_range; `throw_on` makes has_control and get_control_range
// throw for that common id.
class Scripted_Camera : public Testing::Fake_Camera {
public:
    // Looked up at each call and not copied at connection, so a test may change the offer between
    // connect() and populate_controls(), or between two discoveries.
    std::set<int> offered;
    std::map<int, Range> ranges;
    std::set<int> throw_on;
    // A control without an entry here reads as 0, which for the sensor count means that there is
    // no sensor.
    std::map<int, int32_t> current;             // get_control_current by common id
    // Keyed by driver id, unlike the containers above: common id 4 is found under 1004. Reading a
    // missing key with [] inserts a 0, so a test that a control was never sent has to ask count().
    std::map<int32_t, int32_t> sent;            // set_control by driver id, last value
    // Keeps the calls in order, repeats included, where `sent` holds just the last value; tests
    // clear it before the step they examine.
    std::vector<std::pair<int32_t, int32_t>> sequence;
    std::vector<std::string> shutter_speeds;    // the DSLR's shutter-speed list
    std::string get_dslr_choice_text(int32_t, int32_t index) override
    {
        // The sign is checked before the cast, since a negative index would turn into a huge
        // size_t. An index outside the list answers an empty text.
        return index >= 0 && size_t(index) < shutter_speeds.size() ? shutter_speeds[size_t(index)] : "";
    }
    // Exposures are in microseconds unless `granular` is false: 32 us to 60 s, starting at 20 ms.
    // They are 64-bit because a camera may allow more than the roughly 2147 s that fit in 32 bits.
    int64_t exposure_min = 32, exposure_max = 60000000, exposure_default = 20000;
    bool exposure_ok = true, granular = true, roi = true;
    // Handed to the frame through update_bin_count(); 4 leads to the entries "1x1" to "4x4".
    uint16_t bins = 2;
    uint16_t region_w = 0, region_h = 0;        // 0: the maximum

    // Undoes the offset map_control_id() adds. no_control is not an id with that offset, so
    // has_control() and get_control_range() turn it away before they call this.
    static int common(int32_t sdk) { return sdk - 1000; }
    void check(int id)
    {
        // The id goes into the text so that a test can tell from the error box which control
        // failed.
        if (throw_on.count(id))
            throw std::runtime_error("driver refused control " + std::to_string(id));
    }
    // Mapping does not throw for an id in `throw_on`: the frame gets a usable driver id, and the
    // failure comes at the next question about that control.
    int32_t map_control_id(Control_Id common_id) override
    {
        const int id = control_number(common_id);
        return offered.count(id) ? id + 1000 : no_control;
    }
    bool has_control(int32_t sdk) override
    {
        if (sdk == no_control)
            return false;
        check(common(sdk));
        return offered.count(common(sdk)) > 0;
    }
    // An offered control may have no range, as 3 and 24 do in connect()'s set. The answer is then
    // false, and the caller's variables stay as they were.
    bool get_control_range(int32_t sdk, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override
    {
        if (sdk == no_control)
            return false;
        check(common(sdk));
        const auto r = ranges.find(common(sdk));
        if (r == ranges.end())
            return false;
        minimum = r->second.minimum;
        maximum = r->second.maximum;
        default_value = r->second.default_value;
        flag = 1;
        return true;
    }
    // The values are filled in even when `exposure_ok` makes the call report failure.
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step) override
    {
        minimum = exposure_min;
        maximum = exposure_max;
        default_value = exposure_default;
        step = 1;
        return exposure_ok;
    }
    bool check_exposure_granularity() override { return granular; }
    int32_t get_control_current(int32_t sdk) override
    {
        const auto c = current.find(common(sdk));
        return c == current.end() ? 0 : c->second;
    }
    void set_control(int32_t sdk, int32_t value, const std::string& name) override
    {
        // The base class sees the call too, so whatever it records stays in step with the two
        // records kept here.
        Fake_Camera::set_control(sdk, value, name);
        sent[sdk] = value;
        sequence.emplace_back(sdk, value);
    }
    void update_bin_count() override { bin_count = bins; }
    bool get_roi_position(int32_t& x, int32_t& y) override
    {
        // A fixed position that differs from the centred origins the region test expects; for a
        // width of 95 in 100 the origin is 2, not 3. Taking over the driver's position would
        // therefore fail that test.
        x = 3;
        y = 4;
        return roi;
    }
    // The number of entries is kept apart from table(), so a test that fills the table has to set
    // both.
    void set_resolution_count_for_tests(uint16_t n) { resolution_count = n; }
    // Counts calls and ignores their values, because the selector test has to show that there was
    // no call at all.
    int optics_calls = 0;
    void set_telescope_info(int32_t, int32_t) override { ++optics_calls; }
    // Sets the region in use, while set_size() gives the sensor's maximum. The region test calls
    // set_size() first and this second, and may ask for a region larger than the sensor.
    void use_region(uint16_t w, uint16_t h)
    {
        width = w;
        height = h;
    }
};

// The frame with its rows in reach.
class Test_Frame : public UI__Orvantel_Capture {
public:
    // The using declarations below make the base class's members public here, so the tests can
    // read and move the real widgets without accessors in the program.
    Test_Frame() : UI__Orvantel_Capture("Orvantel Zivizuv discovery test") {}
    using Orvantel_Primary_UI::auto_wb_button;
    using Orvantel_Primary_UI::binning_choice;
    using Orvantel_Primary_UI::cooling_fan_choice;
    using Orvantel_Primary_UI::exposure_field;
    using Orvantel_Primary_UI::exposure_scale_choice;
    using Orvantel_Primary_UI::exposure_slider;
    using Orvantel_Primary_UI::gain_field;
    using Orvantel_Primary_UI::gain_slider;
    using Orvantel_Primary_UI::pixel_format_choice;
    using Orvantel_Primary_UI::resolution_choice;
    using Orvantel_Primary_UI::roi_x_slider;
    using Orvantel_Primary_UI::roi_y_slider;
    using Orvantel_Primary_UI::software_contrast_slider;
    using Orvantel_Primary_UI::software_gain_slider;
    using Orvantel_Primary_UI::temperature_sensor_choice;
    using Orvantel_Primary_UI::integration_choice;
    using Orvantel_Primary_UI::display_performance_slider;
    using Orvantel_Primary_UI::display_performance_field;
    using Orvantel_Primary_UI::auto_gain_lock_slider;
    using Orvantel_Primary_UI::auto_gain_lock_field;
    using Orvantel_Primary_UI::software_controls_box;
    using Orvantel_Primary_UI::apply_saved_box;
    using Orvantel_Primary_UI::long_tooltips;
    // Makes room for the next camera in tests that connect several in turn. The pointer is cleared
    // so that neither the next attach nor the shutdown meets a deleted camera. Deleting a null
    // pointer does nothing, so a loop can call this before its first connection.
    void drop_camera()
    {
        delete camera;
        camera = nullptr;
    }
};

// Gives each test its own frame, a settings folder that starts out removed and a message service
// that records boxes instead of showing them. The tests then connect a camera, call the frame's
// routines directly, and read the widgets, the capture state and the camera's records.
class Discovery_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the frame is built, or the settings an earlier test saved could reach
        // this one. The folder is deleted with all its contents, so HOME must be set and must
        // point to a directory meant for tests.
        fs::remove_all(std::string(std::getenv("HOME")) + "/.Orvantel");
        // The flags outlive a single test, so they are all set again here before one is turned
        // off.
        message_show_flags().show.fill(true);
        message_show_flags().show[13] = false;   // no Telescope Selector after connecting
        frame = new Test_Frame();
        // The global is set by hand, and TearDown checks that it is null again once the frame has
        // closed.
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(100));
        // Drops the boxes raised during start-up, so that titles() begins empty in each test.
        boxes->clear();
    }
    void TearDown() override
    {
        // The shutdown is asked for first and then waited for; the next SetUp overwrites `frame`
        // and the global, so the old window has to be gone by then.
        frame->shutdown_main_frame(false);
        frame_test::main_frame_closes();
        ASSERT_EQ(main_frame, nullptr);
    }
    // A camera with a few controls, handed to the frame (which owns it from here on).
    Scripted_Camera* connect(Scripted_Camera* camera = nullptr)
    {
        // A test passes its own camera when the default set does not fit. The returned pointer is
        // for watching the camera and is valid until the frame deletes it, for instance through
        // drop_camera().
        if (!camera) {
            camera = new Scripted_Camera;
            camera->offered = {3, 4, 15, 24, 29, 28, 1, 83, 47};
            // Controls 3, 24, 28, 29 and 47 are offered without a range. The default of 77 differs
            // from both ends of its range, so a value taken from the wrong field shows.
            camera->ranges = {{4, {10, 400, 77}}, {15, {0, 255, 5}}, {1, {40, 100, 80}}, {83, {0, 2, 1}}};
        }
        frame->attach_camera(camera, nullptr);
        return camera;
    }
    std::vector<std::string> titles() const
    {
        // The titles come in the order the boxes were raised. Comparing the whole list therefore
        // also checks that no further box appeared.
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            out.push_back(r.title);
        return out;
    }
    // IsShownOnScreen() also asks the parents, so a widget in a hidden panel counts as not shown.
    // An id without a window gives false as well.
    bool shown(int id) const { return frame->FindWindow(id) && frame->FindWindow(id)->IsShownOnScreen(); }

    // Must be declared before `scoped`, which is initialised from it; members are built in the
    // order of declaration.
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    Test_Frame* frame = nullptr;
};

} // namespace

TEST_F(Discovery_Test, EachSupportFlagFollowsTheDriverAndShowsOrHidesItsRow)
{
    connect();
    frame->populate_controls();
    // Controls 42 and 44 are expected although `offered` lacks them: the scripted camera reports
    // two binnings and answers the request for its region's position.
    struct Case {
        int flag;
        int widget;   // a widget of the row
        bool offered;
    } cases[] = {
        {3, 15000, true},  {4, 15001, true},  {15, 15008, true}, {5, 15002, false}, {11, 15010, false},
        {24, 12074, true}, {29, 12059, true}, {32, 12072, false}, {1, 15016, true}, {2, 15017, false},
        {83, 12080, true}, {84, 14018, false}, {46, 12015, false}, {47, 12014, true}, {41, 14011, false},
        {42, 12048, true}, {44, 15018, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame->control_support[c.flag] != 0, c.offered) << "flag " << c.flag;
        EXPECT_EQ(shown(c.widget), c.offered) << "row of flag " << c.flag;
    }
    EXPECT_TRUE(frame->control_support[38]) << "the dropped-frames row belongs to every camera but a DSLR";
    EXPECT_TRUE(frame->capture_state.controls_discovered.load());
}

TEST_F(Discovery_Test, RangesDefaultsAndTheStartValuesSentOnTheFirstFrame)
{
    Scripted_Camera* camera = connect();
    frame->populate_controls();
    // The three numbers from connect() have to agree in the slider, the text field, the range
    // table and the capture state. One place left out would show or send a different gain from the
    // others.
    EXPECT_EQ(frame->gain_slider->GetMin(), 10);
    EXPECT_EQ(frame->gain_slider->GetMax(), 400);
    EXPECT_EQ(frame->gain_slider->GetValue(), 77);
    EXPECT_EQ(frame->gain_slider->get_default_value(), 77);
    EXPECT_EQ(frame->gain_field->GetValue(), "77");
    EXPECT_EQ(frame->control_ranges[4], (std::array<int32_t, 3>{10, 400, 77}));
    EXPECT_EQ(frame->capture_state.gain.load(), 77);

    // Sends what populate_controls() has gathered, so it has to run after it. The keys checked
    // below are driver ids, the common id plus 1000.
    frame->send_initial_values();
    EXPECT_EQ(camera->sent[1004], 77);
    EXPECT_EQ(camera->sent[1015], 5);
    EXPECT_EQ(camera->sent[1001], 80) << "USB bandwidth: the camera cannot run it automatically";
    EXPECT_EQ(camera->sent[1083], 1) << "the gain-conversion choice's selection";
    EXPECT_EQ(camera->sent[1047], 1) << "automatic white balance as the camera starts";
    for (int id : {16010, 16011, 16012, 16013, 12020})
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id << " is owned by the automatic white balance";
    EXPECT_FALSE(camera->sent.count(1005)) << "a control the camera lacks is never sent";
    // The exposure does not pass through set_control(), so it is checked in its own record.
    EXPECT_EQ(camera->last_exposure, 20000);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(6), "STATUS: Streaming");
    EXPECT_TRUE(frame->stream_ready.load());

    // A format change rediscovers: the user's gain (the slider moved as a user moves it) stays,
    // the camera's default stays in the table.
    frame->gain_slider->SetValue(250);
    // SetValue() on a wxSlider sends no event, so the move would not reach the capture state by
    // itself. HandleWindowEvent() runs the handler before it returns, and the assertion below
    // confirms that the state took the 250.
    wxScrollEvent moved(wxEVT_SCROLL_CHANGED, 15001, 250, wxHORIZONTAL);
    moved.SetEventObject(frame->gain_slider);
    frame->gain_slider->HandleWindowEvent(moved);
    ASSERT_EQ(frame->capture_state.gain.load(), 250);
    // Tells populate_controls() to keep the user's values instead of returning to the camera's
    // defaults. It stays set until send_initial_values() has sent them and clears it, so the two
    // calls belong together.
    frame->rediscovering = true;
    frame->populate_controls();
    EXPECT_EQ(frame->gain_slider->GetValue(), 250);
    EXPECT_EQ(frame->capture_state.gain.load(), 250);
    // Index 2 is the default. It must stay 77, or the user's 250 would pass for the camera's own
    // default from now on.
    EXPECT_EQ(frame->control_ranges[4][2], 77);
    frame->send_initial_values();
    EXPECT_EQ(camera->sent[1004], 250);
    EXPECT_FALSE(frame->rediscovering);
}

TEST_F(Discovery_Test, SoftwareSlidersResetToTheirNeutralPositions)
{
    connect();
    frame->populate_controls();
    // None of connect()'s ranges has 255 or 100 as its default, so these positions come from the
    // program and not from the driver.
    EXPECT_EQ(frame->software_contrast_slider->GetValue(), 255);
    EXPECT_EQ(frame->software_contrast_slider->get_default_value(), 255);
    EXPECT_EQ(frame->software_gain_slider->GetValue(), 100);
    EXPECT_EQ(frame->software_gain_slider->get_default_value(), 100);
}

TEST_F(Discovery_Test, ThermalListsAndTheRefreshTimerThatResumesAfterAStop)
{
    Scripted_Camera* camera = new Scripted_Camera;
    camera->offered = {24, 29, 28, 32, 33};
    // The maximum of 3 for control 32 becomes the fan list "Off", "1", "2", "3".
    camera->ranges = {{32, {0, 3, 0}}, {33, {0, 0, 0}}};
    // Control 28 reports the number of sensors: 0 leaves the list empty, and the -9999 further
    // down means it cannot be counted, which lists the single sensor "0".
    camera->current = {{28, 0}};
    connect(camera);
    frame->populate_controls();
    EXPECT_EQ(items(frame->cooling_fan_choice), (std::vector<std::string>{"Off", "1", "2", "3"}));
    EXPECT_TRUE(items(frame->temperature_sensor_choice).empty()) << "no sensor: nothing listed";
    // An empty list must not have entry 0 selected, as there is no such entry.
    EXPECT_EQ(frame->temperature_sensor_choice->GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(frame->thermal_refresh_running());

    // A master reset stops the timer; the next connection's discovery starts it again.
    frame->stop_thermal_refresh();
    // The answer changes between two discoveries of the same camera, so the second one has to
    // rebuild the sensor list and not keep the empty one.
    camera->current = {{28, -9999}};
    frame->populate_controls();
    EXPECT_TRUE(frame->thermal_refresh_running());
    EXPECT_EQ(items(frame->temperature_sensor_choice), (std::vector<std::string>{"0"}));
    EXPECT_EQ(frame->temperature_sensor_choice->GetSelection(), 0);
    frame->stop_thermal_refresh();
}

TEST_F(Discovery_Test, AFailingThermalControlDoesNotEndTheDiscovery)
{
    Scripted_Camera* camera = new Scripted_Camera;
    camera->offered = {3, 4, 24, 29};
    camera->ranges = {{4, {0, 100, 50}}};
    // Control 29 is offered, so it maps to a driver id, and has_control() then throws. Control 24
    // comes earlier in the discovery and keeps its result.
    camera->throw_on = {29};
    // Differs from the default of 2, so the four entries below show that the binnings were read in
    // spite of the failure.
    camera->bins = 4;
    connect(camera);
    frame->populate_controls();
    // Exactly one box is expected. This is an assertion because the next line reads the first
    // request.
    ASSERT_EQ(titles(), (std::vector<std::string>{"Control Error"}));
    EXPECT_NE(boxes->requests()[0].text.find("driver refused control 29"), std::string::npos);
    EXPECT_TRUE(frame->control_support[24]) << "what came before the failure stays";
    EXPECT_EQ(items(frame->binning_choice), (std::vector<std::string>{"1x1", "2x2", "3x3", "4x4"}));
    EXPECT_TRUE(frame->control_support[42]) << "the discoveries after the thermal one ran";
    EXPECT_TRUE(frame->control_support[78]);
    EXPECT_TRUE(frame->capture_state.controls_discovered.load()) << "and so did the closing steps";
    EXPECT_TRUE(shown(15001));
}

TEST_F(Discovery_Test, RegionOfInterestSlidersNeverWrap)
{
    // As in the window-free test, 100 - 95 leaves a range of 5 and the origin 2, and a region of
    // 120 in 100 gives 0 instead of wrapping. The third case keeps a y range of 20 but is
    // disabled, since both axes need room.
    struct Case {
        uint16_t max_w, max_h, w, h;
        int x_max, x, y_max;
        bool enabled;
    } cases[] = {{100, 80, 95, 60, 5, 2, 20, true}, {100, 80, 100, 80, 0, 0, 0, false}, {100, 80, 120, 60, 0, 0, 20, false}};
    Scripted_Camera* camera = connect();
    for (const Case& c : cases) {
        // One camera serves the three cases, so each discovery also has to replace the ranges left
        // by the one before.
        camera->set_size(c.max_w, c.max_h);
        camera->use_region(c.w, c.h);
        frame->populate_controls();
        // The sliders show the zero-based origin plus one. GTK keeps an empty range at 1..2:
        // what matters is that it does not wrap.
        EXPECT_EQ(frame->roi_x_slider->GetMax(), std::max(c.x_max, 1) + 1) << c.w << "x" << c.h;
        EXPECT_EQ(frame->roi_x_slider->GetValue(), c.x + 1);
        EXPECT_EQ(frame->roi_y_slider->GetMax(), std::max(c.y_max, 1) + 1);
        // The capture state holds the zero-based origin, one less than the slider shows: 2 against
        // 3 in the first case.
        EXPECT_EQ(frame->capture_state.roi_x.load(), c.x);
        EXPECT_EQ(frame->roi_x_slider->IsEnabled(), c.enabled);
        EXPECT_EQ(frame->capture_state.roi_enabled.load(), c.enabled);
        // The new origin is left as a pending control instead of being expected at the driver
        // here.
        EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(44));
    }
}

TEST_F(Discovery_Test, ExposureRangesAndScalesReachTheRow)
{
    // The limits are in microseconds. From 32 us to 60 s the frame starts on "Range: 1 to 1000
    // ms", so the slider spans 1000 to 1000000 and not the camera's whole range. A maximum of 999
    // ms stays below one second and gets no long exposures. The last camera counts in its own
    // unit, where negative values are valid, so it is not converted and takes no typed text.
    struct Case {
        int64_t minimum, maximum;
        bool granular;
        std::vector<std::string> scales;
        int selected;
        int64_t slider_min, slider_max;
        bool typed, long_exposures;
    } cases[] = {
        {32, 60000000, true,
         {"Microseconds", "Range: 1 to 100 ms", "Range: 1 to 500 ms", "Range: 1 to 1000 ms", "Range: 1s to Max",
          "Text Entry Mode"},
         3, 1000, 1000000, true, true},
        {1000, 999000, true, {"Milliseconds", "Text Entry Mode"}, 0, 1000, 999000, true, false},
        {-10000, 10000, false, {"Native"}, 0, -10000, 10000, false, false},
    };
    for (const Case& c : cases) {
        auto* camera = new Scripted_Camera;
        camera->offered = {3};
        camera->exposure_min = c.minimum;
        camera->exposure_max = c.maximum;
        // The native camera gets a default of its own, which the checks after the loop look for.
        camera->exposure_default = c.granular ? 20000 : 3000;
        camera->granular = c.granular;
        // The frame owns the previous case's camera, so it is deleted before the next is attached.
        frame->drop_camera();
        connect(camera);
        frame->populate_controls();
        EXPECT_EQ(items(frame->exposure_scale_choice), c.scales) << c.maximum;
        EXPECT_EQ(frame->exposure_scale_choice->GetSelection(), c.selected);
        EXPECT_EQ(frame->exposure_slider->get_min(), c.slider_min);
        EXPECT_EQ(frame->exposure_slider->get_max(), c.slider_max);
        EXPECT_EQ(frame->control_support[19] != 0, c.typed);
        EXPECT_EQ(frame->control_support[20] != 0, c.long_exposures);
        EXPECT_EQ(frame->exposure_field->IsEditable(), c.typed);
        EXPECT_EQ(shown(12056), c.typed) << "the scale row is for cameras that take typed exposures";
    }
    // The camera of the last case is still attached here, so the native case has to stay at the
    // end of the table.
    EXPECT_EQ(frame->exposure_field->GetValue(), "3Native") << "the driver's own display value and unit";
    EXPECT_EQ(frame->capture_state.exposure.load(), 3000);
}

TEST_F(Discovery_Test, TypedExposuresOutsideTheRangeAreRefusedAndLongOnesAsked)
{
    Scripted_Camera* camera = connect();
    camera->exposure_min = 32;
    // 2000 s is 33 minutes and 20 seconds, which is where the "33" in the message comes from.
    camera->exposure_max = 2000000000;
    frame->populate_controls();
    boxes->clear();

    // One below the minimum, so it must be refused and must leave both the field and the scale
    // untouched.
    frame->apply_exposure_text(31);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Invalid Entry"}));
    const std::string text = boxes->requests()[0].text;
    EXPECT_NE(text.find("Minimum Exposure: 32 us"), std::string::npos) << text;
    EXPECT_NE(text.find("Maximum Exposure: 33"), std::string::npos) << text;
    EXPECT_EQ(frame->exposure_field->GetValue(), "20 ms") << "the field shows the current exposure again";
    EXPECT_EQ(frame->exposure_scale_choice->GetStringSelection(), "Range: 1 to 1000 ms") << "nothing changed";

    boxes->clear();
    // The limit itself is not asked about. The value lies outside the scale in use, which ends at
    // one second, so the scale changes to text entry and the slider widens to the whole range.
    frame->apply_exposure_text(150000000);   // exactly 150 s
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(frame->exposure_scale_choice->GetStringSelection(), "Text Entry Mode");
    EXPECT_EQ(frame->exposure_slider->get_max(), 2000000000) << "the slider spans the whole range";

    frame->apply_exposure_text(150001000);   // 150.001 s: asked, and No keeps the field
    // 1 ms above the limit is enough to be asked. The boxes are not cleared after this, so the
    // count at the end includes this one.
    ASSERT_EQ(titles(), (std::vector<std::string>{"Warning"}));
    EXPECT_NE(boxes->requests()[0].text.find("Do you want to apply this exposure?"), std::string::npos);
    frame->apply_exposure_text(32);
    // Adds the second box; the minimum of 32 on the line before adds none.
    frame->apply_exposure_text(2000000000);
    EXPECT_EQ(titles().size(), 2u) << "both ends of the range are accepted; the longest is asked";
}

TEST_F(Discovery_Test, PopulationAfterConnectFillsTheFormatChoices)
{
    auto* camera = new Scripted_Camera;
    camera->offered = {3, 4};
    camera->ranges = {{4, {0, 100, 50}}};
    // The 1 x 1 entry stands for the camera's native size and is listed as "Camera Native".
    camera->table() = {{1, 1}, {4144, 2822}};
    camera->set_resolution_count_for_tests(2);
    frame->attach_camera(camera, nullptr);
    frame->populate_after_connect(true, 2);
    EXPECT_EQ(items(frame->resolution_choice), (std::vector<std::string>{"Camera Native", "4144 x 2822"}));
    // The scripted camera names no formats of its own; these are the ones the base class brings.
    EXPECT_EQ(items(frame->pixel_format_choice), (std::vector<std::string>{"RAW 8", "RGB24 (8-bit)", "RAW 16"}));
    EXPECT_TRUE(frame->camera_connected.load());
    EXPECT_TRUE(frame->control_support[4]) << "the stream start ran the discovery";
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "CAMERA: Fake Camera");
    EXPECT_EQ(frame->settings.Metadata_SER.camera_name, "Fake Camera");
}

TEST_F(Discovery_Test, AFailedFreeSpaceQueryShowsNotAvailable)
{
    // An exception from the query has to end in the status text and not leave
    // update_drive_status(). The return type is written out because a body that just throws would
    // be deduced as void.
    frame->free_space_query = [](const std::string&, uintmax_t&, uintmax_t&) -> bool {
        throw std::runtime_error("no such volume");
    };
    frame->update_drive_status(true);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(2), "DRIVE: N/A");
    // This query succeeds but reports no capacity. A percentage would mean dividing by zero, so
    // the field shows the same text as for a failure.
    frame->free_space_query = [](const std::string&, uintmax_t& c, uintmax_t& a) {
        c = 0;
        a = 0;
        return true;
    };
    frame->update_drive_status(true);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(2), "DRIVE: N/A");
}

TEST_F(Discovery_Test, TheSimulatedCameraShowsItsExposureRowOnly)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "sim_frames";
    // The simulator reads its frames from a folder, so two small ones of 64 x 48 are written
    // before it is opened.
    fs::create_directories(folder);
    Samples::Fixture fx;
    fx.axes = {64, 48};
    for (int i = 0; i < 2; ++i) {
        fx.index = i;
        Samples::write_fixture(folder / ("frame_" + std::to_string(i) + ".fits"), fx);
    }
    auto* sim = new cam_Simulator;
    // The camera is made ready by hand before the frame gets it: the folder is set before opening,
    // and the lists are built before entry 0 is taken from them.
    sim->set_folder(folder.string());
    sim->open_camera(0);
    sim->list_pixel_formats();
    sim->list_resolutions();
    sim->set_pixel_format(0);
    const auto [w, h] = sim->get_resolution_at(0);
    sim->set_resolution(w, h, 1);
    frame->attach_camera(sim, nullptr);
    frame->populate_controls();

    EXPECT_TRUE(frame->control_support[3]);
    EXPECT_TRUE(shown(15000));
    // The flags that are false have to follow from the simulator itself, as no scripted offer is
    // involved here.
    for (int flag : {4, 5, 15, 24, 1, 46})
        EXPECT_FALSE(frame->control_support[flag]) << flag;
    EXPECT_FALSE(shown(15001)) << "no gain row";
    const auto scales = items(frame->exposure_scale_choice);
    ASSERT_FALSE(scales.empty());
    EXPECT_EQ(scales.back(), "Text Entry Mode");
    // The text entry is last, so the longest range is the one before it. Ten hours are 600
    // minutes, well beyond the 120 in the name.
    EXPECT_EQ(scales[scales.size() - 2], "Greater than 120 Minutes") << "ten hours at most";
    EXPECT_EQ(frame->capture_state.exposure.load(), 1000);

    frame->send_initial_values();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(6), "STATUS: Streaming");
}

TEST_F(Discovery_Test, LocksFollowTheCaptureDialogIntegrationAndExposures)
{
    wxWindow* resolution = frame->FindWindow(12045);
    wxWindow* binning = frame->FindWindow(12048);
    wxWindow* debayer_mode = frame->FindWindow(12052);

    // With the capture dialog open a stream start changes nothing.
    resolution->Enable(false);
    // Setting the flag is enough; no dialog is opened. It takes precedence over the integration
    // locks tested next, so it is cleared again before them.
    frame->capture_dialog_open = true;
    frame->set_stream_items_enabled(true, Ids::engine_uvc);
    EXPECT_FALSE(resolution->IsEnabled());
    frame->lock_controls_for_capture();
    EXPECT_EQ(binning->GetToolTipText(), "This control is locked because the capture dialog box is open");
    frame->capture_dialog_open = false;

    // Integration on: format choices locked, mapping and integration usable.
    if (frame->integration_choice->GetCount() < 2)
        frame->integration_choice->Append(std::vector<wxString>{"Off", "2 frames"});
    frame->integration_choice->SetSelection(1);
    frame->lock_controls_for_capture();
    for (int id : {12048, 12046, 12045, 14000}) {
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
        EXPECT_EQ(frame->FindWindow(id)->GetToolTipText(), "This control is locked until integration is disabled");
    }
    EXPECT_TRUE(frame->FindWindow(12053)->IsEnabled());
    EXPECT_TRUE(frame->FindWindow(12047)->IsEnabled());

    // Integration off restores the long tooltips; the running integration still holds the debayer mode.
    frame->integration_choice->SetSelection(0);
    // The running integration is tracked apart from the selection. With "Off" selected but the run
    // still active, the format rows are free while the debayer mode stays locked.
    frame->capture_state.integration_active = true;
    frame->lock_controls_for_capture();
    EXPECT_TRUE(binning->IsEnabled());
    // The binning row has no long tooltip, so unlocking leaves it empty, whereas the resolution
    // row gets its long text back.
    EXPECT_EQ(binning->GetToolTipText(), "");
    EXPECT_EQ(resolution->GetToolTipText(), frame->long_tooltips.resolution);
    EXPECT_FALSE(debayer_mode->IsEnabled());
    EXPECT_EQ(debayer_mode->GetToolTipText(), "Disable Frame Integration to change this value");

    // The argument tells whether the controls are enabled, so false locks them and true releases
    // them.
    frame->lock_controls_for_exposure(false);
    EXPECT_FALSE(frame->FindWindow(15000)->IsEnabled());
    EXPECT_EQ(frame->FindWindow(12062)->GetToolTipText(), "This control is locked because the camera is exposing");
    frame->lock_controls_for_exposure(true);
    EXPECT_EQ(frame->FindWindow(12062)->GetToolTipText(), "");
    // Releasing after an exposure empties this tooltip, unlike the release after integration
    // above, which restores the long text.
    EXPECT_EQ(resolution->GetToolTipText(), "");
    EXPECT_EQ(frame->FindWindow(12069)->GetToolTipText(), frame->long_tooltips.dslr_processing);
}

TEST_F(Discovery_Test, DisplayPerformanceTipOnceAndTheAutoGainLimit)
{
    Scripted_Camera* camera = connect();
    // Added after connect() but before the discovery, which is when the offer is read.
    camera->offered.insert({45, 52});
    camera->ranges[52] = {0, 5, 2};
    // This size gives level 1, "Favour Quality", as in the window-free test.
    camera->set_size(1920, 1080);
    frame->populate_controls();
    boxes->clear();
    frame->apply_display_performance(false);
    EXPECT_EQ(frame->display_performance_slider->GetValue(), 1);
    EXPECT_EQ(frame->display_performance_field->GetValue(), "Favour Quality");
    EXPECT_EQ(frame->capture_state.preview_downsample.load(), 2);
    // The boxes are not cleared between the two calls, so a single title means that the second
    // call stayed silent.
    frame->apply_display_performance(true);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Orvantel Tip"})) << "one tip between two master resets";

    boxes->clear();
    // The handler is called directly. ChangeValue() sends no text event, so the handler runs just
    // when the test calls it.
    wxCommandEvent enter(wxEVT_TEXT_ENTER, 16025);
    // One above the maximum of 5; the message must name both limits.
    frame->auto_gain_lock_field->ChangeValue("6");
    frame->on_auto_limit_text(enter);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Error"}));
    EXPECT_EQ(boxes->requests()[0].text, "Value out of range for this control.\n\nMinimum = 0 Maximum = 5");
    // Cleared so that the comparison below sees nothing but the accepted entry. Its order matters:
    // control 45 is turned off, the new limit is sent as control 52, and 45 is turned on again.
    camera->sequence.clear();
    frame->auto_gain_lock_field->ChangeValue("3");
    frame->on_auto_limit_text(enter);
    EXPECT_EQ(frame->auto_gain_lock_slider->GetValue(), 3);
    EXPECT_EQ(camera->sequence, (std::vector<std::pair<int32_t, int32_t>>{{1045, 0}, {1052, 3}, {1045, 1}}));

    // A lost connection: no camera row, no capture or connect button.
    frame->disable_after_connection_loss();
    EXPECT_FALSE(shown(15001));
    EXPECT_FALSE(frame->FindWindow(12010)->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(12042)->IsEnabled());
}

TEST_F(Discovery_Test, SoftwareControlsSwitchAndItsTitle)
{
    connect();
    frame->populate_controls();
    frame->software_controls_box->SetValue(true);
    // SetValue() on a check box sends no event, so the routine that follows the switch is called
    // by hand.
    frame->set_software_controls_active();
    // Applying the controls to saved frames changes the recorded data, so the title drops "(Non
    // Destructive)" and the capture state follows.
    frame->apply_saved_box->SetValue(true);
    frame->update_software_controls_title();
    EXPECT_EQ(frame->software_controls_box->GetLabel(), "Software Controls");
    EXPECT_TRUE(frame->capture_state.sw_controls_in_data.load());
    frame->software_controls_box->SetValue(false);
    frame->set_software_controls_active();
    // Turning the software controls off also clears this box; otherwise the state would still
    // claim that they go into the data.
    EXPECT_FALSE(frame->apply_saved_box->GetValue());
    EXPECT_FALSE(frame->capture_state.sw_controls_in_data.load());
    EXPECT_EQ(frame->software_controls_box->GetLabel(), "Software Controls (Non Destructive)");
    for (int id : {15020, 15021, 15022, 15023, 14003})
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
}

TEST_F(Discovery_Test, ExposureScaleCapsAtTheCameraMaximumAndDslrShutterEntriesSetTheMode)
{
    Scripted_Camera* camera = connect();
    camera->exposure_max = 10000000;   // 10 s
    frame->populate_controls();
    frame->exposure_scale_choice->SetStringSelection("Range: 1s to Max");
    // SetStringSelection() sends no event, so the new scale has to be applied explicitly. "Max"
    // here is the camera's 10 s, not a fixed limit.
    frame->apply_exposure_scale();
    EXPECT_EQ(frame->exposure_slider->get_min(), 1000000);
    EXPECT_EQ(frame->exposure_slider->get_max(), 10000000);
    frame->exposure_scale_choice->SetStringSelection("Text Entry Mode");
    frame->apply_exposure_scale();
    // Typing replaces the slider in this mode, but the slider's range still has to cover the whole
    // camera range.
    EXPECT_FALSE(frame->exposure_slider->IsEnabled());
    EXPECT_EQ(frame->exposure_slider->get_max(), 10000000) << "text entry spans the whole range";

    camera->shutter_speeds = {"1/250", "2", "BULB"};
    // From here on the slider's value is an index into the three shutter speeds, not an exposure
    // time.
    frame->exposure_slider->SetRange(0, 2);
    // The shutter text decides: "2" is two seconds and gives 2000, so the state holds milliseconds
    // here; "BULB" gives 30000 and sets both modes; "1/250" gives 0 and neither. The first entry
    // comes again at the end to show that both modes are cleared after bulb.
    struct Case {
        int index;
        bool long_mode, bulb;
        int64_t exposure;
    } cases[] = {{0, false, false, 0}, {1, true, false, 2000}, {2, true, true, 30000}, {0, false, false, 0}};
    for (const Case& c : cases) {
        frame->exposure_slider->SetValue(c.index);
        frame->set_dslr_bulb_mode();
        EXPECT_EQ(frame->long_exposure_mode.load(), c.long_mode) << camera->shutter_speeds[size_t(c.index)];
        EXPECT_EQ(frame->bulb_mode.load(), c.bulb);
        EXPECT_EQ(frame->capture_state.exposure.load(), c.exposure);
    }

    // Bulb without the camera's bulb control only warns.
    frame->exposure_slider->SetValue(2);
    frame->set_dslr_bulb_mode();
    boxes->clear();
    // Emptied so that the check below proves that nothing was sent to the camera for the refused
    // photo, which must not be left marked as in progress either.
    camera->sequence.clear();
    frame->take_dslr_photo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Warning"}));
    EXPECT_TRUE(camera->sequence.empty());
    EXPECT_FALSE(frame->dslr_photo_in_progress.load());
}

TEST_F(Discovery_Test, StartValuesPerDriverFamily)
{
    // The same driver ranges go through each family, so differences in what is sent come from the
    // mode and the bit depth alone.
    struct Case {
        Ids::Engine_Mode mode;
        bool sixteen;
        std::map<int32_t, int32_t> expected;   // driver id -> value; absent: never sent
        std::set<int32_t> not_sent;
    } cases[] = {
        // QHY streaming 16-bit: USB values fixed
        {Ids::engine_qhy, true, {{1001, 0}, {1002, 0}, {1004, 77}}, {}},
        {Ids::engine_qhy, false, {{1001, 0}, {1002, 1}, {1011, 52}}, {}},
        // that SDK balances the channels itself
        {Ids::engine_svbony, false, {{1001, 80}, {1004, 77}}, {1011, 1012, 1013}},
        {Ids::engine_uvc, false, {{1002, 60}, {1011, 52}, {1013, 40}}, {}},
    };
    for (const Case& c : cases) {
        auto* camera = new Scripted_Camera;
        camera->offered = {1, 2, 3, 4, 11, 12, 13};
        // The six defaults all differ, so a value sent to the wrong control cannot pass.
        camera->ranges = {{1, {40, 100, 80}}, {2, {0, 100, 60}}, {4, {0, 400, 77}},
                          {11, {0, 100, 52}}, {12, {0, 100, 45}}, {13, {0, 100, 40}}};
        // Mode and depth are set before the camera is attached, so that the whole connection sees
        // them.
        camera->set_mode(c.mode);
        camera->set_sixteen(c.sixteen);
        frame->drop_camera();
        connect(camera);
        frame->populate_controls();
        frame->send_initial_values();
        // Here -1 means never sent, which no expected value equals. Asking count() first avoids
        // adding a 0 to the record by the lookup.
        for (auto [sdk, value] : c.expected)
            EXPECT_EQ(camera->sent.count(sdk) ? camera->sent[sdk] : -1, value)
                << "mode " << static_cast<int>(c.mode) << " id " << sdk;
        for (int32_t sdk : c.not_sent)
            EXPECT_FALSE(camera->sent.count(sdk)) << "mode " << static_cast<int>(c.mode) << " id " << sdk;
    }
}

TEST_F(Discovery_Test, AnUnansweredTelescopeSelectorSendsNoOpticsToTheCamera)
{
    // SetUp turns this dialog off for the other tests.
    message_show_flags().show[13] = true;
    auto* camera = new Scripted_Camera;
    camera->offered = {3};
    frame->attach_camera(camera, nullptr);
    // Close the selector as soon as it runs, leaving its fields empty.
    bool closed = false;
    // Has to be arranged before populate_after_connect(), which does not return while the selector
    // is open; nothing after that call could close it.
    window_test::when_modal<wxDialog>([&](wxDialog* dialog) {
        dialog->EndModal(1);
        closed = true;
    });
    frame->populate_after_connect(false, 2);
    EXPECT_EQ(camera->optics_calls, 0) << "no invented focal length and aperture";
    // Without this check the test would also pass if the selector had never opened, since no
    // optics would be sent then either.
    EXPECT_TRUE(closed) << "the Telescope Selector was shown";
    EXPECT_TRUE(frame->settings.fits_metadata.auto_keyword_values[7].empty());
}
