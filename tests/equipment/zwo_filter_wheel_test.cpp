// The ZWO wheel engine over the library stand-in: scanning, connecting by the library's id,
// moves and position reads that wait for a turning wheel (and give up on one that never
// stops), a wheel unplugged during a move, the texts of the library's codes, and one filter
// file shared by wheels of different slot counts.
#include "equipment/zwo_filter_wheel.h"

#include "app/log.h"
#include "sdk/efw/efw_filter_sdk.h"
#include "sdk/efw/efw_sim.h"
#include "wheel_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class ZwoWheel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Moves arrive at once unless a test holds the wheel: the engine's waits are counted
        // steps here, not time.
        Orv_Sim::set_time_scale(1e-9);
        Efw_Sim::use_models({Efw_Sim::make_model("EFW Test 5", 5), Efw_Sim::make_model("EFW Test 7", 7),
                             Efw_Sim::make_model("EFW Test 8", 8)});
        dir = fs::temp_directory_path() / ("orv-zwo-wheel-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        wheel_test::restore_wheels(3);
        fs::remove_all(dir);
    }
    // An engine whose waits count their steps and run `on_step` instead of sleeping.
    std::unique_ptr<zwo_FilterWheel> engine(int limit = zwo_FilterWheel::move_wait_limit)
    {
        auto e = std::make_unique<zwo_FilterWheel>((dir / "filter_wheel").string());
        e->set_wait(limit, [this] {
            ++steps;
            if (on_step)
                on_step(steps);
        });
        return e;
    }
    std::unique_ptr<zwo_FilterWheel> connected(int wheel)
    {
        auto e = engine();
        e->scan_wheels();
        e->connect_wheel(wheel);
        return e;
    }
    fs::path dir;
    int steps = 0;
    std::function<void(int)> on_step;
};

} // namespace

TEST_F(ZwoWheel, ScanListsTheWheelsAndConnectOpensTheChosenOne)
{
    auto e = engine();
    ASSERT_EQ(e->scan_wheels(), 3);
    EXPECT_EQ(e->wheel_name(1), "EFW Test 7");
    EXPECT_EQ(error_of([&] { e->wheel_name(3); }).rfind("Some of your filter wheels", 0), 0u);
    e->connect_wheel(2);   // library ids are not list places: the 8-slot wheel, not the 7
    ASSERT_EQ(e->slot_count(), 8);
    EXPECT_EQ(e->filter_name(0), "Filter 1");
    EXPECT_EQ(e->filter_name(7), "Filter 8");
    EXPECT_DOUBLE_EQ(e->exposure_ratio(7), 1.0);
    EXPECT_TRUE(Efw_Sim::wheel(2)->is_open());
    EXPECT_FALSE(Efw_Sim::wheel(1)->is_open());
    EXPECT_EQ(e->get_position(), 1);
    e->close_wheel();
    EXPECT_FALSE(Efw_Sim::wheel(2)->is_open());

    Efw_Sim::use_models({});
    auto none = engine();
    EXPECT_EQ(error_of([&] { none->scan_wheels(); }), "No Filter Wheels Found");
    EXPECT_EQ(none->wheel_count(), 0);
    EXPECT_TRUE(none->last_error_text().empty()) << "not a library failure";
}

TEST_F(ZwoWheel, LibraryFailuresNameWhatFailedAndTheCode)
{
    console_log_enabled = true;
    testing::internal::CaptureStdout();
    Efw_Sim::wheel(1)->faults().fail("EFWGetID", efw_invalid_index);
    auto e = engine();
    EXPECT_EQ(error_of([&] { e->scan_wheels(); }), "Filter wheel initialisation error #1: Invalid Index");
    const std::string log = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    EXPECT_NE(log.find("FW: Error: Filter wheel initialisation error #1: Invalid Index"), std::string::npos) << log;
    EXPECT_EQ(e->last_error_text(), "Filter wheel initialisation error #1: Invalid Index");

    struct Case {
        const char* call;
        int code;
        std::function<void(zwo_FilterWheel&)> act;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"EFWOpen", efw_invalid_id, [](zwo_FilterWheel& w) { w.connect_wheel(0); },
         "Filter wheel connect error #1: Invalid ID"},
        {"EFWGetProperty", efw_invalid_value, [](zwo_FilterWheel& w) { w.connect_wheel(0); },
         "Filter wheel connect error #2: Invalid Value"},
        {"EFWGetPosition", efw_removed, [](zwo_FilterWheel& w) { w.get_position(); },
         "Cannot get filter wheel position: Filter Wheel Removed"},
        {"EFWSetPosition", efw_moving, [](zwo_FilterWheel& w) { w.move_to_position(1); },
         "Unable to move the filter wheel: Filter Wheel is Moving"},
        {"EFWClose", efw_general_error, [](zwo_FilterWheel& w) { w.close_wheel(); },
         "Unable to close the filter wheel: General Error"},
        {"EFWClose", efw_closed, [](zwo_FilterWheel& w) { w.close_wheel(); },
         "Unable to close the filter wheel: Filter Wheel Closed"},
        {"EFWClose", efw_error_state, [](zwo_FilterWheel& w) { w.close_wheel(); },
         "Unable to close the filter wheel: Filter wheel Jammed / Undefined Error"},
        {"EFWClose", efw_not_supported, [](zwo_FilterWheel& w) { w.close_wheel(); },
         "Unable to close the filter wheel: Filter wheel Jammed / Undefined Error"},
    };
    for (const Case& c : cases) {
        auto w = connected(0);
        Efw_Sim::wheel(0)->faults().fail(c.call, c.code);
        EXPECT_EQ(error_of([&] { c.act(*w); }), c.text) << c.call;
        EXPECT_EQ(w->last_error_text(), c.text);
        Efw_Sim::wheel(0)->faults().clear();
    }

    const std::pair<int, const char*> texts[] = {
        {0, "Success"}, {1, "Invalid Index"}, {2, "Invalid ID"}, {3, "Invalid Value"}, {4, "Filter Wheel Removed"},
        {5, "Filter Wheel is Moving"}, {6, "Filter wheel Jammed / Undefined Error"}, {7, "General Error"},
        {8, "Filter wheel Jammed / Undefined Error"}, {9, "Filter Wheel Closed"},
        {10, "Filter wheel Jammed / Undefined Error"}, {-1, "Filter wheel Jammed / Undefined Error"}};
    for (const auto& [code, text] : texts)
        EXPECT_EQ(zwo_FilterWheel::error_text(code), text) << code;
}

TEST_F(ZwoWheel, MovesWaitUntilTheWheelStandsStill)
{
    auto e = connected(1);
    Efw_Sim::wheel(1)->faults().reset_counts();
    EXPECT_EQ(error_of([&] { e->move_to_position(-1); }), "Attempt to move the filter wheel to an invalid position.");
    EXPECT_EQ(error_of([&] { e->move_to_position(7); }), "Attempt to move the filter wheel to an invalid position.");
    EXPECT_EQ(Efw_Sim::wheel(1)->faults().calls("EFWSetPosition"), 0);

    // Held turning until the engine has waited twice, then let go.
    Efw_Sim::hold_motion(1, true);
    on_step = [](int n) {
        if (n == 2)
            Efw_Sim::hold_motion(1, false);
    };
    EXPECT_EQ(e->move_to_position(3), 4);
    EXPECT_GE(steps, 2);
    EXPECT_EQ(Efw_Sim::position(1), 3);
}

TEST_F(ZwoWheel, AWheelThatNeverStopsTurningIsGivenUp)
{
    auto e = engine(6);
    e->scan_wheels();
    // Turning when opened: the connect waits for it, within its bound.
    Efw_Sim::hold_motion(0, true);
    Efw_Sim::start_motion(0, 2);
    EXPECT_EQ(error_of([&] { e->connect_wheel(0); }), "Filter wheel connect error #2: Filter Wheel is Moving");
    EXPECT_EQ(steps, 6);
    steps = 0;
    on_step = [](int n) {
        if (n == 3)
            Efw_Sim::hold_motion(0, false);
    };
    e->connect_wheel(0);
    EXPECT_EQ(e->slot_count(), 5);
    EXPECT_EQ(e->get_position(), 3);

    steps = 0;
    on_step = nullptr;
    Efw_Sim::hold_motion(0, true);
    EXPECT_EQ(error_of([&] { e->move_to_position(4); }), "Cannot get filter wheel position: Filter Wheel is Moving");
    EXPECT_EQ(steps, 6);
}

TEST_F(ZwoWheel, AWheelUnpluggedDuringAMoveEndsTheWait)
{
    auto e = connected(2);
    Efw_Sim::hold_motion(2, true);
    on_step = [](int n) {
        if (n == 1)
            Efw_Sim::wheel(2)->unplug();
    };
    EXPECT_EQ(error_of([&] { e->move_to_position(5); }), "Cannot get filter wheel position: Filter Wheel Removed");
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(error_of([&] { e->move_to_position(1); }), "Unable to move the filter wheel: Filter Wheel Removed");
}

TEST_F(ZwoWheel, OneFileSharedByWheelsOfOtherSlotCounts)
{
    const auto save_from = [&](int wheel) {
        auto e = connected(wheel);
        for (int i = 0; i < e->slot_count(); ++i)
            e->set_filter("N" + std::to_string(i + 1), i + 1.5, i);
        e->save_filter_file();
        e->close_wheel();
    };
    // Saved with the 5-slot wheel, read with the 7-slot one: the two extra slots take the first
    // two ratio lines as names, the ratios shift up by two and run out (1 in their place).
    save_from(0);
    auto seven = connected(1);
    seven->load_filter_file();
    const char* names7[] = {"N1", "N2", "N3", "N4", "N5", "1.5", "2.5"};
    const double ratios7[] = {3.5, 4.5, 5.5, 1, 1, 1, 1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(seven->filter_name(i), names7[i]) << i;
        EXPECT_DOUBLE_EQ(seven->exposure_ratio(i), ratios7[i]) << i;
    }
    seven->close_wheel();

    // Saved with the 8-slot wheel, read with the 5-slot one: the ratios come from the lines of
    // names 6 to 8 (not ratios: 1) and the first two ratios.
    save_from(2);
    auto five = connected(0);
    five->load_filter_file();
    const double ratios5[] = {1, 1, 1, 1.5, 2.5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(five->filter_name(i), "N" + std::to_string(i + 1)) << i;
        EXPECT_DOUBLE_EQ(five->exposure_ratio(i), ratios5[i]) << i;
    }
}
