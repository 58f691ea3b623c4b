// The mount panel in the real main window (under Xvfb) against a real indiserver with the
// telescope simulator, driven as a user drives it: the command events of clicks, typed text,
// choices. The site comes from the site database at start-up; the mount client gets a fixed
// instant for its horizon and Sun checks, so the sky is the same at any hour.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/main_frame.h"
#include "mainwindow/simulated_connection.h"
#include "window_test/window_test.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"
#include "devices/indi/indi_mount.h"
#include "indi_server_peer.h"
#include "panels/controls_guider.h"
#include "panels/controls_mount.h"
#include "solving/ui_astrometry.h"
#include "solving/ui_meridian_flip.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using frame_test::home;
using window_test::pump;
using window_test::Modal_Driver;
using window_test::pump_until;
using Orvantel::Testing::Indi_Server_Peer;
using namespace Orvantel_Panels;
namespace fs = std::filesystem;
namespace Ids = Orvantel_Panels::Mount_Ids;

constexpr const char* scope = "Telescope Simulator";
// 2026-03-01 00:00 UT: the instant of every horizon and Sun check of the tests.
constexpr double fixed_jd = 2461100.5;

// The INDI client, with the clock of its checks fixed.
class Fixed_Clock_Mount : public Orvantel_INDI::Indi_Mount {
public:
    using Indi_Mount::Indi_Mount;
    double julian_day_now() override { return fixed_jd; }
};

// Where the Sun is at the fixed instant, and sites relative to it.
struct Sky {
    Orvantel_ADV::Maths_Orv m;
    double sun_ra = 0, sun_dec = 0;
    Sky() { m.body_position_at("Sun", fixed_jd, sun_ra, sun_dec); }
    // Longitude (east positive) at which a right ascension is on the meridian then.
    double longitude_for(double ra)
    {
        const double gst = m.greenwich_sidereal_time_jd(fixed_jd) * 15.0;
        const double lon = std::fmod(ra - gst + 720.0, 360.0);
        return lon > 180.0 ? lon - 360.0 : lon;
    }
};

// "12h 30m 05.00s" or "-51° 28m 36.67s" back to a number (hours or degrees).
double shown_angle(const wxString& text)
{
    const std::string s = text.utf8_string();
    double whole = 0, minutes = 0, seconds = 0;
    const size_t unit = s.find_first_of("h\xC2");
    if (unit == std::string::npos)
        return -9999;
    whole = std::fabs(std::atof(s.substr(0, unit).c_str()));
    if (std::sscanf(s.c_str() + s.find(' ', unit) + 1, "%lfm %lfs", &minutes, &seconds) != 2)
        return -9999;
    const double value = whole + minutes / 60.0 + seconds / 3600.0;
    return s[0] == '-' ? -value : value;
}

struct Night_Site;

class Mount_Panel_Frame : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        server = new Indi_Server_Peer({"indi_simulator_telescope"});
        ASSERT_TRUE(server->start(scope)) << server->error();
        server->set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(home() + "/Desktop/Orvantel DATA");
        log_path = home() + "/frame.log";
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (frame)
            stop();
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", frame_test::read_file(log_path).c_str());
    }

    // The site the user chose before, as the site dialog stores it.
    static void store_site(double latitude, double longitude)
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
        db.save_location("Test Site", latitude, longitude, 100, 0);
        db.set_active_location("Test Site");
    }

    void start()
    {
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        // What the panel queues on the column reaches the frame; the test looks on.
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
            lines.push_back(e.GetString().utf8_string());
            e.Skip();
        }, 55000020);
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
            ++slew_done_notices;
            e.Skip();
        }, event_slew_complete);
        pump(std::chrono::milliseconds(150));
        panel = frame->get_mount_panel();
        ASSERT_NE(panel, nullptr);
        panel->set_client_factory([this](int framework, wxEvtHandler* target, const Orvantel_ADV::Observer_Site* site,
                                         const Orvantel::Advanced_Config* config) -> Orvantel_Device::Device_Mount* {
            EXPECT_EQ(framework, 0);
            if (real_clock_client)
                return new Orvantel_INDI::Indi_Mount(target, site, config);
            return new Fixed_Clock_Mount(target, site, config);
        });
    }
    void stop()
    {
        frame_test::shut_down(frame);
        frame = nullptr;
    }

    wxWindow* control(int id) const { return panel->FindWindow(id); }
    wxButton* button(int id) const { return dynamic_cast<wxButton*>(control(id)); }
    void click(int id) { window_test::click(panel, id); }
    void choose(int id, const wxString& item) { window_test::choose(panel, id, item); }
    std::vector<wxTextCtrl*> target_fields() const
    {
        std::vector<wxTextCtrl*> fields;
        for (wxWindow* child : panel->controls_parent()->GetChildren())
            if (child->GetId() == Ids::target_field)
                fields.push_back(static_cast<wxTextCtrl*>(child));
        return fields;
    }
    // Typed into the six fields: RA hours, minutes, seconds, DEC degrees, minutes, seconds.
    void type_target(double ra, double dec)
    {
        Orvantel_ADV::Maths_Orv m;
        const std::string ra_text = m.format_sexagesimal(ra, 0, false).utf8_string();
        const std::string dec_text = m.format_sexagesimal(dec, 1, false).utf8_string();
        const auto r = sexagesimal_parts(ra_text);
        const auto d = sexagesimal_parts(dec_text);
        ASSERT_TRUE(r && d);
        const std::vector<wxTextCtrl*> fields = target_fields();
        ASSERT_EQ(fields.size(), 6u);
        for (int i = 0; i < 3; ++i) {
            fields[i]->SetValue(Orvantel::to_wx((*r)[i]));
            fields[3 + i]->SetValue(Orvantel::to_wx((*d)[i]));
        }
    }
    size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
    bool logged_start(const std::string& prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // Puts the simulator at a position of the date without slewing (the world, not the user).
    void place_scope(double ra_degrees, double dec, Indi_Server_Peer* peer = nullptr)
    {
        Indi_Server_Peer* to = peer ? peer : server;
        ASSERT_EQ(to->set_property(std::string(scope) + ".ON_COORD_SET.SYNC=On"), 0);
        ASSERT_EQ(to->set_property(std::string(scope) + ".EQUATORIAL_EOD_COORD.RA;DEC=" +
                                   std::to_string(ra_degrees / 15.0) + ";" + std::to_string(dec)),
                  0);
        ASSERT_EQ(to->set_property(std::string(scope) + ".ON_COORD_SET.TRACK=On"), 0);
    }

    // A server of the test's own (`own`, not yet started) with the telescope simulator, the
    // site stored where the place opposite the sun (`ra`, `latitude`) is in the night sky, the
    // window started and the mount connected on that server.
    void connect_on_the_night_side(Indi_Server_Peer& own, double& ra, double& latitude)
    {
        ASSERT_TRUE(own.start(scope)) << own.error();
        own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
        Sky sky;
        ra = std::fmod(sky.sun_ra + 180.0, 360.0);
        latitude = std::clamp(-sky.sun_dec, -60.0, 60.0);
        store_site(latitude, sky.longitude_for(ra));
        start();
        ASSERT_NO_FATAL_FAILURE(connect_mount(&own));
    }

    // Expand, connect the server and the device, and unpark: what a user does first.
    void connect_mount(Indi_Server_Peer* peer = nullptr)
    {
        click(id_minimise);
        choose(id_framework, "INDI");
        static_cast<wxTextCtrl*>(control(id_host))->SetValue("127.0.0.1");
        static_cast<wxTextCtrl*>(control(id_port))->SetValue(std::to_string((peer ? peer : server)->port()));
        click(id_server_connect);
        ASSERT_TRUE(pump_until([&] { return button(id_server_disconnect) != nullptr; }, 20)) << "no server";
        auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));
        ASSERT_TRUE(pump_until([&] { return devices->FindString(scope) != wxNOT_FOUND; }, 20)) << "no device";
        choose(id_device_choice, scope);
        if (!button(id_device_disconnect)) {
            click(id_device_connect);
            ASSERT_TRUE(pump_until([&] { return button(id_device_disconnect) != nullptr; }, 20)) << "not connected";
        }
        // The park state arrives with the device's properties; a parked mount is unparked.
        ASSERT_TRUE(pump_until([&] { return button(Ids::park) || button(Ids::unpark); }, 20));
        ASSERT_TRUE(pump_until([&] { return logged_start(std::string(scope) + " is"); }, 20));
        if (panel->is_parked()) {
            click(Ids::unpark);
            ASSERT_TRUE(pump_until([&] { return button(Ids::park) && button(Ids::park)->IsEnabled(); }, 30));
        }
        ASSERT_TRUE(pump_until([&] { return control(Ids::goto_target)->IsEnabled(); }, 20));
        click(id_first_submenu + 1);
    }

    // A slew another client started is logged as the outside's, never as a GOTO of the program
    // to its target fields, and ends.
    void expect_slew_from_outside()
    {
        EXPECT_TRUE(pump_until([&] {
            return count("The mount is slewing on a command from outside this program (hand controller or "
                         "another client)") > 0;
        }, 30));
        EXPECT_FALSE(logged_start("Slewing the telescope to")) << "logged as the program's GOTO";
        EXPECT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90));
    }
    // With the client at the computer's clock and the simulator of `own` at the night site: the
    // mount sent (`press` clicks a button) to an object 3 minutes before transit, east of the
    // meridian, then the target an object an hour past it: the flip is offered.
    void ready_for_a_flip(Indi_Server_Peer& own, const Night_Site& night, const std::function<void(int)>& press);

    frame_test::Log_Capture capture;
    // The client's horizon and Sun checks at the computer's clock, the simulator's own (the
    // tests whose pier sides come from the simulator's sky).
    bool real_clock_client = false;
    // Seconds the refresh timer's clock is ahead of the steady clock (its thread reads it until
    // the frame is gone, after the test's body).
    std::atomic<int64_t> skipped_s{0};
    std::string log_path;
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes =
        std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
    UI__Orvantel_Capture* frame = nullptr;
    Controls_Mount* panel = nullptr;
    std::vector<std::string> lines;
    int slew_done_notices = 0;
};
Indi_Server_Peer* Mount_Panel_Frame::server = nullptr;

} // namespace

TEST_F(Mount_Panel_Frame, GotoFollowsTheSlewThenParkTrackAndNudge)
{
    // A night site: the Sun on the far meridian, the target near the zenith.
    Sky sky;
    const double ra = std::fmod(sky.sun_ra + 180.0, 360.0);
    const double latitude = std::clamp(-sky.sun_dec, -60.0, 60.0);
    store_site(latitude, sky.longitude_for(ra));
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    // The pier side the mount reports on connecting is no crossing of the meridian.
    EXPECT_EQ(count("Telescope passed the Meridian"), 0u);
    ASSERT_NO_FATAL_FAILURE(place_scope(std::fmod(ra + 3.0, 360.0), latitude));

    // GOTO: the read-out follows the slew, one completion line and one notice.
    type_target(ra, latitude);
    lines.clear();
    slew_done_notices = 0;
    std::vector<wxString> ra_shown;
    auto watch_ra = [&] {
        const wxString now = panel->readout_text(0);
        if (ra_shown.empty() || ra_shown.back() != now)
            ra_shown.push_back(now);
    };
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { watch_ra(); return count("Slew is complete.") > 0; }, 60))
        << "the slew never ended; the panel said: " << ::testing::PrintToString(lines);
    pump(std::chrono::milliseconds(1500));   // later idle reports must not end it again
    EXPECT_EQ(count("Slew is complete."), 1u);
    EXPECT_EQ(slew_done_notices, 1);
    EXPECT_TRUE(logged_start("Slewing the telescope to: RA: "));
    EXPECT_FALSE(panel->is_slewing());
    EXPECT_TRUE(control(Ids::goto_target)->IsEnabled());
    EXPECT_GE(ra_shown.size(), 3u) << "the read-out did not follow the slew";
    // Ends on the target.
    EXPECT_NEAR(shown_angle(panel->readout_text(0)) * 15.0, ra, 0.2) << panel->readout_text(0).utf8_string();
    EXPECT_NEAR(shown_angle(panel->readout_text(1)), latitude, 0.2) << panel->readout_text(1).utf8_string();
    EXPECT_TRUE(panel->readout_text(2).EndsWith(Orvantel::to_wx("\u00B0 ")));

    // Tracking: the button follows the mount's report, not the click.
    const bool tracking_before = button(Ids::tracking_off) != nullptr;
    click(tracking_before ? Ids::tracking_off : Ids::tracking_on);
    ASSERT_TRUE(pump_until([&] { return (button(Ids::tracking_off) != nullptr) != tracking_before; }, 20));
    // The panel's log lines reach the log pane as events of their own, after the state.
    const char* tracking_line = tracking_before ? "Mount tracking off" : "Mount is tracking";
    EXPECT_TRUE(pump_until([&] { return count(tracking_line) > 0; }, 20));
    EXPECT_EQ(count(tracking_line), 1u);

    // Nudge north: only that button is disabled; STOP enables all eight again.
    click(id_first_submenu + 2);
    click(Ids::nudge_north);
    EXPECT_FALSE(control(Ids::nudge_north)->IsEnabled());
    EXPECT_TRUE(control(Ids::nudge_south)->IsEnabled());
    pump(std::chrono::milliseconds(500));
    wxWindow* stop_button = control(Ids::nudge_stop)->IsEnabled() ? control(Ids::nudge_stop) : control(id_stop);
    click(stop_button->GetId());
    for (int id = Ids::nudge_north; id <= Ids::nudge_south_west; ++id)
        EXPECT_TRUE(pump_until([&] { return control(id)->IsEnabled(); }, 20)) << "nudge button " << id;
    ASSERT_TRUE(pump_until([&] { return !panel->is_slewing(); }, 30));

    // Park where it points (the park option), then unpark.
    click(id_first_submenu + 3);
    auto* options = dynamic_cast<wxChoice*>(control(Ids::park_option));
    ASSERT_NE(options, nullptr);
    if (options->FindString("Current") != wxNOT_FOUND)
        choose(Ids::park_option, "Current");
    click(Ids::park);
    ASSERT_TRUE(pump_until([&] { return panel->is_parked(); }, 60)) << "never parked";
    ASSERT_NE(button(Ids::unpark), nullptr);
    EXPECT_TRUE(button(Ids::unpark)->IsEnabled());
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled());
    EXPECT_FALSE(control(Ids::nudge_north)->IsEnabled());
    click(Ids::unpark);
    ASSERT_TRUE(pump_until([&] { return !panel->is_parked() && control(Ids::goto_target)->IsEnabled(); }, 60));
    const std::string unparked = std::string(scope) + " is unparked";
    EXPECT_TRUE(pump_until([&] { return count(unparked) >= 2; }, 20));
    EXPECT_EQ(count(unparked), 2u);
}

TEST_F(Mount_Panel_Frame, SunUpRefusesUntilTheUserSaysYes)
{
    // The Sun on the site's meridian, the target 20 degrees from it near the zenith.
    Sky sky;
    const double latitude = std::clamp(sky.sun_dec - 20.0, -70.0, 70.0);
    store_site(latitude, sky.longitude_for(sky.sun_ra));
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    ASSERT_NO_FATAL_FAILURE(place_scope(std::fmod(sky.sun_ra + 3.0, 360.0), latitude));
    type_target(sky.sun_ra, latitude);
    lines.clear();

    boxes->clear();
    boxes->push_answer(Orvantel::Message_Answer_Button::no);
    click(Ids::goto_target);
    pump(std::chrono::milliseconds(1500));
    auto requests = boxes->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "SUN WARNING");
    EXPECT_FALSE(logged_start("Slewing the telescope"));
    EXPECT_FALSE(panel->is_slewing());

    boxes->push_answer(Orvantel::Message_Answer_Button::yes);
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 60)) << "the slew never ended";
    EXPECT_EQ(boxes->requests().size(), 2u);
    EXPECT_EQ(slew_done_notices, 1);
}

TEST_F(Mount_Panel_Frame, OutOfRangeTargetsNeverReachTheMount)
{
    store_site(51.0, 0.0);
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    struct Case {
        std::vector<const char*> fields;
    };
    const Case cases[] = {{{"24", "0", "0", "10", "0", "0"}}, {{"5", "x", "0", "10", "0", "0"}},
                          {{"5", "0", "0", "95", "0", "0"}}};
    for (const Case& c : cases) {
        const std::vector<wxTextCtrl*> fields = target_fields();
        ASSERT_EQ(fields.size(), 6u);
        for (int i = 0; i < 6; ++i)
            fields[i]->SetValue(c.fields[i]);
        boxes->clear();
        lines.clear();
        click(Ids::goto_target);
        pump(std::chrono::milliseconds(300));
        const auto requests = boxes->requests();
        ASSERT_EQ(requests.size(), 1u) << c.fields[0] << " " << c.fields[1];
        EXPECT_EQ(requests[0].title, "Input Error");
        EXPECT_EQ(count("ERROR: Unable to slew, coordinates out of range"), 1u);
        EXPECT_FALSE(logged_start("Slewing the telescope"));
        EXPECT_FALSE(panel->is_slewing());

        boxes->clear();
        click(Ids::plate_solve);
        pump(std::chrono::milliseconds(100));
        ASSERT_EQ(boxes->requests().size(), 1u);
        EXPECT_EQ(boxes->requests()[0].title, "Input Error");
    }
}

TEST_F(Mount_Panel_Frame, StopAndAKilledServerEndTheSlewWithoutCompletion)
{
    // A server of this test's own: it is killed at the end.
    Indi_Server_Peer own({"indi_simulator_telescope"});
    double ra = 0, latitude = 0;
    ASSERT_NO_FATAL_FAILURE(connect_on_the_night_side(own, ra, latitude));

    // STOP on the activity row mid-slew: the mount stops, the display ends with its own line.
    ASSERT_NO_FATAL_FAILURE(place_scope(std::fmod(ra + 60.0, 360.0), latitude, &own));
    type_target(ra, latitude);
    lines.clear();
    slew_done_notices = 0;
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return panel->is_slewing(); }, 30)) << "the slew never started";
    ASSERT_TRUE(panel->is_stop_shown());
    click(id_stop);
    ASSERT_TRUE(pump_until([&] { return !panel->is_slewing(); }, 30)) << "the stop never ended the slew";
    pump(std::chrono::milliseconds(1000));   // later idle reports must not complete it
    EXPECT_EQ(count("Slew stopped before reaching the target."), 1u);
    EXPECT_EQ(count("Slew is complete."), 0u);
    EXPECT_EQ(slew_done_notices, 0);
    EXPECT_FALSE(panel->is_busy() || panel->is_stop_shown());
    EXPECT_TRUE(control(Ids::goto_target)->IsEnabled());

    // Stopped by another client (indi_setprop): the simulator reports the stop Idle, then the
    // coordinates' end, then the stop Ok; the slew is logged stopped all the same.
    ASSERT_NO_FATAL_FAILURE(place_scope(std::fmod(ra + 60.0, 360.0), latitude, &own));
    pump(std::chrono::milliseconds(500));
    lines.clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return panel->is_slewing(); }, 30)) << "the slew never started";
    ASSERT_EQ(own.set_property(std::string(scope) + ".TELESCOPE_ABORT_MOTION.ABORT=On"), 0);
    ASSERT_TRUE(pump_until([&] { return !panel->is_slewing(); }, 30)) << "the outside stop never ended the slew";
    pump(std::chrono::milliseconds(1000));
    EXPECT_EQ(count("Slew stopped before reaching the target."), 1u);
    EXPECT_EQ(count("Slew is complete."), 0u);
    EXPECT_EQ(slew_done_notices, 1) << "a waiting dialog hears of the stop";
    slew_done_notices = 0;

    // The server killed mid-slew: the display ends at once, the box tells what happened.
    ASSERT_NO_FATAL_FAILURE(place_scope(std::fmod(ra + 60.0, 360.0), latitude, &own));
    pump(std::chrono::milliseconds(500));
    lines.clear();
    boxes->clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return panel->is_slewing(); }, 30)) << "the second slew never started";
    own.kill_now();
    ASSERT_TRUE(pump_until([&] { return !panel->is_slewing(); }, 30)) << "the lost server never ended the slew";
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(count("Slew not completed: the connection to the server was lost."), 1u);
    EXPECT_EQ(count("Slew is complete."), 0u);
    EXPECT_EQ(slew_done_notices, 1) << "a waiting dialog hears the slew ended short";
    EXPECT_FALSE(panel->is_busy() || panel->is_stop_shown());
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled());
    EXPECT_NE(button(id_server_connect), nullptr);
}

// The target of the mount's last GOTO as the server received it (RA in degrees, DEC), read with
// indi_getprop. (The simulator lands near it, by as much as a twentieth of a degree off.)
std::pair<double, double> server_target(const Indi_Server_Peer& peer)
{
    const std::string command = "indi_getprop -h 127.0.0.1 -p " + std::to_string(peer.port()) + " '" +
                                std::string(scope) + ".TARGET_EOD_COORD.*' 2>/dev/null";
    double ra = -1, dec = -100;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            const std::string l = line;
            const size_t eq = l.find('=');
            if (eq == std::string::npos)
                continue;
            if (l.find(".RA=") != std::string::npos)
                ra = std::atof(l.c_str() + eq + 1) * 15.0;
            else if (l.find(".DEC=") != std::string::npos)
                dec = std::atof(l.c_str() + eq + 1);
        }
        ::pclose(out);
    }
    return {ra, dec};
}

double ra_difference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d <= -180.0)
        d += 360.0;
    return d;
}

// A sync made, then the server goes, by Disconnect Server or by a restart of the server and its
// simulator on the same port (the box of the loss answered OK); after Connect Server, the mount
// chosen and connected again: the panel still shows the sync, and the new client sends the GOTO
// to where the offset puts it, not to the bare target.
TEST_F(Mount_Panel_Frame, ASyncOutlivesAReconnectionAndARestartOfTheServer)
{
    // A server of this test's own: it is restarted.
    Indi_Server_Peer own({"indi_simulator_telescope"});
    double ra = 0, latitude = 0;
    ASSERT_NO_FATAL_FAILURE(connect_on_the_night_side(own, ra, latitude));

    // The bare GOTO: what the mount is sent for the target without a sync.
    const double target_ra = std::fmod(ra + 3.0, 360.0), target_dec = latitude + 1.0;
    type_target(target_ra, target_dec);
    lines.clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the slew never ended";
    const auto bare = server_target(own);
    ASSERT_GE(bare.first, 0.0);

    // Sync half a degree off in RA and a fifth of a degree in DEC.
    ASSERT_NO_FATAL_FAILURE(place_scope(ra, latitude, &own));
    pump(std::chrono::milliseconds(500));
    type_target(std::fmod(ra + 0.5, 360.0), latitude + 0.2);
    lines.clear();
    click(Ids::sync);
    ASSERT_TRUE(pump_until([&] { return logged_start("Sync successful, the offset was: "); }, 20));
    const Orvantel::Advanced_Config& config = frame->get_advanced_config();
    const double ra_offset = config.mount_sync_ra_offset, dec_offset = config.mount_sync_dec_offset;
    ASSERT_GT(std::fabs(ra_offset), 0.3);

    struct Way {
        const char* name;
        std::function<void()> end_server;
    };
    const std::vector<Way> ways = {
        {"Disconnect Server",
         [&] {
             click(id_server_disconnect);
             ASSERT_TRUE(pump_until([&] { return button(id_server_connect) != nullptr; }, 20));
         }},
        // The simulator comes back disconnected, at its start-up position.
        {"the server restarted",
         [&] {
             boxes->clear();
             own.kill_now();
             ASSERT_TRUE(pump_until([&] { return button(id_server_connect) != nullptr; }, 20))
                 << "the loss was never seen";
             ASSERT_TRUE(own.restart(scope)) << own.error();
             own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
         }},
    };
    auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Away from the target, so that the GOTO moves the mount.
        ASSERT_NO_FATAL_FAILURE(place_scope(ra, latitude, &own));
        pump(std::chrono::milliseconds(500));
        ASSERT_NO_FATAL_FAILURE(way.end_server());

        lines.clear();
        click(id_server_connect);
        ASSERT_TRUE(pump_until([&] { return button(id_server_disconnect) != nullptr; }, 20)) << "no server";
        ASSERT_TRUE(pump_until([&] { return devices->FindString(scope) != wxNOT_FOUND; }, 20)) << "no device";
        choose(id_device_choice, scope);
        if (!button(id_device_disconnect)) {
            click(id_device_connect);
            ASSERT_TRUE(pump_until([&] { return button(id_device_disconnect) != nullptr; }, 20)) << "not connected";
        }
        ASSERT_TRUE(pump_until([&] { return logged_start(std::string(scope) + " is"); }, 20));
        ASSERT_TRUE(pump_until([&] { return button(Ids::park) || button(Ids::unpark); }, 20));
        if (panel->is_parked()) {
            click(Ids::unpark);
            ASSERT_TRUE(pump_until([&] { return button(Ids::park) && button(Ids::park)->IsEnabled(); }, 30));
        }
        ASSERT_TRUE(pump_until([&] { return control(Ids::goto_target)->IsEnabled(); }, 20));
        ASSERT_NE(button(Ids::unsync), nullptr) << "the panel no longer shows the sync";
        ASSERT_TRUE(dynamic_cast<wxCheckBox*>(control(Ids::use_sync))->GetValue());

        type_target(target_ra, target_dec);
        lines.clear();
        click(Ids::goto_target);
        ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the slew never ended";
        const auto corrected = server_target(own);
        // The offset is taken off on the side it was measured on, added on the other.
        EXPECT_NEAR(std::fabs(ra_difference(corrected.first, bare.first)), std::fabs(ra_offset), 0.001)
            << corrected.first << " " << bare.first;
        EXPECT_NEAR(std::fabs(corrected.second - bare.second), std::fabs(dec_offset), 0.001)
            << corrected.second << " " << bare.second;
    }
}

// Choose then Connect, GOTO, then Disconnect Server, Connect and choose the mount again: it is
// taken as it is, still connected and tracking; and while it tracks (reporting nothing new)
// its altitude and azimuth follow the clock, against astropy.
TEST_F(Mount_Panel_Frame, AMountLeftConnectedIsTakenAsItIsAndItsReadoutFollowsTheClock)
{
    store_site(51.4769, -0.0005);
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    click(id_first_submenu + 3);
    if (button(Ids::tracking_on)) {
        click(Ids::tracking_on);
        ASSERT_TRUE(pump_until([&] { return button(Ids::tracking_off) != nullptr; }, 20));
    }
    click(id_first_submenu + 1);
    // Betelgeuse, J2000.
    type_target(88.792939, 7.407064);
    lines.clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the slew never ended";
    ASSERT_TRUE(pump_until([&] { return button(Ids::tracking_off) != nullptr; }, 20)) << "not tracking";

    lines.clear();
    click(id_server_disconnect);
    ASSERT_TRUE(pump_until([&] { return button(id_server_connect) != nullptr; }, 20));
    click(id_server_connect);
    ASSERT_TRUE(pump_until([&] { return button(id_server_disconnect) != nullptr; }, 20)) << "no server";
    auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));
    ASSERT_TRUE(pump_until([&] { return devices->FindString(scope) != wxNOT_FOUND; }, 20)) << "no device";
    choose(id_device_choice, scope);
    EXPECT_NE(button(id_device_disconnect), nullptr) << "taken as connected at once";
    EXPECT_TRUE(pump_until([&] { return count(std::string(scope) + " is connected and selected") > 0; }, 20));
    ASSERT_TRUE(pump_until([&] { return button(Ids::tracking_off) != nullptr && panel->readout_text(0) != "< No Data >"; }, 20));
    pump(std::chrono::milliseconds(1000));
    EXPECT_NE(button(Ids::tracking_off), nullptr) << "tracking went off";
    EXPECT_FALSE(logged_start("Disconnected from " + std::string(scope)));

    // astropy (no refraction) for Betelgeuse from Greenwich, 2026-12-28 21:30 UT and 4 min later.
    struct Instant {
        double jd, altitude, azimuth;
    };
    const Instant at[] = {{2461403.3958333335, 39.75610806305542, 140.85370941151848},
                          {2461403.398611111, 40.14531278610265, 142.04734447657785}};
    std::atomic<double> jd{0};
    panel->set_clock([&] { return jd.load(); });
    const double arcminute = 1.0 / 60.0;
    for (const Instant& i : at) {
        jd = i.jd;
        EXPECT_TRUE(pump_until([&] {
            return std::fabs(std::atof(panel->readout_text(2).utf8_string().c_str()) - i.altitude) < arcminute &&
                   std::fabs(std::atof(panel->readout_text(3).utf8_string().c_str()) - i.azimuth) < arcminute;
        }, 20)) << panel->readout_text(2).utf8_string() << " " << panel->readout_text(3).utf8_string();
    }
}

namespace {

// The simulator's sky is that of the computer's clock: a night site where a chosen RA is at a
// chosen hour angle now, shared by the simulator (its pier side follows the hour angle of the
// target it slews to) and the panel.
struct Night_Site {
    double latitude = 30.0;
    double longitude = 0;
    double ra_past = 0;   // one hour past the meridian now (the simulator lands on PIER_EAST)
    Night_Site()
    {
        Orvantel_ADV::Maths_Orv m;
        const double jd = m.julian_day_now();
        double sun_ra = 0, sun_dec = 0;
        m.body_position_at("Sun", jd, sun_ra, sun_dec);
        ra_past = std::fmod(sun_ra + 180.0, 360.0);
        const double gst = m.greenwich_sidereal_time_jd(jd) * 15.0;
        const double lon = std::fmod(ra_past + 15.0 - gst + 720.0, 360.0);
        longitude = lon > 180.0 ? lon - 360.0 : lon;
    }
    // RA at a number of minutes before its transit now (negative: after).
    double ra_before_transit(double minutes) const { return std::fmod(ra_past + 15.0 + minutes * 0.25 + 360.0, 360.0); }
};

// The connected simulator at the site (its own sky is that of its site).
void place_simulator(Indi_Server_Peer& server, const Night_Site& night)
{
    ASSERT_EQ(server.set_property(std::string(scope) + ".GEOGRAPHIC_COORD.LAT;LONG;ELEV=" +
                                  std::to_string(night.latitude) + ";" +
                                  std::to_string(std::fmod(night.longitude + 360.0, 360.0)) + ";100"),
              0);
}

void Mount_Panel_Frame::ready_for_a_flip(Indi_Server_Peer& own, const Night_Site& night,
                                         const std::function<void(int)>& press)
{
    store_site(night.latitude, night.longitude);
    real_clock_client = true;
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount(&own));
    ASSERT_NO_FATAL_FAILURE(place_simulator(own, night));
    type_target(night.ra_before_transit(3), 20.0);
    lines.clear();
    press(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the slew never ended";
    ASSERT_TRUE(pump_until([&] { return panel->is_east_of_meridian(); }, 20));
    type_target(night.ra_past, 20.0);
    press(Ids::update_now);
    ASSERT_TRUE(pump_until([&] { return control(Ids::meridian_flip)->IsEnabled(); }, 20));
}

// A line of a dialog's log (which stamps each line with its time).
bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace

// Choose then Connect with the default interval, a GOTO across the meridian and the refresh
// after transit, against the simulator at the computer's clock; the panel's clock and its
// refresh timer's clock are the test's from the transit on.
TEST_F(Mount_Panel_Frame, TheObjectInformationFollowsTheLandedSideAndTheClockAfterChooseThenConnect)
{
    Indi_Server_Peer own({"indi_simulator_telescope"});
    ASSERT_TRUE(own.start(scope)) << own.error();
    own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
    const Night_Site night;
    store_site(night.latitude, night.longitude);
    real_clock_client = true;
    start();
    panel->set_refresh_clock(
        [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(skipped_s.load()); },
        [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    // connect_mount chooses the simulator while it is still disconnected, then connects it.
    ASSERT_NO_FATAL_FAILURE(connect_mount(&own));
    ASSERT_NO_FATAL_FAILURE(place_simulator(own, night));
    EXPECT_EQ(panel->get_refresh_interval_s(), 300u);
    EXPECT_TRUE(panel->is_refresh_running()) << "Connect starts the object-information refresh";

    // West of the meridian first: an object an hour past it.
    const char* due = "*** Meridian flip due soon ***";
    const char* west = "Mount is already west of the meridian.";
    const char* overdue = "*** Meridian flip overdue ***";
    type_target(night.ra_past, 20.0);
    lines.clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the first slew never ended";
    ASSERT_TRUE(pump_until([&] { return !panel->is_east_of_meridian(); }, 20)) << "not west of the meridian";

    // Across to an object 3 minutes before transit: the advice is that of the east side it
    // lands on, never the west side it left.
    const double ra = night.ra_before_transit(3);
    type_target(ra, 20.0);
    lines.clear();
    click(Ids::goto_target);
    ASSERT_TRUE(pump_until([&] { return count("Slew is complete.") > 0; }, 90)) << "the second slew never ended";
    EXPECT_TRUE(pump_until([&] { return count(due) > 0; }, 20));
    EXPECT_TRUE(panel->is_east_of_meridian());
    EXPECT_EQ(count(west), 0u) << "advice of the side the mount left";
    EXPECT_EQ(count(overdue), 0u);
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());

    // Nine minutes on, one refresh period later, untouched: overdue, and the flip offered.
    Orvantel_ADV::Maths_Orv m;
    const double later = m.julian_day_now() + 9.0 / 1440.0;
    panel->set_clock([later] { return later; });
    lines.clear();
    skipped_s = 301;
    EXPECT_TRUE(pump_until([&] { return count(overdue) > 0; }, 30)) << "no refresh after transit";
    EXPECT_TRUE(logged_start("Object: Sets in: "));
    EXPECT_TRUE(control(Ids::meridian_flip)->IsEnabled());

    // Another client slews the mount: no GOTO to the target fields.
    lines.clear();
    ASSERT_EQ(own.set_property(std::string(scope) + ".EQUATORIAL_EOD_COORD.RA;DEC=" +
                               std::to_string(std::fmod(night.ra_past / 15.0 + 23.5, 24.0)) + ";30"),
              0);
    expect_slew_from_outside();
}

// The Assisted Meridian Flip cancelled mid-slew, through the panel and the frame's dialog: the
// simulator reports the new pier side as the slew starts, so only the cancel tells that the
// flip did not happen.
TEST_F(Mount_Panel_Frame, AFlipCancelledMidSlewSaysSoAndCanBeTriedAgain)
{
    Indi_Server_Peer own({"indi_simulator_telescope"});
    ASSERT_TRUE(own.start(scope)) << own.error();
    own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
    const Night_Site night;
    ASSERT_NO_FATAL_FAILURE(ready_for_a_flip(own, night, [this](int id) { click(id); }));

    std::vector<std::string> dialog_log;
    bool perform_enabled = false, stop_sent = false, closed = false;
    std::chrono::steady_clock::time_point stopped_at;
    int step = 0;
    Modal_Driver<UI_Meridian_Flip> driver([&](UI_Meridian_Flip* d) {
        switch (step) {
        case 0:
            if (d->operation_running())
                return false;
            window_test::click(d, 1002);
            step = 1;
            return false;
        case 1:
            // Under way and past the pole (the new pier side reported): CANCEL.
            if (!panel->is_slewing() || panel->is_east_of_meridian())
                return false;
            window_test::click(d, 1003);
            stop_sent = true;
            stopped_at = std::chrono::steady_clock::now();
            step = 2;
            return false;
        default:
            // Perform usable again, or (a fault) never: then closed as it stands after a minute.
            if ((!d->flip_button()->IsEnabled() || d->operation_running()) &&
                std::chrono::steady_clock::now() - stopped_at < std::chrono::seconds(60))
                return false;
            dialog_log = d->log_lines();
            perform_enabled = d->flip_button()->IsEnabled();
            window_test::click(d, 1000);
            closed = true;
            return true;
        }
    });
    lines.clear();
    click(Ids::meridian_flip);
    ASSERT_TRUE(pump_until([&] { return closed; }, 120)) << "the dialog was not closed";
    EXPECT_TRUE(stop_sent);
    EXPECT_TRUE(perform_enabled);
    EXPECT_TRUE(has_line(dialog_log, "Meridian flip cancelled: the mount was stopped before reaching the target."));
    EXPECT_FALSE(has_line(dialog_log, "All operations have completed."));
    EXPECT_FALSE(has_line(dialog_log, "Slew complete."));
    EXPECT_TRUE(pump_until([&] { return count("Flip operation cancelled") > 0; }, 20));
    EXPECT_EQ(count("Flip operation completed"), 0u);
}

// The mount parked from outside while the flip dialog is open: Perform's slew never starts and
// its wait ends at the time-out, saying so; Perform again, then Escape: its CANCEL ends the
// wait at once; Escape again closes the dialog. The panel then offers no flip for the parked
// mount, and says why.
TEST_F(Mount_Panel_Frame, AFlipOfAParkedMountEndsAtItsTimeOutAndEscapeEndsEveryWait)
{
    Indi_Server_Peer own({"indi_simulator_telescope"});
    ASSERT_TRUE(own.start(scope)) << own.error();
    own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
    const Night_Site night;
    ASSERT_NO_FATAL_FAILURE(ready_for_a_flip(own, night, [this](int id) { click(id); }));

    const auto escape = [](UI_Meridian_Flip* d) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(key);
    };
    std::vector<std::string> dialog_log;
    bool timed_out = false, cancelled = false, closed = false;
    int step = 0;
    Modal_Driver<UI_Meridian_Flip> driver([&](UI_Meridian_Flip* d) {
        switch (step) {
        case 0:
            if (d->operation_running())
                return false;
            EXPECT_EQ(own.set_property(std::string(scope) + ".TELESCOPE_PARK.PARK=On"), 0);
            step = 1;
            return false;
        case 1:
            if (!panel->is_parked() || panel->is_slewing())
                return false;
            d->set_flip_timeout(2);
            window_test::click(d, 1002);
            EXPECT_TRUE(d->flip_waiting()) << "the slew is awaited";
            step = 2;
            return false;
        case 2:
            if (d->flip_waiting())
                return false;
            timed_out = has_line(d->log_lines(), "Meridian flip timed out: the mount did not finish the slew within 2 s");
            EXPECT_TRUE(d->flip_button()->IsEnabled()) << "Perform can be tried again";
            d->set_flip_timeout(3600);
            window_test::click(d, 1002);
            EXPECT_TRUE(d->flip_waiting());
            escape(d);   // the running flip's CANCEL
            step = 3;
            return false;
        case 3:
            // The parked mount reports no end of a slew it never made: the wait ends on its own.
            if (d->flip_waiting())
                return false;
            cancelled = has_line(d->log_lines(), "Meridian flip cancelled: the mount was stopped before reaching the target.");
            dialog_log = d->log_lines();
            step = 4;
            return false;
        default:
            escape(d);   // no flip running: the dialog closes
            closed = true;
            return true;
        }
    });
    lines.clear();
    click(Ids::meridian_flip);
    ASSERT_TRUE(pump_until([&] { return closed && !wxDialog::FindWindowByName("Meridian Flip Control"); }, 120))
        << "the dialog was not closed";
    EXPECT_TRUE(timed_out);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(pump_until([&] { return count("Flip operation cancelled") > 0; }, 20));
    EXPECT_EQ(count("Flip operation completed"), 0u);

    // Parked: no flip is offered, and the button's tip says why.
    wxWindow* flip = control(Ids::meridian_flip);
    EXPECT_FALSE(flip->IsEnabled());
    EXPECT_EQ(flip->GetToolTipText(),
              "Not available while the mount is parked: a parked mount does not slew. Unpark the mount first.");
}

// ---- Driven through the X server ------------------------------------------------------------
// The pointer clicks the buttons where the screen shows them and the keys type (XTest); these
// tests run on a screen of their own.

namespace {

class Mount_Panel_X : public Mount_Panel_Frame {
protected:
    void SetUp() override
    {
        Mount_Panel_Frame::SetUp();
        ASSERT_TRUE(x.ready()) << "XTest";
    }
    // A click on the window where it stands on the screen, brought into the column's view first.
    void press(wxWindow* w)
    {
        ASSERT_NE(w, nullptr);
        window_test::scroll_into_view(w);
        ASSERT_TRUE(pump_until([&] { return w->IsShownOnScreen() && w->IsEnabled(); }, 20))
            << "not to be clicked: " << w->GetLabel().utf8_string();
        // Where the screen shows it once the column's last re-layout has been made.
        wxRect at = w->GetScreenRect();
        ASSERT_TRUE(pump_until([&] {
            pump(std::chrono::milliseconds(50));
            const wxRect now = w->GetScreenRect();
            const bool still = now == at;
            at = now;
            return still;
        }, 10));
        x.click(w);
    }
    void press(int id) { press(control(id)); }
    // In a modal dialog's step: clicks the window once it has stood shown, enabled and at one
    // place on the screen for a few steps (a dialog is placed again once it is on the screen);
    // false until then.
    bool click_when_steady(wxWindow* w)
    {
        if (!w || !w->IsShownOnScreen() || !w->IsEnabled()) {
            seen_at.erase(w);
            return false;
        }
        const wxRect r = w->GetScreenRect();
        auto& [rect, steps] = seen_at[w];
        steps = rect == r ? steps + 1 : 0;
        rect = r;
        if (steps < 5)
            return false;
        seen_at.erase(w);
        x.click_and_return(w);
        return true;
    }
    std::map<wxWindow*, std::pair<wxRect, int>> seen_at;
    wxWindow* column() const { return panel->GetParent(); }
    template <class Panel> Panel* side_panel() const
    {
        for (wxWindow* w : column()->GetChildren())
            if (auto* p = dynamic_cast<Panel*>(w))
                return p;
        return nullptr;
    }
    window_test::X_Input x;
};

} // namespace

// The side column keeps its width, and the preview beside it its place, as the user opens the
// mount panel's pages and the guider panel.
TEST_F(Mount_Panel_X, TheSideColumnKeepsOneWidthAsItsPanelsAndPagesOpen)
{
    start();
    pump(std::chrono::milliseconds(300));
    const wxRect at_start = column()->GetScreenRect();
    const auto same = [&](const char* after) {
        pump(std::chrono::milliseconds(200));
        const wxRect now = column()->GetScreenRect();
        EXPECT_EQ(now.width, at_start.width) << after;
        EXPECT_EQ(now.GetRight(), at_start.GetRight()) << after;
    };
    press(control(id_minimise));
    ASSERT_TRUE(pump_until([&] { return !panel->is_collapsed(); }));
    same("the mount panel expanded");
    for (int page = 0; page < 4; ++page) {
        press(id_first_submenu + page);
        ASSERT_TRUE(pump_until([&] { return panel->get_current_page() == page; })) << page;
        same(("mount page " + std::to_string(page)).c_str());
    }
    // Every control of the Date & Time page within the column.
    press(id_first_submenu + 0);
    ASSERT_TRUE(pump_until([&] { return panel->get_current_page() == 0; }));
    for (int id : {int(Ids::date_time)}) {
        const wxRect r = control(id)->GetScreenRect();
        EXPECT_TRUE(column()->GetScreenRect().Contains(r)) << id;
    }
    auto* guider = side_panel<Controls_Guider>();
    ASSERT_NE(guider, nullptr);
    press(guider->FindWindow(id_minimise));
    ASSERT_TRUE(pump_until([&] { return !guider->is_collapsed(); }));
    same("the guider panel expanded");
}

// Park, Unpark, then a slew another client starts (indi_setprop): the panel logs it as the
// outside's, never as a GOTO of the program to its empty target fields.
TEST_F(Mount_Panel_X, AnUnparkLeavesTheNextOutsideSlewTheOutsidesOwn)
{
    Sky sky;
    const double ra = std::fmod(sky.sun_ra + 180.0, 360.0);
    const double latitude = std::clamp(-sky.sun_dec, -60.0, 60.0);
    store_site(latitude, sky.longitude_for(ra));
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    press(id_first_submenu + 3);
    auto* options = dynamic_cast<wxChoice*>(control(Ids::park_option));
    ASSERT_NE(options, nullptr);
    if (options->FindString("Current") != wxNOT_FOUND)
        choose(Ids::park_option, "Current");
    press(Ids::park);
    ASSERT_TRUE(pump_until([&] { return panel->is_parked(); }, 60)) << "never parked";
    press(Ids::unpark);
    ASSERT_TRUE(pump_until([&] { return !panel->is_parked() && !panel->is_slewing(); }, 60)) << "never unparked";
    pump(std::chrono::milliseconds(500));

    lines.clear();
    ASSERT_EQ(server->set_property(std::string(scope) + ".EQUATORIAL_EOD_COORD.RA;DEC=" +
                                   std::to_string(std::fmod(ra + 20.0, 360.0) / 15.0) + ";" + std::to_string(latitude)),
              0);
    expect_slew_from_outside();
}

// The Assisted Meridian Flip through the X server: CANCEL once the pier side has changed
// mid-slew (the mount stops with the new side reported), then Perform again: the panel says the
// first slew stopped short, the dialog that the flip is done (never "not ready"), and CLOSE that
// the flip operation completed.
TEST_F(Mount_Panel_X, AFlipCancelledPastThePoleThenPerformedAgainIsCompleted)
{
    Indi_Server_Peer own({"indi_simulator_telescope"});
    ASSERT_TRUE(own.start(scope)) << own.error();
    own.set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
    const Night_Site night;
    ASSERT_NO_FATAL_FAILURE(ready_for_a_flip(own, night, [this](int id) { press(id); }));

    const std::string not_ready = "The mount is not ready to flip, try again in one minute";
    std::vector<std::string> after_cancel, at_close;
    size_t stopped_lines = 0;
    int step = 0;
    bool closed = false;
    Modal_Driver<UI_Meridian_Flip> driver([&](UI_Meridian_Flip* d) {
        switch (step) {
        case 0:
            if (!d->operation_running() && click_when_steady(d->flip_button()))
                step = 1;
            return false;
        case 1:
            // Under way with the new pier side reported: CANCEL.
            if (panel->is_slewing() && !panel->is_east_of_meridian() && click_when_steady(d->flip_cancel_button()))
                step = 2;
            return false;
        case 2:
            if (d->operation_running() || d->outcome() != UI_Meridian_Flip::Flip_Outcome::cancelled)
                return false;
            after_cancel = d->log_lines();
            stopped_lines = count("Slew stopped before reaching the target.");
            if (click_when_steady(d->flip_button()))
                step = 3;
            return false;
        case 3:
            if (d->operation_running() || d->outcome() == UI_Meridian_Flip::Flip_Outcome::running ||
                d->outcome() == UI_Meridian_Flip::Flip_Outcome::cancelled)
                return false;
            at_close = d->log_lines();
            closed = click_when_steady(d->FindWindow(1000));
            return closed;
        default:
            return true;
        }
    });
    lines.clear();
    boxes->clear();
    press(Ids::meridian_flip);
    ASSERT_TRUE(pump_until([&] { return closed && !panel->is_slewing(); }, 180)) << "step " << step;
    EXPECT_TRUE(has_line(after_cancel, "Meridian flip cancelled: the mount was stopped before reaching the target."));
    EXPECT_EQ(stopped_lines, 1u) << "the panel's line for the cancelled slew";
    EXPECT_TRUE(has_line(at_close, "All operations have completed."));
    EXPECT_FALSE(has_line(at_close, not_ready));
    for (const auto& r : boxes->requests())
        EXPECT_NE(r.title, "Information") << r.text;
    EXPECT_TRUE(pump_until([&] { return count("Flip operation completed") > 0; }, 20));
    EXPECT_EQ(count("Flip operation cancelled"), 0u);
    EXPECT_EQ(count("*** Meridian flip overdue ***"), 0u) << "completed, and still on the old side";
}

// CLOSE of a flip dialog that made no flip never says the flip operation completed.
TEST_F(Mount_Panel_X, CloseWithoutAFlipSaysNoFlipWasMade)
{
    const Night_Site night;
    store_site(night.latitude, night.longitude);
    real_clock_client = true;
    start();
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    ASSERT_NO_FATAL_FAILURE(place_simulator(*server, night));
    // Put (not slewed) east of the meridian, and an object past it: the flip is offered.
    ASSERT_NO_FATAL_FAILURE(place_scope(night.ra_before_transit(3), 20.0));
    ASSERT_TRUE(pump_until([&] { return panel->is_east_of_meridian(); }, 60));
    type_target(night.ra_past, 20.0);
    press(Ids::update_now);
    ASSERT_TRUE(pump_until([&] { return control(Ids::meridian_flip)->IsEnabled(); }, 60))
        << control(Ids::meridian_flip)->GetToolTipText().utf8_string();
    bool closed = false;
    Modal_Driver<UI_Meridian_Flip> driver([&](UI_Meridian_Flip* d) {
        closed = click_when_steady(d->FindWindow(1000));
        return closed;
    });
    lines.clear();
    press(Ids::meridian_flip);
    ASSERT_TRUE(pump_until([&] { return closed; }, 30));
    EXPECT_TRUE(pump_until([&] { return count("Flip operation closed: no flip was made") > 0; }, 20));
    EXPECT_EQ(count("Flip operation completed"), 0u);
}

// Sync, then "Solve Field and Correct Mount" in the plate-solve dialog through the X server,
// with the ASTAP stand-in: a solver answer that is no solution (No at the retry box), then a
// solve cancelled while it runs. Each cycle switches the sync off and, when it ends, on again as
// it found it: the same offset in use, the panel's lines in order.
TEST_F(Mount_Panel_X, AFailedAndACancelledSolveAndCorrectEachLeaveTheSyncAsTheyFoundIt)
{
    Sky sky;
    const double ra = std::fmod(sky.sun_ra + 180.0, 360.0);
    const double latitude = std::clamp(-sky.sun_dec, -60.0, 60.0);
    store_site(latitude, sky.longitude_for(ra));
    {
        // The plate-solver settings as the setup dialog left them.
        Orvantel::Advanced_Config config;
        fs::create_directories(home() + "/.Orvantel");
        config.solver.type_main = 0;
        config.solver.astap_path = ORV_ASTAP_STANDIN;
        config.solver.mount_settle_time = 0;
        config.solver.tmp_image_path = home();
        Orvantel::write_advanced_config(config);
    }
    const std::string answer = home() + "/astap answer";
    std::ofstream(answer) << "Solution found: 05: 34\n";
    ::setenv("ORV_ASTAP_OUTPUT", answer.c_str(), 1);
    ::unsetenv("ORV_ASTAP_HOLD");
    start();
    Orvantel::message_show_flags().show[13] = false;   // no Telescope Selector after connecting
    auto prompts = std::make_shared<frame_test::Sample_Folder_Prompts>();
    bool monitor = false;
    frame->run_connection_dialog = frame_test::simulated_camera_connection(frame, prompts, &monitor);
    frame->connect_camera();
    ASSERT_TRUE(pump_until([&] { return frame->streaming.load() && frame->capture_state.streaming_started.load(); }));
    ASSERT_NO_FATAL_FAILURE(connect_mount());
    ASSERT_NO_FATAL_FAILURE(place_scope(ra, latitude));
    type_target(std::fmod(ra + 0.5, 360.0), latitude);
    lines.clear();
    press(Ids::sync);
    ASSERT_TRUE(pump_until([&] { return logged_start("Sync successful, the offset was: "); }, 20));
    ASSERT_NE(button(Ids::unsync), nullptr);
    const Orvantel::Advanced_Config& config = frame->get_advanced_config();
    const double ra_offset = config.mount_sync_ra_offset, dec_offset = config.mount_sync_dec_offset;

    // What the dialog's user types where the camera and the equipment leave a field empty.
    const auto type_if_empty = [&](wxTextCtrl* field, const std::string& text) {
        if (field->GetValue().empty()) {
            x.click(field);
            x.type(text);
        }
    };
    int step = 0;
    bool closed = false;
    const std::string hold = home() + "/astap running";
    Modal_Driver<UI_Astrometry> driver([&](UI_Astrometry* d) {
        const auto& ui = d->controls();
        switch (step) {
        case 0:
            if (!d->solver_valid || d->operation_running())
                return false;
            if (d->fov_valid)
                step = 2;
            else if (click_when_steady(ui.fov_change))
                step = 1;
            return false;
        case 1:
            if (!ui.optics_ok->IsShownOnScreen() || !click_when_steady(ui.focal_length))
                return false;
            type_if_empty(ui.focal_length, "400");
            type_if_empty(ui.pixel_x, "3.8");
            type_if_empty(ui.pixel_y, "3.8");
            x.click_and_return(ui.optics_ok);
            step = 2;
            return false;
        case 2:
            if (click_when_steady(d->correct_button()))
                step = 3;
            return false;
        case 3:
            // The answer that is no solution, and No at the retry box.
            if (d->operation_running() || !has_line(d->log_lines(), "Plate Solve failed"))
                return false;
            ::unsetenv("ORV_ASTAP_OUTPUT");
            ::setenv("ORV_ASTAP_HOLD", hold.c_str(), 1);
            if (click_when_steady(d->correct_button()))
                step = 4;
            return false;
        case 4:
            if (fs::exists(hold) && click_when_steady(ui.activity_cancel))
                step = 5;
            return false;
        case 5:
            if (d->operation_running() || !has_line(d->log_lines(), "Astrometry successfully cancelled."))
                return false;
            closed = click_when_steady(d->FindWindow(1000));
            return closed;
        default:
            return true;
        }
    });
    press(Ids::plate_solve);
    ASSERT_TRUE(pump_until([&] { return closed; }, 120)) << "step " << step;
    ::unsetenv("ORV_ASTAP_HOLD");
    ::unsetenv("ORV_ASTAP_OUTPUT");

    std::vector<std::string> sync_lines;
    for (const std::string& l : lines)
        if (l.rfind("Sync successful", 0) == 0 || l.find("mount sync") != std::string::npos)
            sync_lines.push_back(l.rfind("Sync successful", 0) == 0 ? "Sync successful" : l);
    const std::vector<std::string> wanted = {"Sync successful",
                                             "Disabled mount sync during astrometric operations", "Enabled mount sync",
                                             "Disabled mount sync during astrometric operations", "Enabled mount sync"};
    EXPECT_TRUE(pump_until([&] { return std::count(lines.begin(), lines.end(), "Enabled mount sync") == 2; }, 10));
    EXPECT_EQ(sync_lines, wanted);
    EXPECT_NE(button(Ids::unsync), nullptr) << "the button reads Unsync again";
    auto* use = dynamic_cast<wxCheckBox*>(control(Ids::use_sync));
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->IsEnabled() && use->GetValue());
    EXPECT_TRUE(config.mount_sync_active);
    EXPECT_DOUBLE_EQ(config.mount_sync_ra_offset, ra_offset);
    EXPECT_DOUBLE_EQ(config.mount_sync_dec_offset, dec_offset);
}
