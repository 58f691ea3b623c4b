/*
 * Runs Capture_Log against a simulated camera and sky, reads back the text file it writes and
 * checks the rows by label. Log_Setup ties the pieces together: a test changes the state, settings
 * or fakes, and the log sees the changes through the pointers it was given. A run begins with
 * record_capture_start(), which also asks the camera its questions; frame records and filters are
 * noted after that, and write_log_file() ends the run and returns the file's name.
 * Log_Setup::write() does the first and last step in one call, so whatever a row depends on must
 * be set before it.
 */
#include "camera/capture_log.h"

#include "camera/cam_processor.h"
#include "output/file_sink.h"
#include "output_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

using namespace Orvantel;
using namespace orv_test;

namespace {

// A camera with no hardware behind it. The questions the tests make fail go through answer(),
// which throws by name, so a test can close the whole camera or spoil a single question. The
// setters exist because the values they change belong to the base class and are not reachable from
// a test.
class Fake_Camera : public Cam_Processor {
public:
    Fake_Camera()
    {
        camera_name = "Test Cam";
        current_format_name = "RAW 16";
        width = 1920;
        height = 1080;
        max_width = 1920;
        max_height = 1080;
        bin_level = 1;
    }
    // The maximum stays 1920 x 1080, so a smaller size here stands for a region of interest and
    // makes the ROI Position row give coordinates.
    void set_size(uint16_t w, uint16_t h) { width = w, height = h; }
    void set_bin(uint16_t level) { bin_level = level; }
    void set_mode(Ids::Engine_Mode mode) { engine_mode = mode; }
    void set_depth(bool sixteen, int32_t adc) { sixteen_bit_mode = sixteen, adc_bit_depth = adc; }

    bool colour = false;
    int32_t layout = 0;
    // Exposure units in one millisecond: with 1 an exposure of 20 is 20 ms, with 1000 the exposure
    // counts microseconds.
    int32_t units_per_ms = 1;
    // In micrometres. A value of -1 is the camera having no pixel size to give, which the log
    // shows as "No Data".
    double pixel_w = 2.9, pixel_h = 2.9;
    std::map<int32_t, int32_t> controls;   // by common id (map_control_id is the identity)
    std::map<int32_t, std::string> dslr;
    int32_t roi_x = 12, roi_y = 34;
    // Closed as a camera library closes it: every question it is asked fails.
    bool closed = false;
    std::set<std::string> failing;   // questions that fail while the camera is open
    // The text must match an entry of failing exactly, as in "control 25". The overrides call this
    // before they hand out a value, so a failed question gives no value at all.
    void answer(const std::string& what) const
    {
        if (closed || failing.count(what))
            throw std::runtime_error("Unable to get " + what + " information: Camera Closed");
    }

    int scan_cameras() override { return 1; }
    std::string get_camera_entry(int) override { return "Test Cam"; }
    void open_camera(int) override {}
    void list_pixel_formats() override {}
    void list_resolutions() override {}
    void set_control(int32_t, int32_t, const std::string&) override {}
    void set_exposure(int64_t) override {}
    void close_camera() override {}
    void cleanup() override {}
    void force_connection_reset() override {}
    int32_t get_bayer_pattern() override { return 0; }
    // The comma operator runs answer() first and returns the value after it, so a throw comes
    // before the return.
    int32_t get_exposure_units_per_ms() override { return answer("units"), units_per_ms; }
    int32_t get_colour_layout() override { return answer("layout"), layout; }
    // Because ids map to themselves, the number used to index the support table in the tests is
    // also the key in controls.
    int32_t map_control_id(Control_Id id) override { return control_number(id); }
    bool has_control(int32_t) override { return true; }
    bool is_colour_stream() override { return answer("colour"), colour; }
    int64_t cancel_exposure(int32_t) override { return 0; }
    bool needs_debayer() override { return false; }
    std::string get_sdk_version() override { return "simulated"; }
    void get_format_depth(bool& sixteen, int32_t& adc) override { sixteen = sixteen_bit_mode.load(), adc = adc_bit_depth; }
    bool is_native_control(Control_Id) override { return true; }
    void get_pixel_size(double& x, double& y) override { answer("pixel"), x = pixel_w, y = pixel_h; }
    // The question's name carries the id, so one control can fail while the others still answer. A
    // control that no test has set reads as 0.
    int32_t get_control_current(int32_t id) override
    {
        answer("control " + std::to_string(id));
        return controls.count(id) ? controls[id] : 0;
    }
    bool get_roi_position(int32_t& x, int32_t& y) override { answer("ROI"), x = roi_x, y = roi_y; return true; }
    double temperature = -10.5;
    double get_sensor_temperature() override { return answer("temperature"), temperature; }
    std::string get_dslr_value_text(int32_t id) override
    {
        answer("dslr " + std::to_string(id));
        return dslr.count(id) ? dslr[id] : "?";
    }
};

// An empty active name means that no site or equipment is chosen, and this is how both start out.
// The lookups ignore the name they are asked for and return the one stored value, and the Moon and
// Sun texts are fixed, so a row that shows them proves that the log asked.
class Fake_Sky : public Capture_Log_Sky {
public:
    std::string site_name, equipment_name;
    // The longitude lies a fraction of a second west of zero, so its degrees are 0 and the minus
    // sign has to be kept apart from them.
    Site site_value{51.4772, -0.00005, 45, 0};
    // The numbers are held as text, so a bad one comes to light when the log works with it, as the
    // reducer "0.5x" does in a later test.
    Equipment equipment_value{"Scope", "1000", "200", "NONE", "NONE"};
    std::string active_site_name() override { return site_name; }
    Site site(const std::string&) override { return site_value; }
    std::string active_equipment_name() override { return equipment_name; }
    Equipment equipment(const std::string&) override { return equipment_value; }
    std::string moon_phase_text() override { return "42% ( Waxing )"; }
    std::string moon_position_text(double, double) override { return "Moon here"; }
    std::string sun_position_text(double, double) override { return "Sun there"; }
};

// Everything one log needs. The order of the members matters: settings takes its folder from dir,
// and log takes the addresses of the members above it, so those must be built first. A copy of
// this struct would hold a log that still points into the old one; build a new one for each case.
struct Log_Setup {
    Temp_Folder dir;
    Capture_State state;
    Main_Settings settings = naming_settings(dir.path(), ".ser", 42);
    Calibration_Master_Paths masters;
    Fake_Camera camera;
    Target_Object target;
    Fake_Sky sky;
    // Indexed by control id. An entry of 1 makes the log treat the control as present, and with
    // zeros throughout the rows of those controls are left out.
    std::vector<uint8_t> support = std::vector<uint8_t>(64, 0);
    // Three numbers for each of the 64 ids, zero throughout, so no control has a usable range in
    // these tests.
    std::vector<int32_t> ranges = std::vector<int32_t>(3 * 64, 0);
    Capture_Log log{&state, &settings, &masters, &camera, &target};

    Log_Setup()
    {
        settings.Filename_Parameters.prefix = "capture";
        settings.run_folder = "/run1";
        // The log goes into path plus run_folder, and the folder has to be there before the first
        // write.
        std::filesystem::create_directories(dir.path() + "/run1");
        log.set_sky_source(&sky);
        log.set_control_support(support.data());
        log.set_control_ranges(ranges.data());
    }
    // Runs a whole capture of 120 frames at 29.97 frames per second; the last argument 0 means
    // that no frames were summed. Calling it again on the same setup starts a new run, and the
    // camera is asked anew.
    std::string write()
    {
        log.record_capture_start();
        const std::string name = log.write_log_file(120, 29.97, 0);
        std::vector<uint8_t> b = read_bytes(name);
        return std::string(b.begin(), b.end());
    }
};

std::string read_text(const std::string& path)
{
    std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// The value of a row, checking the row layout on the way ("<absent>" when missing).
std::string value_of(const std::string& text, const std::string& label)
{
    std::string padded = label;
    // Labels fill 25 columns. The padding keeps "Object" from matching "Object RA", and the
    // leading line break keeps a label from matching in the middle of a line.
    padded.resize(25, ' ');
    const std::string lead = "\n" + padded + " = ";
    const size_t at = text.find(lead);
    if (at == std::string::npos)
        return "<absent>";
    const size_t start = at + lead.size();
    return text.substr(start, text.find("\n", start) - start);
}

// Returns the text from the title through the first blank line after it, both line breaks
// included, or up to the end when no blank line follows. A section that has a blank line inside is
// cut there.
std::string section(const std::string& text, const std::string& title)
{
    const size_t at = text.find("\n" + title + "\n");
    if (at == std::string::npos)
        return "<absent>";
    size_t end = text.find("\n\n", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end + 2 - (at + 1));
}

// The line of 67 dashes that stands under a section heading, with its line break.
const std::string rule = std::string(67, '-') + "\n";

} // namespace

TEST(CaptureLog, FileNameCarriesTheLastIndexAndTheChosenStamp)
{
    Log_Setup s;
    std::tm when{};
    // tm counts years from 1900 and months from 0, so this is 7 March 2025, 22:15:09.
    when.tm_year = 125, when.tm_mon = 2, when.tm_mday = 7, when.tm_hour = 22, when.tm_min = 15, when.tm_sec = 9;
    const std::string folder = s.dir.path() + "/run1/";
    // The stored index is the next one to use. With 42 stored the last frame was 41, and that is
    // the number the log carries.
    EXPECT_EQ(s.log.log_file_name(when), folder + "capture-000041__log.txt");
    s.settings.Capture_Parameters.timestamp_toggle = true;
    s.settings.Capture_Parameters.timestamp_std = true;
    EXPECT_EQ(s.log.log_file_name(when), folder + "capture-000041__22-15-09__log.txt");
    // The toggle turns the stamp on; timestamp_std then chooses between the time alone and the
    // date with the time.
    s.settings.Capture_Parameters.timestamp_std = false;
    EXPECT_EQ(s.log.log_file_name(when), folder + "capture-000041__2025-03-07__22-15-09__log.txt");
    // With 0 stored the one before it wraps round to 99999, still written in six digits.
    s.settings.Filename_Parameters.index = 0;
    s.settings.Capture_Parameters.timestamp_toggle = false;
    EXPECT_EQ(s.log.log_file_name(when), folder + "capture-099999__log.txt");
}

TEST(CaptureLog, FrameSiteSessionAndTelescope)
{
    Log_Setup s;
    s.sky.site_name = "Greenwich";
    s.sky.equipment_name = "Scope";
    // Both coordinates are in degrees, right ascension included.
    s.target = {"M42", 83.822083, -5.391111};
    s.state.monitor_reset_count = 3;
    const std::string text = s.write();

    // rfind() with position 0 can match only at the very start, so this checks the opening of the
    // file word for word, blank lines included.
    EXPECT_EQ(text.rfind("Orvantel Zivizuv Log\nIMPORTANT: This file should be viewed using a fixed width font "
                         "or the formatting will be lost\n\nConnection Monitor resets: 3 events\n\n\n"
                         "Application Information\n" + rule, 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end with LF alone";
    EXPECT_EQ(value_of(text, "Application"), "Orvantel Zivizuv");
    EXPECT_EQ(value_of(text, "Platform"), "Linux");
    EXPECT_EQ(value_of(text, "Site Name"), "Greenwich");
    // 0.4772 degrees are 28.632 minutes, and 0.632 minutes are 37.92 seconds.
    EXPECT_EQ(value_of(text, "Latitude"), "51d 28m  37.92s ");
    EXPECT_EQ(value_of(text, "Longitude"), "-0d 00m  00.18s ");
    EXPECT_EQ(value_of(text, "Elevation"), "45 ( metres )");
    EXPECT_EQ(value_of(text, "Object"), "M42");
    // Right ascension is shown in hours: 83.822083 / 15 = 5.588139, which is 5h 35m 17.30s.
    EXPECT_EQ(value_of(text, "Object RA"), "5h 35m 17.30s( J2000 )");
    EXPECT_EQ(value_of(text, "Object DEC"), "-5d 23m 28.00s ( J2000 )");
    EXPECT_EQ(value_of(text, "Lunar Phase"), "42% ( Waxing )");
    EXPECT_EQ(value_of(text, "Lunar Position (Start)"), "Moon here");
    EXPECT_EQ(value_of(text, "Sun Position (End)"), "Sun there");
    EXPECT_EQ(value_of(text, "Focal Length"), "1000 ( mm )");
    EXPECT_EQ(value_of(text, "Focal Ratio"), "f/5");
    EXPECT_EQ(value_of(text, "Focal Reducer"), "NONE");
    EXPECT_EQ(value_of(text, "Focal Length (Effective)"), "1000 ( mm )");
    // These follow from the 200 mm aperture: 116 / 200 for Dawes, 138 / 200 for Rayleigh, and 2.7
    // + 5 * log10(200) for the magnitude. The focal ratio above is 1000 / 200.
    EXPECT_EQ(value_of(text, "Dawes Limit"), "0.58 ( arc seconds )");
    EXPECT_EQ(value_of(text, "Rayleigh Limit"), "0.69 ( arc seconds )");
    EXPECT_EQ(value_of(text, "Limiting Magnitude"), "14.2051 ( magnitude )");
    // 1920 pixels of 2.9 micrometres are 5.568 mm. Divided by the 1000 mm focal length and turned
    // from radians into degrees this gives 0.319023; the area below is width times height. Numbers
    // are printed with six significant digits, which is why the height ends at 0.17945.
    EXPECT_EQ(value_of(text, "FOV - Width"), "0.319023 ( Degrees )");
    EXPECT_EQ(value_of(text, "FOV - Height"), "0.17945 ( Degrees )");
    EXPECT_EQ(value_of(text, "FOV"), "0.0572488 ( Square Degrees )");

    // Section order.
    size_t last = 0;
    for (const char* title : {"Application Information", "Observing Site", "Observing Session", "Telescope Information",
                              "Camera Information", "Zivizuv Settings", "Camera Settings", "Frame Calibration Settings"}) {
        const size_t at = text.find(std::string("\n") + title + "\n" + rule);
        ASSERT_NE(at, std::string::npos) << title;
        // A strictly growing position proves the order, and it also rules out one heading being
        // found twice.
        EXPECT_GT(at, last) << title;
        last = at;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(CaptureLog, MissingSiteTargetAndBadEquipment)
{
    Log_Setup s;
    s.sky.equipment_name = "Scope";
    s.sky.equipment_value.reducer = "0.5x";
    const std::string text = s.write();
    // The whole section is compared, so without a site no latitude, longitude or elevation row may
    // follow the name.
    EXPECT_EQ(section(text, "Observing Site"), "Observing Site\n" + rule + "Site Name                 = Not Defined\n\n");
    for (const char* label : {"Object", "Object RA", "Object DEC"})
        EXPECT_EQ(value_of(text, label), "Not Defined") << label;
    // The fake sky would answer with its fixed texts, so the log itself must decide that without a
    // site there is no position to give.
    for (const char* label : {"Lunar Position (Start)", "Lunar Position (End)", "Sun Position (Start)", "Sun Position (End)"})
        EXPECT_EQ(value_of(text, label), "Geographical coordinates not set") << label;
    // Heading, rule, the error line, and the next section on the very next line.
    const size_t at = text.find("Telescope Information\n" + rule + "Error: ");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t line_end = text.find("\n", text.find("Error: ", at));
    // The 19 characters are the heading's 18 and its line break. After an error line no blank line
    // comes before the next section.
    EXPECT_EQ(text.substr(line_end + 1, 19), "Camera Information\n");

    Log_Setup lower;
    // Zero is a valid place for both coordinates, so a target at 0, 0 counts, and its name in
    // lower case is printed as it stands.
    lower.target = {"none", 0.0, 0.0};
    EXPECT_EQ(value_of(lower.write(), "Object"), "none");

    // A name with no place in the sky (the unset 1000 degrees a refused GOTO leaves, or a
    // position out of range) is no target either.
    const Target_Object unplaced[] = {{"Object", 1000.0, 1000.0},
                                      {"Object", 279.0, 1000.0},
                                      {"M42", 360.0, 0.0},
                                      {"M42", 10.0, -90.5},
                                      {"M42", std::nan(""), 0.0}};
    // One bad coordinate is enough, as the second row shows. Right ascension must stay below 360,
    // and the last row is there because NaN compares false with any limit, so a check for values
    // outside the range would let it through.
    for (const Target_Object& t : unplaced) {
        Log_Setup s2;
        s2.target = {t.name, t.ra, t.dec};
        const std::string written = s2.write();
        for (const char* label : {"Object", "Object RA", "Object DEC"})
            EXPECT_EQ(value_of(written, label), "Not Defined") << label << " for " << t.ra << ", " << t.dec;
    }
}

TEST(CaptureLog, ColourRows)
{
    // Each case sets the camera, the grey and debayer switches and the file format, then names the
    // three rows expected. Formats 0 and 1 keep blue first and give "BGR"; the other formats used
    // here give "RGB". Patterns 0 to 3 read RGGB, BGGR, GBRG and GRBG, and -1 reads the same as 2.
    // An algorithm the log doesn't know becomes "Error", and the row is left out when the mosaic
    // is saved as it came.
    struct Case {
        const char* what;
        bool colour, greyscale, debayer, debayered;
        int32_t layout, format, pattern, algorithm;
        std::string mode, algorithm_text, pattern_text;
        int saved_channels = 0;   // what the run told the log it saves; 0: not told
    } cases[] = {
        {"mono", false, false, false, false, 0, 2, 0, 1025, "Greyscale", "<absent>", "<absent>"},
        // The order the file keeps, whatever the camera delivers.
        {"rgb camera saving SER", true, false, false, false, 1, 2, 0, 1025, "RGB", "<absent>", "<absent>"},
        {"rgb camera saving AVI", true, false, false, false, 1, 0, 0, 1025, "BGR", "<absent>", "<absent>"},
        {"other layout saving TIFF", true, false, false, false, 0, 3, 0, 1025, "RGB", "<absent>", "<absent>"},
        {"other layout saving BMP", true, false, false, false, 0, 1, 0, 1025, "BGR", "<absent>", "<absent>"},
        {"grey transform", true, true, false, false, 0, 4, 0, 1025, "Greyscale (RGB Transform)", "<absent>", "<absent>"},
        {"debayered FITS", true, false, true, true, 0, 4, 1, 1025, "RGB (Debayered in Application)", "Bilinear", "BGGR"},
        {"raw saved", true, false, true, false, 0, 4, 3, 1025, "RAW (Undebayered Output)", "<absent>", "GRBG"},
        {"pattern -1", true, false, true, false, 0, 4, -1, 1025, "RAW (Undebayered Output)", "<absent>", "GBRG"},
        {"unknown algorithm", true, false, true, true, 0, 4, 0, 7, "RGB (Debayered in Application)", "Error", "RGGB"},
        {"debayered AVI", true, false, true, true, 0, 0, 0, 1024, "BGR (Debayered in Application)", "Nearest Neighbour",
         "RGGB", 3},
        // The run's frames are what the rows tell, whatever the debayer setting says.
        {"debayer set, the run saved the mosaic", true, false, true, true, 0, 4, 2, 1025, "RAW (Undebayered Output)",
         "<absent>", "GBRG", 1},
        {"debayer not set, the run saved colour", true, false, true, false, 0, 5, 2, 1025,
         "RGB (Debayered in Application)", "Bilinear", "GBRG", 3},
    };
    for (const Case& c : cases) {
        Log_Setup s;
        s.camera.colour = c.colour;
        s.camera.layout = c.layout;
        s.state.greyscale = c.greyscale;
        s.state.debayer_enabled = c.debayer;
        s.state.debayer_saved_data = c.debayered;
        s.state.output_format = c.format;
        s.state.bayer_pattern = c.pattern;
        s.state.debayer_algorithm = c.algorithm;
        // Told before write() starts the run, so the count has to last through
        // record_capture_start(). When it isn't told, the log has to work the mode out from the
        // state and the camera.
        if (c.saved_channels)
            s.log.set_saved_channels(c.saved_channels);
        const std::string text = s.write();
        EXPECT_EQ(value_of(text, "Colour Mode"), c.mode) << c.what;
        EXPECT_EQ(value_of(text, "Debayer Algorithm"), c.algorithm_text) << c.what;
        EXPECT_EQ(value_of(text, "Bayer Pattern"), c.pattern_text) << c.what;
    }
}

TEST(CaptureLog, CameraAndCaptureRows)
{
    Log_Setup s;
    for (int id : {1, 2, 3, 4, 42, 44})
        s.support[id] = 1;
    s.camera.units_per_ms = 1000;
    // 1,500,000 units at 1000 per millisecond are 1500 ms. That is long enough for the USB row to
    // name the long exposure mode, and the Exposure row shows it in whole seconds as "2 s".
    s.state.exposure = 1500 * 1000;
    s.state.usb_speed = 80;
    s.state.gain = 150;
    s.state.auto_gain = true;
    s.settings.General.display_units = true;
    s.camera.set_bin(0);
    s.state.binning = 0;   // the engine takes the camera's binning
    s.camera.set_depth(true, 12);
    s.state.sixteen_bit_mapping = 1;
    s.state.output_format = 2;
    s.settings.Capture_Parameters.run_duration_opt = 0;
    s.settings.Capture_Parameters.run_duration_frames = 120;
    s.state.capture_kind = 0;
    std::string text = s.write();
    EXPECT_EQ(value_of(text, "USB Speed"), "Long Exposure Mode");
    EXPECT_EQ(value_of(text, "Binning"), "4x4");
    // The frame has the camera's full size, so there is no region whose position could be given,
    // although the camera would answer 12 and 34.
    EXPECT_EQ(value_of(text, "ROI Position"), "Not Used");
    EXPECT_EQ(value_of(text, "Bit Depth"), "12-Bit ADC (Mapped to UPPER)");
    EXPECT_EQ(value_of(text, "Pixel Size"), "2.9 x 2.9 ( micrometres )");
    EXPECT_EQ(value_of(text, "Resolution"), "1920 x 1080");
    EXPECT_EQ(value_of(text, "Output Format"), "SER (16-Bit)");
    EXPECT_EQ(value_of(text, "Zivizuv Mode"), "Frame Limit (Frames Requested 120)");
    EXPECT_EQ(value_of(text, "Frames Captured"), "120");
    EXPECT_EQ(value_of(text, "Average Frame Rate"), "29.97");
    EXPECT_EQ(value_of(text, "Exposure"), "2 s");
    EXPECT_EQ(value_of(text, "Gain"), "AUTO");
    EXPECT_EQ(value_of(text, "Filter"), "<absent>");
    // The time differs from run to run, so only its form is checked here; its value has a test of
    // its own below.
    EXPECT_TRUE(std::regex_match(value_of(text, "Zivizuv Started"), std::regex(R"(\d{4}/\d\d/\d\d at \d\d:\d\d:\d\d)")));

    // Exactly 1000 ms is not yet a long exposure, so the USB row goes back to the speed.
    s.state.exposure = 1000 * 1000;
    s.camera.set_size(640, 480);
    s.camera.set_bin(2);
    s.state.binning = 2;
    s.state.auto_gain = false;
    // A gain far outside any range, with a range table of zeros, must still give a row. With
    // display_units on it shows the percentage and the native value.
    s.state.gain = -9999;
    s.settings.filter_name = "Ha";
    s.settings.Capture_Parameters.run_duration_opt = 2;
    s.settings.Capture_Parameters.run_duration_tlaps_intervals = 10;
    s.settings.Capture_Parameters.run_duration_tlaps_min = 1;
    s.settings.Capture_Parameters.run_duration_tlaps_sec = 30.0;
    s.state.capture_kind = 2;
    s.camera.pixel_w = s.camera.pixel_h = -1.0;
    // -1 flips both ways, as in OpenCV's flip codes.
    s.state.flip_mode = -1;
    text = s.write();
    EXPECT_EQ(value_of(text, "USB Speed"), "80");
    EXPECT_EQ(value_of(text, "Binning"), "2x2");
    EXPECT_EQ(value_of(text, "ROI Position"), "X = 12 Y = 34");
    EXPECT_EQ(value_of(text, "Pixel Size"), "No Data");
    EXPECT_EQ(value_of(text, "Gain"), "-9999 % (native: -9999)");
    EXPECT_EQ(value_of(text, "Filter"), "Ha");
    EXPECT_EQ(value_of(text, "Zivizuv Mode"), "Timelapse (Frames Requested: 10 1 every 1m 30s)");
    EXPECT_EQ(value_of(text, "Flip Position"), "HORIZONTAL and VERTICAL");
    EXPECT_EQ(value_of(text, "FOV - Width"), "<absent>");   // no equipment profile

    // A calibration master's run (by hand, as the calibration dialog runs it) tells its own
    // frames, not the main capture's limit; the next ordinary run the main capture's again.
    s.state.capture_kind = 3;
    s.settings.Capture_Parameters.run_duration_opt = 0;
    s.log.set_master_frames(1000);
    EXPECT_EQ(value_of(s.write(), "Zivizuv Mode"), "Frame Limit (Frames Requested 1000)");
    // The master's count stays in force until it is set back to 0; after that the row is built
    // from the capture settings again.
    s.log.set_master_frames(0);
    EXPECT_EQ(value_of(s.write(), "Zivizuv Mode"), "Manual (Frames Requested 120)");
}

// Every value of a row, in the order the log gives them.
std::vector<std::string> values_of(const std::string& text, const std::string& label)
{
    std::string padded = label;
    padded.resize(25, ' ');
    const std::string lead = "\n" + padded + " = ";
    std::vector<std::string> out;
    // The search goes on one character further, not after the value, because the line break that
    // ends one row is also the first character looked for in the next.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        const size_t start = at + lead.size();
        out.push_back(text.substr(start, text.find("\n", start) - start));
    }
    return out;
}

// The exposure rows come from the saved frames' own records: a run whose exposure changed
// names each exposure and the frames that had it; a run of sums names the factor and the
// total; a run of one frame has no rate to give.
TEST(CaptureLog, ExposureRowsFollowTheFramesOwnRecords)
{
    const auto record = [](int64_t exposure_us, int32_t summed) {
        Frame_Record r;
        r.exposure_us = exposure_us;
        r.frames_summed = summed;
        r.end_us = 1;
        return r;
    };
    Log_Setup s;
    s.support[3] = 1;   // exposure
    s.camera.units_per_ms = 1000;
    s.camera.set_depth(true, 12);
    s.state.exposure = 80 * 1000;   // the window's value at the end, not the run's
    s.log.record_capture_start();
    // Frame numbers start at 1. Frames 1 to 49 have 20 ms and 50 to 100 have 80 ms, so the change
    // must be reported at exactly 49 and 50.
    for (int i = 1; i <= 100; ++i)
        s.log.note_frame_record(record(i < 50 ? 20000 : 80000, 1), i);
    // write_log_file() is called directly here, because write() would start a new run and lose the
    // records just noted.
    std::string text = read_text(s.log.write_log_file(100, 12.5, 0));
    EXPECT_EQ(values_of(text, "Exposure"),
              (std::vector<std::string>{"20 Milliseconds (Frames 1 to 49)", "80 Milliseconds (Frames 50 to 100)"}));
    EXPECT_EQ(value_of(text, "Frame Integration"), "<absent>");

    s.state.exposure = 10 * 1000;
    // A new start forgets the records of the run before; otherwise the 20 and 80 ms rows would
    // show up again.
    s.log.record_capture_start();
    for (int i = 1; i <= 3; ++i)
        s.log.note_frame_record(record(40000, 4), i);
    text = read_text(s.log.write_log_file(3, 25.0, 4));
    EXPECT_EQ(values_of(text, "Exposure"), std::vector<std::string>{"10 Milliseconds"});
    EXPECT_EQ(value_of(text, "Frame Integration"),
              "x4 (each frame saved is the sum of 4 frames, Total Exposure 40 Milliseconds)");
    // For sums the row tells of the integration and no longer of the camera's 12 bit converter.
    EXPECT_EQ(value_of(text, "Bit Depth"), "16-Bit (Integrating 8-bit Streams x4)");

    s.log.record_capture_start();
    s.log.note_frame_record(record(250, 1), 1);
    // A rate of -9999 goes with a run of one frame, and the row has words in place of the number.
    text = read_text(s.log.write_log_file(1, -9999.0, 0));
    EXPECT_EQ(value_of(text, "Exposure"), "250 Microseconds");
    EXPECT_EQ(value_of(text, "Average Frame Rate"), "Not Measured (Single Frame)");
}

// The Filter row gives the wheel's own name, as the frames' FILTER keyword has it (not the
// file-name form), and every filter when the run's frames carried more than one.
TEST(CaptureLog, TheFilterRowNamesTheFiltersTheFramesCarried)
{
    const struct {
        const char* what;
        // The flag says whether the wheel gave a reading. With the flag set an empty name means
        // "Not Set"; without it the log falls back on the file-name form in the settings. Names
        // that return are listed once, in the order they first appeared, so L, R, L, G becomes "L,
        // R, G". The two escaped bytes are the Greek alpha in UTF-8.
        std::vector<std::pair<bool, std::string>> frames;   // the wheel's reading per saved frame
        const char* row;
    } cases[] = {
        {"one filter", {{true, "H\xce\xb1-OIII 3nm wide"}, {true, "H\xce\xb1-OIII 3nm wide"}}, "H\xce\xb1-OIII 3nm wide"},
        {"three filters", {{true, "L"}, {true, "R"}, {true, "L"}, {true, "G"}}, "various (L, R, G)"},
        {"moving for a frame", {{true, "L"}, {true, ""}}, "various (L, Not Set)"},
        {"no reading", {{false, ""}}, "file-form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log_Setup s;
        s.settings.filter_name = "file-form";
        s.log.record_capture_start();
        for (const auto& [set, name] : c.frames) {
            // The log reads the filter from the settings at the moment a frame is noted, so the
            // settings must change before each call.
            s.settings.filter_keyword_set = set;
            s.settings.filter_keyword = name;
            s.log.note_frame_filter();
        }
        const std::string name = s.log.write_log_file(int(c.frames.size()), 1.0, 0);
        std::vector<uint8_t> b = read_bytes(name);
        EXPECT_EQ(value_of(std::string(b.begin(), b.end()), "Filter"), c.row);
    }
}

TEST(CaptureLog, ThermalSoftwareAndCalibrationSections)
{
    Log_Setup s;
    s.support[24] = s.support[25] = 1;           // a cooler without a temperature readout
    // Control 27 at 1 shows the cooler as active, and control 25 is the target temperature in
    // degrees.
    s.camera.controls[27] = 1;
    s.camera.controls[25] = -10;
    s.state.software_wb_mode = 3;
    s.state.calibration_mode = 8;
    // A master named without any folder gives "ERROR" in its row; the cases below have a folder
    // and show the file name alone.
    s.masters.dark_path = "dark_master.fits";
    std::string text = s.write();
    // The cooler rows stand between two blank lines with no heading of their own, as the next
    // check but one confirms.
    const std::string rows = "\n\nCooler State              = Active\nTarget Temperature        = -10 \u00B0C\n\n";
    EXPECT_NE(text.find(rows), std::string::npos) << text;
    EXPECT_EQ(text.find("Thermal Controls"), std::string::npos);
    // White balance mode 3 brings up the section, but with no row in it: the blank line follows
    // the rule at once.
    EXPECT_NE(text.find("\nSoftware Controls\n" + rule + "\n"), std::string::npos);
    EXPECT_EQ(value_of(text, "Realtime Calibration"), "Realtime DARKS");
    EXPECT_EQ(value_of(text, "Calibration FLAT"), "NOT ACTIVE");
    EXPECT_EQ(value_of(text, "Calibration DARK"), "ERROR");

    // Mode 7 applies flats, 8 darks and 9 both; the modes just outside, 6 and 10, apply nothing
    // and drop both rows even though paths are set. The file name is cut from the path at a slash
    // or a backslash.
    struct Case { int32_t mode; std::string flat, dark, realtime, flat_row, dark_row; } cases[] = {
        {9, "C:\\masters\\flat.tif", "/home/u/masters/dark.fits", "Realtime FLATS, Realtime DARKS", "flat.tif", "dark.fits"},
        {7, "/m/flat.fits", "", "Realtime FLATS", "flat.fits", "NOT ACTIVE"},
        {6, "/m/flat.fits", "/m/dark.fits", "NOT ACTIVE", "<absent>", "<absent>"},
        {10, "/m/flat.fits", "/m/dark.fits", "NOT ACTIVE", "<absent>", "<absent>"},
    };
    for (const Case& c : cases) {
        Log_Setup t;
        t.state.calibration_mode = c.mode;
        // The log holds the address of masters, so assigning new paths after it was built is
        // enough.
        t.masters = {c.flat, c.dark};
        t.support[29] = 1;
        t.state.sw_controls_active = true;
        t.state.sw_gamma_curve = 15;
        t.state.sw_contrast_row = 260;
        t.state.software_wb_mode = 2;
        const std::string out = t.write();
        EXPECT_EQ(value_of(out, "Realtime Calibration"), c.realtime) << c.mode;
        EXPECT_EQ(value_of(out, "Calibration FLAT"), c.flat_row) << c.mode;
        EXPECT_EQ(value_of(out, "Calibration DARK"), c.dark_row) << c.mode;
        EXPECT_EQ(value_of(out, "Sensor Temperature"), "-10.5 \u00B0C");
        // The rows the tables apply: curve 15 is gamma 1.6, contrast row 260 is +4.
        EXPECT_EQ(value_of(out, "Gamma"), "1.6");
        EXPECT_EQ(value_of(out, "Contrast"), "4");
        EXPECT_EQ(value_of(out, "Orvantel White Balance"), "ACTIVE (Applied to Saved Data)");
        EXPECT_EQ(value_of(out, "Save"), "INACTIVE (Not Applied to Saved Data)");
    }
}

// A camera that answers with no number gives "unknown", and the Resolution row gives the size
// of the frames the run saves (a region of interest), not the resolution the camera lists.
TEST(CaptureLog, NoNumberIsUnknownAndTheResolutionIsTheFramesOwnSize)
{
    // Neither NaN nor infinity may reach the file as a number.
    for (const double temperature : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Log_Setup s;
        s.support[29] = 1;
        s.camera.temperature = temperature;
        EXPECT_EQ(value_of(s.write(), "Sensor Temperature"), "unknown");
    }
    Log_Setup s;
    // Three sizes are in play, 1920 x 1080 at most, 320 x 240 set and 16 x 16 told, so the row
    // shows plainly where its value comes from.
    s.camera.set_size(320, 240);
    s.log.set_frame_size(16, 16);
    EXPECT_EQ(value_of(s.write(), "Resolution"), "16 x 16");
}

TEST(CaptureLog, DslrSectionAndOpenFailure)
{
    Log_Setup s;
    s.camera.set_mode(Ids::engine_dslr);
    s.state.dslr_save_target = 0;
    // With one unit per millisecond this is 120 seconds, shown as 2m 0s.
    s.state.exposure = 120000;
    s.camera.dslr = {{11505, "Active"}, {11502, "800"}};
    std::string text = s.write();
    EXPECT_EQ(value_of(text, "Output Format"), "Camera RAW");
    EXPECT_EQ(value_of(text, "Shutter Speed"), "2m 0s( 120 seconds )");
    EXPECT_EQ(value_of(text, "ISO"), "800");
    EXPECT_EQ(value_of(text, "Exposure"), "<absent>");

    Log_Setup broken;
    // Starting the run works without the folder; the failure has to come from writing the log.
    broken.settings.Filename_Parameters.path = "/nonexistent-folder-for-orv-tests";
    broken.log.record_capture_start();
    EXPECT_THROW(broken.log.write_log_file(1, 1.0, 0), std::runtime_error);

    // A disk that is full: the file opens, its text never arrives, and no part of it stays.
    Log_Setup full;
    full.log.record_capture_start();
    // The limit is smaller than the log's text. It stays in force until -1 lifts it, and the check
    // above that line is an EXPECT so that the test goes on and reaches it.
    set_disk_space_limit(1000);
    EXPECT_THROW(full.log.write_log_file(1, 1.0, 0), std::runtime_error);
    set_disk_space_limit(-1);
    EXPECT_TRUE(std::filesystem::is_empty(full.dir.path() + "/run1"));
}

// The log's times are in the program's zone, as the frames' LOCALTIM is (UTC + the offset the
// site's time settings gave), whatever zone the computer is in.
TEST(CaptureLog, ItsTimesAreInTheProgramsZone)
{
    const char* old_zone = std::getenv("TZ");
    // Copied at once, because setenv() may change the text that getenv() pointed to.
    const std::string saved_zone = old_zone ? old_zone : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    Log_Setup s;
    // New York is behind UTC and the site is ten hours ahead, so a time taken from the computer's
    // zone cannot match by chance.
    s.settings.fits_metadata.local_utc_offset_hours = 10.0;
    // The second in which the log reads the clock isn't known, so these two times enclose it and
    // any second between them is accepted below.
    const std::time_t before = std::time(nullptr);
    const std::string text = s.write();
    const std::time_t after = std::time(nullptr);
    // The zone belongs to the whole process, so it is put back before the checks. A variable that
    // was not set is removed, since an empty TZ would mean UTC.
    if (old_zone)
        ::setenv("TZ", saved_zone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    for (const char* label : {"Zivizuv Started", "Zivizuv Ended"}) {
        const std::string shown = value_of(text, label);
        bool matched = false;
        for (std::time_t t = before; t <= after && !matched; ++t) {
            // The offset is added by hand and gmtime_r() then splits the time without applying a
            // zone, which gives the site's clock time.
            const std::time_t there = t + 10 * 3600;
            std::tm parts{};
            gmtime_r(&there, &parts);
            char expected[64];
            std::strftime(expected, sizeof expected, "%Y/%m/%d at %H:%M:%S", &parts);
            matched = shown == expected;
        }
        EXPECT_TRUE(matched) << label << " = " << shown;
    }
}

// A link planted at the log's predictable name is replaced by the log, never written through.
TEST(CaptureLog, ALinkAtTheNameIsReplacedNotFollowed)
{
    Log_Setup s;
    s.log.record_capture_start();
    const std::string victim = s.dir.file("victim.txt");
    std::ofstream(victim) << "keep me";
    // The name may carry the time of day: plant links for this second and the next ones.
    for (int i = 0; i < 3; ++i) {
        std::time_t when = std::time(nullptr) + i;
        std::tm local{};
        localtime_r(&when, &local);
        const std::string name = s.log.log_file_name(local);
        // Without a stamp in the name the three names are the same, and creating a link that
        // already exists would throw.
        if (!std::filesystem::is_symlink(name))
            std::filesystem::create_symlink(victim, name);
    }
    const std::string written = s.log.write_log_file(1, 1.0, 0);
    // Writing through the link would have put the log's text into this file.
    EXPECT_EQ(read_text(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(written));
    EXPECT_NE(read_text(written).find("Orvantel Zivizuv Log"), std::string::npos);
    // The new file is 0644: the owner reads and writes, everyone else reads.
    EXPECT_EQ(std::filesystem::status(written).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

// The camera is asked while it is open; a run ended after it was closed (the window closing
// mid-run) writes what it told then, and a question that failed leaves only its own row.
TEST(CaptureLog, WrittenFromWhatTheOpenCameraToldAndAFailedQuestionOnlyOnItsRow)
{
    Log_Setup s;
    for (int id : {3, 24, 25, 29, 42, 44})
        s.support[id] = 1;
    s.sky.equipment_name = "Scope";
    s.camera.set_size(640, 480);
    s.camera.colour = true;
    s.state.output_format = 2;   // SER: the colour order is the camera's
    s.camera.controls[27] = 1;
    s.camera.controls[25] = -10;
    s.state.exposure = 20;
    s.log.record_capture_start();
    s.camera.roi_x = 382, s.camera.roi_y = 186;   // moved during the run
    // Asks the camera again during the run. The ROI row must then show 382 and 186, not the 12 and
    // 34 recorded at the start.
    s.log.update_camera_facts();
    // From here on the questions throw, so the rows checked below can come only from what was
    // recorded earlier.
    s.camera.closed = true;
    const std::string closed = read_text(s.log.write_log_file(559, 50.0, 0));
    EXPECT_EQ(closed.find("unknown"), std::string::npos) << closed;
    // The field of view is 640 * 2.9 micrometres = 1.856 mm over 1000 mm, which is 0.106341
    // degrees. The frame count comes from the call, not from the camera.
    const std::map<std::string, std::string> told = {
        {"Camera Name", "Test Cam"}, {"Pixel Size", "2.9 x 2.9 ( micrometres )"}, {"Resolution", "640 x 480"},
        {"Camera Type", "Colour Camera"}, {"Colour Mode", "RGB"}, {"ROI Position", "X = 382 Y = 186"},
        {"Exposure", "20 Milliseconds"}, {"Sensor Temperature", "-10.5 \u00B0C"}, {"Cooler State", "Active"},
        {"Target Temperature", "-10 \u00B0C"}, {"FOV - Width", "0.106341 ( Degrees )"},
        {"Frames Captured", "559"}, {"Realtime Calibration", "NOT ACTIVE"}};
    for (const auto& [label, value] : told)
        EXPECT_EQ(value_of(closed, label), value) << label;

    // Each question failing from the start: that row alone says so, the rest is all there.
    struct Case { const char* question; std::vector<std::string> rows; } cases[] = {
        {"ROI", {"ROI Position"}},
        {"pixel", {"Pixel Size", "FOV - Width", "FOV - Height", "FOV"}},
        {"colour", {"Camera Type", "Colour Mode"}},
        {"units", {"Exposure"}},
        {"temperature", {"Sensor Temperature"}},
        {"control 25", {"Target Temperature"}},
    };
    for (const Case& c : cases) {
        Log_Setup t;
        for (int id : {3, 24, 25, 29, 42, 44})
            t.support[id] = 1;
        t.sky.equipment_name = "Scope";
        t.camera.set_size(640, 480);
        t.camera.colour = true;
        t.state.output_format = 2;
        // Set before the run starts, so the log has no earlier answer to fall back on.
        t.camera.failing = {c.question};
        const std::string text = t.write();
        size_t count = 0;
        for (size_t at = text.find(" = unknown\n"); at != std::string::npos; at = text.find(" = unknown\n", at + 1))
            ++count;
        // The count and the labels together show that the failure reached these rows and no
        // others.
        EXPECT_EQ(count, c.rows.size()) << c.question << "\n" << text;
        for (const std::string& label : c.rows)
            EXPECT_EQ(value_of(text, label), "unknown") << c.question << ": " << label;
        EXPECT_EQ(value_of(text, "Camera Name"), "Test Cam") << c.question;
        // This is the last section, so finding it shows that the failed question did not cut the
        // log short.
        EXPECT_NE(text.find("\nFrame Calibration Settings\n" + rule), std::string::npos) << c.question;
    }
}
