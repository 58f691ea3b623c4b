/*
 * Writes small frames through FITS_Processor and checks the resulting files with independent
 * tools, then feeds good and bad files to its loading calls. Writer tests build a Fits_Setup, hand
 * its settings, state, ranges and error string to a processor, write a frame, and compare the file
 * with what astropy() read in a separate Python process or with what fitsverify printed. Reader
 * tests take their files from the writer, from CFITSIO directly, or from bytes laid down by hand,
 * and mostly judge the error text that load_error() returns. The settings object is shared state:
 * writing advances its file index, so the expected names depend on how many files went before.
 */
#include "output/fits_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <fitsio.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

using namespace Orvantel;
using namespace orv_test;

namespace {

struct Card {
    std::string value, comment;
};

// astropy's reading of a file: header cards by keyword, pixels in file order.
struct Astropy_View {
    // Keyed by keyword, so when the probe prints a keyword twice the later line replaces the
    // earlier one.
    std::map<std::string, Card> cards;
    std::vector<uint8_t> pixels;
    bool has(const std::string& key) const { return cards.count(key) > 0; }
    // A missing card reads as "<absent>" rather than an empty text, so a table of cases can expect
    // absence with the same EXPECT_EQ as a value, and an empty value stays distinct from no card.
    std::string value(const std::string& key) const
    {
        auto it = cards.find(key);
        return it == cards.end() ? "<absent>" : it->second.value;
    }
};

// Runs the probe script on the file and turns its two results into one view: the printed lines
// become cards, the raw file it was told to write becomes the pixels. The check inside is an
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one.
Astropy_View astropy(const Temp_Folder& dir, const std::string& path)
{
    const std::string raw = dir.file("astropy.raw");
    // The raw path is the same for each call within a folder. Without the removal, a probe that
    // failed on the second file of a test could leave the first file's pixels to be compared.
    std::filesystem::remove(raw);
    Run_Result r = run(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR + "/output/fits_probe.py " +
                       quoted(path) + " " + quoted(raw));
    EXPECT_EQ(r.status, 0) << r.out;
    Astropy_View view;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line is keyword, value and comment separated by tabs. "GAIN", "150", "native" puts the
        // tabs at a = 4 and b = 8, so the value is the 8 - 4 - 1 = 3 characters from position 5.
        // Further tabs stay in the comment, and a line with fewer than two tabs is skipped.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        view.cards[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    view.pixels = read_bytes(raw);
    return view;
}

// The verdict is taken from the summary fitsverify prints, not from its exit status, so a warning
// counts against the file as well as an error. The whole output is shown when the check fails.
void expect_fitsverify_clean(const std::string& path)
{
    Run_Result r = run("fitsverify " + quoted(path));
    EXPECT_NE(r.out.find("0 warning(s) and 0 error(s)"), std::string::npos) << r.out;
}

// Everything a processor is given lives here, so declare the setup before the processor and let it
// outlive it. Inside, dir has to stay ahead of settings: members are initialised in declaration
// order and settings takes its folder from dir.path().
struct Fits_Setup {
    Temp_Folder dir;
    Main_Settings settings = naming_settings(dir.path(), ".fits");
    Capture_State state;
    // Three numbers for each control, found at 3 * control: the minimum at +0 and the maximum at
    // +1. Left at zero, a control has an empty range; tests fill in just the slots they need.
    std::vector<int32_t> ranges = std::vector<int32_t>(3 * 64, 0);
    std::string error;
    Fits_Setup()
    {
        // 1500000 units at 1000 units per millisecond are 1500 ms, which the header tests expect
        // as "1.5" seconds.
        state.exposure = 1500000;
        state.exposure_units_per_ms = 1000;
        state.exposure_start_time_us = 1710018247045123LL;   // 2024-03-09T21:04:07.045 UTC
        settings.Fits_Metadata.auto_populate = false;
    }
    // The name the writer should have chosen, rebuilt here by hand: file(7) gives
    // cap__000007__data.fits and file(7, "__R") gives cap__000007__R__data.fits. It has to follow
    // the pattern set up by naming_settings(); a fresh setup's first frame is expected at index 7.
    std::string file(int index, const std::string& tag = "") const
    {
        char name[64];
        std::snprintf(name, sizeof name, "cap__%06d%s__data.fits", index, tag.c_str());
        return dir.file(name);
    }
};

// The bytes are in the host's own order, while FITS stores 16-bit samples big-endian. Comparing
// them with Astropy_View::pixels therefore relies on the probe writing its samples in host order.
template <typename T> std::vector<uint8_t> as_bytes(const std::vector<T>& v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
    return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

// Pixels regrouped plane after plane, as a FITS cube stores them.
template <typename T> std::vector<T> planar(const std::vector<T>& interleaved)
{
    // The size must be a multiple of 3. With two pixels n is 2, and R0 G0 B0 R1 G1 B1 becomes R0
    // R1 G0 G1 B0 B1: the green of pixel 1 moves from index 3 * 1 + 1 = 4 to 1 * 2 + 1 = 3.
    const size_t n = interleaved.size() / 3;
    std::vector<T> out(interleaved.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c)
            out[c * n + i] = interleaved[3 * i + c];
    return out;
}

} // namespace

TEST(FitsWriter, FrameLayoutsAreReadBackByAstropyAndPassFitsverify)
{
    // The shape is in numpy's order, slowest axis first, the reverse of NAXIS1, NAXIS2, NAXIS3: a
    // 64 x 48 colour frame reads "3,48,64". The 31 x 7 case has unequal odd sides, so swapped axes
    // or an assumed even row length would show.
    struct Case { int w, h, planes, depth; const char* bitpix; const char* shape; } cases[] = {
        {640, 480, 1, 8, "8", "480,640"},
        {64, 48, 1, 16, "16", "48,64"},
        {64, 48, 3, 8, "8", "3,48,64"},
        {31, 7, 3, 16, "16", "3,7,31"},
    };
    for (const Case& c : cases) {
        // A new setup for each case means a new folder and a fresh index, which is why file(7) is
        // right in each round.
        Fits_Setup f;
        FITS_Processor fits(f.settings, f.state, f.ranges.data(), c.w, c.h, c.planes, c.depth, &f.error);
        const size_t n = size_t(c.w) * c.h * c.planes;
        std::vector<uint8_t> f8 = pattern_8(n, 5);
        std::vector<uint16_t> f16 = pattern_16(n, 5);
        ASSERT_TRUE(c.depth == 8 ? fits.write_frame_8bit(f8.data()) : fits.write_frame_16bit(f16.data())) << f.error;

        const std::string path = f.file(7);
        expect_fitsverify_clean(path);
        Astropy_View v = astropy(f.dir, path);
        EXPECT_EQ(v.value("BITPIX"), c.bitpix);
        EXPECT_EQ(v.value("NAXIS"), c.planes == 3 ? "3" : "2");
        EXPECT_EQ(v.value("NAXIS1"), std::to_string(c.w));
        EXPECT_EQ(v.value("NAXIS2"), std::to_string(c.h));
        EXPECT_EQ(v.value("DATA-SHAPE"), c.shape);
        // FITS has no unsigned 16-bit type, so samples are stored signed with an offset: 0 is
        // stored as -32768 and 65535 as 32767, and BZERO = 32768 tells readers to add it back.
        // Without the card the picture would be read with shifted values.
        if (c.depth == 16) {
            EXPECT_EQ(v.value("BZERO"), "32768");
        }
        if (c.planes == 3) {
            EXPECT_EQ(v.value("NAXIS3"), "3");
        }
        // The writer takes colour interleaved and the file holds it plane by plane, so only
        // three-plane frames are regrouped before the comparison.
        const std::vector<uint8_t> expected = c.depth == 8 ? as_bytes(c.planes == 3 ? planar(f8) : f8)
                                                           : as_bytes(c.planes == 3 ? planar(f16) : f16);
        EXPECT_EQ(v.pixels, expected) << c.w << "x" << c.h << "x" << c.planes << "/" << c.depth;
    }
}

TEST(FitsWriter, SplitFramesTakeThreeConsecutiveIndices)
{
    Fits_Setup f;
    // With this setting at 1 a colour frame becomes three two-dimensional files instead of one
    // cube, and each file uses up an index of its own: 7 with __R, 8 with __G, 9 with __B.
    f.settings.Metadata_FITS.fits_colour_type = 1;
    FITS_Processor fits(f.settings, f.state, f.ranges.data(), 16, 8, 3, 16, &f.error);
    std::vector<uint16_t> frame = pattern_16(16 * 8 * 3, 9);
    ASSERT_TRUE(fits.write_frame_16bit(frame.data())) << f.error;
    const std::vector<uint16_t> cube = planar(frame);
    const char* tags[3] = {"__R", "__G", "__B"};
    for (int c = 0; c < 3; ++c) {
        const std::string path = f.file(7 + c, tags[c]);
        expect_fitsverify_clean(path);
        Astropy_View v = astropy(f.dir, path);
        EXPECT_EQ(v.value("NAXIS"), "2");
        // One plane is 16 * 8 = 128 samples, so green (c = 1) is the range from 128 up to 256 of
        // the regrouped frame.
        std::vector<uint16_t> plane(cube.begin() + c * 128, cube.begin() + (c + 1) * 128);
        EXPECT_EQ(v.pixels, as_bytes(plane)) << tags[c];
    }
    // The writer counts in the caller's settings, not in a copy: starting from 7, three files
    // leave the next free index at 10.
    EXPECT_EQ(f.settings.Filename_Parameters.index, 10);
}

TEST(FitsWriter, HeaderKeywords)
{
    Fits_Setup f;
    Fits_Metadata_Settings& meta = f.settings.fits_metadata;
    // Entries are addressed by number; the expectations below tie 0 to OBSERVER, 1 to SITELAT, 2
    // to SITELONG and 9 to OBJECT. Entry 2 is present but empty, which must come out like an entry
    // that was never given.
    meta.keyword_values = {{0, "A. Observer"}, {1, "51.4772"}, {2, ""}, {9, "M42"}};
    // Names and values pair up by position. A name of "Not Set" marks an unused row, so its value
    // "ignored" must not produce a card.
    meta.custom_names = {"Not Set", "SEEING"};
    meta.custom_values = {"ignored", "good"};
    meta.comment = "";
    // The same target as the texts in auto_keyword_values, in degrees: 5 h 35 min 17.3 s times 15
    // is 83.822083, and 5 + 23/60 + 28/3600 is 5.391111, negative for the south.
    meta.object_ra = 83.822083;
    meta.object_dec = -5.391111;
    meta.auto_keyword_values = {{10, "05 35 17.3"}, {11, "-05 23 28"}};   // the mount panel's target
    f.settings.Fits_Metadata.block_geographical_data = true;
    f.settings.General.display_units = true;
    f.state.gain = 150;
    f.state.wb_blue = 50;
    // The comment gives the value's place in its range: gain 150 in 0 to 300 is 50%, blue 50 in 0
    // to 200 is 25%.
    f.ranges[3 * 4 + 0] = 0, f.ranges[3 * 4 + 1] = 300;     // gain
    f.ranges[3 * 13 + 0] = 0, f.ranges[3 * 13 + 1] = 200;   // blue white balance
    f.ranges[3 * 11 + 0] = 0, f.ranges[3 * 11 + 1] = 100;   // red: unset value, so no keyword
    f.state.debayer_enabled = true;
    f.state.debayer_output = 1;
    f.state.bayer_pattern = 3;
    f.state.binning = 2;
    // This reading stands for a camera without a sensor temperature: the header must say "Not
    // Supported" instead of giving it as a number.
    f.state.sensor_temperature = -255.0;

    FITS_Processor fits(f.settings, f.state, f.ranges.data(), 8, 8, 1, 8, &f.error);
    std::vector<uint8_t> frame(64, 1);
    ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
    const std::string path = f.file(7);
    expect_fitsverify_clean(path);
    Astropy_View v = astropy(f.dir, path);

    EXPECT_EQ(v.value("OBSERVER"), "A. Observer");
    EXPECT_EQ(v.value("SITELAT"), "Blocked");
    EXPECT_EQ(v.value("SITELONG"), "Not Set");      // empty entries are not "blocked", just unset
    EXPECT_EQ(v.value("INSTRUME"), "Not Set");
    EXPECT_EQ(v.value("OBJECT"), "M42");
    EXPECT_EQ(v.value("COMMENT1"), "Not Set");
    EXPECT_EQ(v.value("SEEING"), "good");
    EXPECT_FALSE(v.has("NOT SET"));
    EXPECT_EQ(v.value("CCD-TEMP"), "Not Supported");
    EXPECT_EQ(v.value("COLRCCD"), "1");
    EXPECT_EQ(v.value("COLORTYP"), "GRBG");
    EXPECT_EQ(v.value("BAYERPAT"), "GRBG");
    EXPECT_EQ(v.value("EXPTIME"), "1.5");
    EXPECT_EQ(v.value("EXPOSURE"), "1.5");
    EXPECT_EQ(v.value("XBINNING"), "2");
    EXPECT_EQ(v.value("YBINNING"), "2");
    EXPECT_EQ(v.value("DATE-OBS"), "2024-03-09T21:04:07.045");
    // Date, hour and minute depend on the time zone in use, so only the form is checked, together
    // with the milliseconds, which no zone offset changes. The 123 microseconds left in the start
    // time are dropped.
    EXPECT_TRUE(std::regex_match(v.value("LOCALTIM"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.045)")));
    EXPECT_EQ(v.value("ROWORDER"), "TOP-DOWN");
    EXPECT_NEAR(std::stod(v.value("RA")), 83.822083, 1e-4);
    EXPECT_NEAR(std::stod(v.value("DEC")), -5.391111, 1e-4);
    // rfind with position 0 tests for a prefix without searching further; what follows the bracket
    // is left open so that it can change without touching this test.
    EXPECT_EQ(v.value("SWCREATE").rfind("Orvantel Zivizuv (", 0), 0u);
    EXPECT_EQ(v.value("GAIN"), "150");
    // operator[] adds an empty card when the keyword is absent. The comparison then fails as it
    // should, but has() on that keyword would be true from here on, so ask has() first if both are
    // needed.
    EXPECT_EQ(v.cards["GAIN"].comment, "native (50% of range)");
    EXPECT_EQ(v.cards["WB-B"].comment, "native (25% of range)");
    EXPECT_FALSE(v.has("WB-R"));
    EXPECT_FALSE(v.has("GAMMA"));
}

// Texts reach the header whole: a long one over CONTINUE cards, quotes and "&" as typed; sizes
// are numbers when known and "Not Set" when the camera reports none; no RA/DEC without a target.
// LOCALTIM is the exposure start in the program's own time zone (the date and time settings'
// offset with the daylight saving in use), whatever zone the computer has; until the settings
// give one, the computer's. DATE-OBS stays in UTC.
TEST(FitsWriter, LocalTimeFollowsTheProgramsUtcOffset)
{
    // Start is 21:04 UTC on the 9th. Adding 10 h gives 31:04, so 07:04 on the 10th; -3.5 h gives
    // 17:34 the same day; 5.75 h gives 26:49, so 02:49 on the 10th. Zero is a real offset and must
    // not be taken for "not given", which is what NaN means.
    const struct {
        double offset_hours;
        const char* local;   // empty: the computer's zone
    } cases[] = {
        {10.0, "2024-03-10T07:04:07.045"},
        {-3.5, "2024-03-09T17:34:07.045"},
        {5.75, "2024-03-10T02:49:07.045"},
        {0.0, "2024-03-09T21:04:07.045"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset_hours);
        Fits_Setup f;
        f.settings.fits_metadata.local_utc_offset_hours = c.offset_hours;
        FITS_Processor fits(f.settings, f.state, nullptr, 4, 4, 1, 8, &f.error);
        std::vector<uint8_t> frame(16, 3);
        ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
        Astropy_View v = astropy(f.dir, f.file(7));
        EXPECT_EQ(v.value("DATE-OBS"), "2024-03-09T21:04:07.045");
        if (*c.local) {
            EXPECT_EQ(v.value("LOCALTIM"), c.local);
        } else {
            // The whole seconds of the setup's start time, 1710018247045123 / 1000000. The
            // expected text is worked out in the zone of the machine running the test, and ".045"
            // is added by hand because strftime has no milliseconds.
            const std::time_t when = 1710018247;
            std::tm parts{};
            localtime_r(&when, &parts);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
            EXPECT_EQ(v.value("LOCALTIM"), std::string(text) + ".045");
        }
    }
}

TEST(FitsWriter, HeaderTextsArriveWholeAndSizesAsNumbers)
{
    Fits_Setup f;
    Fits_Metadata_Settings& meta = f.settings.fits_metadata;
    const std::string long_comment =
        "Seeing & transparency good; it's \"Orion\" again, guided with the 50 mm finder & a 2x Barlow lens, 30 frames &";
    // A text value has room for at most 68 characters on one 80-column card. The check keeps the
    // sample long enough to need CONTINUE cards if someone edits it. Its last character matters
    // too: a trailing "&" is also the mark for "continued on the next card", so a typed one must
    // survive.
    ASSERT_GT(long_comment.size(), 100u);
    const std::string long_value(130, 'v');
    // The literal is broken up because a hex escape takes in all hex digits that follow: unbroken,
    // the "c" of "code" would become part of the escape before it. Each accented letter is two
    // bytes in UTF-8 but must give a single "?". The entries "-1.000000" and "nan" are sizes the
    // camera does not know, expected as "Not Set".
    meta.keyword_values = {{0, "\xc3\xbc" "n\xc3\xaf" "code v\xc3\xa4" "lue"}, {4, "2.9"}, {5, "-1.000000"}, {7, "nan"},
                           {8, "200 mm"}, {6, "C11 & reducer"}};
    meta.comment = long_comment;
    meta.custom_names = {"SEEING", "NOTES"};
    meta.custom_values = {"'2.1\"' & steady", long_value};
    FITS_Processor fits(f.settings, f.state, nullptr, 4, 4, 1, 8, &f.error);
    std::vector<uint8_t> frame(16, 3);
    ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
    const std::string path = f.file(7);
    expect_fitsverify_clean(path);
    Astropy_View v = astropy(f.dir, path);

    EXPECT_EQ(v.value("COMMENT1"), long_comment);
    EXPECT_EQ(v.value("NOTES"), long_value);
    EXPECT_EQ(v.value("SEEING"), "'2.1\"' & steady");
    EXPECT_EQ(v.value("TELESCOP"), "C11 & reducer");
    EXPECT_EQ(v.value("OBSERVER"), "?n?code v?lue") << "one mark for each character the header cannot hold";
    EXPECT_EQ(v.value("XPIXSZ"), "2.9");
    // Keys beginning with "TYPE:" are added by the probe and name the Python type of the value; a
    // FITS keyword cannot contain a colon, so they never collide with a card. The type is needed
    // because the text "2.9" and the number 2.9 print alike.
    EXPECT_EQ(v.value("TYPE:XPIXSZ"), "float");
    EXPECT_EQ(v.value("YPIXSZ"), "Not Set");
    EXPECT_EQ(v.value("FOCALLEN"), "Not Set");
    EXPECT_EQ(v.value("APERTURE"), "200 mm") << "a text typed with its unit stays as typed";
    EXPECT_EQ(v.value("TYPE:EXPTIME"), "float");
    EXPECT_FALSE(v.has("RA")) << "no target chosen";
    EXPECT_FALSE(v.has("DEC"));

    // Our own reader (plate solving) takes the number too.
    FITS_Processor reader;
    // A null pointer makes the loader allocate the pixels, which the caller then frees with
    // delete[].
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, planes = 0, bitpix = 0;
    reader.load_fits_8bit(&pixels, width, height, planes, bitpix, path, true);
    delete[] pixels;
    EXPECT_NEAR(reader.get_pixel_size_x(), 2.9, 1e-6);
    // YPIXSZ holds the text "Not Set" here, and the reader reports -1.0 for a size that is not a
    // number.
    EXPECT_EQ(reader.get_pixel_size_y(), -1.0);
}

TEST(FitsWriter, EachFrameTakesTheWheelsFilterForItsNameAndFilterKeywordAlike)
{
    Fits_Setup f;
    // Before any wheel panel spoke, FILTER is the user's own table value.
    f.settings.fits_metadata.keyword_values[12] = "L";
    // One processor serves all steps, built before any filter is set. The test passes only if the
    // settings are looked at again for each frame rather than once at construction.
    FITS_Processor fits(f.settings, f.state, f.ranges.data(), 8, 8, 1, 8, &f.error);
    std::vector<uint8_t> frame(64, 1);
    // What the filter-wheel panel sets when the wheel reports a slot (and "" while it turns).
    auto wheel_at = [&](const std::string& filter) {
        // Held to the end of the lambda, so the four fields change as one under the lock and a
        // name is not paired with the keyword of another slot.
        std::lock_guard names(f.settings.file_names_lock);
        f.settings.filter_name_enabled = !filter.empty();
        f.settings.filter_name = filter;
        f.settings.filter_keyword = filter;
        // From now on the panel's value counts even when it is empty: a turning wheel gives "Not
        // Set" and does not fall back to the table's "L". Nothing clears the flag again, so the
        // step without a wheel has to come first.
        f.settings.filter_keyword_set = true;
    };
    struct Step {
        bool wheel;
        std::string filter, file_tag, keyword;
    };
    const Step steps[] = {
        {false, "", "", "L"},
        {true, "Red", "_Red", "Red"},
        {true, "", "", "Not Set"},   // turning
        {true, "H_Alpha", "_H_Alpha", "H_Alpha"},
    };
    int index = 7;
    for (const Step& step : steps) {
        if (step.wheel)
            wheel_at(step.filter);
        ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
        char name[64];
        std::snprintf(name, sizeof name, "cap__%06d%s__data.fits", index++, step.file_tag.c_str());
        EXPECT_EQ(fits.current_path(), f.dir.file(name)) << step.filter;
        EXPECT_EQ(astropy(f.dir, fits.current_path()).value("FILTER"), step.keyword) << step.filter;
    }
}

TEST(FitsWriter, ExposureAndCommentEdgeCases)
{
    EXPECT_EQ(FITS_Processor::control_comment(150, nullptr, false), "150");
    const int32_t range[3] = {0, 300, 0};
    EXPECT_EQ(FITS_Processor::control_comment(150, range, false), "150");
    EXPECT_EQ(FITS_Processor::control_comment(150, range, true), "native (50% of range)");
    // Maximum equals minimum, so a percentage would divide by zero; the plain value is expected
    // even though units are asked for.
    const int32_t empty[3] = {10, 10, 10};
    EXPECT_EQ(FITS_Processor::control_comment(10, empty, true), "10");

    // Seconds are exposure / units / 1000: 500 at 1000 per ms is 0.5 ms or 0.0005 s, and 250 at 1
    // per ms is 250 ms or 0.25 s. Whole-number division would turn the first into 0.
    struct Case { int64_t exposure; int32_t units; const char* exptime; } cases[] = {
        {500, 1000, "0.0005"},        // sub-millisecond exposures are not 0
        {1500000, 1000, "1.5"},
        {250, 1, "0.25"},
        {5000, 0, "<absent>"},        // no units: no value, and no division by 0
    };
    for (const Case& c : cases) {
        Fits_Setup f;
        f.state.exposure = c.exposure;
        f.state.exposure_units_per_ms = c.units;
        FITS_Processor fits(f.settings, f.state, nullptr, 4, 4, 1, 8, &f.error);
        std::vector<uint8_t> frame(16, 3);
        ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
        Astropy_View v = astropy(f.dir, f.file(7));
        EXPECT_EQ(v.value("EXPTIME"), c.exptime) << c.exposure << "/" << c.units;
    }
}

// Each frame's header says what that frame was, from its own record, whatever the window
// says by the time the file is written: a plain frame, then a sum of four (its exposure the
// total, NCOMBINE the count, as stacking programs read them).
TEST(FitsWriter, EachFrameCarriesItsOwnRecordAndASumSaysItIsOne)
{
    Fits_Setup f;
    // The window has moved on meanwhile.
    f.state.exposure = 80000;
    f.state.exposure_units_per_ms = 1000;
    f.state.gain = 300;
    f.state.black_level = 5;
    f.state.binning = 1;
    f.state.sensor_temperature = 20.0;
    f.state.exposure_start_time_us = 1710018299000000LL;
    f.ranges[3 * 4 + 1] = 600;    // gain
    f.ranges[3 * 15 + 1] = 200;   // black level

    // Gain, offset, binning, temperature and start time all differ from the state above, so a
    // value taken from the window instead of the record shows up in the header checks.
    Frame_Record plain;
    plain.exposure_us = 20000;
    plain.gain = 120;
    plain.offset = 30;
    plain.binning = 2;
    plain.temperature = -10.5;
    plain.start_us = 1710018247045123LL;   // 2024-03-09T21:04:07.045 UTC
    plain.end_us = plain.start_us + 20000;
    // The copy already counts as the first frame, so the loop starts at 1 and adds three more.
    // Starts are 62 ms apart with 20 ms of exposure each: the expected total is 4 * 20 ms = 0.08
    // s, not the 3 * 62 + 20 = 206 ms from first start to last end. DATE-OBS stays at the first
    // start.
    Frame_Record sum = plain;
    for (int i = 1; i < 4; ++i) {
        Frame_Record next = plain;
        next.start_us += i * 62000;
        next.end_us += i * 62000;
        sum.add(next);
    }

    const struct {
        const Frame_Record& record;
        const char* exptime;
        const char* ncombine;
    } cases[] = {{plain, "0.02", "<absent>"}, {sum, "0.08", "4"}};
    FITS_Processor fits(f.settings, f.state, f.ranges.data(), 4, 4, 1, 16, &f.error);
    int index = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exptime);
        // Must come before the write it describes. A record with one frame gives no NCOMBINE card
        // at all, not a card saying 1.
        fits.set_frame_record(c.record);
        std::vector<uint16_t> frame(16, 1000);
        ASSERT_TRUE(fits.write_frame_16bit(frame.data())) << f.error;
        const std::string path = f.file(index++);
        expect_fitsverify_clean(path);
        Astropy_View v = astropy(f.dir, path);
        EXPECT_EQ(v.value("EXPTIME"), c.exptime);
        EXPECT_EQ(v.value("EXPOSURE"), c.exptime);
        EXPECT_EQ(v.value("NCOMBINE"), c.ncombine);
        if (c.record.frames_summed > 1) {
            EXPECT_EQ(v.value("TYPE:NCOMBINE"), "int");
        }
        EXPECT_EQ(v.value("GAIN"), "120");
        EXPECT_EQ(v.value("BLKLEVEL"), "30");
        EXPECT_EQ(v.value("XBINNING"), "2");
        EXPECT_EQ(v.value("CCD-TEMP"), "-10.5");
        EXPECT_EQ(v.value("DATE-OBS"), "2024-03-09T21:04:07.045");
    }
}

TEST(FitsWriter, ExistingTargetAndFailuresAreReported)
{
    Fits_Setup f;
    // Index 8 is the name the second frame would get. The inner block closes the stream, so the
    // text is on disk before the writer looks for a free name.
    const std::string second = f.file(8);
    { std::ofstream(second) << "keep me"; }
    FITS_Processor fits(f.settings, f.state, nullptr, 4, 4, 1, 8, &f.error);
    std::vector<uint8_t> frame(16, 3);
    ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
    // The next name is taken: that frame goes to the index after it, the file there is kept.
    ASSERT_TRUE(fits.write_frame_8bit(frame.data())) << f.error;
    std::vector<uint8_t> kept = read_bytes(second);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    EXPECT_TRUE(std::filesystem::exists(f.file(9)));
    // Nothing but the three named files: no leftovers.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 3);

    std::vector<uint16_t> wide(16, 0);
    EXPECT_FALSE(fits.write_frame_16bit(wide.data()));   // built for 8-bit frames
    EXPECT_EQ(f.error, "Save format not supported for your specific settings.");

    // One cube and three separate files are written differently, so the failure to create a file
    // is checked for both. Each round has its own error string, since f.error already holds the
    // message from the refused 16-bit frame.
    for (int split : {0, 1}) {
        Main_Settings nowhere = naming_settings("/nonexistent-folder-for-orv-tests", ".fits");
        nowhere.Metadata_FITS.fits_colour_type = split;
        std::string error;
        FITS_Processor broken(nowhere, f.state, nullptr, 4, 4, 3, 8, &error);
        std::vector<uint8_t> colour(48, 1);
        EXPECT_FALSE(broken.write_frame_8bit(colour.data())) << split;
        EXPECT_EQ(error.rfind("There was an error in the FITS routine. ", 0), 0u) << error;
    }
}

namespace {

// A FITS image of any shape, written with CFITSIO directly.
void make_fits(const std::string& path, int bitpix, std::vector<long> axes, bool with_pixel_size)
{
    fitsfile* f = nullptr;
    int status = 0;
    // Takes the name literally, with no extended syntax. CFITSIO's calls do nothing once status is
    // set, so the first failure is carried through to the single check at the end.
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, bitpix, int(axes.size()), axes.data(), &status);
    if (with_pixel_size) {
        float size = 2.9f;
        fits_update_key(f, TFLOAT, "XPIXSZ", &size, "", &status);
        // A writable array, because fits_update_key takes its value as a non-const pointer. The
        // size above is a float to match TFLOAT; its rounding error of about 1e-7 is within the
        // 1e-6 the tests allow.
        char ra[] = "05 35 17.3";
        fits_update_key(f, TSTRING, "OBJCTRA", ra, "", &status);
    }
    long n = 1;
    for (long a : axes)
        n *= a;
    std::vector<uint16_t> data(static_cast<size_t>(n));
    // Staying below 200 lets the same samples fit an 8-bit image; larger ones would make CFITSIO
    // report an overflow while converting.
    for (long i = 0; i < n; ++i)
        data[size_t(i)] = uint16_t(i % 200);
    fits_write_img(f, TUSHORT, 1, n, data.data(), &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

// Turns a load into a text to compare: the exception's message, or "accepted". Only
// std::runtime_error is caught, so a std::bad_alloc from an oversized allocation escapes and fails
// the test. With pixels false the buffer stays null, and delete[] on null does nothing.
std::string load_error(const std::string& path, bool sixteen, bool pixels = true)
{
    FITS_Processor reader;
    int32_t w, h, p, b;
    try {
        if (sixteen) {
            uint16_t* buffer = nullptr;
            reader.load_fits_16bit(&buffer, w, h, p, b, path, pixels);
            delete[] buffer;
        } else {
            uint8_t* buffer = nullptr;
            reader.load_fits_8bit(&buffer, w, h, p, b, path, pixels);
            delete[] buffer;
        }
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(FitsReaders, SizeCallThenPixelsRoundTripTheWriter)
{
    Fits_Setup f;
    {
        FITS_Processor mono(f.settings, f.state, nullptr, 640, 480, 1, 8, &f.error);
        std::vector<uint8_t> frame = pattern_8(640 * 480, 1);
        ASSERT_TRUE(mono.write_frame_8bit(frame.data()));

        FITS_Processor reader;
        uint8_t* buffer = nullptr;
        int32_t w = 0, h = 0, p = 0, b = 0;
        // With the last argument false only the dimensions are filled in and no buffer is made, so
        // a caller can size its own. The same reader is then used again for the pixels.
        reader.load_fits_8bit(&buffer, w, h, p, b, f.file(7), false);
        EXPECT_EQ(buffer, nullptr);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ((std::vector<int32_t>{w, h, p, b}), (std::vector<int32_t>{640, 480, 1, 8}));
        reader.load_fits_8bit(&buffer, w, h, p, b, f.file(7), true);
        std::unique_ptr<uint8_t[]> owned(buffer);
        EXPECT_EQ(std::memcmp(buffer, frame.data(), frame.size()), 0);
        EXPECT_EQ(reader.get_pixel_size_x(), -1.0);
        EXPECT_EQ(reader.get_object_ra_text(), "Not Set");   // as the writer fills an empty entry
    }
    {
        FITS_Processor cube(f.settings, f.state, nullptr, 33, 9, 3, 16, &f.error);
        std::vector<uint16_t> frame = pattern_16(33 * 9 * 3, 2);
        ASSERT_TRUE(cube.write_frame_16bit(frame.data()));
        FITS_Processor reader;
        // A pointer that is not null is filled in place, so the buffer must already hold width *
        // height * planes samples, here 33 * 9 * 3 = 891. The file is number 8 because the mono
        // frame above used 7 from the same settings. The result equals the interleaved frame, so
        // the reader undoes the plane order.
        std::vector<uint16_t> mine(33 * 9 * 3, 0);   // the caller's own buffer
        uint16_t* buffer = mine.data();
        int32_t w, h, p, b;
        reader.load_fits_16bit(&buffer, w, h, p, b, f.file(8), true);
        EXPECT_EQ(buffer, mine.data());
        EXPECT_EQ(p, 3);
        EXPECT_EQ(b, 16);
        EXPECT_EQ(mine, frame);
    }
    {
        const std::string path = f.dir.file("keys.fits");
        make_fits(path, USHORT_IMG, {4, 3}, true);
        FITS_Processor reader;
        uint16_t* buffer = nullptr;
        int32_t w, h, p, b;
        reader.load_fits_16bit(&buffer, w, h, p, b, path, true);
        std::unique_ptr<uint16_t[]> owned(buffer);
        EXPECT_NEAR(reader.get_pixel_size_x(), 2.9, 1e-6);
        EXPECT_EQ(reader.get_pixel_size_y(), -1.0);
        EXPECT_EQ(reader.get_object_ra_text(), "05 35 17.3");
        EXPECT_EQ(buffer[5], 5);
    }
}

TEST(FitsReaders, RefuseWhatTheyCannotHold)
{
    Temp_Folder dir;
    // The files are valid FITS, so each refusal is about shape or depth alone. A 16-bit image is
    // refused by the 8-bit call, where samples would not fit, while 8-bit samples are accepted by
    // the 16-bit call.
    struct Case { int bitpix; std::vector<long> axes; bool sixteen; const char* expected; } cases[] = {
        {BYTE_IMG, {16}, false, "NAXIS = 1"},
        {BYTE_IMG, {4, 4, 4}, false, "NAXIS3 = 4"},
        {BYTE_IMG, {4, 4, 3, 2}, true, "NAXIS = 4"},
        {USHORT_IMG, {4, 4}, false, "not an 8-bit image"},
        {BYTE_IMG, {4, 4}, true, "accepted"},           // 8-bit samples widen safely
        {BYTE_IMG, {4, 4, 3}, false, "accepted"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("shape" + std::to_string(i++) + ".fits");
        make_fits(path, c.bitpix, c.axes, false);
        const std::string error = load_error(path, c.sixteen);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        if (std::string(c.expected) != "accepted") {
            EXPECT_EQ(error.rfind("Unable to open FITS file.\n\n", 0), 0u) << error;
        }
    }
    const std::string missing = load_error(dir.file("missing.fits"), false);
    EXPECT_EQ(missing.rfind("Unable to open FITS file.\n\n", 0), 0u) << missing;
    // No extended file-name syntax: a name with brackets is just a file name.
    EXPECT_EQ(load_error(dir.file("a.fits[1]"), false).rfind("Unable to open FITS file.", 0), 0u);
}

// Headers that promise more than their file holds: refused with the reader's own error
// before anything is allocated for them (never std::bad_alloc, never gigabytes reserved).
TEST(FitsReaders, HeadersPromisingMoreThanTheFileHoldsAreRefused)
{
    Temp_Folder dir;
    // Builds the file by hand because make_fits() allocates every pixel it declares. A header is
    // made of 80-character cards in blocks of 2880 bytes; the longest one here has 7 cards or 560
    // bytes, so one block is enough. More than 36 cards would be cut off by the resize.
    auto raw_fits = [&](const std::string& name, const std::vector<std::string>& axes, size_t data_bytes) {
        std::string text;
        std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16"};
        cards.insert(cards.end(), axes.begin(), axes.end());
        cards.push_back("END");
        for (std::string card : cards) {
            card.resize(80, ' ');
            text += card;
        }
        text.resize(2880, ' ');
        text.append(data_bytes, '\0');
        std::ofstream(dir.file(name), std::ios::binary) << text;
        return dir.file(name);
    };
    // At two bytes a sample, 4000 x 3000 needs 24000000 bytes and the file has 2880. The cube
    // would need about 25.8 GB with no data at all behind its header.
    struct Case { const char* name; std::vector<std::string> axes; size_t data_bytes; const char* expected; } cases[] = {
        {"cube.fits", {"NAXIS   =                    3", "NAXIS1  =                65535",
                       "NAXIS2  =                65535", "NAXIS3  =                    3"}, 0,
         "The image size 65535 x 65535 x 3 is not supported."},
        {"mono.fits", {"NAXIS   =                    2", "NAXIS1  =                65535",
                       "NAXIS2  =                65535"}, 0, "The image size 65535 x 65535 is not supported."},
        {"short.fits", {"NAXIS   =                    2", "NAXIS1  =                 4000",
                        "NAXIS2  =                 3000"}, 2880,
         "The file is shorter than its header says: the image needs 24000000 bytes of data."},
    };
    for (const Case& c : cases) {
        const std::string path = raw_fits(c.name, c.axes, c.data_bytes);
        EXPECT_EQ(std::filesystem::file_size(path), 2880 + c.data_bytes);
        // The size call has to refuse as well: a caller that allocates from the reported
        // dimensions would otherwise reserve the memory itself.
        for (bool pixels : {false, true}) {
            const std::string error = load_error(path, true, pixels);
            EXPECT_EQ(error, std::string("Unable to open FITS file.\n\n") + c.expected) << c.name << " " << pixels;
        }
    }
}

// CFITSIO would unpack these into memory sized by their own claim before any check of ours
// could run: they are refused by name, whatever they hold.
TEST(FitsReaders, CompressedAndForeignFilesAreRefusedByName)
{
    Temp_Folder dir;
    const std::string plain = dir.file("plain.fits");
    make_fits(plain, BYTE_IMG, {8, 8}, false);
    // Shows that the file loads before it is packed, so the refusal of packed.fits comes from the
    // compression. The packed copy keeps the .fits ending, so its content has to give it away, not
    // its name.
    ASSERT_EQ(load_error(plain, false), "accepted");
    ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + dir.file("packed.fits") + "'").c_str()), 0);
    auto raw = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    };
    // The zip, .Z and bzip2 samples are a signature followed by filler, not archives that could be
    // unpacked, so they must be recognised from their first bytes.
    struct Case { std::string path; const char* expected; } cases[] = {
        {dir.file("packed.fits"), "The file is gzip compressed"},
        {raw("zip.fits", std::string("PK\x03\x04", 4) + std::string(62, '\xbb')), "The file is zip compressed"},
        {raw("z.fits", std::string("\x1f\x9d\x90", 3) + std::string(40, 'x')), "The file is compress (.Z) compressed"},
        {raw("bz.fits", "BZh91AY&SY" + std::string(40, 'x')), "The file is bzip2 compressed"},
        {raw("text.fits", "hello, this is no image\n"), "not a FITS file"},
        {raw("empty.fits", ""), "not a FITS file"},
    };
    for (const Case& c : cases)
        for (bool pixels : {false, true}) {
            const std::string error = load_error(c.path, true, pixels);
            EXPECT_EQ(error.rfind("Unable to open FITS file.\n\n", 0), 0u) << c.path << ": " << error;
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << ": " << error;
        }
}
