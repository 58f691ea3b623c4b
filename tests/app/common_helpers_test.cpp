/*
 * Pins the results of small helpers: names, number and duration texts, validators, capture timing,
 * calibration modes, the camera advice boxes, the sleep call and the JSON depth check. Most cases
 * are tables of inputs and expected values around a limit or a fallback. Message boxes are
 * answered by a scripted service, so no window waits for a user.
 */
#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/json_nesting.h"
#include "app/main_settings.h"
#include "app/message_service.h"

#include <gtest/gtest.h>

#include <wx/valtext.h>

#include <chrono>

using namespace Orvantel;

TEST(CommonHelpers, NamesAndNumbers)
{
    EXPECT_EQ(save_format_name(0), "AVI");
    EXPECT_EQ(save_format_name(5), "PNG");
    EXPECT_EQ(save_format_name(6), "ERROR");
    EXPECT_EQ(save_format_name(-1), "ERROR");
    EXPECT_EQ(run_limit_name(2), "Timelapse");
    EXPECT_EQ(run_limit_name(7), "Manual");

    // Six digits are a minimum width; a longer number is kept whole rather than cut.
    EXPECT_EQ(zero_padded_index(7), "000007");
    EXPECT_EQ(zero_padded_index(500), "000500");
    EXPECT_EQ(zero_padded_index(99000), "099000");
    EXPECT_EQ(zero_padded_index(1234567), "1234567");

    // The share is measured from the lower bound: 50 in 0..200 is 25, and 0 in -100..100 is 50.
    EXPECT_EQ(percent_of_range(0, 200, 50), 25);
    EXPECT_EQ(percent_of_range(-100, 100, 0), 50);
    // The marker -9999 passes through unchanged instead of being scaled.
    EXPECT_EQ(percent_of_range(0, 200, -9999), -9999);
    EXPECT_EQ(percent_of_range(10, 10, 10), -9999) << "an empty range has no percentage";
    EXPECT_EQ(minutes_seconds_to_ms(2, 5), 125000);
    EXPECT_TRUE(is_not_printable('\n'));
    EXPECT_TRUE(is_not_printable(0x17F));
    EXPECT_FALSE(is_not_printable(0x141));   // low byte 'A'
    // The tolerance lies below 1e-12: values that far apart already count as different.
    EXPECT_TRUE(nearly_equal(0.1 + 0.2, 0.30000000000000004));
    EXPECT_FALSE(nearly_equal(1.0, 1.0 + 1e-12));
}

TEST(CommonHelpers, DurationTexts)
{
    struct Case {
        int64_t ms;
        bool whole;
        const char* text;
    };
    // 5.25 is exact in binary, and printf's usual rounding to even would show 5.2, so the expected
    // 5.3 asks for halves to go up. From 60000 ms the text changes to whole minutes and seconds;
    // 3725000 ms is 3600 + 2 * 60 + 5 seconds.
    for (const auto& c : {Case{5250, false, "5.3 s"}, Case{5250, true, "5 s"}, Case{59940, false, "59.9 s"},
                          Case{60000, false, "1m 0s"}, Case{75000, false, "1m 15s"}, Case{3725000, false, "1h 2m 5s"},
                          Case{0, false, "0 s"}})
        EXPECT_EQ(format_duration(c.ms, c.whole), c.text) << c.ms;

    EXPECT_EQ(format_duration_seconds(59), "59s ");
    EXPECT_EQ(format_duration_seconds(60), "1m 0s ");
    // Division towards zero gives -61 / 60 = -1 with remainder -1, so both parts carry the sign.
    EXPECT_EQ(format_duration_seconds(-61), "-1m -1s ");
    EXPECT_EQ(format_duration_seconds(3725), "1h 2m 5s ");

    const std::string now = format_time_from_now(0);
    // Ten characters of date, four of " at " and eight of time make 22.
    ASSERT_EQ(now.size(), 22u) << now;
    EXPECT_EQ(now.substr(10, 4), " at ");
}

TEST(CommonHelpers, ReplaceAll)
{
    EXPECT_EQ(replace_all("a\nb\nc", "\n", true), "a b c");
    // The flag decides whether a space takes the place of each removed text.
    EXPECT_EQ(replace_all("a\nb\nc", "\n", false), "abc");
    EXPECT_EQ(replace_all("text", "", false), "text");
    EXPECT_EQ(replace_all("aabb", "ab", false), "") << "a removal that joins a new match removes it too";
}

TEST(CommonHelpers, Validators)
{
    // IsValid returns an error text, so an empty result means the input is accepted.
    const wxTextValidator plain = make_numeric_validator(false);
    EXPECT_TRUE(plain.IsValid("0123").empty());
    EXPECT_FALSE(plain.IsValid("-1").empty());
    EXPECT_FALSE(plain.IsValid("1.5").empty());
    EXPECT_TRUE(make_numeric_validator(true).IsValid("-1.5").empty());
    EXPECT_TRUE(make_exposure_validator(true).IsValid("1.5s").empty());
    EXPECT_FALSE(make_exposure_validator(false).IsValid("1.5s").empty());
}

TEST(CommonHelpers, CaptureTimingAndCalibrationMode)
{
    Main_Settings settings;
    Capture_State state;
    auto& cp = settings.Capture_Parameters;
    cp.run_duration_opt = 2;
    cp.run_duration_tlaps_min = 1;
    cp.run_duration_tlaps_sec = 2.5;
    cp.save_directory_toggle = false;
    cp.save_directory_option = 1;
    cp.save_16bit_map = 0;
    // Sixteen-bit options count from format 2, so option 0 gives 2 and option 3 gives 5; a
    // negative option falls back to 5.
    for (const auto& [option, format] : {std::pair{0, 2}, {1, 3}, {2, 4}, {3, 5}, {-1, 5}}) {
        cp.save_options_16bit = option;
        apply_capture_timing(settings, true, state);
        EXPECT_EQ(state.output_format.load(), format) << option;
    }
    // Eight-bit options are the format number itself, with the same fallback.
    for (const auto& [option, format] : {std::pair{0, 0}, {4, 4}, {5, 5}, {-3, 5}}) {
        cp.save_options_8bit = option;
        apply_capture_timing(settings, false, state);
        EXPECT_EQ(state.output_format.load(), format) << option;
    }
    EXPECT_EQ(state.capture_kind.load(), 2);
    // 1 minute and 2.5 seconds are 60000 + 2500 ms.
    EXPECT_EQ(state.timelapse_interval_ms.load(), 62500);
    EXPECT_FALSE(state.save_directory_toggle.load());
    EXPECT_EQ(state.save_directory_option.load(), 1);
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 0);

    struct Case {
        bool flat, dark;
        int kind, mode;
    };
    // Without flat or dark both kinds give 6. Otherwise kind 0 uses 7 to 9 and kind 1 uses 10 to
    // 12, in the order flat, dark, both.
    for (const auto& c : {Case{false, false, 0, 6}, Case{true, false, 0, 7}, Case{false, true, 0, 8},
                          Case{true, true, 0, 9}, Case{false, false, 1, 6}, Case{true, false, 1, 10},
                          Case{false, true, 1, 11}, Case{true, true, 1, 12}}) {
        // Clears the previous result, so a case that sets nothing cannot pass on a leftover.
        state.calibration_mode = -1;
        set_capture_state_mode(c.flat, c.dark, c.kind, state);
        EXPECT_EQ(state.calibration_mode.load(), c.mode) << c.flat << c.dark << c.kind;
    }
    // Relies on the 12 left by the last case of the loop.
    set_capture_state_mode(true, true, 2, state);
    EXPECT_EQ(state.calibration_mode.load(), 12) << "kind 2 changes nothing";
}

TEST(CommonHelpers, ConnectionMonitorAdvice)
{
    auto boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service installed(boxes);
    EXPECT_TRUE(connection_monitor_advice(1));
    EXPECT_TRUE(boxes->requests().empty());

    EXPECT_FALSE(connection_monitor_advice(3));
    // The answer must be queued before the call that asks for it.
    boxes->push_answer(Message_Answer_Button::yes);
    EXPECT_TRUE(connection_monitor_advice(4));
    boxes->push_answer(Message_Answer_Button::no);
    EXPECT_FALSE(connection_monitor_advice(5));

    const auto requests = boxes->requests();
    // The call with 1 showed no box, so the three requests belong to 3, 4 and 5 in that order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].text, "The connection monitor is not supported for this class of camera.");
    EXPECT_TRUE(requests[0].style & wxICON_INFORMATION);
    EXPECT_EQ(requests[1].title, "Information");
    EXPECT_TRUE(requests[1].style & wxYES_NO);
    EXPECT_TRUE(requests[2].style & wxICON_QUESTION);
}

TEST(CommonHelpers, SleepTakesMicrosecondsInWholeMilliseconds)
{
    using namespace std::chrono;
    auto start = steady_clock::now();
    orv_sleep_us(20999);
    const auto waited = duration_cast<microseconds>(steady_clock::now() - start).count();
    // 20999 microseconds are cut to 20 whole milliseconds, hence a lower bound of 20000.
    EXPECT_GE(waited, 20000);
    // Generous: it tells microseconds from milliseconds taken for them (21 s), not the
    // machine's scheduling, which under load or a sanitizer adds tens of milliseconds.
    EXPECT_LT(waited, 1000000);
}

TEST(JsonNesting, CountsObjectsAndArraysOutsideStrings)
{
    // The limit is inclusive: an object holding an array holding an object has depth 3 and passes
    // 3 but not 2. The last case has no closers at all and must still be refused.
    struct Case { std::string text; int limit; bool within; } cases[] = {
        {"{\"version\":\"3.0\"}", 1, true},
        {"{\"a\":[1,{\"b\":2}]}", 3, true},
        {"{\"a\":[1,{\"b\":2}]}", 2, false},
        {"{\"a\":\"[[[[{{{{\"}", 1, true},          // brackets in a string
        {"{\"a\":\"\\\"[[[[\"}", 1, true},          // an escaped quote does not end the string
        {"]]]]{}", 1, true},                         // stray closers never go below zero
        {std::string(64, '[') + std::string(64, ']'), 64, true},
        {std::string(65, '['), 64, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_nesting_at_most(c.text, c.limit), c.within) << c.text;
}
