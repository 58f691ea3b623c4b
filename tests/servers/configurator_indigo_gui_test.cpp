// The INDIGO configurator under Xvfb against the real sshd and our INDIGO test server,
// installed as bin/indigo_server under a fixture root and started over that connection: the
// server found and tested, started and connected to on port 7624, its DRIVERS written as a
// catalogue (escaped) and a driver chosen, started and stopped through that switch, the
// server killed; a connection that fails while the server is still not listening, tried
// again; a server that defines no DRIVERS.
#include "configurator_test_support.h"

#include "indigo_server_peer.h"
#include "servers/busy_call.h"
#include "servers/configurator_indigo.h"
#include "servers/ui_server_add_driver.h"

#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <filesystem>

using namespace Orv_Servers_Test;
namespace Id = Orvantel_Servers::Configurator_Ids;

namespace {

const bool private_network = Orvantel::Testing::enter_private_network();

} // namespace

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

class IndigoConfigurator : public Configurator_Test {
protected:
    void SetUp() override
    {
        Configurator_Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The fixture root: bin/indigo_server (the launcher under that name) and the script
        // it runs, readable by the test user.
        root = peer->home() + "/indigo root";
        namespace fs = std::filesystem;
        fs::create_directories(root + "/bin");
        fs::permissions(root, fs::perms(0755));
        fs::permissions(root + "/bin", fs::perms(0755));
        fs::copy_file(Sshd_Peer::launcher_path(), root + "/bin/indigo_server", fs::copy_options::overwrite_existing);
        fs::copy_file(Orvantel::Testing::Indigo_Server_Peer::script_path(), root + "/bin/indigo_test_server.py",
                      fs::copy_options::overwrite_existing);
        fs::permissions(root + "/bin/indigo_test_server.py", fs::perms(0755));
        config.configurator.indigo_path_remote = root;
    }
    bool private_network_ready() const override { return private_network; }
    std::vector<std::string> leftovers() const override { return {"indigo_server"}; }
    Configurator_INDIGO* open()
    {
        auto* d = new Configurator_INDIGO(nullptr, "INDIGO Configurator", &config, &connection, 1);
        dialog = d;
        d->Show();
        window_test::pump();
        return d;
    }
    std::string server_pids() { return remove_line_breaks(remote(connection, process_query("indigo_server")).output); }

    std::string root;
};

} // namespace

TEST_F(IndigoConfigurator, FromTheServerTestToADriverStartedThroughItsDriversSwitch)
{
    Configurator_INDIGO* d = open();
    const auto& ui = d->controls();
    EXPECT_FALSE(ui.custom_label->IsShownOnScreen());
    EXPECT_FALSE(ui.custom_name->IsShownOnScreen());
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server found: " + root + "/bin/indigo_server"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server Version: 2.0-orv-test "));
    ASSERT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));

    click(d, Id::start_server);
    ASSERT_EQ(state(), NoDriver) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[INDIGO] Connected to INDIGO server: 127.0.0.1 port 7624"));
    const std::string pid = server_pids();
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(ui.server_state->GetValue().utf8_string(), "PID = " + pid + " ( v2.0-orv-test )");

    choose_in_catalogue({"CCD", "CCD Imager Simulator ( CCD )"});
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return ui.driver_list->GetCount() == 1 && !d->catalogue_running(); }))
        << ::testing::PrintToString(log_lines(d));
    const std::string catalogue = d->catalogue().utf8_string();
    EXPECT_NE(catalogue.find("<devGroup group=\"CCD\"><device label=\"CCD Imager Simulator\"><driver name=\"CCD Imager "
                             "Simulator\">indigo_ccd_simulator</driver><version>0</version></device></devGroup>"),
              std::string::npos)
        << catalogue;
    EXPECT_EQ(ui.driver_list->GetStringSelection(), "CCD Imager Simulator");
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));

    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Starting CCD Imager Simulator please wait..."));
    // Drivers run inside the server: the server's process id is the driver's.
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Driver indigo_ccd_simulator running ( pid " + pid + " ) on 127.0.0.1"));
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));

    click(d, Id::kill_server);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Killed Server at Host = 127.0.0.1"));
    EXPECT_EQ(server_pids(), "");
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_TRUE(script->requests().empty()) << script->requests()[0].text;
}

TEST_F(IndigoConfigurator, AConnectionThatFailsIsTriedAgainOnceTheServerListens)
{
    // A process that has the server's name but never listens.
    ASSERT_EQ(remote(connection, "mkdir -p fake && cp /bin/sleep fake/indigo_server && fake/indigo_server 120 < "
                                 "/dev/null > /dev/null 2>&1 &")
                  .status,
              0);
    ASSERT_TRUE(eventually([&] { return !server_pids().empty(); }));
    Configurator_INDIGO* d = open();
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Configurator");
    EXPECT_EQ(script->requests()[0].text, "Orv_Configurator: indigo_connect_server ( INDIGO_FAILED )");
    EXPECT_TRUE(logged(d, "[ERROR] Error 1 testing server state: Orv_Configurator: indigo_connect_server ( "
                          "INDIGO_FAILED )"));
    EXPECT_EQ(state(), ServerStopped);

    end_programs(connection, {"indigo_server"});
    click(d, Id::start_server);
    EXPECT_TRUE(logged(d, "[INDIGO] Connected to INDIGO server: 127.0.0.1 port 7624"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), NoDriver);
}

TEST_F(IndigoConfigurator, AServerWithoutDriversEndsTheCatalogueRequestAtItsTimeLimit)
{
    ASSERT_EQ(remote(connection, shell_quote(root + "/bin/indigo_server") + " --bare < /dev/null > /dev/null 2>&1 &")
                  .status,
              0);
    ASSERT_TRUE(eventually([&] { return !server_pids().empty(); }));
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDIGO", "127.0.0.1", "CCD Imager Simulator", "indigo_ccd_simulator",
                                   "CCD Imager Simulator");
        db.select_configurator_driver("INDIGO", "127.0.0.1", "CCD Imager Simulator");
    }
    Configurator_INDIGO* d = open();
    // A server that does not list its drivers says nothing of the driver: it is not shown
    // stopped, and the entry can still be removed.
    ASSERT_EQ(state(), NoDriver) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[ERROR] The state of driver CCD Imager Simulator cannot be read: The INDIGO server did "
                          "not list its drivers within 5 seconds"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_FALSE(d->controls().start_stop_driver->IsEnabled());
    EXPECT_TRUE(d->controls().remove_driver->IsEnabled());
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return !script->requests().empty() && !d->catalogue_running(); }));
    EXPECT_EQ(script->requests()[0].text, "Timeout waiting for the driver list");
    EXPECT_EQ(d->controls().driver_list->GetCount(), 1u);

    // Starting a driver before any DRIVERS has come is refused.
    try {
        d->start_stop_driver(0, {"indigo_ccd_simulator", "CCD"});
        ADD_FAILURE() << "started without DRIVERS";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to start driver, indigo_ccd_simulator property is null");
    }
}

TEST_F(IndigoConfigurator, ALongWaitShowsABusyWindowWhoseCancelEndsIt)
{
    // A server binary that never answers its test.
    const std::string slow = peer->home() + "/slow root";
    ASSERT_EQ(remote(connection, "mkdir -p " + shell_quote(slow + "/bin") + " && printf '#!/bin/sh\\nexec sleep 120\\n' > " +
                                     shell_quote(slow + "/bin/indigo_server") + " && chmod 755 " +
                                     shell_quote(slow + "/bin/indigo_server"))
                  .status,
              0);
    config.configurator.indigo_path_remote = slow;
    int pulses = 0;
    std::string message;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        message = busy.GetMessage().utf8_string();
        if (++pulses == 3) {   // the user presses Cancel
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            busy.GetEventHandler()->ProcessEvent(cancel);
        }
    });
    Configurator_INDIGO* d = open();
    Orvantel_Servers::set_busy_observer({});
    EXPECT_GE(pulses, 3);
    EXPECT_EQ(message, "Waiting for 127.0.0.1...");
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Cancelled")) << ::testing::PrintToString(log_lines(d));
    // Nothing is known of a server under this root; another can be set.
    EXPECT_EQ(state(), ServerNotFound);
    EXPECT_TRUE(d->controls().set_path->IsEnabled());
    // The test that was cancelled no longer runs on the host.
    EXPECT_TRUE(eventually([&] { return user_programs(*peer, "sleep").empty(); }, 10));
    // The connection serves the next command.
    EXPECT_EQ(remote(connection, "echo next").output, "next\n");
}

TEST_F(IndigoConfigurator, AServerEndedOutsideTheWindowIsShownEndedAndStartsAgain)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDIGO", "127.0.0.1", "CCD Imager Simulator", "indigo_ccd_simulator",
                                   "CCD Imager Simulator");
        db.select_configurator_driver("INDIGO", "127.0.0.1", "CCD Imager Simulator");
    }
    Configurator_INDIGO* d = open();
    const auto& ui = d->controls();
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    const auto shown_ended = [&] {
        EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
        EXPECT_EQ(ui.server_state->GetValue().utf8_string().rfind("*** Not Running ***", 0), 0u);
        EXPECT_TRUE(ui.start_server->IsEnabled());
        EXPECT_TRUE(ui.set_path->IsEnabled());
    };

    // Killed from a terminal: Stop Driver says so and shows the server ended.
    end_programs(connection, {"indigo_server"});
    ASSERT_TRUE(eventually([&] { return server_pids().empty(); }));
    click(d, Id::stop_driver);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().text,
              "The INDIGO Server is no longer running on 127.0.0.1: start it again to stop a driver.");
    shown_ended();

    // Started again from the window, connected to again, and its driver started.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));

    // Kill Server of a server that has gone says so and shows it ended.
    end_programs(connection, {"indigo_server"});
    ASSERT_TRUE(eventually([&] { return server_pids().empty(); }));
    click(d, Id::kill_server);
    EXPECT_TRUE(logged(d, "[ERROR] Unable to kill the server, PID not found"));
    shown_ended();
    click(d, Id::start_server);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_FALSE(server_pids().empty());
}
