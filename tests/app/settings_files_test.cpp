#include "app/advanced_config.h"
#include "app/log.h"
#include "app/settings_files.h"
#include "app/stored_files.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

std::string home() { return std::getenv("HOME"); }
std::string conf(const std::string& base) { return home() + "/.Orvantel/" + base + ".conf"; }

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Replaces "key=..." in a file's text (first occurrence) by a new line, or removes the line.
std::string edit_line(std::string text, const std::string& key, const std::string& replacement)
{
    const auto at = text.find("\n" + key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    const auto end = text.find('\n', at + 1);
    text.replace(at + 1, end - at, replacement.empty() ? "" : replacement + "\n");
    return text;
}

int mode_of(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Python's configparser reads the file independently: an INI file any tool can open.
std::string configparser_dump(const std::string& path)
{
    const std::string script = home() + "/dump.py";
    write_file(script,
               "import configparser, sys\n"
               "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
               "p.optionxform = str\n"
               "p.read(sys.argv[1])\n"
               "for s in p.sections():\n"
               "    for k, v in p.items(s):\n"
               "        print(s + '.' + k + '=' + v)\n"
               "print('sections=' + ','.join(p.sections()))\n");
    const std::string command = std::string(ORV_SYSTEM_PYTHON) + " " + script + " '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

struct Captured_Log {
    Captured_Log()
    {
        console_log_enabled = true;
        console_colour_enabled = true;
        testing::internal::CaptureStdout();
    }
    std::string take()
    {
        console_log_enabled = false;
        return testing::internal::GetCapturedStdout();
    }
};

struct Main_Records {
    Main_Settings settings;
    Connection_Monitor_Settings monitor;
    Camera_Buffer_Settings buffers;
    Preview_Mode_Setting preview{1};
    void write() { write_main_settings(settings, monitor, buffers, preview); }
    void read() { read_main_settings(settings, monitor, buffers, preview); }
};

// Every test starts as a first start: no settings folder, first instance, all tips shown.
class SettingsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        boost::filesystem::remove_all(home() + "/.Orvantel");
        forget_unreadable_files();
        instance_number = 0;
        message_show_flags().show.fill(true);
    }
};

const char* key_line = "[HELPER] Error processing a specific key in the configuration file, a default value will be used: ";

} // namespace

// The file index stored as a run moves it: only that key changes, every other setting stays as
// the file had it; before the shutdown has written the file once, nothing is written.
TEST_F(SettingsFiles, TheFileIndexIsStoredAloneIntoTheMainSettings)
{
    EXPECT_FALSE(store_file_index(12));
    EXPECT_FALSE(boost::filesystem::exists(home() + "/.Orvantel/orvantel_settings.conf"));
    Main_Records r;
    r.settings.Filename_Parameters.index = 3;
    r.settings.Filename_Parameters.prefix = "M42 \xc3\xa9";
    r.settings.Capture_Parameters.timestamp_toggle = true;
    r.write();
    EXPECT_TRUE(store_file_index(12));
    Main_Records back;
    back.read();
    EXPECT_EQ(back.settings.Filename_Parameters.index, 12);
    EXPECT_EQ(back.settings.Filename_Parameters.prefix, "M42 \xc3\xa9");
    EXPECT_TRUE(back.settings.Capture_Parameters.timestamp_toggle);
}

TEST_F(SettingsFiles, FirstStartHasNoFolderAndTheFirstWriteMakesItPrivate)
{
    Main_Records r;
    Captured_Log log;
    EXPECT_THROW(r.read(), std::exception);
    const std::string text = log.take();
    EXPECT_NE(text.find("\33[1;31m[HELPER] Error reading main configuration: "), std::string::npos) << text;
    EXPECT_NE(text.find("cannot open file"), std::string::npos);
    EXPECT_EQ(r.settings.Filename_Parameters.path, home() + "/Desktop/Orvantel DATA");

    ::chmod(home().c_str(), 0755);
    r.write();
    EXPECT_EQ(mode_of(home() + "/.Orvantel"), 0700);
    // An existing folder that others can enter is narrowed again.
    ::chmod((home() + "/.Orvantel").c_str(), 0755);
    r.write();
    EXPECT_EQ(mode_of(home() + "/.Orvantel"), 0700);
}

TEST_F(SettingsFiles, MainSettingsRoundTripAndPlainIni)
{
    Main_Records w;
    w.settings.Filename_Parameters.path = "/data/captures";
    w.settings.Filename_Parameters.prefix = "Jupiter";
    w.settings.Filename_Parameters.index = 4711;
    w.settings.Capture_Parameters.run_duration_tlaps_sec = 12.345678901234567;
    w.settings.Capture_Parameters.timestamp_adv = true;
    w.settings.General.font_size = 2;
    w.settings.General.start_size_auto = false;
    w.settings.Reticle_Custom.radii[9] = 999;
    w.settings.DSLR.pixel_size = 4.3;
    w.monitor.timeout_long = 45;
    w.monitor.primary_state = false;
    w.buffers.buffer_count = 7;
    w.preview = 3;
    message_show_flags().show[9] = false;
    w.write();
    EXPECT_FALSE(w.settings.FirstRun.fix_timeouts_v2);
    EXPECT_FALSE(w.settings.FirstRun.startup_size);

    message_show_flags().show[9] = true;
    Main_Records r;
    Captured_Log log;
    r.read();
    const std::string text = log.take();
    EXPECT_EQ(text.find(key_line), std::string::npos) << text;
    EXPECT_EQ(r.settings.Filename_Parameters.path, "/data/captures");
    EXPECT_EQ(r.settings.Filename_Parameters.prefix, "Jupiter");
    EXPECT_EQ(r.settings.Filename_Parameters.index, 4711);
    EXPECT_EQ(r.settings.Capture_Parameters.run_duration_tlaps_sec, 12.345678901234567);
    EXPECT_TRUE(r.settings.Capture_Parameters.timestamp_adv);
    EXPECT_EQ(r.settings.General.font_size, 2);
    EXPECT_FALSE(r.settings.General.start_size_auto);
    EXPECT_EQ(r.settings.Reticle_Custom.radii[9], 999);
    EXPECT_EQ(r.settings.DSLR.pixel_size, 4.3);
    EXPECT_EQ(r.monitor.timeout_long, 45);
    EXPECT_FALSE(r.monitor.primary_state);
    EXPECT_EQ(r.buffers.buffer_count, 7);
    EXPECT_FALSE(message_show_flags().show[9]);
    EXPECT_EQ(read_font_size_addition(), 2);
    message_show_flags().show.fill(true);

    const std::string dump = configparser_dump(conf("orvantel_settings"));
    EXPECT_NE(dump.find("sections=Filename_Parameters,Capture_Parameters,Metadata_SER,Metadata_FITS,"
                        "Connection_Monitor,v4l2_buffers,General,Fits_Metadata,Saturation_Markers,Reticle,"
                        "FirstRun,Reticle_Custom,Previw_Screen,DSLR\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Filename_Parameters.prefix=Jupiter\n"), std::string::npos);
    EXPECT_NE(dump.find("General.preview_screen_mode=3\n"), std::string::npos);
    EXPECT_NE(dump.find("FirstRun.fix_timeouts_v2=false\n"), std::string::npos);
    EXPECT_NE(dump.find("Reticle_Custom.circle_10_radius=999\n"), std::string::npos);
    // 101 keys of the old layout plus the high-megapixel tip's own key, and the addresses of
    // the version service, the download page and the donation page.
    size_t keys = 0;
    for (size_t at = 0; (at = dump.find('\n', at)) != std::string::npos; ++at)
        ++keys;
    EXPECT_EQ(keys, 102u + 1u + 3u);
    EXPECT_EQ(mode_of(conf("orvantel_settings")) & 077, mode_of(conf("orvantel_settings")) & 044)
        << "no secret here, but never writable by others";
}

TEST_F(SettingsFiles, MissingAndMalformedKeysKeepTheirDefaults)
{
    Main_Records w;
    w.write();
    std::string text = read_file(conf("orvantel_settings"));
    text = edit_line(text, "font_size", "");
    text = edit_line(text, "index", "index=12.5");
    text = edit_line(text, "snapshot_index", "snapshot_index=12   ");
    text = edit_line(text, "timestamp_toggle", "timestamp_toggle=yes");
    text = edit_line(text, "timestamp_adv", "timestamp_adv=1");
    text = edit_line(text, "ser_time_stamps", "ser_time_stamps=false");
    text = edit_line(text, "prefix", "prefix=  Mars");
    text = edit_line(text, "save_16bit_map", "save_16bit_map=-1");
    text = edit_line(text, "path", "");
    write_file(conf("orvantel_settings"), text);

    Main_Records r;
    r.settings.Filename_Parameters.index = 77;
    r.settings.General.font_size = 3;
    Captured_Log log;
    r.read();
    const std::string out = log.take();
    EXPECT_EQ(r.settings.General.font_size, 3);
    EXPECT_EQ(r.settings.Filename_Parameters.index, 77);
    EXPECT_EQ(r.settings.Filename_Parameters.snapshot_index, 12);
    EXPECT_TRUE(r.settings.Capture_Parameters.timestamp_toggle);
    EXPECT_TRUE(r.settings.Capture_Parameters.timestamp_adv);
    EXPECT_FALSE(r.settings.Metadata_SER.ser_time_stamps);
    EXPECT_EQ(r.settings.Filename_Parameters.prefix, "Mars");
    EXPECT_EQ(r.settings.Capture_Parameters.save_16bit_map, 1);
    EXPECT_EQ(r.settings.Filename_Parameters.path, home() + "/Desktop/Orvantel DATA");

    const std::string line = std::string("\33[1;37m") + key_line;
    size_t count = 0;
    for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 5u) << out;   // font_size, index, timestamp_toggle, path, save_16bit_map
    EXPECT_NE(out.find(line + "No such node (General.font_size)"), std::string::npos) << out;
    EXPECT_NE(out.find("[HELPER] By default, data will be saved to: "), std::string::npos);

    // The values there but not usable are named with the file for the start-up box (missing
    // keys are not: an older file simply lacks them), and the file is left as it is.
    const std::vector<Unreadable_File> noted = take_unreported_files();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].path, conf("orvantel_settings"));
    for (const char* named : {"Filename_Parameters.index = \"12.5\" is not a number that fits",
                              "Capture_Parameters.timestamp_toggle = \"yes\" is not true or false",
                              "Capture_Parameters.save_16bit_map = \"-1\" is out of range"})
        EXPECT_NE(noted[0].problem.find(named), std::string::npos) << noted[0].problem;
    EXPECT_EQ(noted[0].problem.find("font_size"), std::string::npos) << noted[0].problem;
    EXPECT_TRUE(is_kept_unreadable(conf("orvantel_settings")));
}

// Numbers a hand-edited file holds that no field can take: each is named, and the field keeps
// its default (a run total past the counts is not cut to some other total).
TEST_F(SettingsFiles, NumbersThatDoNotFitAreNamedAndNotUsed)
{
    struct Case {
        const char* key;
        const char* line;
    } cases[] = {
        {"run_duration_frames", "run_duration_frames=99999999999"},
        {"run_duration_frames", "run_duration_frames=abc"},
        {"run_duration_tlaps_sec", "run_duration_tlaps_sec=1e999"},
        {"run_duration_tlaps_sec", "run_duration_tlaps_sec=nan"},
        {"pixel_size", "pixel_size=inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        forget_unreadable_files();
        Main_Records w;
        w.settings.Capture_Parameters.run_duration_frames = 250;
        w.settings.Capture_Parameters.run_duration_tlaps_sec = 2.5;
        w.settings.DSLR.pixel_size = 4.3;
        w.write();
        write_file(conf("orvantel_settings"), edit_line(read_file(conf("orvantel_settings")), c.key, c.line));
        Main_Records r;
        const Main_Records defaults;
        r.read();
        const auto& cp = r.settings.Capture_Parameters;
        if (std::string(c.key) == "run_duration_frames")
            EXPECT_EQ(cp.run_duration_frames, defaults.settings.Capture_Parameters.run_duration_frames);
        else
            EXPECT_EQ(cp.run_duration_frames, 250);
        if (std::string(c.key) == "run_duration_tlaps_sec")
            EXPECT_EQ(cp.run_duration_tlaps_sec, defaults.settings.Capture_Parameters.run_duration_tlaps_sec);
        else
            EXPECT_EQ(cp.run_duration_tlaps_sec, 2.5);
        const std::vector<Unreadable_File> noted = take_unreported_files();
        ASSERT_EQ(noted.size(), 1u);
        EXPECT_NE(noted[0].problem.find(c.key), std::string::npos) << noted[0].problem;
    }
    forget_unreadable_files();
}

namespace {

// "section.key" in an INI text: the line's value, and the text with that value replaced.
size_t value_at(const std::string& text, const std::string& dotted, size_t& end)
{
    const size_t point = dotted.find('.');
    const size_t section = text.find("[" + dotted.substr(0, point) + "]\n");
    EXPECT_NE(section, std::string::npos) << dotted;
    const size_t line = text.find("\n" + dotted.substr(point + 1) + "=", section);
    EXPECT_NE(line, std::string::npos) << dotted;
    const size_t start = text.find('=', line) + 1;
    end = text.find('\n', start);
    return start;
}

std::string ini_value(const std::string& text, const std::string& dotted)
{
    size_t end = 0;
    const size_t start = value_at(text, dotted, end);
    return text.substr(start, end - start);
}

std::string with_ini_value(std::string text, const std::string& dotted, const std::string& value)
{
    size_t end = 0;
    const size_t start = value_at(text, dotted, end);
    return text.replace(start, end - start, value);
}

} // namespace

// Hand-edited numbers outside what their window or their user takes: each is named with its
// file for the start-up box, as a value that is no number is, and the default stands; the
// values at the ends of each range are taken as they are.
TEST_F(SettingsFiles, NumbersOutOfTheirRangeAreNamedAndTheDefaultStands)
{
    struct Case {
        bool advanced;   // adv_config, else the main settings file
        const char* key;
        std::vector<const char*> refused, taken;
    };
    const Case cases[] = {
        {false, "General.font_size", {"60", "-40", "4"}, {"0", "3"}},
        {false, "Capture_Parameters.run_duration_frames", {"-5"}, {"0", "1", "2147483647"}},
        {false, "Capture_Parameters.run_duration_sec", {"-1", "501"}, {"0", "500"}},
        {false, "Capture_Parameters.run_duration_tlaps_sec", {"-0.5", "60"}, {"0", "59"}},
        {false, "Capture_Parameters.run_duration_tlaps_frames", {"-1"}, {"0", "1"}},
        {false, "Capture_Parameters.save_options_8bit", {"-1", "6"}, {"0", "5"}},
        {false, "Capture_Parameters.save_options_16bit", {"4"}, {"3"}},
        {false, "Capture_Parameters.snapshot_format", {"2", "6"}, {"3", "5"}},
        {false, "Connection_Monitor.timeout_long", {"-5", "0"}, {"1"}},
        {false, "Connection_Monitor.timeout_connection", {"0", "-2"}, {"-1", "1"}},
        {false, "Connection_Monitor.timeout_frame_count", {"0"}, {"1"}},
        {false, "General.avi_frame_rate", {"0", "7", "35", "61", "-5"}, {"5", "30", "60"}},
        {false, "Filename_Parameters.index", {"-3", "100000"}, {"0", "99999"}},
        {false, "Filename_Parameters.snapshot_index", {"-1"}, {"0", "2147483647"}},
        {false, "Metadata_FITS.file_extension", {"3"}, {"2"}},
        {false, "v4l2_buffers.buffer_count", {"0", "43"}, {"1", "42"}},
        {false, "General.start_size_x", {"0", "-1120"}, {"1"}},
        {false, "General.control_gl_pan_speed", {"4"}, {"3"}},
        {false, "Saturation_Markers.colour_blue", {"256", "-1"}, {"0", "255"}},
        {false, "Reticle.type", {"5"}, {"4"}},
        {false, "Reticle_Custom.circle_count", {"0", "11"}, {"1", "10"}},
        {false, "Reticle_Custom.circle_3_radius", {"-1"}, {"0"}},
        {false, "Previw_Screen.mouse_mode", {"3"}, {"2"}},
        {false, "General.ctrl_left_size", {"2147483647", "0", "-340"}, {"1", "340", "8192"}},
        {false, "General.ctrl_right_size", {"-2147483648", "8193", "0"}, {"-400", "-8192", "1500"}},
        {false, "General.ctrl_bottom_size", {"2147483647", "-8193"}, {"-250", "-1", "600"}},
        {false, "DSLR.pixel_size", {"-1e308", "1e308", "-2", "101"}, {"-1", "0", "4.3", "100"}},
        {true, "host.port_cam_indi", {"99999", "0", "-1"}, {"1", "65535"}},
        {true, "host.port_guider", {"65536"}, {"65535"}},
        {true, "ssh.port_indigo", {"0"}, {"22"}},
        {true, "solver.astrometry-net_port", {"70000"}, {"443"}},
        {true, "dt.dt_last_set_month", {"13", "0"}, {"1", "12"}},
        {true, "dt.dt_last_set_day", {"32"}, {"31"}},
        {true, "dt.dt_last_set_hour", {"24"}, {"23"}},
        {true, "dt.dt_last_sec_sec", {"60"}, {"59"}},
        {true, "dt.utc_offset_manual", {"25", "-24.5"}, {"-24", "5.5"}},
        {true, "dt.dst_offset_manual", {"-1", "24.5"}, {"0", "24"}},
        {true, "dt.dst_mode", {"3"}, {"2"}},
        {true, "solver.type_image", {"2"}, {"0"}},
        {true, "solver.timeout", {"-1"}, {"0", "1"}},
        {true, "solver.astap_radius", {"-1"}, {"0", "180"}},
        {true, "solver.mount_settle_time", {"-1", "2147484"}, {"2147483"}},
        {true, "solver.astrometry-net_allow_commercial_use", {"3"}, {"0"}},
        {true, "solver.astrometry-net_image_scale", {"0", "1.5"}, {"0.2", "1"}},
        {true, "phd2_guider.timeout", {"3601", "0"}, {"3600"}},
        {true, "phd2_guider.pixels", {"0", "100.5"}, {"0.01"}},
        {true, "framework.camera", {"3"}, {"2"}},
        {true, "framework.focuser", {"2"}, {"0"}},
        {true, "devices.move_timeout", {"4", "0", "-60", "3601"}, {"5", "90", "3600"}},
        {true, "configurator.indigo_location", {"-1"}, {"1"}},
        {true, "livestack.algorithm", {"77", "-1"}, {"0", "2"}},
        {true, "livestack.ransac_confidence", {"0", "101"}, {"100"}},
        {true, "livestack.ransac_refinement", {"51"}, {"0"}},
        {true, "livestack.sigma", {"0.5", "11"}, {"1", "10"}},
    };
    // The defaults as written, and a file of them with one value changed, read back and
    // written again: what the record took.
    const auto written = [](bool advanced) {
        return read_file(conf(advanced ? "adv_config" : "orvantel_settings"));
    };
    const auto write_defaults = [](bool advanced) {
        if (advanced)
            write_advanced_config(Advanced_Config());
        else
            Main_Records().write();
    };
    std::string defaults[2];
    for (bool advanced : {false, true}) {
        write_defaults(advanced);
        defaults[advanced] = written(advanced);
    }
    for (const Case& c : cases) {
        const std::string path = conf(c.advanced ? "adv_config" : "orvantel_settings");
        for (const auto* list : {&c.refused, &c.taken}) {
            const bool refused = list == &c.refused;
            for (const char* value : *list) {
                SCOPED_TRACE(std::string(c.key) + "=" + value);
                forget_unreadable_files();
                write_file(path, with_ini_value(defaults[c.advanced], c.key, value));
                Main_Records main;
                Advanced_Config advanced;
                if (c.advanced)
                    read_advanced_config(advanced);
                else
                    main.read();
                const std::vector<Unreadable_File> noted = take_unreported_files();
                forget_unreadable_files();
                if (c.advanced)
                    write_advanced_config(advanced);
                else
                    main.write();
                const std::string kept = ini_value(written(c.advanced), c.key);
                if (refused) {
                    EXPECT_EQ(kept, ini_value(defaults[c.advanced], c.key));
                    ASSERT_EQ(noted.size(), 1u);
                    EXPECT_EQ(noted[0].path, path);
                    EXPECT_NE(noted[0].problem.find(std::string(c.key) + " = \"" + value + "\" is out of range"),
                              std::string::npos)
                        << noted[0].problem;
                } else {
                    EXPECT_EQ(std::stod(kept), std::stod(value));
                    EXPECT_TRUE(noted.empty()) << noted[0].problem;
                }
            }
        }
    }
    forget_unreadable_files();
}

// The start-up code reads the font size before anything else: a number past Small to Largest
// starts with the default, whose fonts every window can take.
TEST_F(SettingsFiles, TheFontSizeOfTheStartIsSmallToLargestOnly)
{
    Main_Records().write();
    const std::string text = read_file(conf("orvantel_settings"));
    for (const auto& [stored, used] : std::vector<std::pair<std::string, int>>{
             {"60", 0}, {"-40", 0}, {"4", 0}, {"-1", 0}, {"0", 0}, {"1", 1}, {"3", 3}}) {
        write_file(conf("orvantel_settings"), with_ini_value(text, "General.font_size", stored));
        EXPECT_EQ(read_font_size_addition(), used) << stored;
    }
}

TEST_F(SettingsFiles, SixteenBitMappingAndFirstRunRules)
{
    for (const auto& [stored, expected] : {std::pair{"7", 1}, {"-1", 1}, {"0", 0}, {"1", 1}}) {
        Main_Records w;
        w.write();
        write_file(conf("orvantel_settings"),
                   edit_line(read_file(conf("orvantel_settings")), "save_16bit_map",
                             std::string("save_16bit_map=") + stored));
        Main_Records r;
        r.read();
        EXPECT_EQ(r.settings.Capture_Parameters.save_16bit_map, expected) << stored;
        // An out-of-range value keeps the file as it is; the next round writes a new one.
        forget_unreadable_files();
    }

    Main_Records w;
    w.settings.General.start_maximised = false;
    w.settings.General.start_size_auto = false;
    w.monitor.timeout_long = 5;
    w.write();
    std::string text = read_file(conf("orvantel_settings"));
    text = edit_line(edit_line(text, "fix_timeouts_v2", ""), "startup_size", "");
    write_file(conf("orvantel_settings"), text);
    Main_Records r;
    Captured_Log log;
    r.read();
    const std::string out = log.take();
    EXPECT_NE(out.find("[HELPER] Increased connection monitor default timeouts."), std::string::npos);
    EXPECT_TRUE(r.settings.General.start_maximised);
    EXPECT_TRUE(r.settings.General.start_size_auto);
    EXPECT_EQ(r.monitor.timeout_long, 20) << "an old file's shorter time-out is raised to the default";
    EXPECT_EQ(r.monitor.timeout_short, 8);
    EXPECT_FALSE(r.settings.FirstRun.fix_timeouts_v2);

    // A file written since then keeps the time-out the user chose.
    w.write();
    Main_Records again;
    again.read();
    EXPECT_EQ(again.monitor.timeout_long, 5);
}

TEST_F(SettingsFiles, TipFlagsFourAndSixAreKeptApartAndOldFilesStillRead)
{
    auto& flags = message_show_flags().show;
    flags.fill(true);
    flags[4] = false;
    Main_Records w;
    w.write();
    flags.fill(true);
    Main_Records r;
    r.read();
    EXPECT_FALSE(flags[4]);
    EXPECT_TRUE(flags[6]);

    // A file of the old layout has only roi_msg, which both flags take.
    write_file(conf("orvantel_settings"), edit_line(read_file(conf("orvantel_settings")), "megapixel_msg", ""));
    flags.fill(true);
    Captured_Log log;
    r.read();
    EXPECT_EQ(log.take().find(key_line), std::string::npos);
    EXPECT_FALSE(flags[4]);
    EXPECT_FALSE(flags[6]);
    flags.fill(true);
}

// A key twice in its section costs only the second line: the first value is used, the file is
// named as read in part and is left as it is by the writer.
TEST_F(SettingsFiles, ADuplicateKeyCostsOnlyItsLineAndTheFileIsKept)
{
    Main_Records w;
    w.settings.Filename_Parameters.index = 52;
    w.write();
    std::string text = read_file(conf("orvantel_settings"));
    text = edit_line(text, "prefix", "prefix=A\nprefix=B");
    write_file(conf("orvantel_settings"), text);
    Main_Records r;
    Captured_Log log;
    r.read();
    const std::string out = log.take();
    EXPECT_EQ(r.settings.Filename_Parameters.prefix, "A");
    EXPECT_EQ(r.settings.Filename_Parameters.index, 52);
    EXPECT_NE(out.find("repeats the setting 'prefix'"), std::string::npos) << out;
    const auto noted = take_unreported_files();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].path, conf("orvantel_settings"));
    r.write();
    EXPECT_EQ(read_file(conf("orvantel_settings")), text) << "kept as it was";
}

// A main settings file cut short (a power cut during an editor's save): every whole line is
// used, the cut one and those after it keep their defaults, and the file is kept as it was.
TEST_F(SettingsFiles, ATruncatedMainFileKeepsItsIntactLines)
{
    Main_Records w;
    w.settings.Filename_Parameters.path = home() + "/Captures";
    w.settings.Filename_Parameters.index = 385;
    w.settings.General.font_size = 3;
    w.write();
    const std::string whole = read_file(conf("orvantel_settings"));
    const size_t cut = whole.find("start_size_x=") + 8;   // inside the line
    write_file(conf("orvantel_settings"), whole.substr(0, cut));
    Main_Records r;
    r.settings.General.start_size_x = 777;
    Captured_Log log;
    r.read();
    const std::string out = log.take();
    EXPECT_EQ(r.settings.Filename_Parameters.path, home() + "/Captures");
    EXPECT_EQ(r.settings.Filename_Parameters.index, 385);
    EXPECT_EQ(r.settings.General.start_size_x, 777) << "the cut line is not used";
    EXPECT_NE(out.find(key_line + std::string("No such node (General.font_size)")), std::string::npos);
    const auto noted = take_unreported_files();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_NE(noted[0].problem.find("is cut short"), std::string::npos) << noted[0].problem;
    r.write();
    EXPECT_EQ(read_file(conf("orvantel_settings")), whole.substr(0, cut));
}

TEST_F(SettingsFiles, SecondInstanceUsesItsOwnMainAndAdvancedFilesOnly)
{
    instance_number = 1;
    Main_Records w;
    w.settings.Filename_Parameters.prefix = "second";
    w.write();
    Advanced_Config config;
    write_advanced_config(config);
    write_darkmode_option(false);
    Fits_Metadata_Settings fits;
    write_fits_metadata(fits);
    instance_number = 0;

    EXPECT_NE(read_file(conf("orvantel_settings_instance_1")).find("prefix=second"), std::string::npos);
    EXPECT_FALSE(std::ifstream(conf("orvantel_settings")).is_open());
    EXPECT_TRUE(std::ifstream(conf("adv_config_instance_1")).is_open());
    EXPECT_TRUE(std::ifstream(conf("win32_darkmode")).is_open());
    EXPECT_TRUE(std::ifstream(conf("orvantel_fits_metadata")).is_open());
}

TEST_F(SettingsFiles, DarkModeOption)
{
    bool follow = false;
    EXPECT_THROW(read_darkmode_option(follow), std::exception);
    write_darkmode_option(false);
    follow = true;
    read_darkmode_option(follow);
    EXPECT_FALSE(follow);
    EXPECT_EQ(read_file(conf("win32_darkmode")), "[Win32]\ndarkmode_option=false\n");

    write_file(conf("win32_darkmode"), "[Win32]\nother=1\n");
    Captured_Log log;
    read_darkmode_option(follow);
    EXPECT_TRUE(follow);
    EXPECT_NE(log.take().find(std::string(key_line) + "No such node (Win32.darkmode_option)"), std::string::npos);
}

TEST_F(SettingsFiles, FitsMetadataFiles)
{
    Fits_Metadata_Settings w;
    w.keyword_values[0] = "A. Observer";
    w.keyword_values[7] = "1200";
    w.comment = "seeing 2/5";
    // A name with "=" would break the file and is left out; a "." is kept as part of the name.
    w.custom_names = {"GAIN", fits_not_set, "CCDTEMP", "BAD=NAME", "GAIN", "DATE.OBS", "NO_VALUE"};
    w.custom_values = {"120", "anything", "-10", "x", "130", "2024-01-01"};
    write_fits_metadata(w);
    EXPECT_EQ(read_file(conf("orvantel_fits_metadata_custom")),
              "[keyword]\nGAIN=130\nNot Set 1=0\nCCDTEMP=-10\nDATE.OBS=2024-01-01\n");

    std::string text = read_file(conf("orvantel_fits_metadata"));
    write_file(conf("orvantel_fits_metadata"), edit_line(text, "FOCALLEN", ""));
    Fits_Metadata_Settings r;
    Captured_Log log;
    read_fits_metadata(r);
    EXPECT_EQ(log.take().find(key_line), std::string::npos);
    EXPECT_EQ(r.keyword_values[0], "A. Observer");
    EXPECT_EQ(r.keyword_values[7], fits_not_set);
    EXPECT_EQ(r.keyword_values[1], "");
    EXPECT_EQ(r.comment, "seeing 2/5");
    EXPECT_EQ(r.custom_names, (std::vector<std::string>{"GAIN", "Not Set 1", "CCDTEMP", "DATE.OBS"}));
    EXPECT_EQ(r.custom_values, (std::vector<std::string>{"130", "0", "-10", "2024-01-01"}));
    read_fits_metadata(r);
    EXPECT_EQ(r.custom_names.size(), 8u) << "reading appends";
    EXPECT_NE(configparser_dump(conf("orvantel_fits_metadata")).find("sections=Keyword\n"), std::string::npos);
}

// Header values a hand-edited metadata file holds that no header may carry: a size, focal
// length or aperture that is no number greater than 0, text outside plain ASCII. Each is
// named with the file for the start-up box and not used (Not Set); a number with its unit
// stays as typed.
TEST_F(SettingsFiles, FitsMetadataValuesThatCannotBeUsedAreNamed)
{
    Fits_Metadata_Settings w;
    w.keyword_values[0] = "Obs \xc3\xb6r\xc3\xb6 & \"Q\"";
    w.keyword_values[4] = "abc";
    w.keyword_values[5] = "-2.9";
    w.keyword_values[7] = "1200";
    w.keyword_values[8] = "1e999";
    w.keyword_values[6] = "C11 & reducer";
    write_fits_metadata(w);
    Fits_Metadata_Settings r;
    read_fits_metadata(r);
    for (int i : {0, 4, 5, 8})
        EXPECT_EQ(r.keyword_values[i], fits_not_set) << fits_standard_keywords[i];
    EXPECT_EQ(r.keyword_values[7], "1200");
    EXPECT_EQ(r.keyword_values[6], "C11 & reducer");
    const std::vector<Unreadable_File> noted = take_unreported_files();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].path, conf("orvantel_fits_metadata"));
    for (const char* named : {"Keyword.XPIXSZ = \"abc\" is not a number greater than 0", "Keyword.YPIXSZ",
                              "Keyword.APERTURE = \"1e999\"", "Keyword.OBSERVER"})
        EXPECT_NE(noted[0].problem.find(named), std::string::npos) << noted[0].problem;

    forget_unreadable_files();
}

// A size, focal length or aperture is a number as a whole: a text that only begins with one
// (a unit after it, letters, a hexadecimal form) is named and not used.
TEST_F(SettingsFiles, FitsMetadataNumbersAreTheWholeText)
{
    struct Case {
        const char* text;
        bool used;
    } cases[] = {
        {"1200", true}, {"3.76", true}, {"+5", true}, {"2.5e1", true}, {"  8.4 ", true},
        {"3.76um", false}, {"200abc", false}, {"0x10", false}, {"200 mm", false}, {"1,5", false},
        {"12.5.1", false}, {"0", false}, {"-0.1", false}, {"nan", false}, {"inf", false},
    };
    for (const Case& c : cases) {
        for (int index : {4, 7, 8}) {
            SCOPED_TRACE(std::string(c.text) + " as " + fits_standard_keywords[index]);
            forget_unreadable_files();
            Fits_Metadata_Settings w;
            w.keyword_values[index] = c.text;
            write_fits_metadata(w);
            Fits_Metadata_Settings r;
            read_fits_metadata(r);
            const std::vector<Unreadable_File> noted = take_unreported_files();
            if (c.used) {
                EXPECT_EQ(r.keyword_values[index].find_first_not_of(' '), 0u);
                EXPECT_EQ(std::stod(r.keyword_values[index]), std::stod(c.text));
                EXPECT_TRUE(noted.empty());
            } else {
                EXPECT_EQ(r.keyword_values[index], fits_not_set);
                ASSERT_EQ(noted.size(), 1u);
                EXPECT_NE(noted[0].problem.find(std::string("Keyword.") + fits_standard_keywords[index] +
                                                " = \"" + c.text + "\" is not a number greater than 0"),
                          std::string::npos)
                    << noted[0].problem;
            }
        }
    }
    forget_unreadable_files();
}

TEST_F(SettingsFiles, FitsMetadataReadWithoutFilesIsAllNotSet)
{
    Fits_Metadata_Settings r;
    Captured_Log log;
    EXPECT_NO_THROW(read_fits_metadata(r));
    EXPECT_NE(log.take().find("\33[1;31m[HELPER] Error reading fits configuration: "), std::string::npos);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(r.keyword_values[i], fits_not_set);
    EXPECT_EQ(r.comment, fits_not_set);
    EXPECT_TRUE(r.custom_names.empty());
}

TEST_F(SettingsFiles, AdvancedConfigRoundTripSecretFileAndMissingSection)
{
    Advanced_Config w;
    w.host.port_guider = 4401;
    w.solver.astrometry_net_apikey = "secret-key";
    w.solver.astrometry_net_piblically_visible = 1;
    w.dt.dt_last_sec_sec = 42;
    w.livestack.sigma = 2.5;
    w.livestack.save_seen_name = "M 42";
    w.dt.utc_auto_set_mount = true;
    w.devices.move_timeout = 240;
    write_advanced_config(w);
    EXPECT_EQ(mode_of(conf("adv_config")), 0600);

    const std::string dump = configparser_dump(conf("adv_config"));
    EXPECT_NE(dump.find("sections=host,dt,solver,phd2_guider,fw_filename,framework,devices,configurator,ssh,"
                        "livestack\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("solver.astrometry-net_piblically_visible=1\n"), std::string::npos);
    EXPECT_NE(dump.find("dt.dt_last_sec_sec=42\n"), std::string::npos);
    EXPECT_NE(dump.find("devices.move_timeout=240\n"), std::string::npos);
    size_t keys = 0;
    for (size_t at = 0; (at = dump.find('\n', at)) != std::string::npos; ++at)
        ++keys;
    EXPECT_EQ(keys, 84u + 1u);

    // The API key is in the file only encrypted.
    EXPECT_EQ(dump.find("secret-key"), std::string::npos) << dump;
    EXPECT_NE(dump.find("solver.astrometry-net_apikey=gcm:"), std::string::npos) << dump;

    Advanced_Config r;
    read_advanced_config(r);
    EXPECT_EQ(r.host.port_guider, 4401);
    EXPECT_EQ(r.solver.astrometry_net_apikey, "secret-key");
    EXPECT_EQ(r.dt.dt_last_sec_sec, 42);
    EXPECT_EQ(r.livestack.sigma, 2.5);
    EXPECT_EQ(r.livestack.save_seen_name, "M 42");
    EXPECT_TRUE(r.dt.utc_auto_set_mount);
    EXPECT_EQ(r.devices.move_timeout, 240);

    // A copy made readable by others is narrowed again by the next write.
    ::chmod(conf("adv_config").c_str(), 0644);
    write_advanced_config(w);
    EXPECT_EQ(mode_of(conf("adv_config")), 0600);

    std::string text = read_file(conf("adv_config"));
    text = text.substr(0, text.find("[livestack]"));
    write_file(conf("adv_config"), text);
    Advanced_Config partial;
    Captured_Log log;
    read_advanced_config(partial);
    const std::string out = log.take();
    EXPECT_EQ(partial.host.port_guider, 4401);
    EXPECT_EQ(partial.livestack.save_seen_name, "Stack");
    EXPECT_EQ(partial.livestack.sigma, 3.0);
    size_t count = 0;
    for (size_t at = 0; (at = out.find(key_line, at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 11u);
}

TEST_F(SettingsFiles, AdvancedConfigApiKeyOfAnEarlierFileAndAnAlteredOne)
{
    Advanced_Config w;
    w.solver.astrometry_net_apikey = "secret-key";
    write_advanced_config(w);
    const std::string written = read_file(conf("adv_config"));
    const size_t at = written.find("astrometry-net_apikey=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = written.find('\n', at);
    auto with_key = [&](const std::string& value) {
        write_file(conf("adv_config"), written.substr(0, at) + "astrometry-net_apikey=" + value + written.substr(end));
        Advanced_Config r;
        Captured_Log log;
        read_advanced_config(r);
        return std::make_pair(r.solver.astrometry_net_apikey, log.take());
    };
    // A key kept as plain text by an earlier version is read and encrypted at the next write.
    EXPECT_EQ(with_key("plain-key").first, "plain-key");
    // An altered value is refused, never decrypted to something else.
    std::string altered = written.substr(at + 22, end - at - 22);
    altered.back() = altered.back() == '0' ? '1' : '0';
    const auto [key, log] = with_key(altered);
    EXPECT_EQ(key, "");
    EXPECT_NE(log.find("Unable to decrypt the Astrometry.net API key, enter it again"), std::string::npos) << log;
}

TEST_F(SettingsFiles, DiskSpace)
{
    const uintmax_t gib = 1073741824ull;
    EXPECT_EQ(space_text(2, 100 * gib, 5368709120ull), "5 GB");
    EXPECT_EQ(space_text(2, 100 * gib, 1610612736ull), "1.5 GB");
    EXPECT_EQ(space_text(2, 100 * gib, 1080184423ull), "1.01 GB");
    EXPECT_EQ(space_text(2, 100 * gib, gib + 5000000), "1 GB");
    EXPECT_EQ(space_text(1, 100 * gib, 40 * gib), "60 GB");
    EXPECT_EQ(space_text(0, 100 * gib, 40 * gib), "100 GB");
    EXPECT_EQ(space_text(2, 100 * gib, 0), "0 GB");

    double available = 0, capacity = 0, used = 0;
    disk_space_values(home(), available, capacity, used);
    EXPECT_GT(capacity, 0.0);
    EXPECT_NEAR(used, capacity - available, 0.011);

    Captured_Log log;
    EXPECT_EQ(disk_space_text(2, "/no/such/folder/anywhere"), "ERROR");
    disk_space_values("/no/such/folder/anywhere", available, capacity, used);
    EXPECT_NE(log.take().find("[1;31mError getting file system size: "), std::string::npos);
    EXPECT_EQ(available, -9999.9);
    EXPECT_EQ(used, -9999.9);
}

// The capture thread makes database and log paths while the GUI thread reads settings: the
// paths must come out whole and equal on every thread at once.
TEST_F(SettingsFiles, PathsAreMadeSafelyOnManyThreadsAtOnce)
{
    const std::string expected_conf = home() + "/.Orvantel/orvantel_settings.conf";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                if (config_path("orvantel_settings", true).utf8_string() != expected_conf ||
                    user_data_folder() != home() + "/.Orvantel/" || settings_folder() != home() + "/.Orvantel")
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SettingsFiles, HomeComesFromThePasswordDatabaseWithoutHomeVariable)
{
    const std::string saved = home();
    unsetenv("HOME");
    const std::string dir = user_config_dir();
    setenv("HOME", saved.c_str(), 1);
    EXPECT_FALSE(dir.empty());
    EXPECT_EQ(dir, getpwuid(getuid())->pw_dir);
}

// Two instances write the shared FITS metadata file while a third reads it: no write fails and
// every read finds one whole file.
TEST_F(SettingsFiles, TwoInstancesWritingOneFileNeverFailAndReadersSeeWholeFiles)
{
    Fits_Metadata_Settings first;
    write_fits_metadata(first);   // makes the folder and the file before the race starts
    constexpr int writes = 300;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < writes; ++i) {
                Fits_Metadata_Settings m;
                m.keyword_values[0] = "writer " + std::to_string(w) + " pass " + std::to_string(i);
                m.comment = std::string(200 + i, 'x');
                try {
                    write_fits_metadata(m);
                } catch (const std::exception&) {
                    ++failed;
                }
            }
            _exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    int unreadable = 0, torn = 0, reads = 0;
    std::vector<int> status(writers.size(), -1);
    for (size_t running = writers.size(); running > 0; ++reads) {
        try {
            const auto tree = read_settings_tree(conf("orvantel_fits_metadata"));
            const std::string owner = tree.get<std::string>(std::string("Keyword.") + fits_standard_keywords[0], "");
            const std::string comment = tree.get<std::string>("Keyword.COMMENT", "");
            const auto pass = owner.rfind(' ');
            if (owner.rfind("writer ", 0) == 0 && comment.size() != 200 + std::stoul(owner.substr(pass + 1)))
                ++torn;
        } catch (const std::exception&) {
            ++unreadable;
        }
        for (size_t w = 0; w < writers.size(); ++w)
            if (status[w] == -1 && waitpid(writers[w], &status[w], WNOHANG) == writers[w])
                --running;
    }
    for (int st : status)
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a writer's write failed";
    EXPECT_EQ(unreadable, 0) << reads << " reads";
    EXPECT_EQ(torn, 0);
    int leftovers = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(home() + "/.Orvantel"))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            ++leftovers;
    EXPECT_EQ(leftovers, 0) << "temporaries are renamed or removed";
}

TEST_F(SettingsFiles, ALinkPlantedAtTheOldTemporaryNameIsNotFollowed)
{
    Main_Records w;
    w.write();
    const std::string victim = home() + "/victim.txt";
    write_file(victim, "keep me\n");
    const std::string target = conf("orvantel_settings");
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    w.settings.Filename_Parameters.prefix = "Saturn";
    w.write();
    EXPECT_EQ(read_file(victim), "keep me\n");
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    Main_Records r;
    r.read();
    EXPECT_EQ(r.settings.Filename_Parameters.prefix, "Saturn");
}

// A text setting holding a line break or backslashes is written on one line and reads back
// as it was; a file of an older version with a lone backslash still reads as it stands.
TEST_F(SettingsFiles, TextsWithLineBreaksAndBackslashesReadBack)
{
    for (const std::string text : {"two\nlines", "dos\r\nline", "trailing\n", "back\\slash", "C:\\new\\road", "\\n literal",
                                   "\\"}) {
        SCOPED_TRACE(text);
        Main_Records w;
        w.settings.Filename_Parameters.prefix = text;
        w.settings.Metadata_SER.observer_name = text + " obs";
        w.write();
        Main_Records r;
        Captured_Log log;
        ASSERT_NO_THROW(r.read());
        EXPECT_EQ(log.take().find(key_line), std::string::npos);
        EXPECT_EQ(r.settings.Filename_Parameters.prefix, text);
        EXPECT_EQ(r.settings.Metadata_SER.observer_name, text + " obs");
        EXPECT_NE(configparser_dump(conf("orvantel_settings")).find("sections=Filename_Parameters,"), std::string::npos);
    }
    Fits_Metadata_Settings m;
    m.comment = "seeing 2/5\nwind 3 m/s";
    write_fits_metadata(m);
    Fits_Metadata_Settings back;
    read_fits_metadata(back);
    EXPECT_EQ(back.comment, "seeing 2/5\nwind 3 m/s");

    Main_Records w;
    w.write();
    write_file(conf("orvantel_settings"),
               edit_line(read_file(conf("orvantel_settings")), "prefix", "prefix=old\\style\\dir"));
    Main_Records r;
    r.read();
    EXPECT_EQ(r.settings.Filename_Parameters.prefix, "old\\style\\dir");
}
