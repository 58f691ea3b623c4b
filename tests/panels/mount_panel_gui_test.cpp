// The mount panel on a real window (under Xvfb) with a scripted mount client that answers and
// reports as the INDI client does: the start state, the read-out and slew progress, pier side,
// tracking, park, rates, the clock, sync, the object information and the solver requests.
#include "../app/widgets/gui_test_support.h"
#include "camera/fake_camera.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "devices/device_events.h"
#include "devices/device_mount.h"
#include "devices/indi/indi_mount.h"
#include "devices/indi/indi_names.h"
#include "panels/controls_mount.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using Orv_Test::Frame_Fixture;
using window_test::pump;
using window_test::pump_until;
using namespace Orvantel_Panels;
namespace Ids = Orvantel_Panels::Mount_Ids;
namespace Q = Orvantel::Ids;

namespace {

// Answers as a connected mount does and records what the panel asked of it.
class Scripted_Mount : public Orvantel_Device::Device_Mount {
public:
    explicit Scripted_Mount(wxEvtHandler* target) : panel(target) {}
    ~Scripted_Mount() override { ++*deleted; }

    void connect_server(const std::string& host, int port) override
    {
        calls.push_back("connect_server " + host + ":" + std::to_string(port));
        post(Q::qz_server_connected, host + " on " + std::to_string(port));
        post(Q::qz_device_added, "Scripted Mount");
    }
    void disconnect_server() override
    {
        calls.push_back("disconnect_server");
        Orv_QZ_Event* e = Orvantel_Device::new_device_event(Q::qz_server_disconnected, 0, "127.0.0.1 on 7624");
        panel->QueueEvent(e);
    }
    bool is_device_connected(const std::string&) override { return connected_on_server; }
    void watch_device(const std::string& name) override { calls.push_back("watch " + name); }
    std::string device_name() override { return "Scripted Mount"; }
    void set_guider(Guider_Control*) override {}
    void move(int direction) override { calls.push_back("move " + std::to_string(direction)); }
    void abort_motion() override { calls.push_back("abort"); }
    void slew_to(double ra, double dec, const std::string&, bool override_sun) override
    {
        calls.push_back("slew " + std::to_string(ra) + " " + std::to_string(dec) + (override_sun ? " override" : ""));
    }
    void get_ra_dec(double& r, double& d, int) override
    {
        r = ra;
        d = dec;
    }
    void get_site(double&, double&, double&) override {}
    void get_date_time(std::string& utc, std::string& offset) override
    {
        utc = "2024-03-05T21:07:09";
        offset = "1";
    }
    void get_track_modes(std::vector<std::string>& modes, int& current) override
    {
        modes = track_modes;
        current = 1;
    }
    void get_slew_rates(std::vector<std::string>& rates, int& current) override
    {
        rates = {"1x", "2x", "Max"};
        current = 0;
    }
    void get_park_options(std::vector<std::string>& options, int& current) override
    {
        options = {"Current", "Default"};
        current = 0;
    }
    int pier_side() override { return pier; }
    void set_slew_rate(int index) override { calls.push_back("slew_rate " + std::to_string(index)); }
    void set_track_mode(int index) override { calls.push_back("track_mode " + std::to_string(index)); }
    void set_tracking(bool on) override { calls.push_back(on ? "tracking on" : "tracking off"); }
    void set_park(bool park) override { calls.push_back(park ? "park" : "unpark"); }
    void set_park_option(int index) override { calls.push_back("park_option " + std::to_string(index)); }
    void set_site(double, double, double) override {}
    void set_offset_enabled(bool on) override { calls.push_back(on ? "offset on" : "offset off"); }
    void set_slew_offset(double r, double d, int p) override
    {
        offset_ra = r;
        offset_dec = d;
        calls.push_back("offset " + std::to_string(p));
    }
    bool offset_enabled() override { return false; }
    std::string set_date_time(const Orvantel_ADV::Sky_DateTime&) override { return {}; }

    void post(int id, const std::string& text, int kind = 0)
    {
        panel->QueueEvent(Orvantel_Device::new_device_event(Orvantel::Ids::Qz_Event_Id{id}, kind, text));
    }

    wxEvtHandler* panel;
    std::vector<std::string> calls;
    std::vector<std::string> track_modes = {"Sidereal", "Solar", "Lunar"};
    double ra = 100.0, dec = 60.0, offset_ra = 0, offset_dec = 0;
    int pier = 0;
    bool connected_on_server = true;
    std::shared_ptr<int> deleted = std::make_shared<int>(0);
};

class Units_Camera : public Orvantel::Testing::Fake_Camera {
public:
    int32_t get_exposure_units_per_ms() override { return units; }
    int32_t units = 1000;
};

class Mount_Panel : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        site.latitude = 51.5;
        site.longitude = -2.0;
        site.set = true;
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) { lines.push_back(e.GetString().utf8_string()); }, 55000020);
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event&) { ++relayouts; }, 55000025);
        for (int id : {event_plate_solve, event_solve_image, event_meridian_flip, event_slew_complete})
            frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
                requests.push_back(e.GetId());
                if (e.GetId() == event_slew_complete)
                    slew_ends_stopped.push_back(e.flag);
            }, id);
        panel = new Controls_Mount(frame, &config, &settings, &site, &target, &state, &camera, nullptr, &mount);
        panel->set_client_factory([this](int framework, wxEvtHandler* t, const Orvantel_ADV::Observer_Site*,
                                         const Orvantel::Advanced_Config*) -> Orvantel_Device::Device_Mount* {
            frameworks.push_back(framework);
            client = new Scripted_Mount(t);
            client->deleted = deleted;
            return client;
        });
        frame->Show();
        pump();
    }
    void TearDown() override
    {
        camera = nullptr;
        Frame_Fixture::TearDown();
    }

    wxWindow* control(int id) const { return panel->FindWindow(id); }
    void click(int id)
    {
        window_test::click(panel, id);
        pump();
    }
    void choose(int id, int index)
    {
        auto* choice = dynamic_cast<wxChoice*>(control(id));
        ASSERT_NE(choice, nullptr);
        window_test::choose(choice, index);
        pump();
    }
    std::vector<wxTextCtrl*> target_fields() const
    {
        std::vector<wxTextCtrl*> fields;
        for (wxWindow* child : panel->controls_parent()->GetChildren())
            if (child->GetId() == Ids::target_field)
                fields.push_back(static_cast<wxTextCtrl*>(child));
        return fields;
    }
    void type_fields(const std::vector<std::string>& texts)
    {
        const std::vector<wxTextCtrl*> fields = target_fields();
        ASSERT_EQ(fields.size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            fields[i]->SetValue(Orvantel::to_wx(texts[i]));
    }
    // The device connected through the setup rows, as a user does it.
    void connect()
    {
        click(id_minimise);
        window_test::choose(dynamic_cast<wxChoice*>(control(id_framework)), 0);
        click(id_server_connect);
        pump();
        ASSERT_NE(client, nullptr);
        choose(id_device_choice, 0);
        ASSERT_TRUE(control(Ids::goto_target)->IsEnabled());
    }
    void report(int id, std::function<void(Orv_QZ_Event&)> fill = {})
    {
        Orv_QZ_Event e(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{id});
        if (fill)
            fill(e);
        panel->GetEventHandler()->AddPendingEvent(e);
        pump();
    }
    // own: the motion is one this program sent (the clients' own-motion mark); stopped: the
    // report ends a motion stopped before its target (the clients' stop mark).
    void position(double ra, double dec, bool slewing, int kind = 0, bool own = true, bool stopped = false)
    {
        report(Q::qz_mount_position, [&](Orv_QZ_Event& e) {
            e.real1 = ra;
            e.real2 = dec;
            e.flag = slewing;
            e.int1 = kind;
            Orvantel_Device::event_own_motion(e) = own ? 1 : 0;
            Orvantel_Device::event_motion_stopped(e) = stopped ? 1 : 0;
        });
    }
    void pier(bool east)
    {
        report(Q::qz_mount_pier_side, [&](Orv_QZ_Event& e) {
            e.SetString(east ? "Telescope: East of Meridian" : "Telescope: West of Meridian");
            e.flag = east;
        });
    }
    size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
    bool logged_start(const std::string& prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    size_t requests_of(int id) const { return std::count(requests.begin(), requests.end(), id); }

    Orvantel::Advanced_Config config;
    Orvantel::Main_Settings settings;
    Orvantel_ADV::Observer_Site site;
    Orvantel::Mount_Target target;
    Orvantel::Capture_State state;
    Orvantel::Cam_Processor* camera = nullptr;
    Orvantel_Device::Device_Mount* mount = nullptr;
    Controls_Mount* panel = nullptr;
    Scripted_Mount* client = nullptr;
    std::shared_ptr<int> deleted = std::make_shared<int>(0);
    std::vector<std::string> lines;
    std::vector<int> requests;
    // The stopped mark of each slew end the panel told the main window of.
    std::vector<bool> slew_ends_stopped;
    std::vector<int> frameworks;
    int relayouts = 0;
    // The clocks a test gives the panel and its refresh timer (the timer's thread reads its
    // clock until the panel is gone, after the test's body).
    std::atomic<double> test_jd{0};
    std::atomic<int64_t> skipped_s{0};
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes =
        std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
};

} // namespace

TEST_F(Mount_Panel, StartStateAndFields)
{
    EXPECT_TRUE(panel->is_collapsed());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel->readout_text(i), "< No Data >");
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(Ids::refresh_interval))->GetStringSelection(), "5 min");
    for (int id : {Ids::track_mode, Ids::slew_rate, Ids::park_option})
        EXPECT_EQ(dynamic_cast<wxChoice*>(control(id))->GetCount(), 0u);
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled());
    EXPECT_FALSE(control(Ids::use_sync)->IsEnabled());
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(id_framework))->GetStringSelection(), "INDIGO");

    const std::vector<wxTextCtrl*> fields = target_fields();
    ASSERT_EQ(fields.size(), 6u);
    auto accepts = [&](int field, char c) {
        const auto* v = dynamic_cast<const wxTextValidator*>(fields[field]->GetValidator());
        return v && v->GetCharIncludes().Find(c) != wxNOT_FOUND;
    };
    EXPECT_FALSE(accepts(0, '.'));
    EXPECT_FALSE(accepts(0, '-'));
    EXPECT_TRUE(accepts(3, '-'));
    EXPECT_TRUE(accepts(2, '.'));
    EXPECT_TRUE(accepts(5, '.'));

    // Destroyed without a client: nothing to delete, the slot stays empty.
    panel->Destroy();
    pump();
    EXPECT_EQ(mount, nullptr);
    EXPECT_EQ(*deleted, 0);
}

TEST_F(Mount_Panel, AnIndigoServerAfterAnIndiOneReplacesTheClient)
{
    connect();
    EXPECT_EQ(config.framework.mount, 0);
    EXPECT_TRUE(panel->is_refresh_running());
    click(id_server_disconnect);
    ASSERT_NE(control(id_server_connect), nullptr);
    EXPECT_EQ(control(id_server_connect)->GetLabel(), "Connect");
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled() && panel->are_controls_available());

    auto* framework = dynamic_cast<wxChoice*>(control(id_framework));
    framework->SetSelection(1);
    wxCommandEvent pick(wxEVT_CHOICE, id_framework);
    framework->GetEventHandler()->ProcessEvent(pick);
    static_cast<wxTextCtrl*>(control(id_host))->SetValue("Indigo-Sky.local");
    static_cast<wxTextCtrl*>(control(id_port))->SetValue("7625");
    click(id_server_connect);
    EXPECT_EQ(frameworks, (std::vector<int>{0, 1}));
    EXPECT_EQ(*deleted, 1);
    EXPECT_EQ(config.framework.mount, 1);
    EXPECT_EQ(config.host.ip_mnt_indigo, "Indigo-Sky.local");
    EXPECT_EQ(config.host.port_mnt_indigo, 7625);
    EXPECT_EQ(client->calls.front(), "connect_server Indigo-Sky.local:7625");
}

TEST_F(Mount_Panel, ReadoutAndSlewProgress)
{
    connect();
    click(id_first_submenu + 1);
    lines.clear();
    requests.clear();
    relayouts = 0;

    position(180.0, 0.0, false);
    EXPECT_EQ(panel->readout_text(0), "12h 00m 00.00s");
    EXPECT_EQ(panel->readout_text(1), Orvantel::to_wx("0° 00m 00.00s"));
    EXPECT_TRUE(panel->readout_text(2).EndsWith(Orvantel::to_wx("° ")));
    EXPECT_TRUE(lines.empty());

    // Many reports: the column is laid out again only while the texts grow.
    const int before = relayouts;
    for (int i = 0; i < 50; ++i)
        position(180.0 + 0.01 * i, 0.5 + 0.01 * i, false);
    EXPECT_LE(relayouts - before, 2);

    type_fields({"5", "34", "31.9", "22", "0", "52"});
    position(181.0, 1.0, true);
    position(182.0, 2.0, true);
    EXPECT_EQ(count("Slewing the telescope to: RA: 5hrs 34m 31.9s DEC: 22d 0m 52s"), 1u);
    EXPECT_TRUE(panel->is_slewing());
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled());
    EXPECT_TRUE(panel->is_busy() && panel->is_stop_shown());

    // Another device kind's report changes nothing.
    position(10.0, 10.0, false, 2);
    EXPECT_TRUE(panel->is_slewing());
    EXPECT_EQ(panel->readout_text(0).Left(3), "12h");

    position(183.0, 3.0, false);
    position(183.0, 3.0, false);
    EXPECT_EQ(count("Slew is complete."), 1u);
    EXPECT_EQ(requests_of(event_slew_complete), 1u);
    EXPECT_FALSE(panel->is_busy());
    EXPECT_TRUE(control(Ids::goto_target)->IsEnabled());

    // A slew this program did not send (hand controller, another client) is not a GOTO to the
    // target fields.
    lines.clear();
    position(183.5, 3.0, true, 0, false);
    EXPECT_EQ(count("The mount is slewing on a command from outside this program (hand controller or another "
                    "client)"),
              1u);
    EXPECT_FALSE(logged_start("Slewing the telescope to"));
    EXPECT_TRUE(panel->is_slewing());
    position(183.6, 3.0, false, 0, false);
    EXPECT_EQ(count("Slew is complete."), 1u);

    // STOP of the activity row stops the mount too.
    position(184.0, 3.0, true);
    click(id_stop);
    EXPECT_EQ(client->calls.back(), "abort");
}

TEST_F(Mount_Panel, PierSideTrackingParkRatesAndClock)
{
    connect();
    lines.clear();
    auto pier = [&](bool east) {
        report(Q::qz_mount_pier_side, [&](Orv_QZ_Event& e) {
            e.SetString(east ? "Telescope: East of Meridian" : "Telescope: West of Meridian");
            e.flag = east;
        });
    };
    pier(true);
    pier(true);
    EXPECT_EQ(count("Telescope passed the Meridian"), 0u);
    pier(false);
    EXPECT_EQ(count("Telescope passed the Meridian"), 1u);
    EXPECT_FALSE(panel->is_east_of_meridian());

    report(Q::qz_mount_tracking, [](Orv_QZ_Event& e) { e.flag = true; });
    ASSERT_NE(control(Ids::tracking_off), nullptr);
    EXPECT_EQ(control(Ids::tracking_off)->GetLabel(), "Turn Tracking OFF");
    click(Ids::tracking_off);
    EXPECT_EQ(client->calls.back(), "tracking off");
    // Still "OFF" until the mount reports.
    EXPECT_NE(control(Ids::tracking_off), nullptr);

    // Lists offered, then a rate report at index 0 posts nothing.
    report(Q::qz_mount_track_modes);
    report(Q::qz_mount_slew_rates);
    report(Q::qz_mount_park_options);
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(Ids::track_mode))->GetStringSelection(), "Solar");
    EXPECT_EQ(count("Slew rate has been set to: 1x"), 1u);
    const size_t before = lines.size();
    report(Q::qz_mount_slew_rate, [](Orv_QZ_Event& e) { Orvantel_Device::event_number(e) = 0; });
    EXPECT_EQ(lines.size(), before);
    report(Q::qz_mount_slew_rate, [](Orv_QZ_Event& e) { Orvantel_Device::event_number(e) = 2; });
    EXPECT_EQ(lines.back(), "Slew rate changed to: Max");
    choose(Ids::slew_rate, 1);
    EXPECT_EQ(client->calls.back(), "slew_rate 1");
    client->track_modes.clear();
    report(Q::qz_mount_track_modes);
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(Ids::track_mode))->GetCount(), 0u);

    // Park: a busy report changes nothing; parked leaves only Unpark and its text usable.
    click(Ids::park);
    EXPECT_EQ(client->calls.back(), "park");
    EXPECT_FALSE(control(Ids::park)->IsEnabled());
    report(Q::qz_mount_park, [](Orv_QZ_Event& e) {
        e.SetString("Scripted Mount");
        Orvantel_Device::event_number(e) = 1;
        e.flag = true;
    });
    EXPECT_FALSE(panel->is_parked());
    type_fields({"5", "0", "0", "10", "0", "0"});
    position(10.0, 10.0, true);
    EXPECT_EQ(count("Slewing the telescope to the home position"), 1u);
    position(10.0, 10.0, false);
    report(Q::qz_mount_park, [](Orv_QZ_Event& e) {
        e.SetString("Scripted Mount");
        Orvantel_Device::event_number(e) = 1;
    });
    EXPECT_TRUE(panel->is_parked());
    EXPECT_EQ(count("Scripted Mount is parked"), 1u);
    ASSERT_NE(control(Ids::unpark), nullptr);
    EXPECT_TRUE(control(Ids::unpark)->IsEnabled());
    for (int id : {Ids::goto_target, Ids::nudge_north, Ids::sync, Ids::track_mode, Ids::refresh_interval})
        EXPECT_FALSE(control(id)->IsEnabled()) << id;

    // The clock report.
    report(Q::qz_mount_clock, [](Orv_QZ_Event& e) {
        e.SetString("2024-03-05T21:07:09");
        Orvantel_Device::event_offset_text(e) = "1";
    });
    EXPECT_EQ(lines.back(),
              "Mount time has been set to: 2024-03-05T22:07:09 ( UTC TIme: 2024-03-05T21:07:09 ) UTC Offset = 1");
    report(Q::qz_mount_clock, [](Orv_QZ_Event& e) { e.SetString("garbage"); });
    EXPECT_NE(lines.back().find("Unable to read"), std::string::npos);
}

TEST_F(Mount_Panel, SyncNudgeAndGoto)
{
    connect();
    EXPECT_FALSE(control(Ids::use_sync)->IsEnabled());

    // Out of range: the box, and no sync.
    type_fields({"24", "0", "0", "60", "0", "0"});
    click(Ids::sync);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Input Error");
    EXPECT_FALSE(panel->is_sync_available());

    // Target 1 degree of RA east of the mount at Dec 60: the offset the clients take off the
    // next target is that degree of RA, not the half degree of arc it spans there.
    client->ra = 100.0;
    client->dec = 60.0;
    type_fields({"6", "44", "0", "60", "0", "0"});   // 101 degrees
    click(Ids::sync);
    EXPECT_NEAR(client->offset_ra, 1.0, 1e-6);
    EXPECT_NEAR(client->offset_dec, 0.0, 1e-6);
    EXPECT_NEAR(config.mount_sync_ra_offset, 1.0, 1e-6);
    EXPECT_TRUE(config.mount_sync_active);
    ASSERT_NE(control(Ids::unsync), nullptr);
    auto* use = dynamic_cast<wxCheckBox*>(control(Ids::use_sync));
    EXPECT_TRUE(use->IsEnabled() && use->GetValue());
    click(Ids::unsync);
    EXPECT_FALSE(use->IsEnabled());
    EXPECT_NE(control(Ids::sync), nullptr);

    // Nudge north disables only that button; STOP brings all eight back.
    click(id_first_submenu + 2);
    click(Ids::nudge_north);
    EXPECT_EQ(client->calls.back(), "move 0");
    EXPECT_FALSE(control(Ids::nudge_north)->IsEnabled());
    EXPECT_TRUE(control(Ids::nudge_south_west)->IsEnabled());
    click(Ids::nudge_south_west);
    EXPECT_EQ(client->calls.back(), "move 7");
    EXPECT_TRUE(control(Ids::nudge_north)->IsEnabled());
    click(Ids::nudge_stop);
    EXPECT_EQ(client->calls.back(), "abort");
    for (int id = Ids::nudge_north; id <= Ids::nudge_south_west; ++id)
        EXPECT_TRUE(control(id)->IsEnabled());

    // GOTO: a missing field asks, a pending GOTO needs no fields.
    boxes->clear();
    type_fields({"5", "0", "", "10", "0", "0"});
    click(Ids::goto_target);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Missing Data");
    target.goto_pending = true;
    target.pending_ra = 30.0;
    target.pending_dec = 40.0;
    click(Ids::goto_target);
    EXPECT_EQ(client->calls.back(), "slew 30.000000 40.000000");
    EXPECT_FALSE(target.goto_pending);

    // Typing renames the target; a solved position does not.
    target.name = "M 42";
    type_fields({"5", "35", "17", "-5", "23", "28"});
    EXPECT_EQ(target.name, "Object");
    target.name = "M 42";
    report(event_solved_position, [](Orv_QZ_Event& e) {
        e.real1 = 83.8;
        e.real2 = -5.4;
    });
    EXPECT_EQ(target.name, "M 42");
    EXPECT_EQ(target_fields()[0]->GetValue(), "5");
    EXPECT_DOUBLE_EQ(target.ra, 83.8);
    EXPECT_EQ(settings.fits_metadata.auto_keyword_values[9], "M 42");
}

// A plate-solve cycle switches the sync off while it corrects and on again when it ends, failed
// or cancelled alike: the offset comes back as it was, never measured again from wherever the
// mount stopped.
TEST_F(Mount_Panel, TheSyncACycleSwitchedOffComesBackAsItWas)
{
    connect();
    type_fields({"6", "44", "0", "60", "0", "0"});   // 1 degree of RA east of the mount
    click(Ids::sync);
    ASSERT_NEAR(client->offset_ra, 1.0, 1e-6);
    const wxString tip = control(Ids::unsync)->GetToolTipText();
    lines.clear();
    client->calls.clear();
    report(event_sync_off);
    EXPECT_NE(control(Ids::sync), nullptr);
    EXPECT_EQ(client->calls, std::vector<std::string>{"offset off"});
    // The cycle ends with the mount far from the fields' target.
    client->ra = 225.0;
    client->dec = 20.0;
    report(event_sync_on);
    EXPECT_EQ(lines, (std::vector<std::string>{"Disabled mount sync during astrometric operations", "Enabled mount sync"}));
    EXPECT_NEAR(client->offset_ra, 1.0, 1e-6);
    EXPECT_NEAR(client->offset_dec, 0.0, 1e-6);
    EXPECT_EQ(client->calls.back(), "offset on");
    EXPECT_NEAR(config.mount_sync_ra_offset, 1.0, 1e-6);
    EXPECT_TRUE(config.mount_sync_active);
    ASSERT_NE(control(Ids::unsync), nullptr);
    EXPECT_EQ(control(Ids::unsync)->GetToolTipText(), tip);
    auto* use = dynamic_cast<wxCheckBox*>(control(Ids::use_sync));
    EXPECT_TRUE(use->IsEnabled() && use->GetValue());
    // A notice without a suspended sync changes nothing.
    lines.clear();
    report(event_sync_on);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Mount_Panel, SolverRequestsAndTheExposureQuestion)
{
    connect();
    type_fields({"5", "35", "17", "-5", "23", "28"});

    // No camera: Plate Solve refuses, Solve Image asks nothing.
    click(Ids::plate_solve);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Warning");
    click(Ids::solve_image);
    EXPECT_EQ(requests_of(event_solve_image), 1u);
    EXPECT_EQ(requests_of(event_plate_solve), 0u);

    Units_Camera fake;
    camera = &fake;
    struct Case {
        int64_t exposure;
        int32_t units;
        bool asks;
    };
    const Case cases[] = {{20000000, 1000, false}, {20001000, 1000, true}, {99000000, 0, false}};
    for (const Case& c : cases) {
        boxes->clear();
        requests.clear();
        fake.units = c.units;
        state.exposure = c.exposure;
        if (c.asks)
            boxes->push_answer(Orvantel::Message_Answer_Button::yes);
        target.solver_preset = true;
        click(Ids::plate_solve);
        EXPECT_EQ(boxes->requests().size(), c.asks ? 1u : 0u) << c.exposure << "/" << c.units;
        if (c.asks && !boxes->requests().empty()) {
            EXPECT_EQ(boxes->requests()[0].title, "Exposure Warning");
        }
        EXPECT_EQ(requests_of(event_plate_solve), 1u);
        EXPECT_FALSE(target.solver_preset);
    }
    // Answered No: nothing is asked of the main window.
    boxes->clear();
    requests.clear();
    fake.units = 1000;
    state.exposure = 60000000;
    boxes->push_answer(Orvantel::Message_Answer_Button::no);
    click(Ids::plate_solve);
    EXPECT_EQ(requests_of(event_plate_solve), 0u);
    camera = nullptr;
}

TEST_F(Mount_Panel, ObjectInformationAndTheFlipButton)
{
    connect();
    Orvantel_ADV::Maths_Orv m;
    // RA on the site's meridian a few minutes from now (sidereal time runs 15 degrees an hour).
    Orvantel_ADV::Sky_DateTime now = m.current_datetime(0);
    const double lst = m.local_sidereal_time(now, site.longitude) * 15.0;
    auto fields_for = [&](double ra) {
        const auto r = sexagesimal_parts(m.format_sexagesimal(std::fmod(ra + 360.0, 360.0), 0, false).utf8_string());
        type_fields({(*r)[0], (*r)[1], (*r)[2], "20", "0", "0"});
    };
    struct Case {
        double minutes_to_transit;
        bool east;
        const char* notice;   // empty: none of the three
        bool flip;
    };
    const Case cases[] = {
        {10, true, "*** Meridian flip due soon ***", false},
        {60, true, "", false},
        {-30, true, "*** Meridian flip overdue ***", true},
        {-30, false, "", false},
        {60, false, "Mount is already west of the meridian.", false},
    };
    const char* notices[] = {"*** Meridian flip due soon ***", "*** Meridian flip overdue ***",
                             "Mount is already west of the meridian."};
    for (const Case& c : cases) {
        report(Q::qz_mount_pier_side, [&](Orv_QZ_Event& e) {
            e.SetString(c.east ? "Telescope: East of Meridian" : "Telescope: West of Meridian");
            e.flag = c.east;
        });
        fields_for(lst + c.minutes_to_transit * 0.25);
        lines.clear();
        click(Ids::update_now);
        for (const char* n : notices)
            EXPECT_EQ(count(n), std::string(n) == c.notice ? 1u : 0u)
                << c.minutes_to_transit << " " << c.east << " " << n;
        EXPECT_EQ(control(Ids::meridian_flip)->IsEnabled(), c.flip) << c.minutes_to_transit << " " << c.east;
    }

    // An empty field: "No Data" and no flip.
    type_fields({"5", "0", "", "10", "0", "0"});
    click(Ids::update_now);
    wxTextCtrl* info = nullptr;
    for (wxWindow* child : panel->controls_parent()->GetChildren())
        if (auto* t = dynamic_cast<wxTextCtrl*>(child); t && t->GetValue() == "No Data")
            info = t;
    EXPECT_NE(info, nullptr);
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());

    // No site: the Moon and the notice only.
    site.set = false;
    lines.clear();
    click(Ids::update_now);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Moon: ", 0), 0u);
    EXPECT_EQ(lines[1], "Geographical coordinates not set (enter your latitude and longitude to see additional "
                        "information)");

    // The interval choice restarts the timer.
    lines.clear();
    choose(Ids::refresh_interval, 3);
    EXPECT_EQ(panel->get_refresh_interval_s(), 1800u);
    EXPECT_TRUE(panel->is_refresh_running());
    EXPECT_EQ(count("Transit / Set update interval set to: 1800 seconds"), 1u);
}

// Betelgeuse (J2000) in the target fields, as typed.
const std::vector<std::string> betelgeuse_fields = {"5", "55", "10.3053", "7", "24", "25.430"};

double shown_degrees(const wxString& text)
{
    return std::atof(text.utf8_string().c_str());
}

TEST_F(Mount_Panel, AltitudeAndAzimuthOfTheDateFollowTheClock)
{
    connect();
    click(id_first_submenu + 1);
    site.latitude = 51.4769;
    site.longitude = -0.0005;
    // astropy (no refraction) for Betelgeuse from Greenwich, 2026-12-28 21:30 UT and 4 min later.
    struct Instant {
        double jd, altitude, azimuth;
    };
    const Instant at[] = {{2461403.3958333335, 39.75610806305542, 140.85370941151848},
                          {2461403.398611111, 40.14531278610265, 142.04734447657785}};
    double jd = at[0].jd;
    panel->set_clock([&] { return jd; });
    position(88.792939, 7.407064, false);
    const double arcminute = 1.0 / 60.0;
    EXPECT_NEAR(shown_degrees(panel->readout_text(2)), at[0].altitude, arcminute) << panel->readout_text(2);
    EXPECT_NEAR(shown_degrees(panel->readout_text(3)), at[0].azimuth, arcminute) << panel->readout_text(3);
    EXPECT_EQ(panel->readout_text(0), "5h 55m 10.31s");   // the mount's J2000 position as reported

    // Tracking: no new report, the clock moves on, the refresh tick works it out again.
    jd = at[1].jd;
    Orv_TimerEvent tick(EVT_ORV_TIMER, Ids::refresh_timer);
    panel->GetEventHandler()->AddPendingEvent(tick);
    pump();
    EXPECT_NEAR(shown_degrees(panel->readout_text(2)), at[1].altitude, arcminute) << panel->readout_text(2);
    EXPECT_NEAR(shown_degrees(panel->readout_text(3)), at[1].azimuth, arcminute) << panel->readout_text(3);

    // A position that is not a number: dashes in all four, nothing "nan".
    position(NAN, NAN, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel->readout_text(i), "---") << i;
    panel->GetEventHandler()->AddPendingEvent(tick);
    pump();
    EXPECT_EQ(panel->readout_text(2), "---");
    // Nor does a position that is no place in the sky read as one.
    position(400.0, 95.0, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel->readout_text(i), "---") << i;

    // Without the observer's site there is no horizon to measure from: RA and DEC only.
    site.set = false;
    position(88.792939, 7.407064, false);
    EXPECT_EQ(panel->readout_text(0), "5h 55m 10.31s");
    EXPECT_EQ(panel->readout_text(2), "< No Site >");
    EXPECT_EQ(panel->readout_text(3), "< No Site >");
    panel->GetEventHandler()->AddPendingEvent(tick);
    pump();
    EXPECT_EQ(panel->readout_text(2), "< No Site >");
    // Once the site is set the next refresh shows them.
    site.set = true;
    panel->GetEventHandler()->AddPendingEvent(tick);
    pump();
    EXPECT_NEAR(shown_degrees(panel->readout_text(2)), at[1].altitude, arcminute) << panel->readout_text(2);
}


// A mount whose position is not known gives no target and no sync; the client's read error
// is shown.
TEST_F(Mount_Panel, AnUnknownMountPositionDrivesNothing)
{
    connect();
    click(id_first_submenu + 1);
    type_fields(betelgeuse_fields);
    report(Q::qz_mount_position_error, [](Orv_QZ_Event& e) {
        e.SetString("RA and DEC READ error - out of range: RA=-5 h DEC=95");
    });
    EXPECT_EQ(count("RA/DEC ERROR: RA and DEC READ error - out of range: RA=-5 h DEC=95"), 1u);
    for (const auto& [ra, dec] : std::vector<std::pair<double, double>>{{NAN, 10.0}, {-75.0, 95.0}}) {
        client->ra = ra;
        client->dec = dec;
        lines.clear();
        click(Ids::update);
        EXPECT_EQ(target_fields()[0]->GetValue(), "5") << "the fields keep the target";
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.back().rfind("ERROR: The mount's position is not known: ", 0), 0u) << lines.back();
        client->calls.clear();
        click(Ids::sync);
        EXPECT_TRUE(client->calls.empty()) << client->calls.front();
        EXPECT_FALSE(panel->is_sync_available());
    }
}

// The INDI client as the panel's sync leaves it, with what it would send kept and the
// instant of its checks fixed.
class Sent_Slew_Mount : public Orvantel_INDI::Indi_Mount {
public:
    Sent_Slew_Mount(const Orvantel_ADV::Observer_Site* site, double jd) : Indi_Mount(nullptr, site, nullptr), at(jd)
    {
        watch_device("Mount A");
        Orvantel_INDI::Number_Vector v;
        v.device = "Mount A";
        v.name = Orvantel_INDI::Names::equatorial_coord;
        v.elements = {{Orvantel_INDI::Names::ra, "", "%g", 0, 0, 24, 0}, {Orvantel_INDI::Names::dec, "", "%g", 0, -90, 90, 0}};
        on_number(v, true);
    }
    double julian_day_now() override { return at; }
    void send(const Orvantel_INDI::Number_Vector& v) override { sent.push_back(v); }
    std::vector<Orvantel_INDI::Number_Vector> sent;
    double at;
};

// Sync on a star, then GOTO the same star: the mount goes back to where it pointed at the sync,
// on either side of the meridian and whatever side the pier reports. Adelaide, a night of
// December 2026; the mount's pointing is 1.15 degrees of RA and 0.3 of DEC off.
TEST_F(Mount_Panel, GotoAfterASyncLandsOnTheSyncPlaceOnEitherSide)
{
    connect();
    site.latitude = -34.9285;
    site.longitude = 138.6007;
    const double jd = 2461403.18;
    panel->set_clock([&] { return jd; });
    Orvantel_ADV::Maths_Orv m;
    const double lst = m.wrap_into_range((m.greenwich_sidereal_time_jd(jd) * 15.0 + site.longitude), 360.0);
    struct Case {
        double hour_angle;   // degrees, west positive
        int pier;            // the pier's report: 1 the telescope west of the pier's meridian, 0 east
    };
    // A star just past the meridian before the flip (the pier still on its eastern side), the
    // same after the flip, and the two before the meridian.
    const Case cases[] = {{1.0, 0}, {1.0, 1}, {-1.0, 0}, {-1.0, 1}, {30.0, 0}, {-30.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("hour angle " + std::to_string(c.hour_angle) + ", pier " + std::to_string(c.pier));
        // A J2000 star whose hour angle of the date is as given.
        double star_ra = m.wrap_into_range(lst - c.hour_angle, 360.0), star_dec = -30.0;
        double back_ra = star_ra, back_dec = star_dec;
        m.j2000_to_date_at(jd, back_ra, back_dec);
        star_ra = m.wrap_into_range(star_ra - (back_ra - star_ra), 360.0);
        client->ra = m.wrap_into_range(star_ra - 1.15, 360.0);
        client->dec = star_dec - 0.3;
        client->pier = c.pier;
        const auto r = sexagesimal_parts(m.format_sexagesimal(star_ra, 0, false).utf8_string());
        const auto d = sexagesimal_parts(m.format_sexagesimal(star_dec, 1, false).utf8_string());
        ASSERT_TRUE(r && d);
        type_fields({(*r)[0], (*r)[1], (*r)[2], (*d)[0], (*d)[1], (*d)[2]});
        if (control(Ids::unsync))
            click(Ids::unsync);
        client->calls.clear();
        click(Ids::sync);
        ASSERT_FALSE(client->calls.empty());
        const std::string side_call = client->calls.front();
        ASSERT_EQ(side_call.rfind("offset ", 0), 0u) << side_call;
        const int side = std::stoi(side_call.substr(7));
        EXPECT_EQ(side, c.hour_angle > 0 ? 1 : 0);

        Sent_Slew_Mount scope(&site, jd);
        scope.set_slew_offset(client->offset_ra, client->offset_dec, side);
        scope.set_offset_enabled(true);
        double typed_ra = 0, typed_dec = 0;
        typed_ra = m.parse_sexagesimal((*r)[0], (*r)[1], (*r)[2], 0);
        typed_dec = m.parse_sexagesimal((*d)[0], (*d)[1], (*d)[2], 1);
        scope.slew_to(typed_ra, typed_dec, "NONE", true);
        ASSERT_EQ(scope.sent.size(), 1u);
        const double sent_ra = scope.sent[0].find(Orvantel_INDI::Names::ra)->value * 15.0;
        const double sent_dec = scope.sent[0].find(Orvantel_INDI::Names::dec)->value;
        const double arcsecond = 1.0 / 3600;
        EXPECT_NEAR(m.angular_separation(sent_ra, sent_dec, client->ra, client->dec), 0.0, 5 * arcsecond)
            << sent_ra << " " << sent_dec << " for " << client->ra << " " << client->dec;
    }
}

// Chosen while still disconnected, then connected with Connect: a tracking mount reports
// nothing new, yet its altitude and azimuth follow the clock within a second or so, whatever
// the object-information interval, until the connection goes.
TEST_F(Mount_Panel, AltitudeAndAzimuthFollowTheClockAfterChooseThenConnect)
{
    click(id_minimise);
    click(id_server_connect);
    ASSERT_NE(client, nullptr);
    client->connected_on_server = false;
    choose(id_device_choice, 0);
    EXPECT_FALSE(control(Ids::goto_target)->IsEnabled());
    EXPECT_FALSE(panel->is_refresh_running());
    click(id_device_connect);
    client->post(Q::qz_device_connection, "Scripted Mount");   // state 0: connected
    pump();
    ASSERT_TRUE(control(Ids::goto_target)->IsEnabled());
    choose(Ids::refresh_interval, 3);   // "30 min"
    click(id_first_submenu + 1);

    site.latitude = 51.4769;
    site.longitude = -0.0005;
    // astropy (no refraction) for Betelgeuse from Greenwich, 2026-12-28 21:30 UT and 4 min later.
    std::atomic<double> jd{2461403.3958333335};
    panel->set_clock([&] { return jd.load(); });
    position(88.792939, 7.407064, false);
    EXPECT_TRUE(panel->is_readout_running());
    const double arcminute = 1.0 / 60.0;
    EXPECT_NEAR(shown_degrees(panel->readout_text(2)), 39.75610806305542, arcminute);

    jd = 2461403.398611111;
    ASSERT_TRUE(pump_until([&] {
        return std::fabs(shown_degrees(panel->readout_text(2)) - 40.14531278610265) < arcminute;
    })) << panel->readout_text(2);
    EXPECT_NEAR(shown_degrees(panel->readout_text(3)), 142.04734447657785, arcminute) << panel->readout_text(3);

    // The mount disconnected: no more reports, and the read-out is no longer worked out.
    Orv_QZ_Event* off = Orvantel_Device::new_device_event(Q::qz_device_connection, 0, "Scripted Mount");
    off->SetInt(1);
    panel->GetEventHandler()->QueueEvent(off);
    pump();
    EXPECT_FALSE(panel->is_readout_running());
}

TEST_F(Mount_Panel, ObjectBoxCountsDownToTransitAndSetAtFixedClocks)
{
    connect();
    click(id_first_submenu + 1);
    // Instants 1 h 28 min 30 s before astropy's transit and 2 h 5 min 30 s before its setting
    // of Betelgeuse on the night of 2026-12-28, in a +5:30 zone and in a +9:30 zone on summer
    // time: the half minute keeps the whole minutes shown clear of the seconds that ours and
    // astropy's differ by.
    struct Case {
        double latitude, longitude, zone, dst;
        double event_jd, before_s;
        bool east;
        const char* box;
    };
    const Case cases[] = {
        {19.076, 72.8777, 5.5, 0.0, 2461403.275119609, 5310, true, "Object: Transits in: 01h 28m"},
        {19.076, 72.8777, 5.5, 0.0, 2461403.5332563687, 7530, true, "Object: Sets in: 02h 05m"},
        {-34.9285, 138.6007, 9.5, 1.0, 2461403.093054187, 5310, false, "Object: Transits in: 01h 28m"},
        {-34.9285, 138.6007, 9.5, 1.0, 2461403.329870917, 7530, false, "Object: Sets in: 02h 05m"},
    };
    double jd = 0;
    panel->set_clock([&] { return jd; });
    type_fields(betelgeuse_fields);
    ASSERT_EQ(target.name, "Object");
    for (const Case& c : cases) {
        site.latitude = c.latitude;
        site.longitude = c.longitude;
        config.utc_offset_in_use = c.zone;
        config.dst_hours_in_use = c.dst;
        jd = c.event_jd - c.before_s / 86400.0;
        report(Q::qz_mount_pier_side, [&](Orv_QZ_Event& e) {
            e.SetString(c.east ? "Telescope: East of Meridian" : "Telescope: West of Meridian");
            e.flag = c.east;
        });
        lines.clear();
        click(Ids::update_now);
        wxTextCtrl* info = nullptr;
        for (wxWindow* child : panel->controls_parent()->GetChildren())
            if (auto* t = dynamic_cast<wxTextCtrl*>(child); t && t->GetValue().StartsWith("Object: "))
                info = t;
        ASSERT_NE(info, nullptr) << c.box;
        EXPECT_EQ(info->GetValue().utf8_string(), c.box);
        EXPECT_EQ(count(c.box), 1u) << c.box;
        // Past the meridian and still east of it: the flip is overdue and may be started.
        const bool past = std::string(c.box).find("Sets in") != std::string::npos;
        EXPECT_EQ(count("*** Meridian flip overdue ***"), past && c.east ? 1u : 0u) << c.box;
        EXPECT_EQ(control(Ids::meridian_flip)->IsEnabled(), past && c.east) << c.box;
    }
}

TEST_F(Mount_Panel, StopOrALostConnectionEndsTheSlewWithoutCompletion)
{
    connect();
    click(id_first_submenu + 1);
    type_fields(betelgeuse_fields);
    requests.clear();

    // STOP mid-slew: the mount's report that it no longer moves ends it as a stop.
    position(80.0, 5.0, true);
    ASSERT_TRUE(panel->is_slewing());
    click(id_stop);
    EXPECT_EQ(client->calls.back(), "abort");
    EXPECT_TRUE(panel->is_slewing());   // until the mount says so
    position(81.0, 5.5, false);
    position(81.0, 5.5, false);
    EXPECT_EQ(count("Slew stopped before reaching the target."), 1u);
    EXPECT_FALSE(panel->is_slewing());
    EXPECT_FALSE(panel->is_busy());
    EXPECT_TRUE(control(Ids::goto_target)->IsEnabled());

    // A slew after the stop completes as ever.
    position(82.0, 6.0, true);
    position(88.8, 7.4, false);
    EXPECT_EQ(count("Slew is complete."), 1u);
    EXPECT_EQ(requests_of(event_slew_complete), 1u);

    // Stopped by someone else (a dialog's CANCEL, a hand controller, another client), as the
    // client reports it: a stop too, and the dialog that may wait is told it was one.
    lines.clear();
    slew_ends_stopped.clear();
    position(82.0, 6.0, true, 0, false);
    position(83.0, 6.5, false, 0, false, true);
    EXPECT_EQ(count("Slew stopped before reaching the target."), 1u);
    EXPECT_EQ(count("Slew is complete."), 0u);
    EXPECT_EQ(slew_ends_stopped, std::vector<bool>{true});
    EXPECT_TRUE(control(Ids::goto_target)->IsEnabled());

    // The mount disconnected mid-slew, then the server lost mid-slew: each ends the display
    // with its own line, and no report after it completes a slew.
    struct Case {
        std::function<void()> lose;
        const char* line;
    };
    const Case cases[] = {
        {[&] {
             Orv_QZ_Event* e =
                 Orvantel_Device::new_device_event(Q::qz_device_connection, 0, "Scripted Mount");
             e->SetInt(1);
             panel->GetEventHandler()->QueueEvent(e);
         },
         "Slew not completed: the mount was disconnected."},
        {[&] {
             Orv_QZ_Event* e =
                 Orvantel_Device::new_device_event(Q::qz_server_disconnected, 0, "127.0.0.1 on 7624");
             e->int2 = -1;
             panel->GetEventHandler()->QueueEvent(e);
         },
         "Slew not completed: the connection to the server was lost."},
    };
    for (const Case& c : cases) {
        lines.clear();
        requests.clear();
        position(80.0, 5.0, true);
        ASSERT_TRUE(panel->is_slewing()) << c.line;
        c.lose();
        pump();
        EXPECT_EQ(count(c.line), 1u) << c.line;
        EXPECT_FALSE(panel->is_slewing()) << c.line;
        EXPECT_FALSE(panel->is_busy() || panel->is_stop_shown()) << c.line;
        EXPECT_FALSE(control(Ids::goto_target)->IsEnabled()) << c.line;
        position(81.0, 5.0, false);
        EXPECT_EQ(count("Slew is complete."), 0u) << c.line;
        // A dialog waiting for the slew (a flip's, a solve's) hears that it ended short.
        EXPECT_EQ(requests_of(event_slew_complete), 1u) << c.line;
    }
}

ORV_GUI_TEST_MAIN()

// The mount chosen while disconnected and then connected with "Connect", as a new user does it,
// with the default interval: the object information refreshes on its own. A GOTO across the
// meridian gives the flip advice of the side the mount lands on, once it has landed; the
// refresh after transit reports the flip overdue and enables the flip button. The panel's clock
// and the refresh timer's clock are the test's.
TEST_F(Mount_Panel, ChooseThenConnectRefreshesAndTheAdviceFollowsTheLandedSide)
{
    test_jd = 2461403.3958333335;   // 2026-12-28 21:30 UT
    panel->set_clock([this] { return test_jd.load(); });
    panel->set_refresh_clock(
        [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(skipped_s.load()); },
        [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });

    click(id_minimise);
    auto* framework = dynamic_cast<wxChoice*>(control(id_framework));
    framework->SetSelection(0);
    wxCommandEvent pick(wxEVT_CHOICE, id_framework);
    framework->GetEventHandler()->ProcessEvent(pick);
    click(id_server_connect);
    ASSERT_NE(client, nullptr);
    client->connected_on_server = false;
    choose(id_device_choice, 0);
    EXPECT_EQ(count("Scripted Mount is disconnected"), 1u);
    EXPECT_FALSE(panel->is_refresh_running());
    click(id_device_connect);
    report(Q::qz_device_connection, [](Orv_QZ_Event& e) {
        e.SetString("Scripted Mount");
        e.SetInt(0);
    });
    ASSERT_TRUE(control(Ids::goto_target)->IsEnabled());
    EXPECT_TRUE(panel->is_refresh_running()) << "Connect starts the refresh";
    EXPECT_EQ(panel->get_refresh_interval_s(), 300u);
    EXPECT_EQ(count("Transit / Set update interval set to: 300 seconds"), 1u);
    click(id_first_submenu + 1);

    // The mount west of the meridian; the target 3 minutes before it transits (east of it).
    Orvantel_ADV::Maths_Orv m;
    const double lst = std::fmod(m.greenwich_sidereal_time_jd(test_jd.load()) * 15.0 + site.longitude + 720.0, 360.0);
    const double ra = std::fmod(lst + 3 * 0.25 + 360.0, 360.0);
    const auto r = sexagesimal_parts(m.format_sexagesimal(ra, 0, false).utf8_string());
    ASSERT_TRUE(r);
    pier(false);
    type_fields({(*r)[0], (*r)[1], (*r)[2], "20", "0", "0"});
    const char* due = "*** Meridian flip due soon ***";
    const char* west = "Mount is already west of the meridian.";
    const char* overdue = "*** Meridian flip overdue ***";
    lines.clear();
    click(Ids::goto_target);
    ASSERT_EQ(client->calls.back().rfind("slew ", 0), 0u);
    EXPECT_TRUE(logged_start("Object: Transits in: ")) << "the new target's times at once";
    EXPECT_EQ(count(west) + count(due) + count(overdue), 0u) << "no advice of the side it is leaving";
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());
    // Under way the pier side turns: still no advice.
    position(ra - 5, 20, true);
    pier(true);
    EXPECT_EQ(count(west) + count(due) + count(overdue), 0u);
    // Landed east of the meridian, before transit.
    position(ra, 20, false);
    EXPECT_EQ(count(due), 1u);
    EXPECT_EQ(count(west) + count(overdue), 0u);
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());

    // Nine minutes on and one refresh period later, untouched: the flip is overdue.
    lines.clear();
    test_jd = test_jd.load() + 9.0 / 1440.0;
    skipped_s = 301;
    ASSERT_TRUE(pump_until([&] { return count(overdue) > 0; })) << "no refresh";
    EXPECT_TRUE(logged_start("Object: Sets in: "));
    EXPECT_TRUE(control(Ids::meridian_flip)->IsEnabled());

    // Back across: a GOTO from the east side to an object past transit lands west of the
    // meridian: no overdue notice for the side it left, the flip button off.
    const auto past = sexagesimal_parts(m.format_sexagesimal(std::fmod(lst - 30 * 0.25 + 360.0, 360.0), 0, false).utf8_string());
    ASSERT_TRUE(past);
    type_fields({(*past)[0], (*past)[1], (*past)[2], "20", "0", "0"});
    lines.clear();
    click(Ids::goto_target);
    EXPECT_EQ(count(overdue), 0u);
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());
    // As the simulator does, the side the slew goes to is reported as it starts.
    position(ra - 10, 20, true);
    pier(false);
    position(ra - 20, 20, false);
    EXPECT_EQ(count(overdue) + count(due) + count(west), 0u);
    EXPECT_FALSE(control(Ids::meridian_flip)->IsEnabled());
}
