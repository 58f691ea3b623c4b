// The side panels' decisions without a window: the filter name in file names and in the FITS
// FILTER keyword, the numbers read from the panels' fields, and a stack's file name.
#include "app/main_settings.h"
#include "output/output_engine.h"
#include "panels/device_panel_logic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>
#include <utility>

#include <string>

namespace {

using namespace Orvantel_Panels;

// The capture file naming seen through the smallest writer.
class Name_Probe : public Orvantel::Output_Engine {
public:
    explicit Name_Probe(Orvantel::Main_Settings& s) { make_file_name(s); }
    bool write_frame_8bit(const uint8_t*) override { return true; }
    std::string next()
    {
        make_output_path(false);
        return path;
    }
    // A new frame whose exposure began at `start_ns` (steady clock): its path and its FILTER
    // value ("<tables>" when the metadata tables give it).
    std::pair<std::string, std::string> frame(int64_t start_ns)
    {
        Orvantel::Frame_Record record;
        record.start_steady_ns = start_ns;
        set_frame_record(record);
        make_output_path(false, true);
        return {path, frame_filter_set ? frame_filter : "<tables>"};
    }
};

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(FileNameSafe, KeepsOrdinaryNamesAndDefusesPathsAndControlCharacters)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Red", "Red"},
        {"Ha 7nm", "Ha 7nm"},
        {"O.III", "O.III"},
        {"", ""},
        {"..", "-"},
        {".", "-"},
        {"../../etc", "----etc"},
        {"L/R", "L-R"},
        {"a\\b", "a-b"},
        {"a...b", "a-b"},
        {std::string("tab\there\nnew\x7f\0", 14), "tab-here-new--"},   // DEL and NUL too
        {"\xC3\x9C" "ber", "\xC3\x9C" "ber"},   // UTF-8 stays whole
    };
    for (const auto& c : cases) {
        const std::string safe = file_name_safe(c.in);
        EXPECT_EQ(safe, c.out) << "for \"" << c.in << "\"";
        EXPECT_EQ(safe.find('/'), std::string::npos);
        EXPECT_EQ(safe.find(".."), std::string::npos);
    }
}

// What the writers make of it: the capture file name carries the safe form and never fails,
// the FITS keyword the name as the wheel reports it.
TEST(FilterName, SafeInTheFileNameRawInTheFitsKeyword)
{
    for (const std::string raw : {"Green", "../Ha", "..", "S\tII"}) {
        Orvantel::Main_Settings settings;
        settings.Filename_Parameters.path = "/captures";
        apply_filter_name(settings, true, raw);
        EXPECT_TRUE(settings.filter_name_enabled);
        EXPECT_EQ(settings.fits_metadata.keyword_values.at(12), raw);
        EXPECT_EQ(settings.fits_metadata.auto_keyword_values.at(12), raw);

        settings.Capture_Parameters.timestamp_toggle = false;
        std::string path;
        ASSERT_NO_THROW(path = Name_Probe(settings).next()) << raw;
        EXPECT_NE(path.find("_" + file_name_safe(raw) + "__data"), std::string::npos) << path;
        EXPECT_EQ(path.rfind("/"), std::string("/captures/").size() - 1) << path;
    }
}

// Names no file system takes as they are, from a server or a hand-edited filter file: the
// file name carries a safe form of at most 40 bytes (never half a UTF-8 character), FILTER the
// whole name.
TEST(FilterName, LongAndForbiddenNamesAreShortAndSafeInTheFileNameAndWholeInFilter)
{
    const std::string umlauts = std::string(39, 'x') + "\xC3\x9C" "ber";   // the 40th byte starts a character
    struct Case {
        std::string raw, in_name;
    } cases[] = {
        {std::string(300, 'R'), std::string(40, 'R')},
        {std::string(5000, 'H'), std::string(40, 'H')},
        {umlauts, std::string(39, 'x')},
        {"O<I>I:I\"|?*", "O-I-I-I----"},
        {"a..b", "a-b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Orvantel::filter_file_name(c.raw), c.in_name);
        Orvantel::Main_Settings settings;
        settings.Filename_Parameters.path = "/captures";
        settings.Capture_Parameters.timestamp_toggle = false;
        apply_filter_name(settings, true, c.raw);
        EXPECT_EQ(settings.filter_keyword, c.raw);
        std::string path;
        ASSERT_NO_THROW(path = Name_Probe(settings).next());
        EXPECT_NE(path.find("_" + c.in_name + "__data"), std::string::npos) << path;
    }
}

// The 40-byte cut of the file-name form lands on every byte of a 2-, 3- and 4-byte character:
// whatever part of the character falls past the cut, the whole character goes and everything
// before it stays; a character that ends exactly at the cut is kept.
TEST(FilterName, TheCutNeverSplitsACharacterOfAnyLength)
{
    const std::string characters[] = {"\xC3\x9C", "\xE2\x82\xAC", "\xF0\x9F\x8C\x95"};   // Ü, €, 🌕
    const size_t limit = Orvantel::filter_file_name_bytes;
    for (const std::string& character : characters) {
        for (size_t inside = 1; inside <= character.size(); ++inside) {
            // `inside` bytes of the character fall within the limit.
            const std::string lead(limit - inside, 'x');
            const std::string raw = lead + character + "yz";
            const std::string expected = inside == character.size() ? lead + character : lead;
            SCOPED_TRACE(std::to_string(character.size()) + "-byte character, " + std::to_string(inside) +
                         " byte(s) within the limit");
            EXPECT_EQ(Orvantel::filter_file_name(raw), expected);
        }
    }
}

// The filter a frame records is the one in place for its whole exposure: a frame whose
// exposure began before the wheel moved, or before the new filter arrived, names none; one
// begun after the arrival names the new filter, and a name reported again changes nothing.
TEST(FilterName, AFrameExposedWhileTheWheelMovedNamesNoFilter)
{
    Orvantel::Main_Settings settings;
    settings.Filename_Parameters.path = "/captures";
    settings.Capture_Parameters.timestamp_toggle = false;
    apply_filter_name(settings, true, "Red");
    Name_Probe probe(settings);
    const auto names = [](const std::string& path, const std::string& filter) {
        return path.find("_" + filter + "__data") != std::string::npos;
    };

    const int64_t before_move = steady_ns();
    auto [path, filter] = probe.frame(before_move);
    EXPECT_TRUE(names(path, "Red")) << path;
    EXPECT_EQ(filter, "Red");

    apply_filter_name(settings, true, "");   // the wheel turns
    std::tie(path, filter) = probe.frame(before_move);
    EXPECT_EQ(path.find("Red"), std::string::npos) << path;
    EXPECT_EQ(filter, "");

    const int64_t during_move = steady_ns();
    apply_filter_name(settings, true, "Blue");   // arrived
    std::tie(path, filter) = probe.frame(during_move);
    EXPECT_EQ(path.find("Blue"), std::string::npos) << "exposed partly during the move: " << path;
    EXPECT_EQ(filter, "");

    const int64_t after_arrival = steady_ns();
    apply_filter_name(settings, true, "Blue");   // the same filter reported again
    std::tie(path, filter) = probe.frame(after_arrival);
    EXPECT_TRUE(names(path, "Blue")) << path;
    EXPECT_EQ(filter, "Blue");
    // Unknown start (a writer not told): the reading as it stands.
    std::tie(path, filter) = probe.frame(0);
    EXPECT_TRUE(names(path, "Blue")) << path;
}

TEST(FilterName, OffClearsSuffixAndKeywordButKeepsTheSwitchHeldForThePlateSolver)
{
    Orvantel::Main_Settings settings;
    apply_filter_name(settings, true, "Red");
    apply_filter_name(settings, false, "Red");
    EXPECT_FALSE(settings.filter_name_enabled);
    EXPECT_EQ(settings.filter_name, "");
    EXPECT_EQ(settings.fits_metadata.keyword_values.at(12), "");

    // The main window switched the suffix off for the solver's frame: a wheel report in the
    // meantime follows the wheel's name but leaves the switch off.
    settings.filter_name_enabled = false;
    settings.filter_name_held = true;
    apply_filter_name(settings, true, "Blue");
    EXPECT_FALSE(settings.filter_name_enabled);
    EXPECT_EQ(settings.filter_name, "Blue");
    settings.filter_name_held = false;
    apply_filter_name(settings, true, "Blue");
    EXPECT_TRUE(settings.filter_name_enabled);
}

TEST(Numbers, LeadingIntReadsLikeTheCLibraryAndRefusesWhatItCannot)
{
    EXPECT_EQ(leading_int("1200"), 1200);
    EXPECT_EQ(leading_int("  -30"), -30);
    EXPECT_EQ(leading_int("+7"), 7);
    EXPECT_EQ(leading_int("1200.5"), 1200);
    EXPECT_EQ(leading_int("203mm"), 203);
    EXPECT_EQ(leading_int(""), std::nullopt);
    EXPECT_EQ(leading_int("abc"), std::nullopt);
    EXPECT_EQ(leading_int("99999999999"), std::nullopt);
    EXPECT_EQ(leading_int("-99999999999"), std::nullopt);

    EXPECT_EQ(telescope_numbers("1200", "203"), std::make_pair(1200, 203));
    EXPECT_EQ(telescope_numbers("1200.5", "203"), std::make_pair(1200, 203));
    EXPECT_EQ(telescope_numbers("none", "203"), std::make_pair(500, 80));
    EXPECT_EQ(telescope_numbers("1200", ""), std::make_pair(500, 80));

}

TEST(PanelFields, NumbersAreReadWholeOrRefused)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    // Range 0 to 100000, as for a focuser position.
    const Case cases[] = {
        {"4400", 4400},      {" 32000 ", 32000}, {"0", 0},       {"100000", 100000},
        {"100001", {}},      {"-5", {}},         {"2.5", {}},    {"12abc", {}},
        {"abc", {}},         {"", {}},           {"  ", {}},     {"-", {}},
        {"99999999999", {}}, {"0x10", {}},       {"1e3", {}},    {"4294967291", {}},
        {"5 5", {}},         {"\t7\t", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field_number(c.text, 0, 100000), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(field_number("-5", -10, 10), -5) << "a sign where the range has negatives";
    EXPECT_EQ(field_number("2147483647", 0, 2147483647), 2147483647);
    EXPECT_EQ(field_number("2147483648", 0, 2147483647), std::nullopt);

    EXPECT_EQ(field_decimal("1.5", 0.01, 100), 1.5);
    for (const char* bad : {".", "", "1.5px", "nan", "inf", "1e400", "0", "-1", "101", "0x1p3"})
        EXPECT_EQ(field_decimal(bad, 0.01, 100), std::nullopt) << '"' << bad << '"';

    EXPECT_EQ(field_refusal("Focuser position", 0, 100000),
              "Focuser position: enter a whole number from 0 to 100000.");
    EXPECT_EQ(field_refusal("Settle pixels", 0.01, 100.0), "Settle pixels: enter a number from 0.01 to 100.");
}

TEST(FocuserView, TemperatureAndFineRange)
{
    EXPECT_EQ(temperature_text(-3), "-3\u00B0C");
    EXPECT_EQ(temperature_text(21), "21\u00B0C");
    EXPECT_EQ(fine_slider_range(30, 100), std::make_pair(-70, 130));
    EXPECT_EQ(fine_slider_range(2147483600, 100), std::make_pair(2147483500, 2147483647));
}

TEST(StackName, SafeAndNeverEmpty)
{
    EXPECT_EQ(stack_file_name("M42"), "M42");
    EXPECT_EQ(stack_file_name("../../.bashrc"), "----.bashrc");
    EXPECT_EQ(stack_file_name(""), "Stack");
    EXPECT_EQ(stack_file_name(".."), "Stack");
    EXPECT_EQ(stack_file_name("//"), "Stack");
}

} // namespace
