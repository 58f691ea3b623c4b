// The INDI configurator under Xvfb, its road run end to end against the real sshd and
// Debian's indiserver with its simulators, started over that connection: the host check, the
// server started on the user's own command pipe, the catalogue copied from share/indi (the
// "_sk.xml" file skipped) and a driver chosen, started, stopped, the server killed; a
// hand-started server kept or killed; the port held by another program or another user's
// server, and a server that ends at once in its own words; a pretty-printed catalogue, a
// driver entry that cannot be asked about, a custom name read back from the server; a root
// path with blanks and quotes, one without a server, one without catalogues; a connection
// that went away, one whose sshd stalled and one whose sshd was killed.
#include "configurator_test_support.h"
#include "peers/slow_link.h"
#include "temp_folder.h"

#include "app/widgets/indicators.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "servers/busy_call.h"
#include "servers/configurator_indi.h"
#include "servers/ui_server_add_driver.h"
#include "servers/ui_ssh_login.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/treectrl.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

using namespace Orv_Servers_Test;
using Orvantel::Message_Answer_Button;
namespace Id = Orvantel_Servers::Configurator_Ids;

namespace {

const bool private_network = Orvantel::Testing::enter_private_network();

// In a forked server of another user, before it runs the server: it gets SIGKILL when the test
// program ends, however that ends (set after the change of user, which clears the setting).
void end_with_test(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        _exit(125);
}

// A process the test started, ended and reaped when the test returns, a failed assertion too.
struct Ended_On_Return {
    pid_t pid;
    ~Ended_On_Return()
    {
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

class IndiConfigurator : public Configurator_Test {
protected:
    bool private_network_ready() const override { return private_network; }
    std::vector<std::string> leftovers() const override
    {
        return {"indiserver", "indi_simulator_ccd", "indi_simulator_telescope"};
    }
    Configurator_INDI* open()
    {
        auto* d = new Configurator_INDI(nullptr, "INDI Configurator", &config, &connection, 0);
        dialog = d;
        d->Show();
        window_test::pump();
        return d;
    }
    // The ids as the window lists them.
    std::string user_pids(const std::string& query)
    {
        std::string listed;
        for (const std::string& pid : parse_pids(remote(connection, query).output))
            listed += (listed.empty() ? "" : ", ") + pid;
        return listed;
    }
};

} // namespace

TEST_F(IndiConfigurator, FromTheHostCheckToARunningDriverAndBack)
{
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    EXPECT_TRUE(logged(d, "[SSH] Connected to 127.0.0.1"));
    EXPECT_EQ(ui.login->GetLabel(), "Disconnect");
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Sanity checks passed"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server found: /usr/bin/indiserver"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server Version: 1.9.9"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server 'indiserver' is NOT running"));
    ASSERT_EQ(state(), ServerStopped);
    EXPECT_EQ(ui.server_state->GetValue(), "*** Not Running *** ( v1.9.9)");
    EXPECT_EQ(ui.path->GetValue(), "/usr");
    EXPECT_TRUE(ui.start_server->IsEnabled());
    EXPECT_FALSE(ui.kill_server->IsEnabled());
    EXPECT_TRUE(script->requests().empty());

    // Start Server: on the user's own pipe; no driver configured yet.
    click(d, Id::start_server);
    ASSERT_EQ(state(), NoDriver) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] No drivers configured, click 'Add Driver' to setup the required drivers"));
    EXPECT_EQ(ui.server_led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(ui.kill_server->IsEnabled());
    EXPECT_TRUE(ui.add_driver->IsEnabled());
    const std::string server_pid = user_pids(process_query("indiserver"));
    ASSERT_FALSE(server_pid.empty());
    EXPECT_EQ(ui.server_state->GetValue(), "PID = " + server_pid + " ( v1.9.9)");
    EXPECT_EQ(remote(connection, "stat -c '%a %F %U' \"$HOME/.orvantel-server\" \"$HOME/.orvantel-server/orvFIFO\"").output,
              "700 directory " + peer->user() + "\n600 fifo " + peer->user() + "\n");
    EXPECT_NE(remote(connection, process_listing_query("indiserver")).output.find(
                  "/usr/bin/indiserver -f " + peer->home() + "/.orvantel-server/orvFIFO"),
              std::string::npos);

    // A configurator opened now accepts the server it started, without a question.
    {
        auto* second = new Configurator_INDI(nullptr, "INDI Configurator", &config, &connection, 0);
        second->Show();   // it checks the host once it stands on the screen
        window_test::pump();
        EXPECT_TRUE(script->requests().empty());
        EXPECT_EQ(second->panel_state(), NoDriver);
        second->Destroy();
        window_test::pump();
    }

    // Add Driver: the catalogue is copied and the CCD simulator chosen.
    choose_in_catalogue({"CCDs", "Simulator", "CCD Simulator ( CCDs )"});
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return ui.driver_list->GetCount() == 1 && !d->catalogue_running(); }))
        << ::testing::PrintToString(log_lines(d));
    ASSERT_EQ(d->catalogues().size(), 1u);
    const std::string copy = d->catalogues()[0].utf8_string();
    EXPECT_EQ(copy.substr(copy.rfind('/') + 1), "127.0.0.1_drivers.xml");
    struct stat file {}, folder {};
    ASSERT_EQ(::lstat(copy.c_str(), &file), 0);
    ASSERT_EQ(::stat(copy.substr(0, copy.rfind('/')).c_str(), &folder), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(ui.driver_list->GetStringSelection(), "CCD Simulator");
    EXPECT_EQ(ui.custom_name->GetValue(), "CCD Simulator");
    EXPECT_EQ(state(), DriverStopped);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Driver CCD Simulator not running"));
    EXPECT_TRUE(ui.remove_driver->IsEnabled());
    EXPECT_FALSE(ui.apply->IsEnabled());

    // The same driver again is refused by the database.
    choose_in_catalogue({"CCDs", "Simulator", "CCD Simulator ( CCDs )"});
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return !d->catalogue_running() && !script->requests().empty(); }));
    EXPECT_EQ(script->requests().back().text, "Driver 'CCD Simulator' already exists in the database for this host.");
    EXPECT_EQ(ui.driver_list->GetCount(), 1u);

    // Start Driver, then Stop Driver.
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    const std::string driver_pid = user_pids(command_query("indi_simulator_ccd"));
    ASSERT_FALSE(driver_pid.empty());
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Driver indi_simulator_ccd running ( pid " + driver_pid + " ) on 127.0.0.1"));
    EXPECT_EQ(ui.start_stop_driver->GetLabel(), "Stop Driver");
    EXPECT_EQ(ui.driver_led->shown(), qzLED::Shown::on);
    EXPECT_FALSE(ui.remove_driver->IsEnabled());
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(user_pids(command_query("indi_simulator_ccd")), "");
    EXPECT_EQ(ui.start_stop_driver->GetLabel(), "Start Driver");

    // An empty custom name starts nothing.
    ui.custom_name->SetValue("");
    click(d, Id::start_driver);
    EXPECT_EQ(script->requests().back().text, "Parameter is null");
    EXPECT_EQ(user_pids(command_query("indi_simulator_ccd")), "");

    // Kill Server.
    click(d, Id::kill_server);
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Killed Server at Host = 127.0.0.1"));
    EXPECT_EQ(user_pids(process_query("indiserver")), "");

    click(d, Id::ok);
    EXPECT_EQ(config.configurator.indi_location, 1);
    EXPECT_EQ(config.configurator.indi_path_remote, "/usr");
}

TEST_F(IndiConfigurator, AHandStartedServerIsKeptOrKilledAsTheUserAnswers)
{
    ASSERT_EQ(remote(connection, "mkfifo \"$HOME/hand_fifo\"; indiserver -f \"$HOME/hand_fifo\" < /dev/null > /dev/null "
                                 "2>&1 &")
                  .status,
              0);
    std::string pid;
    ASSERT_TRUE(eventually([&] { return !(pid = user_pids(process_query("indiserver"))).empty(); }));
    script->push_answer(Message_Answer_Button::no);
    Configurator_INDI* d = open();
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "INDI Configurator");
    EXPECT_EQ(script->requests()[0].text.rfind("A running INDI server has been found at host 127.0.0.1 with pid " + pid +
                                                   "\n\nThis INDI server is not compatible with the Orvantel FIFO.",
                                               0),
              0u);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] An INDI server has been found at ( pid " + pid + " )"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Using a manually configured INDI Server ( pid " + pid + " )"));
    EXPECT_EQ(state(), NoConnection);
    EXPECT_FALSE(d->controls().start_server->IsEnabled());
    EXPECT_EQ(user_pids(process_query("indiserver")), pid);

    // Asked again (the mode is chosen again): Yes kills it and the host check goes on.
    script->push_answer(Message_Answer_Button::yes);
    choose(d->controls().mode_list, 0);
    EXPECT_EQ(script->requests().size(), 2u);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Killed Server at Host = 127.0.0.1"));
    EXPECT_EQ(user_pids(process_query("indiserver")), "");
    EXPECT_EQ(state(), ServerStopped);
}

TEST_F(IndiConfigurator, APortHeldByAnotherProgramIsNamedAndAFailedStartSaysWhy)
{
    // Port 7624 taken (in this test's own network) by a program of root's.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7624);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    const std::string held = "Port 7624 of 127.0.0.1 is held by a program this window did not start, so an INDI server "
                             "cannot be started there until it ends.";

    // (Servers of other tests, in network namespaces of their own, may be named after it.)
    // The box comes over the configurator standing on the screen, not alone before it.
    struct Parent_Watch : Orvantel::Message_Service {
        std::shared_ptr<Orvantel::Message_Service> next;
        std::vector<bool> parent_shown;
        Orvantel::Message_Answer show(const Orvantel::Message_Request& r) override
        {
            parent_shown.push_back(r.parent && r.parent->IsShownOnScreen());
            return next->show(r);
        }
    };
    auto watch = std::make_shared<Parent_Watch>();
    watch->next = script;
    Configurator_INDI* d = nullptr;
    {
        Orvantel::Scoped_Message_Service watching(watch);
        d = open();
    }
    EXPECT_EQ(watch->parent_shown, std::vector<bool>{true});
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "INDI Configurator");
    EXPECT_EQ(script->requests()[0].text.rfind(held, 0), 0u) << script->requests()[0].text;
    EXPECT_TRUE(logged_start(d, "[ERROR] " + held));
    EXPECT_FALSE(logged(d, "[CONFIGURATOR] Sanity checks passed"));
    ASSERT_EQ(state(), ServerStopped);
    d->controls().log_list->Clear();
    click(d, Id::start_server);
    EXPECT_TRUE(logged_start(d, "[ERROR] " + held)) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_FALSE(logged_start(d, "[CONFIGURATOR] Server running with PID="));
    EXPECT_EQ(user_pids(process_query("indiserver")), "");
    ::close(fd);

    // The server's local socket taken instead, which no port shows: the server starts, ends at
    // once, and its own words are shown.
    const int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const char abstract_name[] = "\0/tmp/indiserver";
    std::memcpy(name.sun_path, abstract_name, sizeof abstract_name - 1);
    ASSERT_EQ(::bind(local, reinterpret_cast<sockaddr*>(&name), socklen_t(offsetof(sockaddr_un, sun_path) + sizeof abstract_name - 1)),
              0);
    ASSERT_EQ(::listen(local, 4), 0);
    d->controls().log_list->Clear();
    click(d, Id::start_server);
    EXPECT_TRUE(logged(d, "[ERROR] The INDI server did not start: Local server: bind: Address already in use"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_FALSE(logged_start(d, "[CONFIGURATOR] Server running with PID="));
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_EQ(d->controls().server_state->GetValue(), "*** Not Running *** ( v1.9.9)");
    ::close(local);

    // Both free again: the server starts.
    click(d, Id::start_server);
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));
}

TEST_F(IndiConfigurator, AServerOfAnotherUserOnThePortIsNamedAndLeftAlone)
{
    // Another local user's indiserver, on a pipe of its own.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string folder = Orvantel::Testing::make_temp_folder("orv-other-user");
    ::chmod(folder.c_str(), 0755);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    const pid_t parent = ::getpid();
    const pid_t other = ::fork();
    if (other == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            _exit(126);
        end_with_test(parent);
        ::execl("/usr/bin/indiserver", "indiserver", "-f", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    const Ended_On_Return other_server{other};
    const auto listening = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(7624);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return up;
    };
    ASSERT_TRUE(eventually(listening));
    const std::string held = "Port 7624 of 127.0.0.1 is held by a program this window did not start, so an INDI server "
                             "cannot be started there until it ends. An INDI server of another user runs there: ";
    const std::string owner = "user 'nobody' ( pid " + std::to_string(other) + " )";
    const auto names_the_owner = [&](const std::string& text) {
        return text.rfind(held, 0) == 0 && text.find(owner) != std::string::npos &&
               text.find(". This login can neither steer nor stop it: stop it as that user, or log in as that user.") !=
                   std::string::npos;
    };
    const auto logged_owner = [&](const ConfiguratorBase* c) {
        const auto lines = log_lines(c);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("[ERROR] ", 0) == 0 && names_the_owner(l.substr(8));
        });
    };

    Configurator_INDI* d = open();
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_TRUE(names_the_owner(script->requests()[0].text)) << script->requests()[0].text;
    EXPECT_TRUE(logged_owner(d)) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), ServerStopped);
    d->controls().log_list->Clear();
    click(d, Id::start_server);
    EXPECT_TRUE(logged_owner(d)) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_EQ(user_pids(process_query("indiserver")), "");
    EXPECT_EQ(::kill(other, 0), 0) << "the other user's server was touched";

    ::kill(other, SIGTERM);
    ::waitpid(other, nullptr, 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(eventually([&] { return !listening(); }));
    click(d, Id::start_server);
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));
}

TEST_F(IndiConfigurator, APrettyPrintedCatalogueAndACustomNameReachTheServer)
{
    // A root of the test's own whose catalogue is written over several lines, as hand-edited
    // ones are.
    const std::string root = peer->home() + "/prettyroot";
    namespace fs = std::filesystem;
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/share/indi");
    fs::create_symlink("/usr/bin/indiserver", root + "/bin/indiserver");
    for (const char* driver : {"indi_simulator_ccd", "indi_simulator_telescope"})
        fs::create_symlink(std::string("/usr/bin/") + driver, root + "/bin/" + driver);
    std::ofstream(root + "/share/indi/drivers.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<driversList>
  <devGroup group="CCDs">
    <device label="CCD Simulator" manufacturer="Simulator">
      <driver name="CCD Simulator">
        indi_simulator_ccd
      </driver>
      <version>1.0</version>
    </device>
  </devGroup>
</driversList>
)";
    for (const std::string& f : {root, root + "/bin", root + "/share", root + "/share/indi"})
        fs::permissions(f, fs::perms(0755));
    config.configurator.indi_path_remote = root;
    // Stored before: an entry whose driver the host cannot be asked about, selected, and one
    // kept from a pretty-printed catalogue untrimmed.
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "Broken", "indi bad", "Broken");
        db.add_configurator_driver("INDI", "127.0.0.1", "Old Telescope", "\n    indi_simulator_telescope\n  ",
                                   "Old Telescope");
        db.select_configurator_driver("INDI", "127.0.0.1", "Broken");
    }

    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    click(d, Id::start_server);
    // The one entry is marked; the server is shown running, and the entry can be removed.
    EXPECT_TRUE(logged(d, "[ERROR] The state of driver Broken cannot be read: 'indi bad' is not the file name of a "
                          "program"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID="));
    EXPECT_EQ(state(), NoDriver);
    EXPECT_EQ(ui.server_led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(ui.kill_server->IsEnabled());
    EXPECT_FALSE(ui.start_server->IsEnabled());
    EXPECT_TRUE(ui.remove_driver->IsEnabled());
    EXPECT_FALSE(ui.start_stop_driver->IsEnabled());
    EXPECT_EQ(ui.server_state->GetValue().utf8_string().rfind("PID = ", 0), 0u);

    // The untrimmed entry is asked about by its program's name.
    choose(ui.driver_list, ui.driver_list->FindString("Old Telescope"));
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Driver Old Telescope not running"));

    choose_in_catalogue({"CCDs", "Simulator", "CCD Simulator ( CCDs )"});
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return ui.driver_list->GetCount() == 3 && !d->catalogue_running(); }))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(ui.driver_list->GetStringSelection(), "CCD Simulator");
    ASSERT_EQ(state(), DriverStopped);
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        std::vector<std::string> devices, drivers, names;
        std::string selected;
        db.list_configurator_drivers("INDI", "127.0.0.1", devices, drivers, names, selected);
        const auto at = std::find(devices.begin(), devices.end(), "CCD Simulator");
        ASSERT_NE(at, devices.end());
        EXPECT_EQ(drivers[std::size_t(at - devices.begin())], "indi_simulator_ccd");
    }

    // A custom name: the device comes up under it.
    ui.custom_name->SetValue("My CCD");
    click(d, Id::apply);
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    std::string property;
    EXPECT_TRUE(eventually([&] {
        property = local_output("indi_getprop -h 127.0.0.1 -p 7624 -t 2 'My CCD.CONNECTION.CONNECT' 2>&1");
        return property.rfind("My CCD.CONNECTION.CONNECT=", 0) == 0;
    })) << property;
    EXPECT_EQ(local_output("indi_getprop -h 127.0.0.1 -p 7624 -t 2 'CCD Simulator.CONNECTION.CONNECT' "
                                       "2>/dev/null"),
              "");
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(user_pids(command_query("indi_simulator_ccd")), "");
}

TEST_F(IndiConfigurator, ASessionWhoseSshdIsKilledShowsAsDisconnectedAndCanBeLoggedInAgain)
{
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    ASSERT_EQ(state(), ServerStopped);
    ASSERT_EQ(ui.ssh_led->shown(), qzLED::Shown::on);
    for (pid_t pid : session_sshd(*peer))
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return session_sshd(*peer).empty(); }));

    ui.log_list->Clear();
    click(d, Id::start_server);
    EXPECT_TRUE(logged_start(d, "[SSH] The SSH connection was lost: ")) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[SSH] Not Connected"));
    EXPECT_EQ(state(), NoConnection);
    EXPECT_EQ(ui.login->GetLabel(), "Connect");
    EXPECT_EQ(ui.ssh_led->shown(), qzLED::Shown::off);
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(connection.session, nullptr);

    // Logged in again from the window.
    config.ssh.port_indi = peer->port();
    config.ssh.user_indi = peer->user();
    window_test::when_modal<UI_SSH_Login>([this](UI_SSH_Login* login) {
        login->controls().password->SetValue(Orvantel::to_wx(peer->password()));
        click(login, Orvantel_Servers::Login_Ids::connect);
        click(login, Orvantel_Servers::Login_Ids::ok);
    });
    click(d, Id::login);
    ASSERT_TRUE(connection.connected);
    EXPECT_EQ(ui.ssh_led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Sanity checks passed"));
    EXPECT_EQ(state(), ServerStopped);
}

TEST_F(IndiConfigurator, CancelEndsTheWaitForAStalledSessionLongBeforeItsLimit)
{
    Configurator_INDI* d = open();
    ASSERT_EQ(state(), ServerStopped);
    // The host's limit is far beyond the Cancel grace: only Cancel can end the wait soon, and
    // the log says which did.
    Remote_Limits limits;
    limits.call_seconds = 60;
    d->set_remote_limits(limits);
    const std::vector<pid_t> served_by = session_sshd(*peer);
    ASSERT_EQ(served_by.size(), 2u);
    for (pid_t pid : served_by)
        ::kill(pid, SIGSTOP);
    bool pressed = false;
    std::string message;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        if (pressed)
            return;
        message = busy.GetMessage().utf8_string();
        pressed = true;   // the user presses Cancel
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        busy.GetEventHandler()->ProcessEvent(cancel);
    });
    d->controls().log_list->Clear();
    click(d, Id::start_server);
    Orvantel_Servers::set_busy_observer({});
    for (pid_t pid : served_by)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(pressed) << "no busy window";
    EXPECT_EQ(message, "Waiting for 127.0.0.1...");
    EXPECT_FALSE(logged(d, "[SSH] The host did not answer")) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Cancelled")) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(d->controls().start_server->IsEnabled());
}

TEST_F(IndiConfigurator, SetPathFindsAServerUnderARootWithBlanksAndQuotes)
{
    const std::string root = peer->home() + "/it's a \"root\"";
    ASSERT_EQ(remote(connection, "mkdir -p " + shell_quote(root + "/bin") + " && ln -s /usr/bin/indiserver " +
                                     shell_quote(root + "/bin/indiserver"))
                  .status,
              0);
    Configurator_INDI* d = open();
    ASSERT_EQ(state(), ServerStopped);

    // Cancel, or an empty text, changes nothing.
    script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::cancel, false, root});
    click(d, Id::set_path);
    script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, ""});
    click(d, Id::set_path);
    EXPECT_EQ(d->root(), "/usr");
    EXPECT_EQ(script->requests().back().title, "Set the path to your server.");
    EXPECT_EQ(script->requests().back().entry_initial, "/usr");

    script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, root});
    click(d, Id::set_path);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server found: " + root + "/bin/indiserver"));
    EXPECT_EQ(d->controls().path->GetValue().utf8_string(), root);
    ASSERT_EQ(state(), ServerStopped);
    click(d, Id::start_server);
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));

    // No catalogue files under this root: the listing fails and nothing is copied.
    click(d, Id::add_driver);
    EXPECT_TRUE(logged(d, "[ERROR] Unable to download XML, the exit code was: 2"));
    EXPECT_FALSE(d->catalogue_running());
    click(d, Id::kill_server);

    // A root without the server leaves only Set Path usable.
    script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, peer->home() + "/nothing here"});
    click(d, Id::set_path);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server not found."));
    EXPECT_EQ(state(), ServerNotFound);
    EXPECT_TRUE(d->controls().set_path->IsEnabled());
    EXPECT_FALSE(d->controls().start_server->IsEnabled());

    click(d, Id::ok);
    EXPECT_EQ(config.configurator.indi_path_remote, peer->home() + "/nothing here");
}

TEST_F(IndiConfigurator, WithoutAConnectionEverythingButLoginWaitsAndALostOneSaysNotConnected)
{
    SSH_Connection none;
    auto* d = new Configurator_INDI(nullptr, "INDI Configurator", &config, &none, 0);
    dialog = d;
    EXPECT_EQ(state(), NoConnection);
    EXPECT_TRUE(logged(d, "[SSH] Not Connected"));
    EXPECT_EQ(d->controls().login->GetLabel(), "Connect");
    for (wxWindow* w : {(wxWindow*)d->controls().start_server, (wxWindow*)d->controls().kill_server,
                        (wxWindow*)d->controls().add_driver, (wxWindow*)d->controls().set_path})
        EXPECT_FALSE(w->IsEnabled());
    EXPECT_TRUE(d->controls().login->IsEnabled());
    d->Destroy();
    window_test::pump();

    // Login from the configurator: Cancel changes nothing; a login ended with OK checks the host.
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    d = open();
    ASSERT_EQ(state(), NoConnection);
    window_test::when_modal<UI_SSH_Login>([](UI_SSH_Login* login) { click(login, Orvantel_Servers::Login_Ids::cancel); });
    click(d, Id::login);
    EXPECT_EQ(state(), NoConnection);
    config.ssh.port_indi = peer->port();
    config.ssh.user_indi = peer->user();
    window_test::when_modal<UI_SSH_Login>([this](UI_SSH_Login* login) {
        login->controls().password->SetValue(Orvantel::to_wx(peer->password()));
        click(login, Orvantel_Servers::Login_Ids::connect);
        click(login, Orvantel_Servers::Login_Ids::ok);
    });
    click(d, Id::login);
    ASSERT_TRUE(connection.connected);
    EXPECT_EQ(d->controls().login->GetLabel(), "Disconnect");
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Sanity checks passed"));
    EXPECT_EQ(state(), ServerStopped);
    d->Destroy();
    window_test::pump();

    // The login dialog disconnects while a configurator is open.
    d = open();
    ASSERT_EQ(state(), ServerStopped);
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    d->controls().log_list->Clear();
    click(d, Id::start_server);
    EXPECT_TRUE(logged(d, "[SSH] Not Connected")) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), NoConnection);
    // Closing with the close box keeps the settings as they were.
    d->Close();
    window_test::pump();
    EXPECT_EQ(config.configurator.indi_location, 0);
}

TEST_F(IndiConfigurator, ACatalogueTheHostWillNotGiveIsReportedAndTheOthersAreShown)
{
    // Catalogues of a root of the test's own: one the test user may not read.
    const std::string root = peer->home() + "/catroot";
    namespace fs = std::filesystem;
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/share/indi");
    fs::create_symlink("/usr/bin/indiserver", root + "/bin/indiserver");
    fs::copy_file("/usr/share/indi/drivers.xml", root + "/share/indi/drivers.xml");
    std::ofstream(root + "/share/indi/locked.xml") << "<driversList/>";
    fs::permissions(root + "/share/indi/locked.xml", fs::perms::none);
    for (const std::string& folder : {root, root + "/bin", root + "/share", root + "/share/indi"})
        fs::permissions(folder, fs::perms(0755));
    config.configurator.indi_path_remote = root;

    Configurator_INDI* d = open();
    click(d, Id::start_server);
    ASSERT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));
    choose_in_catalogue({"CCDs", "Simulator", "CCD Simulator ( CCDs )"});
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return d->controls().driver_list->GetCount() == 1 && !d->catalogue_running(); }))
        << ::testing::PrintToString(log_lines(d));
    ASSERT_EQ(d->catalogues().size(), 2u);
    const std::string locked = d->catalogues()[1].utf8_string();
    EXPECT_EQ(locked.substr(locked.rfind('/') + 1), "127.0.0.1_locked.xml");
    EXPECT_TRUE(logged(d, "[SSH] SFTP server: Permission denied")) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[ERROR] Unable to read the driver catalogue " + locked + ", it was skipped"));
    EXPECT_EQ(d->controls().driver_list->GetStringSelection(), "CCD Simulator");
}

namespace {

// A root of the test's own under the user's home: the server and the simulators linked from
// /usr/bin, and the files given (path below the root, text, executable).
std::string make_root(const Sshd_Peer& peer, const std::string& name,
                      const std::vector<std::tuple<std::string, std::string, bool>>& files)
{
    namespace fs = std::filesystem;
    const std::string root = peer.home() + "/" + name;
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/share/indi");
    for (const char* program : {"indiserver", "indi_simulator_ccd", "indi_simulator_telescope"})
        if (!fs::exists(root + "/bin/" + program))
            fs::create_symlink(std::string("/usr/bin/") + program, root + "/bin/" + program);
    for (const auto& [path, text, executable] : files) {
        fs::remove(root + "/" + path);
        std::ofstream(root + "/" + path) << text;
        fs::permissions(root + "/" + path, fs::perms(executable ? 0755 : 0644));
    }
    for (const std::string& f : {root, root + "/bin", root + "/share", root + "/share/indi"})
        fs::permissions(f, fs::perms(0755));
    return root;
}

// The progress window of the catalogue copy, once shown.
Orvantel::Busy_Box* catalogue_progress()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* p = dynamic_cast<Orvantel::Busy_Box*>(w); p && p->IsShown() && p->GetTitle() == "Downloading")
            return p;
    return nullptr;
}

} // namespace

TEST_F(IndiConfigurator, AHangingServerTestEndsAtItsLimitOrOnCancelAndAnotherPathCanBeSet)
{
    // A "server" that never answers its test: a program that waits, below a script.
    const std::string hang = peer->home() + "/orvbin/orv_hang";
    ASSERT_EQ(remote(connection, "mkdir -p \"$HOME/orvbin\" && cp /bin/sleep " + shell_quote(hang)).status, 0);
    const std::string root = make_root(*peer, "hangroot", {{"bin/indiserver", "#!/bin/sh\nexec " + hang + " 600\n", true}});
    config.configurator.indi_path_remote = "/usr";
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    ASSERT_EQ(state(), ServerStopped);
    Remote_Limits limits;
    limits.command_seconds = 2;
    d->set_remote_limits(limits);

    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "at the limit");
        bool pressed = false;
        if (cancelled)
            Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
                if (pressed || user_programs(*peer, "orv_hang").empty())
                    return;
                pressed = true;
                wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
                busy.GetEventHandler()->ProcessEvent(cancel);
            });
        ui.log_list->Clear();
        script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, root});
        click(d, Id::set_path);
        Orvantel_Servers::set_busy_observer({});
        if (cancelled) {
            EXPECT_TRUE(pressed);
            EXPECT_TRUE(logged(d, "[CONFIGURATOR] Cancelled")) << ::testing::PrintToString(log_lines(d));
        } else {
            EXPECT_TRUE(logged(d, "[ERROR] The command did not finish on the host within 2 seconds"))
                << ::testing::PrintToString(log_lines(d));
            EXPECT_TRUE(logged(d, "[ERROR] The server at " + root + " failed its test"));
        }
        EXPECT_EQ(state(), ServerNotFound);
        EXPECT_TRUE(ui.set_path->IsEnabled());
        EXPECT_EQ(ui.login->GetLabel(), "Disconnect");
        EXPECT_TRUE(eventually([&] { return user_programs(*peer, "orv_hang").empty(); }, 10))
            << "the server test still runs on the host";

        // Another path, over the same connection.
        script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, "/usr"});
        click(d, Id::set_path);
        EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server found: /usr/bin/indiserver"));
        EXPECT_EQ(state(), ServerStopped);
    }

    // OK after a failed test keeps the path stored before.
    script->push_answer(Orvantel::Message_Answer{Message_Answer_Button::ok, false, root});
    click(d, Id::set_path);
    ASSERT_EQ(state(), ServerNotFound);
    click(d, Id::ok);
    EXPECT_EQ(config.configurator.indi_path_remote, "/usr");
}

TEST_F(IndiConfigurator, DriversAreJudgedByTheirDeviceAndAChattyDriversLogIsRotatedAndRemoved)
{
    // A driver that is a script writing 100 lines a second to standard error, which the
    // server puts into its log.
    const std::string root = make_root(
        *peer, "chattyroot",
        {{"bin/orv_chatty", "#!/bin/sh\nwhile :; do echo 'a line of a chatty driver, a hundred a second' >&2; "
                            "sleep 0.01; done\n",
          true}});
    config.configurator.indi_path_remote = root;
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.add_configurator_driver("INDI", "127.0.0.1", "Guide CCD", "indi_simulator_ccd", "My Guider");
        db.add_configurator_driver("INDI", "127.0.0.1", "Chatty", "orv_chatty", "Chatty");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    Remote_Limits limits;
    const std::size_t cap = 64 * 1024;
    limits.host_log = cap;
    d->set_remote_limits(limits);
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    const auto select = [&](const char* entry) { choose(ui.driver_list, ui.driver_list->FindString(entry)); };
    const auto ccds = [&] { return parse_pids(remote(connection, command_query("indi_simulator_ccd")).output).size(); };

    // Two entries on one program: each started and stopped alone.
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    select("Guide CCD");
    EXPECT_EQ(ui.custom_name->GetValue(), "My Guider");
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_driver);
    EXPECT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(ccds(), 2u);
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(ccds(), 1u);
    select("CCD Simulator");
    EXPECT_EQ(state(), DriverRunning);
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped);
    EXPECT_EQ(ccds(), 0u);

    // The script driver is seen running, and a second Start starts no second copy.
    select("Chatty");
    ASSERT_EQ(state(), DriverStopped);
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    const std::string chatty = remove_line_breaks(remote(connection, device_query("Chatty")).output);
    EXPECT_FALSE(chatty.empty());

    // The server's log stays within its cap while the driver talks: it is rotated.
    const std::string log = peer->home() + "/.orvantel-server/indiserver.log";
    const auto size_of = [](const std::string& path) {
        std::error_code e;
        const auto n = std::filesystem::file_size(path, e);
        return e ? std::uintmax_t(0) : n;
    };
    int rotations = 0;
    std::uintmax_t last = 0, largest = 0;
    EXPECT_TRUE(eventually(
        [&] {
            const std::uintmax_t now = size_of(log);
            largest = std::max(largest, now + size_of(log + ".1"));
            if (now < last)
                ++rotations;
            last = now;
            return rotations >= 3;
        },
        60))
        << "the log was not rotated";
    EXPECT_GT(size_of(log + ".1"), 0u);
    // Within the cap and about a second of the driver's output (some 10 KB).
    EXPECT_LE(largest, cap + 32 * 1024);

    click(d, Id::kill_server);
    EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(eventually([&] {
        return !std::filesystem::exists(log) && !std::filesystem::exists(log + ".1") &&
               !std::filesystem::exists(peer->home() + "/.orvantel-server/orvFIFO");
    }, 10)) << "the server's files were left on the host";
}

TEST_F(IndiConfigurator, ACancelledStartLeavesTheDriverAsItIsOnTheHostAndNoSecondCopyStarts)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Configurator_INDI* d = open();
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    // The server is slow to take the request: it stands still until the start was cancelled.
    const std::vector<pid_t> server = user_programs(*peer, "indiserver");
    ASSERT_EQ(server.size(), 1u);
    ::kill(server[0], SIGSTOP);
    bool pressed = false;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        if (pressed)
            return;
        pressed = true;
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        busy.GetEventHandler()->ProcessEvent(cancel);
    });
    click(d, Id::start_driver);
    Orvantel_Servers::set_busy_observer({});
    ::kill(server[0], SIGCONT);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Cancelled")) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), DriverStopped);
    // The server carries the request out once it goes on; Start then shows it running.
    const auto ccds = [&] { return parse_pids(remote(connection, command_query("indi_simulator_ccd")).output).size(); };
    ASSERT_TRUE(eventually([&] { return ccds() == 1; }));
    click(d, Id::start_driver);
    EXPECT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Driver CCD Simulator is already running"));
    EXPECT_EQ(ccds(), 1u);
}

TEST_F(IndiConfigurator, AStalledCatalogueCopyIsGivenUpAtItsLimitCancelledOrNotWhileTheWindowAnswers)
{
    // The first catalogue never comes: a pipe nobody writes, and the session's sshd stops.
    const std::string root = make_root(*peer, "stallroot", {});
    ASSERT_EQ(::mkfifo((root + "/share/indi/aaa_stall.xml").c_str(), 0644), 0);
    std::filesystem::copy_file("/usr/share/indi/drivers.xml", root + "/share/indi/drivers.xml");
    ::chmod((root + "/share/indi/drivers.xml").c_str(), 0644);
    config.configurator.indi_path_remote = root;
    Configurator_INDI* d = open();
    // The host sends nothing more: Cancel cannot end the wait for its answer to the open, the
    // limit (3 s from the last byte) does, and the window answers all the while.
    Remote_Limits limits;
    limits.call_seconds = 3;
    d->set_remote_limits(limits);
    click(d, Id::start_server);
    ASSERT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));
    const std::vector<pid_t> served_by = session_sshd(*peer);
    ASSERT_FALSE(served_by.empty());

    click(d, Id::add_driver);
    ASSERT_TRUE(d->catalogue_running());
    ASSERT_TRUE(pump_until([] { return catalogue_progress() != nullptr; }));
    for (pid_t pid : served_by)
        ::kill(pid, SIGSTOP);
    // The window's events flow while the copy waits.
    bool answered = false;
    wxTheApp->CallAfter([&] { answered = true; });
    EXPECT_TRUE(pump_until([&] { return answered; }));
    EXPECT_TRUE(d->catalogue_running());

    Orvantel::Busy_Box* progress = catalogue_progress();
    ASSERT_NE(progress, nullptr);
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    progress->GetEventHandler()->ProcessEvent(cancel);
    const bool ended = pump_until([&] { return !d->catalogue_running() && catalogue_progress() == nullptr; }, 120);
    for (pid_t pid : served_by)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(logged_start(d, "[SSH] The host did not answer the copy of " + root +
                                    "/share/indi/aaa_stall.xml within 3 seconds"))
        << ::testing::PrintToString(log_lines(d));
    // The session is given up and shown so; Connect makes a new one.
    EXPECT_EQ(state(), NoConnection);
    EXPECT_EQ(d->controls().login->GetLabel(), "Connect");
    EXPECT_FALSE(connection.connected);
    // The server started over the session that was given up is ended by the test itself.
    peer->end_user_processes();
}

TEST_F(IndiConfigurator, AServerOfAnotherUserInAnotherNetworkIsNotNamedAndAFailedStartIsShownInABox)
{
    // Another user's indiserver on port 7624 of a network of its own (a container's), and a
    // program of root's on the port of this one.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string folder = Orvantel::Testing::make_temp_folder("orv-other-net");
    ::chmod(folder.c_str(), 0755);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    const pid_t parent = ::getpid();
    const pid_t other = ::fork();
    if (other == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::unshare(CLONE_NEWNET) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            _exit(126);
        end_with_test(parent);
        ::execl("/usr/bin/indiserver", "indiserver", "-f", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    const Ended_On_Return other_server{other};
    const std::string tables = "/proc/" + std::to_string(other) + "/net/tcp";
    const bool listens = eventually([&] {
        std::ifstream in(tables);
        std::string line;
        while (std::getline(in, line))
            if (line.find(":1DC8 00000000:0000 0A") != std::string::npos)
                return true;
        return false;
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7624);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // (A server an earlier test left may still be going.)
    const bool bound = eventually([&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; }) &&
                       ::listen(fd, 4) == 0;
    const std::string held = "Port 7624 of 127.0.0.1 is held by a program this window did not start, so an INDI server "
                             "cannot be started there until it ends.";
    if (listens && bound) {
        Configurator_INDI* d = open();
        ASSERT_EQ(script->requests().size(), 1u);
        EXPECT_EQ(script->requests()[0].text, held);
        EXPECT_EQ(state(), ServerStopped);
        // Start Server says why it did not start in a box, not only at the log's end.
        click(d, Id::start_server);
        ASSERT_EQ(script->requests().size(), 2u);
        EXPECT_EQ(script->requests()[1].title, "Configurator");
        EXPECT_EQ(script->requests()[1].text, held);
        EXPECT_TRUE(logged(d, "[ERROR] " + held));
        EXPECT_EQ(state(), ServerStopped);
    }
    ::close(fd);
    ::kill(other, SIGTERM);
    ::waitpid(other, nullptr, 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(listens) << "the other network's server did not listen";
    ASSERT_TRUE(bound);
}

TEST_F(IndiConfigurator, AStalledLinkIsShownDisconnectedAfterItsTimeOut)
{
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    ASSERT_EQ(state(), ServerStopped);
    Remote_Limits limits;
    limits.call_seconds = 1;
    d->set_remote_limits(limits);
    const std::vector<pid_t> served_by = session_sshd(*peer);
    ASSERT_FALSE(served_by.empty());
    for (pid_t pid : served_by)
        ::kill(pid, SIGSTOP);
    ui.log_list->Clear();
    click(d, Id::start_server);
    for (pid_t pid : served_by)
        ::kill(pid, SIGCONT);
    EXPECT_TRUE(logged(d, "[SSH] The host did not answer the request for a channel within 1 seconds: the SSH connection "
                          "was given up (127.0.0.1)"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), NoConnection);
    EXPECT_EQ(ui.ssh_led->shown(), qzLED::Shown::off);
    EXPECT_EQ(ui.login->GetLabel(), "Connect");
    EXPECT_FALSE(connection.connected);
    peer->end_user_processes();
}

TEST_F(IndiConfigurator, AServerEndedOutsideTheWindowIsShownEndedAndEveryButtonWorksFromThere)
{
    // A driver that does not end when its server's pipe closes: a script that only waits.
    const std::string root =
        make_root(*peer, "deafroot", {{"bin/orv_deaf", "#!/bin/sh\nwhile :; do sleep 0.2; done\n", true}});
    config.configurator.indi_path_remote = root;
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.add_configurator_driver("INDI", "127.0.0.1", "Deaf", "orv_deaf", "Deaf");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    const std::string gone = "The INDI Server is no longer running on 127.0.0.1: start it again to ";
    const auto shown_ended = [&] {
        EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
        EXPECT_EQ(ui.server_state->GetValue(), "*** Not Running *** ( v1.9.9)");
        EXPECT_EQ(ui.server_led->shown(), qzLED::Shown::off);
        EXPECT_TRUE(ui.start_server->IsEnabled());
        EXPECT_TRUE(ui.set_path->IsEnabled());
        EXPECT_FALSE(ui.kill_server->IsEnabled());
    };
    const auto ended_outside = [&] {
        end_programs(connection, {"indiserver"});
        ASSERT_TRUE(eventually([&] { return user_pids(process_query("indiserver")).empty(); }));
    };

    // Start Driver after the server was killed from a terminal: said, and shown ended.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    ended_outside();
    click(d, Id::start_driver);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().text, gone + "start a driver.");
    EXPECT_TRUE(logged(d, "[ERROR] " + gone + "start a driver."));
    EXPECT_FALSE(logged_start(d, "[ERROR] Unable to stop driver."));
    shown_ended();

    // Start Server from there; the driver starts, and Stop Driver after another outside end.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    ended_outside();
    click(d, Id::stop_driver);
    EXPECT_EQ(script->requests().back().text, gone + "stop a driver.");
    shown_ended();

    // Kill Server of a server that has gone: said, and shown ended.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    ended_outside();
    ui.log_list->Clear();
    click(d, Id::kill_server);
    EXPECT_TRUE(logged(d, "[ERROR] Unable to kill the server, PID not found"));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server 'indiserver' is NOT running"));
    shown_ended();

    // The server runs again, and Kill Server ends the drivers it started with it, the one that
    // ignores the end of its input too; its processes are listed apart.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID="));
    choose(ui.driver_list, ui.driver_list->FindString("Deaf"));
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    std::vector<std::string> deaf;
    ASSERT_TRUE(eventually([&] { return (deaf = parse_pids(remote(connection, device_query("Deaf")).output)).size() >= 2; }));
    EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Driver orv_deaf running ( pid " + deaf[0] + ", "))
        << ::testing::PrintToString(log_lines(d));
    click(d, Id::kill_server);
    shown_ended();
    EXPECT_TRUE(eventually([&] { return remote(connection, device_query("Deaf")).output.empty(); }, 10))
        << "a driver of the killed server still runs";
}

TEST_F(IndiConfigurator, StartAndStopActOnTheStoredEntryAndItsNameIsEditableWhileStopped)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.add_configurator_driver("INDI", "127.0.0.1", "Telescope Simulator", "indi_simulator_telescope",
                                   "Telescope Simulator");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    const auto stored_name = [] {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        std::string name;
        db.get_driver_custom_name("INDI", "127.0.0.1", "CCD Simulator", name);
        return name;
    };
    const auto ccds = [&] { return parse_pids(remote(connection, command_query("indi_simulator_ccd")).output).size(); };
    // Filled by the program, the name is the stored one: nothing to apply.
    EXPECT_TRUE(ui.custom_name->IsEnabled());
    EXPECT_FALSE(ui.apply->IsEnabled());

    // A name typed and not applied is applied before the driver starts under it.
    ui.custom_name->SetValue("Wheel X");
    EXPECT_TRUE(ui.apply->IsEnabled());
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Custom driver name changed"));
    EXPECT_EQ(stored_name(), "Wheel X");
    EXPECT_EQ(ccds(), 1u);
    EXPECT_FALSE(remote(connection, device_query("Wheel X")).output.empty());
    EXPECT_FALSE(ui.custom_name->IsEnabled());
    click(d, Id::stop_driver);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(ccds(), 0u);
    // Stopped, the name can be edited again; typing it back leaves nothing to apply.
    EXPECT_TRUE(ui.custom_name->IsEnabled());
    EXPECT_FALSE(ui.apply->IsEnabled());
    ui.custom_name->SetValue("Wheel Y");
    EXPECT_TRUE(ui.apply->IsEnabled());
    ui.custom_name->SetValue("Wheel X");
    EXPECT_FALSE(ui.apply->IsEnabled());

    // A running entry chosen, then a stopped one: its name is editable.
    click(d, Id::start_driver);
    ASSERT_EQ(state(), DriverRunning);
    choose(ui.driver_list, ui.driver_list->FindString("Telescope Simulator"));
    ASSERT_EQ(state(), DriverStopped);
    EXPECT_TRUE(ui.custom_name->IsEnabled());
    EXPECT_FALSE(ui.apply->IsEnabled());

    // A typed name another entry holds is refused by the database: nothing starts, and the
    // field shows the stored name again.
    ui.custom_name->SetValue("Wheel X");
    const std::size_t boxes = script->requests().size();
    click(d, Id::start_driver);
    ASSERT_EQ(script->requests().size(), boxes + 1);
    EXPECT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(ui.custom_name->GetValue(), "Telescope Simulator");
    EXPECT_TRUE(parse_pids(remote(connection, command_query("indi_simulator_telescope")).output).empty());

    // An emptied name is refused with the driver's own word, and the stored one comes back.
    ui.custom_name->SetValue("");
    click(d, Id::start_driver);
    EXPECT_EQ(script->requests().back().text, "Parameter is null");
    EXPECT_EQ(ui.custom_name->GetValue(), "Telescope Simulator");
    EXPECT_TRUE(parse_pids(remote(connection, command_query("indi_simulator_telescope")).output).empty());

    // The running entry is stopped under its stored name.
    choose(ui.driver_list, ui.driver_list->FindString("CCD Simulator"));
    ASSERT_EQ(state(), DriverRunning);
    click(d, Id::stop_driver);
    EXPECT_EQ(state(), DriverStopped);
    EXPECT_EQ(ccds(), 0u);
}

TEST_F(IndiConfigurator, ALoginDialogCancelledAfterADisconnectShowsTheWindowDisconnected)
{
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    ASSERT_EQ(state(), ServerStopped);
    window_test::when_modal<UI_SSH_Login>([](UI_SSH_Login* login) {
        click(login, Orvantel_Servers::Login_Ids::disconnect);
        click(login, Orvantel_Servers::Login_Ids::cancel);
    });
    click(d, Id::login);
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(ui.ssh_led->shown(), qzLED::Shown::off);
    EXPECT_EQ(ui.login->GetLabel(), "Connect");
    EXPECT_EQ(state(), NoConnection);
    EXPECT_FALSE(ui.start_server->IsEnabled());

    // Connected again in a dialog that is cancelled: the window shows the new session too.
    config.ssh.port_indi = peer->port();
    config.ssh.user_indi = peer->user();
    window_test::when_modal<UI_SSH_Login>([this](UI_SSH_Login* login) {
        login->controls().password->SetValue(Orvantel::to_wx(peer->password()));
        click(login, Orvantel_Servers::Login_Ids::connect);
        click(login, Orvantel_Servers::Login_Ids::cancel);
    });
    click(d, Id::login);
    ASSERT_TRUE(connection.connected);
    EXPECT_EQ(ui.ssh_led->shown(), qzLED::Shown::on);
    EXPECT_EQ(ui.login->GetLabel(), "Disconnect");
    EXPECT_EQ(state(), ServerStopped);
}

TEST_F(IndiConfigurator, AHostWhoseLoginShellGreetsOnStandardOutputRunsTheServerItStarted)
{
    Login_Shell greeting(*peer, "#!/bin/sh\necho 'Welcome to the observatory'\nexec /bin/sh \"$@\"\n");
    ASSERT_TRUE(greeting.changed);
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    ASSERT_TRUE(log_in(connection, *peer, peer->password()));
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Server Version: 1.9.9"));
    ASSERT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_server);
    EXPECT_EQ(state(), NoDriver) << ::testing::PrintToString(log_lines(d));
    const std::string pid = user_pids(process_query("indiserver"));
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(ui.server_state->GetValue(), "PID = " + pid + " ( v1.9.9)");
    EXPECT_FALSE(ui.start_server->IsEnabled());
    EXPECT_TRUE(script->requests().empty()) << script->requests()[0].text;
    click(d, Id::kill_server);
    EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(user_pids(process_query("indiserver")), "");
}

namespace {

// The connection logged in again over `link` (or directly when there is none), as when the
// link to the host slows down or recovers under an open window.
::testing::AssertionResult log_in_again(SSH_Connection& connection, const Sshd_Peer& peer,
                                        const Orvantel::Testing::Slow_Link* link)
{
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    return log_in(connection, peer, peer.password(), link ? link->port() : 0);
}

// Each command over it takes several of its round trips: longer than a busy box waits before
// it shows. 200 KB/s each way, as a remote observatory's link carries.
constexpr Orvantel::Testing::Link_Shape slow_link{std::chrono::milliseconds(100), 200000, 200000};

// The account's process listing, held on the host while the test's hold file is in its home
// and a server of the account runs: a state read after a start then waits, its busy box
// shown, until the user cancels it (the host ends it then) or the hold file goes.
constexpr const char* held_listing_shell = "#!/bin/sh\nPATH=\"${0%/*}:$PATH\"; export PATH\nexec /bin/sh \"$@\"\n";
constexpr const char* held_listing_pgrep =
    "#!/bin/sh\n"
    "if [ -e \"$HOME/hold-reads\" ] && /usr/bin/pgrep -x -u \"$(id -u)\" indiserver >/dev/null; then\n"
    "    : > \"$HOME/read-held\"\n"
    "    while [ -e \"$HOME/hold-reads\" ]; do sleep 0.05; done\n"
    "fi\n"
    "exec /usr/bin/pgrep \"$@\"\n";

} // namespace

// The user lets Start Server run and cancels every read of the server's state after it, each
// held on the host until Cancel is pressed in its busy box: the window still shows the server
// running, with the process id its start reported, and says the read was cancelled; the next
// step (Kill Server, nothing held) reads the host again first.
TEST_F(IndiConfigurator, CancelDuringTheStateReadAfterStartServerKeepsTheServerShownRunning)
{
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    ASSERT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    Login_Shell held_reads(*peer, held_listing_shell, {{"pgrep", held_listing_pgrep}});
    ASSERT_TRUE(held_reads.changed);
    ASSERT_TRUE(log_in_again(connection, *peer, nullptr));   // under the new login shell
    const std::string hold = peer->home() + "/hold-reads", held = peer->home() + "/read-held";
    std::ofstream(hold).put('\n');

    int cancelled = 0;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        std::error_code ec;
        if (busy.cancel_asked() || !std::filesystem::remove(held, ec))
            return;   // not a read held on the host
        ++cancelled;
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        busy.GetEventHandler()->ProcessEvent(cancel);
    });
    ui.log_list->Clear();
    click(d, Id::start_server);
    Orvantel_Servers::set_busy_observer({});
    std::filesystem::remove(hold);   // a read the host could not end in the Cancel grace goes on now
    ASSERT_GT(cancelled, 0) << "no wait after the start";
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Cancelled")) << ::testing::PrintToString(log_lines(d));
    EXPECT_FALSE(logged_start(d, "Error testing if server is running")) << ::testing::PrintToString(log_lines(d));
    const std::string pid = user_pids(process_query("indiserver"));
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(ui.server_led->shown(), qzLED::Shown::on);
    EXPECT_EQ(ui.server_state->GetValue(), "PID = " + pid + " ( v1.9.9)");
    EXPECT_FALSE(ui.start_server->IsEnabled());
    EXPECT_TRUE(ui.kill_server->IsEnabled());
    EXPECT_TRUE(ui.add_driver->IsEnabled());

    ui.log_list->Clear();
    click(d, Id::kill_server);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Reading the host again")) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(user_pids(process_query("indiserver")), "");
}

// The server ends between the window's check and the driver's start (over a slow link, as the
// request's own steps begin): the box says the server ended and what to do, with the step the
// user asked for, and the window shows the server stopped.
TEST_F(IndiConfigurator, ADriverStartThatFindsTheServerGoneSaysTheServerEnded)
{
    Configurator_INDI* d = open();
    click(d, Id::start_server);
    ASSERT_EQ(state(), NoDriver) << ::testing::PrintToString(log_lines(d));
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    d->populate_drivers();
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    Orvantel::Testing::Slow_Link link(peer->port(), slow_link);
    ASSERT_NE(link.port(), 0);
    ASSERT_TRUE(log_in_again(connection, *peer, &link));

    // The request's steps: the server's check (two commands), the driver's check, the write
    // into the pipe. The server ends as the driver's check begins.
    std::vector<long> boxes;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        if (std::find(boxes.begin(), boxes.end(), busy.GetId()) != boxes.end())
            return;
        boxes.push_back(busy.GetId());
        if (boxes.size() == 3)
            for (pid_t pid : user_programs(*peer, "indiserver"))
                ::kill(pid, SIGKILL);
    });
    click(d, Id::start_driver);
    Orvantel_Servers::set_busy_observer({});
    ASSERT_GE(boxes.size(), 3u);
    const std::string ended = "The INDI Server is no longer running on 127.0.0.1: start it again to start a driver.";
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().title, "Configurator");
    EXPECT_EQ(script->requests().back().text, ended);
    EXPECT_TRUE(logged(d, "[ERROR] " + ended)) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), ServerStopped);
    EXPECT_EQ(d->controls().server_led->shown(), qzLED::Shown::off);
}

namespace {

// Stand-ins on the host that hold one kind of read while the test's hold file is in the
// account's home, and mark it held: the process listing once no server of the account runs
// (the state read after a kill), or the search for a device's driver (the driver-state read).
constexpr const char* held_after_kill_pgrep =
    "#!/bin/sh\n"
    "if [ -e \"$HOME/hold-reads\" ] && ! /usr/bin/pgrep -x -u \"$(id -u)\" indiserver >/dev/null; then\n"
    "    : > \"$HOME/read-held\"\n"
    "    while [ -e \"$HOME/hold-reads\" ]; do sleep 0.05; done\n"
    "fi\n"
    "exec /usr/bin/pgrep \"$@\"\n";
constexpr const char* held_device_grep =
    "#!/bin/sh\n"
    "case \"$*\" in *INDIDEV=*)\n"
    "    if [ -e \"$HOME/hold-reads\" ]; then\n"
    "        : > \"$HOME/read-held\"\n"
    "        while [ -e \"$HOME/hold-reads\" ]; do sleep 0.05; done\n"
    "    fi;;\n"
    "esac\n"
    "exec /bin/grep \"$@\"\n";
// A command pipe the server never reads in time, as its write's time limit reports it.
constexpr const char* pipe_timeout = "#!/bin/sh\nexit 124\n";

// Ends the test's programs while the session's login shell (a stand-in's, which goes with its
// Login_Shell) can still run commands: declared after the Login_Shell, it ends first.
struct End_Programs_First {
    SSH_Connection& connection;
    std::vector<std::string> names;
    ~End_Programs_First()
    {
        try {
            if (connection.connected)
                end_programs(connection, names);
        } catch (const std::exception&) {
        }
    }
};

} // namespace

// Cancel in a read that the host holds, after Kill Server and in the driver-state read: the
// window shows what the host has (checked over the same session), or marks the driver's
// state not known with its buttons in reach and the newest log line saying why.
TEST_F(IndiConfigurator, CancelInAReadAfterKillOrOfADriverLeavesTheWindowMatchingTheHost)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.add_configurator_driver("INDI", "127.0.0.1", "Telescope Simulator", "indi_simulator_telescope",
                                   "Telescope Simulator");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Login_Shell held_reads(*peer, held_listing_shell, {{"pgrep", held_after_kill_pgrep}, {"grep", held_device_grep}});
    ASSERT_TRUE(held_reads.changed);
    const End_Programs_First ended{connection, leftovers()};
    ASSERT_TRUE(log_in_again(connection, *peer, nullptr));
    Configurator_INDI* d = open();
    const auto& ui = d->controls();
    const std::string hold = peer->home() + "/hold-reads", held = peer->home() + "/read-held";
    int cancelled = 0;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
        std::error_code ec;
        if (busy.cancel_asked() || !std::filesystem::remove(held, ec))
            return;
        ++cancelled;
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        busy.GetEventHandler()->ProcessEvent(cancel);
    });
    const auto newest_in_view = [&](const std::string& line) {
        EXPECT_EQ(log_lines(d).back(), line);
        EXPECT_EQ(ui.log_list->GetSelection(), int(ui.log_list->GetCount()) - 1);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a server of the window" : "after a read held again");
        click(d, Id::start_server);
        ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
        std::ofstream(hold).put('\n');
        cancelled = 0;
        click(d, Id::kill_server);
        std::filesystem::remove(hold);
        ASSERT_EQ(cancelled, 1) << ::testing::PrintToString(log_lines(d));
        EXPECT_TRUE(logged_start(d, "[CONFIGURATOR] Killed Server at Host = 127.0.0.1"));
        EXPECT_EQ(user_pids(process_query("indiserver")), "");
        EXPECT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
        EXPECT_EQ(ui.server_state->GetValue(), "*** Not Running *** ( v1.9.9)");
        EXPECT_EQ(ui.server_led->shown(), qzLED::Shown::off);
        EXPECT_TRUE(ui.start_server->IsEnabled());
        EXPECT_FALSE(ui.kill_server->IsEnabled());
        EXPECT_FALSE(ui.start_stop_driver->IsEnabled());
        EXPECT_FALSE(ui.remove_driver->IsEnabled());
        newest_in_view("[CONFIGURATOR] Server 'indiserver' is NOT running");
    }

    // The driver-state read held and cancelled: not known, said so, its buttons in reach.
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    std::ofstream(hold).put('\n');
    cancelled = 0;
    choose(ui.driver_list, ui.driver_list->FindString("Telescope Simulator"));
    std::filesystem::remove(hold);
    ASSERT_EQ(cancelled, 1) << ::testing::PrintToString(log_lines(d));
    newest_in_view("[CONFIGURATOR] The state of driver Telescope Simulator is not known: its reading was cancelled. "
                   "The host is read again before the next step");
    EXPECT_EQ(ui.driver_led->shown(), qzLED::Shown::off);
    EXPECT_TRUE(ui.start_stop_driver->IsEnabled());
    EXPECT_EQ(ui.start_stop_driver->GetLabel(), "Start Driver");
    EXPECT_TRUE(ui.remove_driver->IsEnabled());
    // Start Driver reads the host first, then starts it.
    click(d, Id::start_driver);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] Reading the host again")) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(state(), DriverRunning) << ::testing::PrintToString(log_lines(d));
    EXPECT_NE(user_pids(command_query("indi_simulator_telescope")), "");
    Orvantel_Servers::set_busy_observer({});
}

// A start whose write into the server's pipe runs out of time says it could not start the
// driver; no line speaks of a stop.
TEST_F(IndiConfigurator, AFailedDriverStartIsReportedAsAStart)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        db.add_configurator_driver("INDI", "127.0.0.1", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
        db.select_configurator_driver("INDI", "127.0.0.1", "CCD Simulator");
    }
    Login_Shell slow_pipe(*peer, held_listing_shell, {{"timeout", pipe_timeout}});
    ASSERT_TRUE(slow_pipe.changed);
    const End_Programs_First ended{connection, leftovers()};
    ASSERT_TRUE(log_in_again(connection, *peer, nullptr));
    Configurator_INDI* d = open();
    ASSERT_EQ(state(), ServerStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_server);
    ASSERT_EQ(state(), DriverStopped) << ::testing::PrintToString(log_lines(d));
    click(d, Id::start_driver);
    ASSERT_FALSE(script->requests().empty()) << ::testing::PrintToString(log_lines(d));
    EXPECT_EQ(script->requests().back().text, "Unable to start driver. Exit code was: 124");
    EXPECT_TRUE(logged(d, "[ERROR] Unable to start driver. Exit code was: 124")) << ::testing::PrintToString(log_lines(d));
    for (const std::string& line : log_lines(d))
        EXPECT_EQ(line.find("stop"), std::string::npos) << line;
}
