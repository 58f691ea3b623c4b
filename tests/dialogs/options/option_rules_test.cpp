// The option dialogs' decisions without a window: the checks their OK buttons make, the texts
// and tables they show, and the motion test's state machine driven by its events.
#include "../../camera/fake_camera.h"

#include "app/capture_state.h"
#include "dialogs/options/motion_test.h"
#include "dialogs/options/option_rules.h"
#include "output/fits_processor.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Orvantel;

namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

} // namespace

TEST(Option_Rules, LeadingValuesOfFieldsStopAtTheRangeEnds)
{
    struct Case {
        const char* text;
        int64_t value;
        int32_t value_32;
    } cases[] = {{"", 0, 0},         {"-", 0, 0},       {"007", 7, 7},     {"12ab", 12, 12}, {"-5", -5, -5},
                 {"ab12", 0, 0},     {"2147483648", 2147483648LL, std::numeric_limits<int32_t>::max()},
                 {"99999999999999999999999", std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) {
        EXPECT_EQ(leading_integer(c.text), c.value) << c.text;
        EXPECT_EQ(leading_int32(c.text), c.value_32) << c.text;
    }
}

TEST(Option_Rules, FileNamingRefusesInOrderAndKeepsTheIndexWithin99000)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* index;
        const char* problem;
    } cases[] = {
        {"/data", "M42", "99000", ""},
        {"/data", "M42", "0", ""},
        {"/data", "M42", "12ab", ""},
        {"/data", "M42", "99001", "File index too high, the maximum value is 99000."},
        {"/data", "M42", "-5", "File index too high, the maximum value is 99000."},
        {"/data", "M42", "", "Please enter an index for your file name."},
        {"/data", "", "", "Please enter a prefix for your file name."},
        {"", "", "", "Please enter a path for your data."},
        // The name is a folder of the capture's path too.
        {"/data", "Moon/../../etc", "1", "Invalid characters"},
        {"/data", "..", "1", "Invalid prefix name. The prefix cannot contain \"..\"."},
        {"/data", "a..b", "1", "Invalid prefix name. The prefix cannot contain \"..\"."},
        {"/data", "NGC 7000 North America", "1", ""},
    };
    for (const Case& c : cases) {
        const std::string problem = file_naming_problem(c.folder, c.name, c.index);
        if (*c.problem == 0)
            EXPECT_EQ(problem, "") << c.name << " " << c.index;
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << " " << c.index << ": " << problem;
    }
}

TEST(Option_Rules, TheExampleNameFollowsTheTimeStampForm)
{
    const std::tm evening = at(2025, 3, 3, 21, 5, 9);
    EXPECT_EQ(example_file_name("M42", "7", false, false, evening), "M42__000007__data");
    EXPECT_EQ(example_file_name("M42", "7", true, false, evening), "M42__000007__21-05-09__data");
    EXPECT_EQ(example_file_name("M42", "7", true, true, evening), "M42__000007__2025-03-03T21-05-09__data");
    EXPECT_EQ(example_file_name("M42", "", false, false, evening), "M42__000000__data");
    EXPECT_EQ(example_file_name("M42", "1234567", false, false, evening), "M42__1234567__data");
    EXPECT_EQ(character_count("Ceti \xce\xb1"), 6u);
}

TEST(Option_Rules, EachRunLimitKindIsCheckedOnItsOwnPage)
{
    const char* frames_text = "Number of frames much be greater than zero.";
    const char* time_text = "Run duration must be greater than zero.";
    const char* group_text = "Number of frames saved in each group must be greater than zero.";
    struct Case {
        Run_Limit_Fields fields;
        const char* problem;
    };
    const auto fields = [](int kind, const char* frames, int min, int sec, const char* groups, const char* per_group,
                           int imin, int isec) {
        Run_Limit_Fields f;
        f.kind = kind;
        f.frames = frames;
        f.minutes = min;
        f.seconds = sec;
        f.groups = groups;
        f.group_frames = per_group;
        f.interval_minutes = imin;
        f.interval_seconds = isec;
        return f;
    };
    const Case cases[] = {
        {fields(0, "100", 0, 0, "", "", 0, 0), ""},
        {fields(0, "", 0, 30, "10", "10", 0, 30), frames_text},
        {fields(0, "0", 0, 30, "10", "10", 0, 30), frames_text},
        {fields(0, "-3", 0, 30, "10", "10", 0, 30), frames_text},
        {fields(0, "2147483647", 0, 0, "", "", 0, 0), ""},
        {fields(0, "2147483648", 0, 0, "", "", 0, 0), "Number of frames cannot be more than 2147483647."},
        {fields(0, "99999999999999999999999", 0, 0, "", "", 0, 0), "Number of frames cannot be more than 2147483647."},
        {fields(1, "", 0, 0, "", "", 0, 0), time_text},
        {fields(1, "", 0, 1, "", "", 0, 0), ""},
        {fields(1, "", 0, 500, "", "", 0, 0), ""},
        {fields(2, "", 0, 0, "0", "10", 0, 30), frames_text},
        {fields(2, "", 0, 0, "10", "10", 0, 0), time_text},
        {fields(2, "", 0, 0, "10", "10", 1, 0), ""},
        {fields(2, "", 0, 0, "2", "", 0, 5), group_text},
        {fields(2, "", 0, 0, "2", "0", 0, 5), group_text},
        {fields(2, "", 0, 0, "2", "-4", 0, 5), group_text},
        {fields(2, "", 0, 0, "2147483647", "1", 0, 5), ""},
        {fields(2, "", 0, 0, "99999999999", "2", 0, 5),
         "Too many frames: 99999999999 groups of 2 frames is more than 2147483647 frames in all."},
        {fields(2, "", 0, 0, "65536", "32768", 0, 5),
         "Too many frames: 65536 groups of 32768 frames is more than 2147483647 frames in all."},
        // A manual run has no numbers: its page shows none and none are asked for.
        {fields(3, "", 0, 0, "", "", 0, 0), ""},
        {fields(-1, "", 0, 0, "", "", 0, 0), frames_text},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_limit_problem(c.fields), c.problem)
            << "kind " << c.fields.kind << " " << c.fields.frames << " " << c.fields.groups << "x" << c.fields.group_frames;
}

TEST(Option_Rules, TimeoutsMustAllBeGivenAndPositiveWithTheFieldNamed)
{
    struct Case {
        const char *long_text, *short_text, *frames, *camera, *problem;
    } cases[] = {
        {"20", "8", "3", "30", ""},
        {"20", "8", "3", "-1", ""},   // "Do not timeout the connection"
        {"", "8", "3", "30", "Please make sure that all fields are populated."},
        {"20", "8", "3", "", "Please make sure that all fields are populated."},
        {"20", "0", "3", "30", "Values cannot be zero\n\n\"Short Exposure Timeout\" is 0."},
        {"20", "8", "3", "-", "Values cannot be zero\n\n\"Camera Timeout\" is 0."},
        {"20", "8", "0", "30", "Values cannot be zero\n\n\"Show Error After\" is 0."},
        {"20", "8", "3", "-5",
         "\"Camera Timeout\" must be greater than zero.\n\nTick \"Do not timeout the connection\" for no time-out."},
        {"-20", "8", "3", "30", "\"Long Exposure Timeout\" must be greater than zero."},
        {"20", "8", "-1", "30", "\"Show Error After\" must be greater than zero."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeout_problem(c.long_text, c.short_text, c.frames, c.camera), c.problem)
            << c.long_text << " " << c.short_text << " " << c.frames << " " << c.camera;
}

TEST(Option_Rules, TheDeviceMoveTimeoutMustBeGivenAndWithinItsSpan)
{
    const std::string outside = "\"Device Move Timeout\" must be from 5 to 3600 seconds.";
    const struct {
        const char* text;
        std::string problem;
    } cases[] = {
        {"60", ""},
        {"5", ""},
        {"3600", ""},
        {"", "Please make sure that all fields are populated."},
        {"4", outside},
        {"0", outside},
        {"3601", outside},
        {"99999999999999999999", outside},   // past every integer type: still refused, not wrapped
    };
    for (const auto& c : cases)
        EXPECT_EQ(move_timeout_problem(c.text), c.problem) << c.text;
}

TEST(Option_Rules, HeaderTextsThatCannotStandAsTypedAreNamed)
{
    const std::string size_problem = "\"Pixel Width\" must be a number greater than zero, or empty.";
    struct Case {
        const char* text;
        bool size;
        std::string problem;
    } cases[] = {
        {"2.9", true, ""},   {" +3.76 ", true, ""}, {"", true, ""},
        {"0", true, size_problem}, {"-1", true, size_problem}, {"nan", true, size_problem},
        {"2,9", true, size_problem}, {"1e999", true, size_problem},
        {"it's \"M42\" & more", false, ""},
        {"caf\xc3\xa9", false, "FITS headers hold plain ASCII: \"Pixel Width\" has \"\xc3\xa9\", which no header can "
                                "carry.\n\nPlease write it with plain letters, digits and signs."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fits_texts_problem({{"Pixel Width", c.text, c.size}}), c.problem) << c.text;
    EXPECT_EQ(fits_long_texts_notice({{"Comment", std::string(68, 'c')}}), "") << "one line holds 68";
    EXPECT_NE(fits_long_texts_notice({{"Comment", std::string(69, 'c')}}), "");

    EXPECT_EQ(ser_text_problem("Camera", std::string(40, 'c')), "");
    EXPECT_EQ(ser_text_problem("Camera", std::string(38, 'c') + "\xc3\xa9"), "") << "40 bytes";
    const std::string cut = ser_text_problem("Camera", std::string(38, 'c') + "\xe2\x82\xac");
    EXPECT_NE(cut.find("would be written as \"" + std::string(38, 'c') + "\""), std::string::npos)
        << "the cut falls before the character that does not fit: " << cut;
}

TEST(Option_Rules, CustomKeywordNamesFollowTheFitsRulesAndAreNamedByTheirRow)
{
    struct Case {
        std::vector<std::string> names;
        const char* problem;
    } cases[] = {
        {{"FOCUS", "", "SEEING_1", "AIR-TEMP", "focuspos"}, ""},
        {{"FOCUS", "", "FOC.LEN"}, "Keyword 3: \"FOC.LEN\" cannot be used, a FITS keyword name has 1 to 8 "
                                   "characters: letters, digits, \"-\" and \"_\"."},
        {{"LONGKEYWORD"}, "Keyword 1: \"LONGKEYWORD\" cannot be used, a FITS keyword name"},
        {{"A B"}, "Keyword 1: \"A B\" cannot be used"},
        {{"\xc3\x89TAT"}, "Keyword 1: \"\xc3\x89TAT\" cannot be used"},
        {{"FOCUS", "SEEING", "focus"}, "Keyword 3: \"focus\" is already used by keyword 1."},
        // The keywords of the file's own layout and those the writer puts in every file.
        {{"NAXIS2"}, "Keyword 1: \"NAXIS2\" cannot be used, Orvantel writes this keyword itself."},
        {{"bzero"}, "Keyword 1: \"bzero\" cannot be used, Orvantel writes this keyword itself."},
        {{"OBJECT"}, "Keyword 1: \"OBJECT\" cannot be used, Orvantel writes this keyword itself."},
        {{"EXPTIME"}, "Keyword 1: \"EXPTIME\" cannot be used, Orvantel writes this keyword itself."},
        {{"GAIN"}, "Keyword 1: \"GAIN\" cannot be used, Orvantel writes this keyword itself."},
    };
    for (const Case& c : cases) {
        const std::string problem = custom_keywords_problem(c.names);
        if (*c.problem == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
    EXPECT_EQ(FITS_Processor::custom_keyword_problem("NAXIS"), "Orvantel writes this keyword itself");
    EXPECT_EQ(FITS_Processor::custom_keyword_problem("NAXISX"), "");
}

TEST(Option_Rules, ChoiceTablesMapBothWays)
{
    // AVI: 5 to 30 in steps of 5, then 60 for every other rate.
    const int32_t rates[] = {5, 10, 15, 20, 25, 30, 60};
    for (int entry = 0; entry < avi_rate_count; ++entry) {
        EXPECT_EQ(avi_rate_of_entry(entry), rates[entry]);
        EXPECT_EQ(avi_entry_of_rate(rates[entry]), entry);
    }
    EXPECT_EQ(avi_entry_of_rate(24), 6);
    EXPECT_EQ(avi_rate_of_entry(7), 60);
    // Snapshot formats.
    EXPECT_EQ(snapshot_format_entry(3), 0);
    EXPECT_EQ(snapshot_format_entry(4), 1);
    for (int32_t other : {0, 1, 2, 5, 9})
        EXPECT_EQ(snapshot_format_entry(other), 2) << other;
    EXPECT_EQ(snapshot_format_code(0), 3);
    EXPECT_EQ(snapshot_format_code(1), 4);
    EXPECT_EQ(snapshot_format_code(2), 5);
    // The snapshot index after a save stops at its maximum instead of turning negative.
    EXPECT_EQ(next_snapshot_index(7), 8);
    EXPECT_EQ(next_snapshot_index(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());
    // Buffer bands, out-of-range counts at the nearest end.
    const std::pair<int, const char*> bands[] = {{0, "Maximum Lag Reduction"}, {1, "Maximum Lag Reduction"},
                                                 {2, "Favour Lag Reduction"},  {13, "Favour Lag Reduction"},
                                                 {14, "Balanced"},             {27, "Balanced"},
                                                 {28, "Favour Frame Rate"},    {32, "Favour Frame Rate"},
                                                 {41, "Favour Frame Rate"},    {42, "Maximum Frame Rate"},
                                                 {64, "Maximum Frame Rate"}};
    for (const auto& [count, name] : bands)
        EXPECT_EQ(buffer_band_name(count), name) << count;
    // Motion sensitivity scales.
    const std::pair<int, int> scales[] = {{0, 0},     {4999, 0},    {5000, 1},     {9999, 1},       {10000, 2},
                                          {49999, 2}, {50000, 3},   {999999, 3},   {1000000, 4},    {12000000, 4}};
    for (const auto& [value, scale] : scales) {
        EXPECT_EQ(sensitivity_scale_of(value), scale) << value;
        const Sensitivity_Range range = sensitivity_range(scale);
        if (value <= 10000000) {
            EXPECT_TRUE(value >= range.minimum && value <= range.maximum) << value;
        }
    }
    EXPECT_EQ(sensitivity_text(0), "Max");
    EXPECT_EQ(sensitivity_text(50000), "50000");
    EXPECT_EQ(sensitivity_text(10000000), "Min");
}

// ---- the motion test ----------------------------------------------------------------------------

namespace {

class Refusing_Camera : public Testing::Fake_Camera {
public:
    int64_t cancel_exposure(int32_t) override
    {
        ++cancels;
        throw std::runtime_error("E7 ( camera busy )");
    }
};

struct Motion_Fixture : ::testing::Test {
    void TearDown() override { delete state.motion_settings.load(); }
    Capture_State state;
    Testing::Fake_Camera camera;
};

} // namespace

TEST_F(Motion_Fixture, ATestRunsStopsAndEndsWhenTheEngineConfirms)
{
    Motion_Test test(state, &camera, true, false);
    Motion_Settings& settings = ensure_motion_settings(state);
    ASSERT_TRUE(test.available());
    EXPECT_EQ(test.button_label(), "Start Test");

    EXPECT_EQ(test.press_test_button(), "");
    EXPECT_EQ(test.phase(), Motion_Test_Phase::running);
    EXPECT_EQ(test.button_label(), "<<< STOP >>>");
    EXPECT_TRUE(settings.test_mode.load());
    EXPECT_TRUE(state.motion_stop.load());
    EXPECT_TRUE(state.capture_running.load());
    EXPECT_FALSE(test.can_close());

    // Detections: the count goes on, the automatic setting takes the next one only.
    EXPECT_FALSE(test.on_detection(120));
    EXPECT_EQ(test.detections_text(), "1 | DIFF: 120");
    test.request_auto_sensitivity();
    EXPECT_TRUE(test.on_detection(7500));
    EXPECT_EQ(test.last_difference(), 7500);
    EXPECT_FALSE(test.on_detection(9000));
    EXPECT_EQ(test.detections_text(), "3 | DIFF: 9000");

    EXPECT_EQ(test.press_test_button(), "");
    EXPECT_EQ(test.phase(), Motion_Test_Phase::stopping);
    EXPECT_EQ(test.button_label(), "Stopping, please wait");
    EXPECT_FALSE(settings.test_mode.load());
    EXPECT_EQ(camera.cancels.load(), 1);
    EXPECT_FALSE(test.can_close()) << "the engine has not confirmed yet";
    EXPECT_EQ(test.press_test_button(), "") << "a press while stopping changes nothing";
    EXPECT_EQ(test.phase(), Motion_Test_Phase::stopping);

    test.on_test_ended();
    EXPECT_EQ(test.phase(), Motion_Test_Phase::idle);
    EXPECT_EQ(test.detections_text(), "0");
    EXPECT_TRUE(test.can_close());
    // The next test's reports go on counting from the old count.
    test.press_test_button();
    test.on_detection(5);
    EXPECT_EQ(test.detections_text(), "4 | DIFF: 5");
    test.reset_counter();
    EXPECT_EQ(test.detection_count(), 0);
}

TEST_F(Motion_Fixture, ATestNeverStartsOverTheUsersCaptureRun)
{
    state.capture_running = true;   // a capture (or snapshot) saves
    Motion_Test test(state, &camera, true, false);
    EXPECT_EQ(test.press_test_button(), "Stop capturing to use the option");
    EXPECT_EQ(test.phase(), Motion_Test_Phase::idle);
    EXPECT_FALSE(state.motion_stop.load()) << "the run would have ended with the test";
    EXPECT_TRUE(state.capture_running.load());

    // The opener knows of a run (between two time-lapse groups nothing saves): no test at all.
    state.capture_running = false;
    Motion_Test between_groups(state, &camera, true, true);
    EXPECT_FALSE(between_groups.available());
    EXPECT_EQ(between_groups.press_test_button(), "");
    EXPECT_FALSE(state.capture_running.load());
}

TEST_F(Motion_Fixture, WithoutACameraOrAnEngineThereIsNoTest)
{
    Motion_Test no_camera(state, nullptr, true, false);
    Motion_Test no_engine(state, &camera, false, false);
    for (Motion_Test* test : {&no_camera, &no_engine}) {
        EXPECT_FALSE(test->available());
        EXPECT_EQ(test->press_test_button(), "");
        EXPECT_EQ(test->phase(), Motion_Test_Phase::idle);
    }
    // Nothing was left behind that a later engine would take for a run to save.
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_FALSE(state.motion_stop.load());
}

TEST_F(Motion_Fixture, TheTestEndsWhenTheEngineGoesOrTheRunHasEnded)
{
    Motion_Test test(state, &camera, true, false);
    test.press_test_button();
    test.engine_gone();
    EXPECT_EQ(test.phase(), Motion_Test_Phase::idle);
    EXPECT_TRUE(test.can_close());
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_FALSE(state.motion_stop.load());
    EXPECT_FALSE(test.available());

    // A write error ended the test run before Stop: there is no frame left to confirm with.
    Motion_Test again(state, &camera, true, false);
    again.press_test_button();
    state.capture_running = false;
    EXPECT_EQ(again.press_test_button(), "");
    EXPECT_EQ(again.phase(), Motion_Test_Phase::idle);
    EXPECT_FALSE(state.motion_stop.load());
}

TEST_F(Motion_Fixture, AFailedCancelIsReportedAndTheTestStillStops)
{
    Refusing_Camera refusing;
    Motion_Test test(state, &refusing, true, false);
    test.press_test_button();
    const std::string problem = test.press_test_button();
    EXPECT_NE(problem.find("The exact error is detailed below:\n\nE7 ( camera busy )"), std::string::npos) << problem;
    EXPECT_EQ(test.phase(), Motion_Test_Phase::stopping);
    EXPECT_FALSE(state.motion_settings.load()->test_mode.load());
    test.on_test_ended();
    EXPECT_TRUE(test.can_close());
}

TEST_F(Motion_Fixture, RecordCopiesAndTheCancelQuestionCoverTheUsersSettings)
{
    Motion_Settings& settings = ensure_motion_settings(state);
    EXPECT_EQ(&ensure_motion_settings(state), &settings) << "made once";
    const Motion_Values opened = read_motion_values(settings);
    EXPECT_EQ(opened.sensitivity, 0);
    EXPECT_EQ(opened.frames_after_motion, 1);
    EXPECT_FALSE(opened.activated);
    Motion_Values now = opened;
    now.capture_gating = !now.capture_gating;
    now.test_running = true;
    EXPECT_FALSE(motion_values_edited(now, opened)) << "the switches the dialog does not own";
    now.sensitivity_scale = 2;
    EXPECT_TRUE(motion_values_edited(now, opened));
    write_motion_values(settings, now);
    EXPECT_EQ(settings.slider_scale.load(), 2);
    EXPECT_TRUE(settings.test_mode.load());
}
