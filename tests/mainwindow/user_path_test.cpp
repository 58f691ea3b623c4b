// The main window as a user meets it, under a real display (Xvfb): the window after a cold
// start and after Connect Camera, every menu item and button, remembered camera state re-sent
// after a restart, the scales of the black point, the region of interest and percentages, the
// snapshot's round trip, reset and exit with the capture dialog open, and an exception that
// escapes a handler. Nothing is set on the frame's members by the tests: they act as a user.
#include "mainwindow/stand_in_cameras.h"
#include "sdk/efw/efw_sim.h"

#include "../app/widgets/gui_test_support.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"

#include "app/orv_events.h"
#include "app/settings_files.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "equipment/filter_names_panel.h"
#include "equipment/filter_wheel_engine.h"
#include "equipment/ui_filterwheel_config.h"
#include "equipment/ui_filterwheel_connect.h"

#include <fitsio.h>

#include <wx/combobox.h>

#include <wx/thread.h>

#include <atomic>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <fcntl.h>

using namespace user_path;
namespace fs = std::filesystem;

namespace {

const char* const zwo_cooled = "ZWO Sim Cooled ( ZWO )";

class User_Path : public Window_Test {
protected:
    void SetUp() override
    {
        Window_Test::SetUp();
        use_stand_in_cameras("zwo:1,svbony:1", {Zwo_Sim::make_model("ZWO Sim Cooled", 1280, 960, true, true, 12, true)},
                             {Svb_Sim::make_model("SVBONY Sim Colour", 1280, 960, {.colour = true})});
    }
    void TearDown() override
    {
        Window_Test::TearDown();
        release_stand_in_cameras();
    }
    void connect_zwo() { connect(std::string(zwo_cooled), {sdk_zwo}); }
    // The value the stand-in camera holds for one of its controls.
    static int64_t zwo_value(int control)
    {
        int64_t value = 0;
        bool automatic = false;
        Zwo_Sim::camera(0)->get_control(control, value, automatic);
        return value;
    }
    // The user's own settings file, as an earlier run of the program left it.
    void write_settings(const std::function<void(Main_Settings&)>& edit)
    {
        Main_Settings s;
        s.set_default_settings();
        edit(s);
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting mode{1};
        write_main_settings(s, monitor, buffers, mode);
    }
};

struct Choice_Row {
    int id;
    std::vector<std::string> entries;
    int selected;
};

const std::vector<Choice_Row>& fixed_choices()
{
    static const std::vector<Choice_Row> rows = {
        {12075, {"Not Active", "2", "4", "6", "8", "12", "16", "24", "32", "64"}, 0},
        {12047, {"NONE", "x2", "x4", "x8", "x10", "x15", "x20", "x50", "x100", "x150", "x200", "x250"}, 0},
        {12049,
         {"Clipping", "Linear", "Hyperbolic Stretch", "Simple Hyperbolic #1", "Simple Hyperbolic #2",
          "Auto-Stretch (Standard)", "Auto-Stretch (Advanced)"},
         1},
        {12060, {"MANUAL", "AUTO"}, 0},
        {12050, {"RGGB", "BGGR", "GBRG", "GRBG"}, -1},
        {12051, {"Nearest Neighbour", "Bilinear Interpolation", "HQ Linear Interpolation", "AHD (Quality / Slow)"}, 0},
        {12061, {"FIT", "25%", "50%", "75%", "100%", "150%", "200%", "250%", "300%"}, 0},
        {12058, {"Trigger", "Video"}, 1},
        {12052, {"Debayer: Full", "Debayer: None", "Debayer: Preview"}, 2},
        {12071, {"1 second", "5 seconds", "10 seconds", "30 seconds"}, 2},
        {12057, {"No Delay", "1s", "2s", "5s", "10s", "15s", "30s", "60s", "Stop Exposing"}, 0},
        {12053, {"Map to Lower", "Map to Upper"}, 1},
        {12069, {"Active", "Inactive"}, 0},
        {12077, {"ROI", "Reticle", "PAN"}, 0},
        {12078, {"Bits: LOW", "Bits: HIGH"}, 0},
    };
    return rows;
}

} // namespace

TEST_F(User_Path, AColdStartFillsEveryFixedChoiceAndSetsTheStartUpStates)
{
    start();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Information"})) << "the first-run notice only";
    for (const Choice_Row& row : fixed_choices()) {
        EXPECT_EQ(entries(row.id), row.entries) << "choice " << row.id;
        EXPECT_EQ(selection(row.id), row.selected) << "choice " << row.id;
    }
    EXPECT_EQ(entries(12059), (std::vector<std::string>{"0"}));
    EXPECT_EQ(text(16006), "100 %");
    EXPECT_EQ(widget<wxSlider>(15015)->GetValue(), 100);
    EXPECT_EQ(widget<wxTextCtrl>(16006)->GetValue(), "100 %");

    // Nothing that needs a camera can be used yet.
    for (int id : {12010, 12011, 12012, 12045, 12046, 12056, 12061, 12016})
        EXPECT_FALSE(enabled(id)) << "control " << id;
    EXPECT_TRUE(enabled(12042)) << "Connect Camera";
    // The filter wheel connects while a camera streams.
    for (int id : {10019, 10024, 10025, 10026, 10027, 10028, 10029, 10030, 10048, 10049, 10050, 10051})
        EXPECT_FALSE(item_enabled(id)) << "menu item " << id;
    EXPECT_TRUE(item_checked(10051));
    EXPECT_FALSE(item_checked(10029));
    EXPECT_FALSE(item_checked(10046));
    EXPECT_FALSE(item_checked(10047));
    EXPECT_TRUE(item_checked(10017)) << "native units";
    EXPECT_TRUE(item_checked(10040)) << "the stored reticle type (custom)";
    EXPECT_TRUE(item_enabled(10041));
    EXPECT_TRUE(item_checked(10031)) << "red saturation markers";
    EXPECT_TRUE(item_checked(10037)) << "green reticle";
    EXPECT_TRUE(item_checked(11014)) << "dark mode follows the system";

    // The rows of camera controls, DSLRs and the profiles are hidden; the placeholders show.
    for (int id : {12062, 12063, 12025, 12029, 12030, 12068, 12070, 12069, 12076, 12034, 12079, 15000, 15001,
                   12074, 14005, 14010, 12011})
        EXPECT_FALSE(shown(id)) << "row of " << id;
    EXPECT_EQ(status(0), "CAMERA: Not Connected");
    EXPECT_EQ(status(3), "FPS: N/A");
    screenshot("cold_start");
}

TEST_F(User_Path, PanesTheUserHidBeforeStayHiddenAtTheNextStart)
{
    write_settings([](Main_Settings& s) {
        s.General.ctrl_bottom_minimised = true;
        s.General.ctrl_left_minimised = true;
    });
    start();
    bool log_shown = false;
    for (wxWindow* w : all_windows(frame))
        if (auto* list = dynamic_cast<wxListBox*>(w))
            log_shown = log_shown || list->IsShownOnScreen();
    EXPECT_FALSE(log_shown) << "the log pane stays hidden";
    EXPECT_EQ(widget<wxButton>(12041)->GetToolTipText(), "Click to show controls");
    EXPECT_EQ(widget<wxButton>(12039)->GetToolTipText(), "Click to show controls");
    EXPECT_EQ(widget<wxButton>(12040)->GetToolTipText(), "Click to hide controls");
    click(12041);
    log_shown = false;
    for (wxWindow* w : all_windows(frame))
        if (auto* list = dynamic_cast<wxListBox*>(w))
            log_shown = log_shown || list->IsShownOnScreen();
    EXPECT_TRUE(log_shown) << "one click shows it again";
}

TEST_F(User_Path, AfterConnectTheFormatsAreFilledAndTheCameraRowsShow)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    for (const Choice_Row& row : fixed_choices()) {
        if (row.id != 12052 && row.id != 12051) {   // the camera's debayer state sets these two
            EXPECT_EQ(entries(row.id), row.entries) << "choice " << row.id;
        }
    }
    EXPECT_FALSE(entries(12045).empty()) << "resolutions";
    EXPECT_FALSE(entries(12046).empty()) << "pixel formats";
    EXPECT_GE(selection(12045), 0);
    EXPECT_GE(selection(12046), 0);
    for (int id : {12010, 12045, 12046})
        EXPECT_TRUE(enabled(id)) << "control " << id;
    EXPECT_TRUE(item_enabled(10019)) << "Disconnect Camera";
    for (int id : {10024, 10025, 10026, 10027, 10028, 10048})
        EXPECT_TRUE(item_enabled(id)) << "calibration or filter wheel item " << id;
    for (int id : {10029, 10030})
        EXPECT_FALSE(item_enabled(id)) << "realtime calibration waits for a master " << id;
    EXPECT_TRUE(shown(15000)) << "the exposure row";
    EXPECT_FALSE(shown(15001)) << "no gain on the simulator";
    EXPECT_FALSE(shown(12062)) << "no DSLR rows";
    EXPECT_TRUE(shown(12076)) << "the profile row";
    EXPECT_EQ(status(0), "CAMERA: Orv Camera Simulator");
    screenshot("connected_simulator");

    // A group closed and opened again shows only the rows this camera offers.
    click(12001);
    EXPECT_FALSE(shown(15000));
    click(12001);
    EXPECT_TRUE(shown(15000));
    EXPECT_FALSE(shown(15001));
    EXPECT_FALSE(shown(12062));
    EXPECT_FALSE(shown(12025));

    // Choosing the first entry of a choice that was not in force is a change.
    const int resolutions = int(entries(12045).size());
    if (resolutions > 1) {
        const int before = selection(12045);
        choose(12045, before == 0 ? 1 : 0);
        ASSERT_TRUE(streams());
        choose(12045, before);
        ASSERT_TRUE(streams());
        EXPECT_EQ(selection(12045), before);
    }
}

TEST_F(User_Path, EveryMenuItemAndButtonAnswers)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    Modal_Closer closer;
    // Every question is answered No: nothing closes or disconnects.
    std::vector<int> menu_ids;
    const std::function<void(wxMenu*)> walk = [&](wxMenu* m) {
        for (wxMenuItem* entry : m->GetMenuItems()) {
            if (entry->IsSeparator())
                continue;
            if (entry->IsSubMenu())
                walk(entry->GetSubMenu());
            else
                menu_ids.push_back(entry->GetId());
        }
    };
    for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i)
        walk(frame->GetMenuBar()->GetMenu(i));
    ASSERT_GE(menu_ids.size(), 60u);
    for (int id : menu_ids) {
        if (!item(id)->IsEnabled())
            item(id)->Enable(true);   // a user could choose it once it is enabled
        EXPECT_TRUE(menu(id)) << "menu item " << id << " \"" << item(id)->GetItemLabelText() << "\" has no handler";
    }
    // Every dialog the menus name opens.
    for (const char* dialog : {"File Naming Options", "Run Duration", "Camera Timeout Options", "Motion Detection",
                               "Frame Lag Control", "FITS Metadata", "Observer Information", "AVI Options", "About",
                               "System Information", "Donate", "Saturation Sensitivity",
                               "Custom Reticle Configuration"}) {
        EXPECT_NE(std::find(closer.titles.begin(), closer.titles.end(), dialog), closer.titles.end()) << dialog;
        EXPECT_FALSE(log_pane_has(std::string("\"") + dialog + "\" dialog is not available")) << dialog;
    }
    EXPECT_NE(std::find(closer.titles.begin(), closer.titles.end(), "Filter Wheel Connect"), closer.titles.end())
        << "Connect opens the filter-wheel connection dialog";
    EXPECT_EQ(frame->connected_filter_wheel(), nullptr) << "ended as Cancel, it connected nothing";

    std::vector<int> button_ids;
    for (wxWindow* w : all_windows(frame))
        if (auto* b = dynamic_cast<wxButton*>(w); b && b->GetId() >= 12000 && b->GetId() <= 12043)
            button_ids.push_back(b->GetId());
    ASSERT_GE(button_ids.size(), 35u);
    for (int id : button_ids) {
        if (id == 12042)
            continue;   // Connect Camera: asks whether to connect another camera (answered No)
        EXPECT_TRUE(click(id)) << "button " << id << " has no handler";
    }
    EXPECT_TRUE(click(12042));
    EXPECT_NE(frame->current_camera(), nullptr) << "No kept the camera";
    EXPECT_NE(std::find(closer.titles.begin(), closer.titles.end(), "Snapshot Configuration"), closer.titles.end())
        << "Snapshot Settings and Snapshot Config open the snapshot options";
}

// At the Largest font every check and radio button is laid out at least as wide as its label
// in that font: a start, a connect and a walk through the menus and the dialogs they open make
// GTK complain of no control given less room than it needs.
TEST_F(User_Path, AtTheLargestFontAStartAndTheMenuDialogsPrintNoToolkitComplaint)
{
    write_settings([](Main_Settings& s) { s.General.font_size = 3; });
    font_size_addition = read_font_size_addition();
    ASSERT_EQ(font_size_addition, 3);
    // GTK's complaints go to the standard error: into a file of the test's own for the while.
    const std::string complaints = home() + "/toolkit_complaints.txt";
    std::fflush(stderr);
    const int saved_stderr = ::dup(2);
    ASSERT_GE(saved_stderr, 0);
    const int file = ::open(complaints.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    {
        start();
        connect_simulator();
        EXPECT_TRUE(streams());
        Modal_Closer closer;
        const std::function<void(wxMenu*)> walk = [&](wxMenu* m) {
            for (wxMenuItem* entry : m->GetMenuItems()) {
                if (entry->IsSeparator())
                    continue;
                if (entry->IsSubMenu())
                    walk(entry->GetSubMenu());
                else if (entry->IsEnabled())
                    menu(entry->GetId());   // every question answered No: nothing closes
            }
        };
        for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i)
            walk(frame->GetMenuBar()->GetMenu(i));
        EXPECT_NE(std::find(closer.titles.begin(), closer.titles.end(), "File Naming Options"), closer.titles.end());
        close_window();
    }
    std::fflush(stderr);
    ::dup2(saved_stderr, 2);
    ::close(saved_stderr);
    font_size_addition = 0;
    std::string critical;
    std::istringstream lines(read_file(complaints));
    for (std::string line; std::getline(lines, line);)
        if (line.find("Gtk-CRITICAL") != std::string::npos)
            critical += line + "\n";
    EXPECT_EQ(critical, "");
}

TEST_F(User_Path, TheFilterWheelMenuConnectsNamesMovesAndDisconnectsTheZwoWheel)
{
    Orv_Sim::set_time_scale(1e-9);   // the wheel's moves arrive at once
    Efw_Sim::use_models({Efw_Sim::make_model("EFW Sim 5 slots", 5)});
    // An earlier session's settings: FITS stills, runs of two frames, no time stamps.
    const std::string save = home() + "/wheel-run";
    fs::remove_all(save);
    fs::create_directories(home() + "/.Orvantel");
    {
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save << "\nprefix=M42\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=2\nrun_duration_opt=0\n"
            << "run_duration_frames=2\nsave_directory_toggle=1\ntimestamp_toggle=0\n";
    }
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    ASSERT_TRUE(item_enabled(10048));
    boxes->clear();

    // Connect: the dialog lists the wheel, the user chooses it and presses OK.
    bool driven = false;
    window_test::when_modal<UI__FilterWheel_Connect>([&](UI__FilterWheel_Connect* d) {
        EXPECT_EQ(d->GetTitle(), "Filter Wheel Connect");
        wxComboBox* list = d->controls().wheel_list;
        window_test::open_list(list);
        window_test::choose(list, 0);
        window_test::click(d->FindWindow(UI__FilterWheel_Connect::id_ok));
        driven = true;
    });
    menu(10048);
    ASSERT_TRUE(driven);
    ASSERT_NE(frame->connected_filter_wheel(), nullptr);
    EXPECT_EQ(titles(), std::vector<std::string>{"Warning"}) << "no filter file yet: the default names";
    EXPECT_TRUE(Efw_Sim::wheel(0)->is_open());
    EXPECT_FALSE(item_enabled(10048));
    for (int id : {10049, 10050, 10051})
        EXPECT_TRUE(item_enabled(id)) << id;
    ASSERT_NE(item(10052), nullptr);
    ASSERT_NE(item(10056), nullptr);
    EXPECT_EQ(item(10057), nullptr);
    EXPECT_NE(item(10052)->GetItemLabelText().Find("Filter 1"), wxNOT_FOUND);
    EXPECT_NE(log().find("[EVENTS]  FW Connected"), std::string::npos);

    // A filter chosen from the menu turns the wheel.
    menu(10054);
    EXPECT_EQ(Efw_Sim::position(0), 2);
    EXPECT_NE(item(10054)->GetItemLabelText().Find("Current"), wxNOT_FOUND);

    // Configuration: a new name for slot 3, OK; the menu shows it and the file keeps it.
    window_test::when_modal<UI__FilterWheel_Config>([&](UI__FilterWheel_Config* d) {
        qzPanel_Filter_Names* panel = d->names();
        panel->select_slot(2);
        panel->get_name_field()->SetValue("OIII");
        window_test::click(panel->FindWindow(qzPanel_Filter_Names::id_save));
        window_test::click(d->FindWindow(UI__FilterWheel_Config::id_ok));
    });
    menu(10050);
    EXPECT_NE(item(10054)->GetItemLabelText().Find("OIII"), wxNOT_FOUND);
    EXPECT_NE(read_file(fs::path(home()) / ".Orvantel" / "filter_wheel").find("\nOIII\n"), std::string::npos);

    // A run from the capture dialog with the wheel at OIII: the files carry the filter in
    // their names and FILTER, from the same reading.
    click(12010);
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    window_test::click(dialog->start_button());
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }));
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(save, ec))
        if (e.path().extension() == ".fits")
            files.push_back(e.path());
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& f : files) {
        EXPECT_EQ(f.filename().string().rfind("M42_OIII__", 0), 0u) << f;
        fitsfile* fits = nullptr;
        int status = 0;
        char value[FLEN_VALUE] = "";
        ASSERT_EQ(fits_open_file(&fits, f.c_str(), READONLY, &status), 0) << f;
        fits_read_key(fits, TSTRING, "FILTER", value, nullptr, &status);
        int closing = 0;
        fits_close_file(fits, &closing);
        EXPECT_STREQ(value, "OIII") << f;
    }
    window_test::click(dialog->FindWindow(UI__Capture_Dialog::id_close));
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); })) << "the dialog closed";

    // Disconnect closes the wheel and empties the menu.
    menu(10049);
    EXPECT_EQ(frame->connected_filter_wheel(), nullptr);
    EXPECT_FALSE(Efw_Sim::wheel(0)->is_open());
    EXPECT_EQ(item(10052), nullptr);
    EXPECT_TRUE(item_enabled(10048));
    Efw_Sim::use_environment();
    Orv_Sim::set_time_scale(1.0);
}

TEST_F(User_Path, ARestartAfterAConnectionFailureSendsTheRememberedThermalStateAgain)
{
    start();
    int64_t now_ms = 1'000'000;
    frame->set_monitor_clock([&] { return now_ms; });
    monitor_choice = true;
    connect_zwo();
    ASSERT_TRUE(streams());
    screenshot("connected_zwo");
    ASSERT_TRUE(shown(12074)) << "the cooler rows of the cooled camera";
    // The user's thermal settings.
    choose(12074, 1);   // cooler "Active"
    choose(12073, 1);   // dew heater on
    choose(12072, 0);   // fan off
    slide(15027, -15);
    ASSERT_TRUE(pump_until([&] { return zwo_value(asi_cooler_on) == 1 && zwo_value(asi_target_temperature) == -15; }));
    EXPECT_EQ(zwo_value(asi_dew_heater), 1);
    EXPECT_EQ(zwo_value(asi_fan_on), 0);

    // The camera loses power and comes back with its own defaults; the monitor restarts it.
    Zwo_Sim::camera(0)->set_extra_frame_time(std::chrono::seconds(30));
    pump(std::chrono::milliseconds(100));
    for (auto [control, value] : {std::pair{asi_cooler_on, 0}, std::pair{asi_dew_heater, 0},
                                  std::pair{asi_fan_on, 1}, std::pair{asi_target_temperature, 0}})
        Zwo_Sim::camera(0)->force_control(control, value);
    Zwo_Sim::camera(0)->set_extra_frame_time(std::chrono::microseconds(0));
    now_ms += 600'000;
    post_timer_event(frame, Orvantel::Ids::Timer_Id{17004});
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.monitor_reset_count.load() == 1; }));
    ASSERT_TRUE(streams());
    EXPECT_TRUE(pump_until([&] {
        return zwo_value(asi_cooler_on) == 1 && zwo_value(asi_dew_heater) == 1 && zwo_value(asi_fan_on) == 0 &&
               zwo_value(asi_target_temperature) == -15;
    })) << "cooler " << zwo_value(asi_cooler_on) << " heater " << zwo_value(asi_dew_heater) << " fan "
        << zwo_value(asi_fan_on) << " target " << zwo_value(asi_target_temperature);
}

// Each automatic mode switched off shows at once what the camera holds in its rows (numbers in
// the fields, the sliders at them), not "AUTO" or the slider's left end until the next stream.
TEST_F(User_Path, SwitchingAnAutomaticModeOffShowsTheCamerasOwnValues)
{
    start();
    connect_zwo();
    ASSERT_TRUE(streams());
    const auto label = [&](int id) { return widget<wxButton>(id)->GetLabel().utf8_string(); };
    struct Mode {
        int button;
        const char* on_label;
        std::vector<std::pair<int, int>> rows;   // field, slider
        std::vector<int> controls;
    };
    const Mode modes[] = {
        {12014, "Auto WB: ON", {{16011, 15010}, {16012, 15011}}, {asi_wb_red, asi_wb_blue}},
        {12018, "Auto Gain: ON", {{16000, 15001}}, {asi_gain}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.on_label);
        if (label(m.button) != m.on_label) {
            ASSERT_TRUE(click(m.button));
        }
        ASSERT_EQ(label(m.button), m.on_label);
        for (auto [field, slider] : m.rows)
            EXPECT_EQ(text(field), "AUTO");
        ASSERT_TRUE(click(m.button));   // off
        ASSERT_NE(label(m.button), m.on_label);
        for (size_t i = 0; i < m.rows.size(); ++i) {
            const int64_t held = zwo_value(m.controls[i]);
            EXPECT_EQ(text(m.rows[i].first), std::to_string(held)) << "field " << m.rows[i].first;
            EXPECT_EQ(widget<wxSlider>(m.rows[i].second)->GetValue(), held) << "slider " << m.rows[i].second;
            EXPECT_TRUE(enabled(m.rows[i].second));
        }
    }
    // The camera's defaults: white balance 52 and 95 on the stand-in.
    EXPECT_EQ(text(16011), "52");
    EXPECT_EQ(text(16012), "95");
}

TEST_F(User_Path, TheBadPixelStateTheUserChoseGoesToTheCameraAgainAtTheNextStream)
{
    start();
    connect("SVBONY Sim Colour ( SVBONY )", {sdk_svbony});
    ASSERT_TRUE(streams());
    ASSERT_TRUE(shown(14017)) << "the bad-pixel row";
    tick(14017, false);
    slide(15032, 40);
    auto camera_value = [](int id) {
        int64_t value = 0;
        bool automatic = false;
        Svb_Sim::camera(1)->get_control(id, value, automatic);
        return value;
    };
    EXPECT_EQ(camera_value(svb_bad_pixel_correction), 0);
    EXPECT_EQ(camera_value(svb_bad_pixel_threshold), 40);
    // The camera's own defaults come back; a new stream (another resolution) sends the user's.
    Svb_Sim::camera(1)->force_control(svb_bad_pixel_correction, 1);
    Svb_Sim::camera(1)->force_control(svb_bad_pixel_threshold, 60);
    const int before = selection(12045);
    ASSERT_GT(entries(12045).size(), 1u);
    choose(12045, before == 0 ? 1 : 0);
    ASSERT_TRUE(streams());
    EXPECT_TRUE(pump_until([&] {
        return camera_value(svb_bad_pixel_correction) == 0 && camera_value(svb_bad_pixel_threshold) == 40;
    }));
    EXPECT_FALSE(widget<wxCheckBox>(14017)->GetValue());
}

TEST_F(User_Path, TheBlackPointTheRegionOfInterestAndPercentagesReadBackAsTheUserGaveThem)
{
    start();
    connect_zwo();
    ASSERT_TRUE(streams());

    // Black point: typed, shown back, and one slider step is one step of the same scale.
    choose(12049, 2);   // "Hyperbolic Stretch" shows its rows
    type(16029, "0.001");
    EXPECT_EQ(widget<wxSlider>(15029)->GetValue(), 10);
    slide(15029, 11);
    EXPECT_EQ(text(16029), "0.0011");

    // Region of interest: the rows show the camera's origin plus one; Shift+Down moves it by 5.
    int x = 0, y = 0;
    Zwo_Sim::camera(0)->get_start(x, y);
    const int shown_x = widget<wxSlider>(15018)->GetValue(), shown_y = widget<wxSlider>(15019)->GetValue();
    EXPECT_EQ(shown_x, x + 1);
    EXPECT_EQ(shown_y, y + 1);
    slide(15018, 11);
    slide(15019, 21);
    ASSERT_TRUE(pump_until([&] {
        Zwo_Sim::camera(0)->get_start(x, y);
        return x == 10 && y == 20;
    })) << x << "," << y;
    key(WXK_DOWN, true);
    ASSERT_TRUE(pump_until([&] {
        Zwo_Sim::camera(0)->get_start(x, y);
        return y != 20;
    }));
    EXPECT_EQ(x, 10);
    EXPECT_NEAR(y, 25, 1) << "Shift+Down moves the origin 5 rows down (to the camera's row alignment)";
    EXPECT_TRUE(pump_until([&] { return widget<wxSlider>(15019)->GetValue() == y + 1; }))
        << "the row shows the origin the camera holds: " << widget<wxSlider>(15019)->GetValue() << " for " << y;

    // Percentages: 0 % is the gain's minimum, 100 % its maximum, each shown back as typed.
    menu(10018);
    ASSERT_TRUE(item_checked(10018));
    for (const char* typed : {"0", "33", "100"}) {
        type(16000, typed);
        EXPECT_EQ(text(16000), std::string(typed) + " %");
    }
    type(16000, "0");
    EXPECT_EQ(widget<wxSlider>(15001)->GetValue(), widget<wxSlider>(15001)->GetMin());
    ASSERT_TRUE(pump_until([&] { return zwo_value(asi_gain) == widget<wxSlider>(15001)->GetMin(); }));
}

TEST_F(User_Path, AFormatTheEngineCannotTakeLeavesOnlyTheFormatRowsUntilAnotherIsChosen)
{
    start();
    connect_zwo();
    ASSERT_TRUE(streams());
    ASSERT_TRUE(shown(15001));
    // The capture engine reports the pixel format it cannot process.
    Orv_SendEvent(frame, Orvantel::Ids::Message_Id{1000004});
    pump(std::chrono::milliseconds(50));
    EXPECT_TRUE(shown(12046)) << "the pixel format stays to choose another";
    EXPECT_TRUE(enabled(12046));
    EXPECT_FALSE(shown(15001));
    EXPECT_FALSE(shown(12074));
    // The group headers do nothing meanwhile, but for MISC.
    const bool exposure_minimised = frame->is_group_minimised(Orvantel_Primary_UI::exposure);
    click(12001);
    EXPECT_EQ(frame->is_group_minimised(Orvantel_Primary_UI::exposure), exposure_minimised);
    const bool misc_minimised = frame->is_group_minimised(Orvantel_Primary_UI::misc);
    click(12007);
    EXPECT_NE(frame->is_group_minimised(Orvantel_Primary_UI::misc), misc_minimised) << "MISC still toggles";
    // Another format: the stream and the rows come back, and the headers work again.
    ASSERT_GT(entries(12046).size(), 1u);
    choose(12046, (selection(12046) + 1) % int(entries(12046).size()));
    ASSERT_TRUE(streams());
    EXPECT_TRUE(pump_until([&] { return shown(15001); })) << "the gain row is back";
    click(12001);
    EXPECT_NE(frame->is_group_minimised(Orvantel_Primary_UI::exposure), exposure_minimised);
}

TEST_F(User_Path, ASnapshotPutsTheUsersNamingBackAndItIsWhatTheSettingsKeep)
{
    write_settings([](Main_Settings& s) {
        s.Filename_Parameters.path = home() + "/Captures";
        s.Filename_Parameters.prefix = "Jupiter";
        s.Filename_Parameters.extension = ".ser";
        s.Filename_Parameters.index = 7;
        s.Filename_Parameters.snapshot_prefix = "Moon";
        s.Filename_Parameters.snapshot_index = 2;
        s.Capture_Parameters.snapshot_format = 3;
    });
    start();
    boxes->clear();
    connect_simulator();
    ASSERT_TRUE(streams());
    ASSERT_TRUE(enabled(12011));
    // The click's event alone, read before any event is pumped: the snapshot of a streaming
    // camera can end within the few milliseconds the path's own click waits afterwards.
    window_test::click(widget<wxButton>(12011));
    EXPECT_FALSE(enabled(12011)) << "while the snapshot runs";
    ASSERT_TRUE(pump_until([&] { return enabled(12011); }, 30)) << "the snapshot ended";
    std::vector<fs::path> saved;
    for (const auto& e : fs::recursive_directory_iterator(home() + "/Captures"))
        if (e.path().extension() == ".tiff")
            saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].filename().string().find("Moon"), std::string::npos) << saved[0];
    EXPECT_EQ(saved[0].parent_path().filename(), "Snapshot");
    close_window();
    const std::string file = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    EXPECT_NE(file.find("prefix=Jupiter"), std::string::npos) << file;
    EXPECT_NE(file.find("extension=.ser"), std::string::npos);
    EXPECT_NE(file.find("snapshot_index=3"), std::string::npos);
}

TEST_F(User_Path, ResetAndExitWithTheCaptureDialogOpen)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    click(12010);
    ASSERT_NE(frame->capture_dialog, nullptr) << "the capture dialog opened";
    EXPECT_FALSE(enabled(12010));

    // Disconnect Camera with the dialog open: the dialog goes first, then the camera.
    boxes->push_answer(Message_Answer_Button::yes);
    menu(10019);
    EXPECT_EQ(frame->current_camera(), nullptr);
    ASSERT_TRUE(pump_until([&] { return frame->capture_dialog == nullptr; })) << "the dialog was destroyed";

    // A capture runs: exit is refused and says why; stopped, the window closes.
    connect_simulator();
    ASSERT_TRUE(streams());
    click(12010);
    ASSERT_NE(frame->capture_dialog, nullptr);
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    window_test::click(dialog->start_button());
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }));
    boxes->clear();
    boxes->push_answer(Message_Answer_Button::yes);   // "Do you want to close Orvantel Zivizuv?"
    menu(10000);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Confirm Close", "Information"}));
    EXPECT_EQ(boxes->requests().back().text,
              "You are currently capturing data. Stop the capture before exiting the software.");
    EXPECT_FALSE(frame->closing.load()) << "the window stays";
    ASSERT_EQ(frame->capture_dialog, dialog);

    // Exit while the dialog is open and idle closes the dialog, then the window.
    window_test::click(dialog->stop_button());
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 30));
    boxes->push_answer(Message_Answer_Button::yes);
    menu(10000);
    frame_test::main_frame_closes();
    EXPECT_EQ(main_frame, nullptr) << "closed";
    frame = nullptr;
}

// Connect Camera while a camera streams asks first, and No keeps the camera streaming. The
// tips that come with connecting (the Telescope Selector, the performance tip of a camera of
// two megapixels or more) open at the first connection of the run, not at every one.
TEST_F(User_Path, ConnectCameraWhileStreamingAsksFirstAndItsTipsOpenOncePerRun)
{
    Zwo_Sim::use_models({Zwo_Sim::make_model("ZWO Sim Large", 1920, 1080, false, true, 12, false)});
    start();
    message_show_flags().show[13] = true;   // this user has the Telescope Selector on
    Modal_Closer closer;                    // and closes it without choosing
    const auto count = [](const std::vector<std::string>& titles, const std::string& title) {
        return std::count(titles.begin(), titles.end(), title);
    };
    boxes->clear();
    connect("ZWO Sim Large ( ZWO )", {sdk_zwo}, 1920, 1080);
    ASSERT_TRUE(streams());
    EXPECT_EQ(count(titles(), "Orvantel Tip"), 1) << "the performance tip";
    ASSERT_TRUE(pump_until([&] { return count(closer.titles, "Telescope Selector") == 1; }, 5));

    // No: the camera stays connected and streaming.
    Cam_Processor* const streaming_camera = frame->current_camera();
    boxes->clear();
    boxes->push_answer(Message_Answer_Button::no);
    click(12042);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Information");
    EXPECT_EQ(boxes->requests()[0].text, "Connect to new camera?\n\nClick 'Yes' to continue otherwise click 'No' to "
                                         "keep your current camera connected.");
    EXPECT_EQ(frame->current_camera(), streaming_camera);
    pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(frame->streaming.load() && frame->capture_state.streaming_started.load()) << "still streaming";

    // Yes: the camera is let go and the chosen one connects, without the tips again.
    boxes->clear();
    boxes->push_answer(Message_Answer_Button::yes);
    click(12042);
    ASSERT_TRUE(streams());
    EXPECT_EQ(count(titles(), "Information"), 1) << "the question";
    EXPECT_EQ(count(titles(), "Orvantel Tip"), 0) << "no second performance tip";
    pump(std::chrono::milliseconds(200));
    EXPECT_EQ(count(closer.titles, "Telescope Selector"), 1) << "the selector asked once";
}

namespace {

// A camera library that fails a call the window does not guard, once asked to.
class Refusing_Camera : public cam_Simulator {
public:
    bool is_colour_stream() override
    {
        if (refuse.load() && wxThread::IsMain())
            throw std::runtime_error("the camera refused to say what it streams");
        return cam_Simulator::is_colour_stream();
    }
    static inline std::atomic<bool> refuse{false};
};

} // namespace

TEST_F(User_Path, AnExceptionThatEscapesAHandlerIsShownAndTheProgramGoesOn)
{
    start();
    connect("Orv Camera Simulator ( Simulated Camera )", {sdk_simulator}, 640, 480, [](Camera_Connection_Options& o) {
        o.factory.set_maker(sdk_simulator, [] { return std::make_unique<Refusing_Camera>(); });
    });
    ASSERT_TRUE(streams());
    boxes->clear();
    Refusing_Camera::refuse = true;
    menu(10024);   // Calibration Frames > Flats > Zivizuv Flats asks the camera first
    Refusing_Camera::refuse = false;
    ASSERT_EQ(titles(), (std::vector<std::string>{"Error"}));
    EXPECT_NE(boxes->requests()[0].text.find("the camera refused to say what it streams"), std::string::npos);
    EXPECT_NE(log().find("[MAIN] An event handler failed, the program goes on: the camera refused to say what it "
                         "streams"),
              std::string::npos);
    pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(frame->streaming.load()) << "the window goes on streaming";
    EXPECT_TRUE(enabled(12010));
}
