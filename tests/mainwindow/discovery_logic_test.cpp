// The window-free decisions of control discovery, connection and the status routines.
#include "mainwindow/discovery_logic.h"

#include "app/capture_state.h"

#include <gtest/gtest.h>

using namespace Orvantel;
using Entries = std::vector<std::string>;

TEST(Discovery_Lists, FanSensorBinningAndGainConversionEntries)
{
    // The entries are "Off" followed by the numbers 1 to n, so the index of an entry is also its
    // level. A count of 0 still lists "Off", while a negative count lists nothing at all.
    EXPECT_EQ(level_entries(0), (Entries{"Off"}));
    EXPECT_EQ(level_entries(3), (Entries{"Off", "1", "2", "3"}));
    EXPECT_TRUE(level_entries(-1).empty());

    EXPECT_EQ(sensor_entries(-9999), (Entries{"0"})) << "a camera that cannot count its sensors has one";
    EXPECT_TRUE(sensor_entries(0).empty()) << "no sensor: nothing to select";
    EXPECT_EQ(sensor_entries(3), (Entries{"0", "1", "2"}));

    EXPECT_EQ(binning_entries(1), (Entries{"1x1"}));
    EXPECT_EQ(binning_entries(3), (Entries{"1x1", "2x2", "3x3"}));
    EXPECT_TRUE(binning_entries(0).empty());

    EXPECT_EQ(gain_conversion_entries(2), (Entries{"LCG", "HCG"}));
    EXPECT_EQ(gain_conversion_entries(3), (Entries{"LCG", "HCG", "HDR"}));

    // A selection of -1, which is what a wxChoice reports when nothing is selected, gets the same
    // 30000 ms as selection 3.
    for (auto [selection, ms] : {std::pair{0, 1000}, {1, 5000}, {2, 10000}, {3, 30000}, {-1, 30000}})
        EXPECT_EQ(cooler_refresh_interval_ms(selection), ms) << selection;
}

TEST(Discovery_Roi, SlidersAreCentredAndNeverWrapWhenTheRegionExceedsTheSensor)
{
    // A range is the sensor size minus the region size, held at 0, and the position is half of it
    // rounded down: 1920 - 1915 = 5, and 5 / 2 gives 2. In 16 bits 640 - 800 would wrap to 65376.
    // The last case keeps an x range of 320 but is inactive, because its height leaves no room to
    // move.
    struct Case {
        uint16_t max_w, max_h, w, h;
        int x_range, y_range, x, y;
        bool active;
    } cases[] = {
        {1920, 1080, 1920, 1080, 0, 0, 0, 0, false},   // full sensor
        {1920, 1080, 1915, 540, 5, 540, 2, 270, true},  // 5 pixels centre at 2
        {1920, 1080, 1920, 540, 0, 540, 0, 270, false}, // full width alone disables both
        {640, 480, 800, 600, 0, 0, 0, 0, false},        // larger than the sensor: no wrap to 65xxx
        {640, 480, 320, 600, 320, 0, 160, 0, false},
    };
    for (const Case& c : cases) {
        const Roi_Sliders r = roi_sliders(c.max_w, c.max_h, c.w, c.h);
        EXPECT_EQ(r.x_range, c.x_range) << c.w << "x" << c.h;
        EXPECT_EQ(r.y_range, c.y_range) << c.w << "x" << c.h;
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.active, c.active) << c.w << "x" << c.h;
    }
}

TEST(Connection_Population, ChoiceEntriesAndTelescopeOptics)
{
    // A width or a height of 1 is enough to mark the camera's native size.
    EXPECT_EQ(resolution_entry(4144, 2822), "4144 x 2822");
    EXPECT_EQ(resolution_entry(1, 1080), "Camera Native");
    EXPECT_EQ(resolution_entry(1920, 1), "Camera Native");
    // At a binning the entry is the size the frames come at; "Camera Native" stays.
    struct Binned { uint16_t w, h, bin; const char* entry; };
    // Both sides are divided by the binning and rounded down: 4144 / 3 gives 1381 and 2822 / 3
    // gives 940. A binning of 0 counts as 1 instead of dividing by zero.
    for (const Binned& c : {Binned{640, 480, 2, "320 x 240"}, Binned{640, 480, 1, "640 x 480"},
                            Binned{640, 480, 0, "640 x 480"}, Binned{4144, 2822, 3, "1381 x 940"},
                            Binned{1, 1080, 2, "Camera Native"}})
        EXPECT_EQ(resolution_entry(c.w, c.h, c.bin), c.entry) << c.w << "x" << c.h << " bin " << c.bin;
    // The 25 letters are cut to the first 18; a shorter name passes unchanged.
    EXPECT_EQ(pixel_format_entry("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(pixel_format_entry("RAW 16"), "RAW 16");

    EXPECT_EQ(parse_telescope_optics("1000", "200"), (std::pair<int32_t, int32_t>{1000, 200}));
    // Nothing is invented for a field that is not a whole number.
    for (auto [focal, aperture] : {std::pair{"1000", ""}, {"", "200"}, {"1000mm", "200"}, {"1000", "20.5"},
                                   {"abc", "80"}, {"99999999999", "80"}, {"-", "80"}})
        EXPECT_FALSE(parse_telescope_optics(focal, aperture)) << focal << " / " << aperture;
}

TEST(Display_Performance, LevelFollowsTheSensorSize)
{
    struct Case {
        uint16_t w, h;
        int level;
        bool large;
    } cases[] = {{640, 480, 0, false}, {1920, 1080, 1, false}, {3096, 2080, 2, true}, {5496, 3672, 3, true}};
    for (const Case& c : cases) {
        const Display_Performance p = display_performance_for(c.w, c.h);
        EXPECT_EQ(p.level, c.level) << c.w << "x" << c.h;
        EXPECT_EQ(p.large_sensor, c.large);
    }
    // Level 9, above the highest level the sizes here yield, still gets a name.
    EXPECT_STREQ(display_performance_name(1), "Favour Quality");
    EXPECT_STREQ(display_performance_name(9), "Max Speed / Lower Quality");
}

TEST(Drive_Status, FailedOrEmptyQueriesShowNotAvailableAndLowSpaceIsReported)
{
    // Sizes are in bytes and the texts count units of 2^30 bytes. The cast comes before the
    // arithmetic because 500 * gib does not fit in 32 bits.
    const uintmax_t gib = uintmax_t(1) << 30;
    // A failed query discards its numbers, even plausible ones such as these.
    const Drive_Status failed = drive_status(false, 500 * gib, 50 * gib);
    EXPECT_EQ(failed.field, "DRIVE: N/A");
    EXPECT_TRUE(failed.summary.empty());
    const Drive_Status empty = drive_status(true, 0, 0);
    EXPECT_EQ(empty.field, "DRIVE: N/A") << "a volume without capacity has no percentage";
    EXPECT_TRUE(empty.low_space.empty());

    const Drive_Status ok = drive_status(true, 500 * gib, 50 * gib);
    EXPECT_EQ(ok.field, "DRIVE: 50.00 GB Free");
    EXPECT_EQ(ok.summary, " Zivizuv Drive: 50.00 GB Free ( Total Space 500.000 GB - Used 450.000 GB ) 10.0 % Free");
    EXPECT_TRUE(ok.low_space.empty());
    // 40 of 500 is 8 %, which is reported; the 10 % of the case before is not.
    EXPECT_EQ(drive_status(true, 500 * gib, 40 * gib).low_space, " Drive space is running low ( 8 % remaining )");
}

TEST(Cpu_Notice, OnlyAProcessorWithoutAnyExtensionGetsIt)
{
#if defined(__x86_64__) || defined(__i386__)
    // The empty braces leave each extension flag false. One flag set, first or last, is enough to
    // hold the notice back.
    EXPECT_TRUE(cpu_notice_due({}));
    EXPECT_FALSE(cpu_notice_due({true, false, false, false}));
    EXPECT_FALSE(cpu_notice_due({false, false, false, true}));
    // Every x86-64 processor this build runs on in practice has SSE3.
    EXPECT_FALSE(cpu_notice_due(detect_cpu_extensions()));
#else
    EXPECT_FALSE(cpu_notice_due({}));
#endif
}

TEST(Stored_Control_Value, ReadsTheFieldOfEachId)
{
    Capture_State s;
    // This exposure is above the 32-bit range, so it would come back changed if the value were
    // narrowed on its way.
    s.exposure = 5000000000;
    s.gain = 77;
    s.wb_blue = 13;
    s.usb_speed = 2;
    EXPECT_EQ(stored_control_value(s, Control_Id(3)), 5000000000);
    EXPECT_EQ(stored_control_value(s, Control_Id(4)), 77);
    EXPECT_EQ(stored_control_value(s, Control_Id(13)), 13);
    EXPECT_EQ(stored_control_value(s, Control_Id(2)), 2);
    // The test stores nothing for id 5, and the answer is -9999; the unknown id 99 answers 0
    // instead.
    EXPECT_EQ(stored_control_value(s, Control_Id(5)), -9999);
    EXPECT_EQ(stored_control_value(s, Control_Id(99)), 0);
}
