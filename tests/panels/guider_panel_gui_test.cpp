// The guider panel under Xvfb against the scripted PHD2 peer on loopback, driven as a user
// drives it: typed host and port, Connect, START, Auto Control around a held mount slew,
// STOP and Disconnect; a refused connection and the mount check.
#include "../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "devices/device_mount.h"
#include "equipment/phd2_control.h"
#include "panels/controls_guider.h"
#include "phd2_peer.h"
#include "indi_server_peer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Orv_Test::Frame_Fixture;
using Orvantel::Testing::Phd2_Peer;
using Orvantel_Guider::Guider_Control;

namespace {

// A mount that keeps a mount client's slew contract with a guider attached.
class Fake_Mount : public Orvantel_Device::Device_Mount {
public:
    void set_guider(Guider_Control* g) override
    {
        guider = g;
        ++guider_changes;
    }
    void slew_to(double ra, double dec, const std::string&, bool) override
    {
        // Loaded once, so the pointer that was checked is the one used even if set_guider()
        // changes the member meanwhile.
        Guider_Control* g = guider.load();
        // The last condition lets the slew through the second time. The guider repeats the call
        // once it has stopped guiding; without that condition the repeat would be held as well and
        // the slew would never be made.
        if (g && g->is_connected() && g->auto_slew_enabled() && !g->is_stopped_for_slew()) {
            ++held;
            // The target goes to the guider because this call returns without slewing, so the
            // coordinates are needed for the repeat.
            g->request_stop_for_slew(ra, dec);
            return;
        }
        ++slews;
    }
    std::string device_name() override { return "Fake Mount"; }
    // From here on the overrides only satisfy the interface: they do nothing or return a neutral
    // value, and the getters leave their reference parameters unchanged.
    void move(int) override {}
    void abort_motion() override {}
    void get_ra_dec(double&, double&, int) override {}
    void get_site(double&, double&, double&) override {}
    void get_date_time(std::string&, std::string&) override {}
    void get_track_modes(std::vector<std::string>&, int&) override {}
    void get_slew_rates(std::vector<std::string>&, int&) override {}
    void get_park_options(std::vector<std::string>&, int&) override {}
    int pier_side() override { return 0; }
    void set_slew_rate(int) override {}
    void set_track_mode(int) override {}
    void set_tracking(bool) override {}
    void set_park(bool) override {}
    void set_park_option(int) override {}
    void set_site(double, double, double) override {}
    void set_offset_enabled(bool) override {}
    void set_slew_offset(double, double, int) override {}
    bool offset_enabled() override { return false; }
    std::string set_date_time(const Orvantel_ADV::Sky_DateTime&) override { return {}; }

    // Atomic, as are the counters, so the test can poll them even while calls arrive on another
    // thread.
    std::atomic<Guider_Control*> guider{nullptr};
    std::atomic<int> guider_changes{0};
    std::atomic<int> held{0};
    std::atomic<int> slews{0};
};

using window_test::pump_until;

class Guider_Panel : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        // Keeps the log lines for logged(). They arrive as events, so a test has to pump before it
        // can find one.
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
            lines.emplace_back(e.GetInt(), e.GetString().utf8_string());
        }, 55000020);
        frame->Bind(EVT_ORV_QZ, [](Orv_QZ_Event&) {}, 55000025);
        // Both slots go in by address and start as null. A test fills mount_slot when it wants a
        // mount; the panel writes guider_slot itself on Connect and Disconnect.
        panel = new Controls_Guider(frame, &config, &mount_slot, &guider_slot);
        frame->Show();
        window_test::pump();
    }
    // The mount is a member and outlives the window, so its pointer is cleared first; otherwise it
    // would refer to a guider that went with the panel.
    void TearDown() override
    {
        // The window goes with a connection still open: the panel ends the guider it made.
        mount.set_guider(nullptr);
        Frame_Fixture::TearDown();
    }
    void click(int id) { window_test::click(panel, id); }
    void tick_auto(bool on)
    {
        wxCheckBox* box = panel->auto_box();
        // A failed ASSERT leaves only this helper: the box stays as it was and the calling test
        // carries on, marked as failed.
        ASSERT_TRUE(box->IsEnabled());
        window_test::tick(box, on);
    }
    // SetValue() sends a text event, as typing does; ChangeValue() would not.
    void type_port(int port) { panel->port_field()->SetValue(std::to_string(port)); }
    // Compares whole lines. The list is not cleared during a test, so a match may date from an
    // earlier step.
    bool logged(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.second == text)
                return true;
        return false;
    }
    std::string status() const { return panel->connection_status()->GetValue().utf8_string(); }
    std::string guiding() const { return panel->guider_status()->GetValue().utf8_string(); }

    Orvantel::Advanced_Config config;
    Fake_Mount mount;
    Orvantel_Device::Device_Mount* mount_slot = nullptr;
    Orvantel_Guider::PhD2_Control* guider_slot = nullptr;
    Controls_Guider* panel = nullptr;
    std::vector<std::pair<int, std::string>> lines;
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
};

} // namespace

TEST_F(Guider_Panel, StartsCollapsedNotConnectedAndRefusesWithoutAMount)
{
    EXPECT_EQ(status(), "Not Connected");
    EXPECT_EQ(panel->host_field()->GetValue(), "127.0.0.1");
    EXPECT_EQ(panel->port_field()->GetValue(), "4400");
    EXPECT_EQ(panel->settle_field()->GetValue(), "10");
    EXPECT_EQ(panel->pixels_field()->GetValue(), "1.5");
    EXPECT_EQ(panel->timeout_field()->GetValue(), "30");
    EXPECT_TRUE(panel->is_collapsed());
    EXPECT_FALSE(panel->are_controls_available()) << "no guiding page before PHD2 is connected";

    click(Controls_Guider::id_connect);
    // With no mount in the slot, the click has to end in one message box; the count is asserted
    // because the next line indexes the list.
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Connection error");
    EXPECT_EQ(guider_slot, nullptr) << "no guider is made without a mount";
    EXPECT_EQ(panel->connect_button()->GetLabel(), "Connect");
}

TEST_F(Guider_Panel, GuidesPausesAroundASlewStopsAndDisconnects)
{
    Phd2_Peer peer;
    // The peer must be listening before its port is read and typed into the field.
    ASSERT_TRUE(peer.start());
    mount_slot = &mount;
    type_port(peer.port());
    // Differs from the default of 10, so the 5 can be followed from the field through the
    // configuration into the request PHD2 receives.
    panel->settle_field()->SetValue("5");
    click(Controls_Guider::id_connect);
    EXPECT_EQ(config.host.port_guider, peer.port());
    EXPECT_EQ(config.phd2_guider.settle, 5);
    // The guider exists as soon as the click returns, but the connection completes later, so the
    // label and status below are waited for by pumping.
    ASSERT_NE(guider_slot, nullptr);
    EXPECT_EQ(mount.guider.load(), guider_slot) << "the mount's slews go through the guider";
    ASSERT_TRUE(pump_until([&] { return panel->connect_button()->GetLabel() == "Disconnect"; })) << status();
    EXPECT_EQ(status(), "Connected to PhD2, ( Version: 2.6.11dev4 )");
    EXPECT_TRUE(panel->are_controls_available());
    EXPECT_FALSE(panel->host_field()->IsEnabled()) << "locked while connected";

    // Scripted before START is clicked, because the peer replies as soon as the request arrives.
    // The settling events come between the reply and the first guide step.
    peer.answer("guide", {"{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":1}", Phd2_Peer::event("SettleBegin"),
                          Phd2_Peer::event("SettleDone", "\"Status\":0,\"TotalFrames\":3,\"DroppedFrames\":0"),
                          Phd2_Peer::event("GuideStep", "\"Frame\":4,\"dx\":0.1,\"dy\":-0.2")});
    click(Controls_Guider::id_start);
    // Looked at before waiting for Running: CANCEL is a passing state that the wait would pump
    // past.
    EXPECT_EQ(panel->start_button()->GetLabel(), "CANCEL");
    ASSERT_TRUE(pump_until([&] { return guiding() == "Guider: Running"; })) << guiding();
    EXPECT_EQ(panel->start_button()->GetLabel(), "STOP");
    EXPECT_NE(peer.received().find("\"time\": 5"), std::string::npos) << "the settle time typed before Connect";

    // Automatic control: a slew is held until PHD2 has stopped, then guiding comes back.
    tick_auto(true);
    EXPECT_FALSE(panel->start_button()->IsEnabled());
    peer.answer("stop_capture", {"{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":1}", Phd2_Peer::event("GuidingStopped")});
    // The guider is connected, automatic control is on and guiding has not been stopped for a
    // slew, so the mount holds this call: held becomes 1 and slews stays 0. Once the peer reports
    // GuidingStopped, the guider calls slew_to() again, and slews becomes 1.
    mount.slew_to(150.25, -20.5, "M 83", false);
    EXPECT_EQ(mount.held.load(), 1);
    ASSERT_TRUE(pump_until([&] { return guiding() == "Guider: Stopped (Slewing Mount)"; })) << guiding();
    EXPECT_FALSE(panel->auto_box()->IsEnabled()) << "locked while stopped for the slew";
    ASSERT_TRUE(pump_until([&] { return mount.slews.load() == 1; })) << "the guider issued the slew again";
    // Replaces the script for the next guide request, so it must be in place before
    // restart_after_slew(). This time a guide step arrives ahead of the settling events.
    peer.answer("guide", {"{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":1}", Phd2_Peer::event("GuideStep", "\"Frame\":1"),
                          Phd2_Peer::event("SettleBegin"), Phd2_Peer::event("SettleDone", "\"Status\":0"),
                          Phd2_Peer::event("GuideStep", "\"Frame\":2")});
    // Called by the test because the fake mount does not report the end of a slew to the guider.
    guider_slot->restart_after_slew();
    ASSERT_TRUE(pump_until([&] { return logged("Guider: Running") && panel->auto_box()->IsEnabled(); }));
    EXPECT_FALSE(panel->start_button()->IsEnabled()) << "START stays locked under automatic control";

    tick_auto(false);
    ASSERT_TRUE(panel->start_button()->IsEnabled());
    // One button serves for START and STOP and changes its id with its role; the click below finds
    // it by id, so the role is asserted first.
    ASSERT_EQ(panel->start_button()->GetId(), Controls_Guider::id_stop);
    click(Controls_Guider::id_stop);
    ASSERT_TRUE(pump_until([&] { return panel->start_button()->GetLabel() == "START"; })) << guiding();
    EXPECT_FALSE(panel->auto_box()->IsEnabled());

    click(Controls_Guider::id_disconnect);
    // The slot and the mount's pointer are cleared by the time the click returns, while the status
    // text follows through events and has to be waited for.
    EXPECT_EQ(guider_slot, nullptr);
    EXPECT_EQ(mount.guider.load(), nullptr) << "the mount no longer holds slews";
    ASSERT_TRUE(pump_until([&] { return status() == "Not Connected"; }));

    // The mount goes while guiding is connected: Disconnect still ends the connection.
    click(Controls_Guider::id_connect);
    ASSERT_TRUE(pump_until([&] { return panel->connect_button()->GetLabel() == "Disconnect"; })) << status();
    mount_slot = nullptr;
    // The count is compared with its value just before the click, so boxes from earlier steps do
    // not matter.
    const size_t boxes_before = boxes->requests().size();
    click(Controls_Guider::id_disconnect);
    EXPECT_EQ(boxes->requests().size(), boxes_before) << "no mount check on Disconnect";
    EXPECT_EQ(guider_slot, nullptr);
    ASSERT_TRUE(pump_until([&] { return status() == "Not Connected"; }));
    EXPECT_EQ(panel->connect_button()->GetLabel(), "Connect");
    EXPECT_FALSE(panel->are_controls_available());
}

// Nobody listens: the failure is shown, the mount lets go of the dead guider, and the next
// Connect replaces it with a new one.
TEST_F(Guider_Panel, ARefusedConnectionDetachesAndTheNextConnectReplacesIt)
{
    mount_slot = &mount;
    // A port that nothing listens on, so the connection is refused.
    type_port(Orvantel::Testing::Indi_Server_Peer::free_port());
    click(Controls_Guider::id_connect);
    // Remembered to show below that the failed guider stays in the slot although the mount has
    // already let go of it.
    auto* first = guider_slot;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(pump_until([&] { return status() == "Connection Failed (see log)"; })) << status();
    EXPECT_EQ(mount.guider.load(), nullptr) << "detached after the failure";
    EXPECT_EQ(guider_slot, first) << "kept until the next Connect";
    // Searches the boxes for a matching one. The text is compared only at its start, since the
    // detailed error that follows may vary.
    bool boxed = false;
    for (const auto& r : boxes->requests())
        boxed = boxed || (r.title == "Connection Error" &&
                          r.text.find("Guider connection failed. The exact error is detailed below:") == 0);
    EXPECT_TRUE(boxed);
    EXPECT_EQ(panel->connect_button()->GetLabel(), "Connect");

    Phd2_Peer peer;
    ASSERT_TRUE(peer.start());
    type_port(peer.port());
    click(Controls_Guider::id_connect);
    // Not compared with first: a new object may be given the address of the deleted one, so equal
    // pointers would prove nothing.
    ASSERT_NE(guider_slot, nullptr);
    EXPECT_EQ(mount.guider.load(), guider_slot);
    ASSERT_TRUE(pump_until([&] { return panel->connect_button()->GetLabel() == "Disconnect"; })) << status();
    // The peer was started after the failure, so a count of one means the second Connect opened a
    // single connection.
    EXPECT_EQ(peer.connections(), 1);
}

ORV_GUI_TEST_MAIN()
