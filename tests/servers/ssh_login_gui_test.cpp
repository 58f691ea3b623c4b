// The SSH login dialog under Xvfb against the real sshd, driven by clicks and typed text with
// its questions answered by a script: an unknown host shown with its fingerprint and refused
// or accepted, a changed key refused with a warning and nothing sent, good and wrong
// passwords, OK storing host, port, user and the encrypted password (never in the log),
// Cancel storing nothing, and the INDI and INDIGO values kept apart.
#include "../app/widgets/gui_test_support.h"
#include "ssh_test_support.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/secret_store.h"
#include "app/wx_text.h"
#include "app/widgets/busy_wait.h"
#include "astro/orv_database.h"
#include "servers/busy_call.h"
#include "servers/ui_ssh_login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

using namespace Orv_Servers_Test;
using Orvantel::Message_Answer_Button;

namespace {

// Initialised with the program's statics, so the call happens before main runs the tests. The
// value itself is not needed.
[[maybe_unused]] const bool private_network = Orvantel::Testing::enter_private_network();

} // namespace

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::click;

// The log list as UTF-8 strings, oldest first, so the tests read the latest message with back().
std::vector<std::string> lines(const UI_SSH_Login* d)
{
    std::vector<std::string> out;
    for (const wxString& s : d->controls().log_list->GetStrings())
        out.push_back(s.utf8_string());
    return out;
}

// Opens the database anew on each call and returns the text as stored, still encrypted; it is
// empty where nothing was saved for that framework.
std::string stored_password(bool indigo)
{
    Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_security);
    return db.read_ssh_password(indigo);
}

// Each dialog gets pointers to the fixture's connection and configuration, so dialogs opened one
// after another in a test see what the earlier ones left behind.
class LoginDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        ORV_REQUIRE_SSHD();
        // Set only after both requirements are met; a null peer tells TearDown that the setup
        // ended early and there is no captured output to fetch.
        peer = sshd();
        // Starts each test with no known host; tests that want no question write the peer's key
        // line themselves.
        write_known_hosts("");
        // The log is switched on and sent to the captured output so that TearDown can search it
        // for the password.
        console_log_enabled = true;
        console_colour_enabled = false;
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        if (!peer)
            return;
        const std::string log = ::testing::internal::GetCapturedStdout();
        console_log_enabled = false;
        EXPECT_EQ(log.find(peer->password()), std::string::npos) << "the password reached the program log";
        // The session is closed under the connection's use_lock, the same lock the live-session
        // test holds around open_ssh_session.
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
        window_test::pump();
    }
    // Opens the dialog of a framework with the peer's values typed in.
    UI_SSH_Login* open(int framework, const std::string& password)
    {
        // Shown without a modal loop, so open() returns and the test drives the controls itself.
        auto* d = new UI_SSH_Login(&connection, &config, framework);
        d->Show();
        d->controls().host->SetValue("127.0.0.1");
        d->controls().port->SetValue(std::to_string(peer->port()));
        d->controls().user->SetValue(Orvantel::to_wx(peer->user()));
        d->controls().password->SetValue(Orvantel::to_wx(password));
        return d;
    }
    // Connect and the four fields are enabled together, and Disconnect is their opposite; one flag
    // therefore describes the whole dialog.
    void expect_editable(UI_SSH_Login* d, bool editable)
    {
        const auto& ui = d->controls();
        EXPECT_EQ(ui.connect->IsEnabled(), editable);
        EXPECT_EQ(ui.disconnect->IsEnabled(), !editable);
        for (wxTextCtrl* field : {ui.host, ui.port, ui.user, ui.password})
            EXPECT_EQ(field->IsEnabled(), editable);
    }

    Sshd_Peer* peer = nullptr;
    SSH_Connection connection;
    Orvantel::Advanced_Config config;
    std::shared_ptr<Orvantel::Scripted_Message_Service> script = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scope{script};
};

} // namespace

TEST_F(LoginDialog, AnUnknownHostIsShownWithItsFingerprintAndRefusingItSendsNothing)
{
    UI_SSH_Login* d = open(0, peer->password());
    EXPECT_EQ(lines(d), std::vector<std::string>{"SSH: Disconnected"});
    EXPECT_EQ(d->controls().password->GetWindowStyle() & wxTE_PASSWORD, wxTE_PASSWORD);
    // Taken before the click, because the checks below compare against what the server had already
    // counted.
    const std::size_t requests = auth_requests(*peer);
    const std::size_t closed = closed_connections(*peer);
    // Queued before the click: the question comes up while the click is being handled, and the
    // script has to have its answer by then.
    script->push_answer(Message_Answer_Button::no);
    click(d->controls().connect);

    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "SSH Login");
    EXPECT_NE(script->requests()[0].text.find(peer->fingerprint()), std::string::npos) << script->requests()[0].text;
    EXPECT_EQ(lines(d).back(), "SSH: ERROR: The host key of 127.0.0.1 (" + peer->fingerprint() +
                                   ") is unknown and was not accepted; no password was sent.");
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(connection.session, nullptr);
    expect_editable(d, true);
    // Waits until the server has seen the connection end. Reading the number of authentication
    // requests earlier could miss one still on its way.
    ASSERT_TRUE(eventually([&] { return closed_connections(*peer) > closed; }));
    EXPECT_EQ(auth_requests(*peer), requests);
    click(d->controls().cancel);
}

// Follows one accepted host through three dialogs: connect and store, reopen and disconnect, then
// connect again without a question.
TEST_F(LoginDialog, AcceptedHostAndGoodPasswordConnectAndOkStoresTheValuesAndTheEncryptedPassword)
{
    UI_SSH_Login* d = open(0, peer->password());
    script->push_answer(Message_Answer_Button::yes);
    click(d->controls().connect);
    EXPECT_EQ(lines(d).back(), "SSH: Connected");
    EXPECT_TRUE(connection.connected);
    expect_editable(d, false);
    click(d->controls().ok);
    window_test::pump();

    EXPECT_EQ(config.ssh.host_indi, "127.0.0.1");
    EXPECT_EQ(config.ssh.port_indi, peer->port());
    EXPECT_EQ(config.ssh.user_indi, peer->user());
    const std::string stored = stored_password(false);
    // The stored text must start with "gcm:", must not contain the password, and must decrypt to
    // it again.
    EXPECT_EQ(stored.rfind("gcm:", 0), 0u);
    EXPECT_EQ(stored.find(peer->password()), std::string::npos);
    EXPECT_EQ(Orvantel::decrypt_string(stored), peer->password());
    // The INDIGO entry stays empty, since this dialog was opened for framework 0, which is INDI.
    EXPECT_EQ(stored_password(true), "");

    // The next dialog finds the connection up and the stored password in its field.
    auto* again = new UI_SSH_Login(&connection, &config, 0);
    EXPECT_EQ(lines(again), std::vector<std::string>{"SSH: Connected"});
    // Nothing was typed into this dialog, so the password can only have come from the store.
    EXPECT_EQ(again->controls().password->GetValue().utf8_string(), peer->password());
    expect_editable(again, false);
    click(again->controls().disconnect);
    EXPECT_EQ(lines(again).back(), "SSH: Disconnected");
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(connection.session, nullptr);
    expect_editable(again, true);
    click(again->controls().cancel);

    // The host is known from now on: no question.
    UI_SSH_Login* known = open(0, peer->password());
    click(known->controls().connect);
    EXPECT_EQ(lines(known).back(), "SSH: Connected");
    // Still the single request from the first connect: accepting the key was enough to make the
    // host known.
    EXPECT_EQ(script->requests().size(), 1u);
    click(known->controls().cancel);
}

TEST_F(LoginDialog, AWrongPasswordEndsWithAnErrorAndEditableFields)
{
    write_known_hosts(peer->known_hosts_line() + "\n");
    // The wrong password contains the right one, so the log search in TearDown would also catch a
    // failed attempt that printed its password.
    UI_SSH_Login* d = open(0, "not " + peer->password());
    click(d->controls().connect);
    EXPECT_EQ(lines(d).back().rfind("SSH: ERROR: ", 0), 0u) << lines(d).back();
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(connection.session, nullptr);
    expect_editable(d, true);
    // Typed again, right this time.
    d->controls().password->SetValue(Orvantel::to_wx(peer->password()));
    // Works on the same dialog and connection because the failed attempt left the session null.
    click(d->controls().connect);
    EXPECT_TRUE(connection.connected);
    click(d->controls().cancel);
}

TEST_F(LoginDialog, AChangedHostKeyIsRefusedWithAWarningAndNoPasswordIsSent)
{
    // Records a different key for the same host, which makes the key the server really shows a
    // changed one and not an unknown one.
    write_known_hosts(peer->other_key_line() + "\n");
    UI_SSH_Login* d = open(0, peer->password());
    const std::size_t requests = auth_requests(*peer);
    const std::size_t closed = closed_connections(*peer);
    click(d->controls().connect);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Warning");
    // The style is a set of flags, so only the warning icon's bits are compared.
    EXPECT_EQ(script->requests()[0].style & wxICON_WARNING, wxICON_WARNING);
    EXPECT_EQ(lines(d).back().rfind("SSH: ERROR: WARNING: The host key of 127.0.0.1 has CHANGED", 0), 0u)
        << lines(d).back();
    EXPECT_NE(lines(d).back().find(peer->fingerprint()), std::string::npos);
    EXPECT_FALSE(connection.connected);
    EXPECT_EQ(connection.session, nullptr);
    // As with the refused unknown host, the connection has to be over before the request count
    // proves that no password went out.
    ASSERT_TRUE(eventually([&] { return closed_connections(*peer) > closed; }));
    EXPECT_EQ(auth_requests(*peer), requests);
    click(d->controls().cancel);
}

TEST_F(LoginDialog, CancelKeepsTheConnectionAndStoresNothingAndTheFrameworksKeepTheirOwnValues)
{
    write_known_hosts(peer->known_hosts_line() + "\n");
    // Framework 1 is INDIGO, so the INDIGO fields of the configuration are the ones checked after
    // Cancel.
    UI_SSH_Login* d = open(1, peer->password());
    click(d->controls().connect);
    ASSERT_TRUE(connection.connected);
    click(d->controls().cancel);
    EXPECT_TRUE(connection.connected);
    EXPECT_EQ(config.ssh.user_indigo, "");
    // 22 is the value the configuration started with; the peer's port, typed into the dialog, must
    // not replace it.
    EXPECT_EQ(config.ssh.port_indigo, 22);
    EXPECT_EQ(stored_password(true), "");

    // OK without connecting stores all the same; an empty port is stored as 0.
    SSH_Connection indi_connection;
    // Uses a connection of its own, because the fixture's one is still logged in and would open
    // the dialog with its fields disabled.
    auto* indi = new UI_SSH_Login(&indi_connection, &config, 0);
    indi->controls().user->SetValue("indi-user");
    indi->controls().port->SetValue("");
    indi->controls().password->SetValue("indi-secret");
    click(indi->controls().ok);
    EXPECT_EQ(config.ssh.user_indi, "indi-user");
    EXPECT_EQ(config.ssh.port_indi, 0);
    EXPECT_EQ(config.ssh.user_indigo, "");
    EXPECT_EQ(Orvantel::decrypt_string(stored_password(false)), "indi-secret");
    EXPECT_EQ(stored_password(true), "");
    window_test::pump();
}

// A login dialog opened before its connection was logged in elsewhere: its Connect shows the
// connection as it stands and leaves the live session alone (connecting it again failed and
// freed it under the configurator); the login steps themselves refuse a session that is there.
TEST_F(LoginDialog, AConnectOverALiveSessionLeavesItAlone)
{
    UI_SSH_Login* d = open(0, peer->password());
    expect_editable(d, true);
    // Logs in behind the open dialog's back, so its fields are still editable and Connect can
    // still be clicked.
    ASSERT_TRUE(log_in(connection, *peer, peer->password()));
    // Kept for comparison: the pointer must be the same after both attempts.
    const ssh_session live = connection.session;
    click(d->controls().connect);
    EXPECT_EQ(lines(d).back(), "SSH: Connected");
    expect_editable(d, false);
    {
        std::atomic<bool> cancel{false};
        // Held around the direct call and released at the end of the block, before the remote
        // command uses the connection.
        std::lock_guard<std::mutex> hold(connection.use_lock);
        EXPECT_FALSE(open_ssh_session(connection, target_of(*peer), Ssh_Limits{}, cancel).ok);
    }
    EXPECT_EQ(connection.session, live);
    EXPECT_TRUE(connection.connected);
    // An equal pointer alone would not show that the session still works, so a command is run
    // through it.
    EXPECT_EQ(remote(connection, "echo alive").output, "alive\n");
    d->Destroy();
}

// A host that takes the connection and never says a word: the user cancels the wait in the
// "Connecting" box (its Cancel, or Escape), and the dialog's log says so, with no "ERROR".
TEST_F(LoginDialog, CancelWhileConnectingIsLoggedAsACancelNotAnError)
{
    // Nothing ever accepts on this socket. The system completes the TCP connection from the listen
    // backlog, so the client connects and then waits for a greeting that never comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        UI_SSH_Login* d = open(0, peer->password());
        d->controls().port->SetValue(std::to_string(ntohs(address.sin_port)));
        bool pressed = false;
        // Set before the click, which does not return until the attempt is over. The observer may
        // be called repeatedly and for other messages, so it acts once, and only on the connecting
        // box.
        Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box& busy) {
            if (pressed || busy.GetMessage() != "Connecting to 127.0.0.1...")
                return;
            pressed = true;
            if (escape) {
                window_test::press_escape(&busy);
            } else {
                // Sends the box the event of its Cancel button directly, without a mouse click.
                wxCommandEvent cancel(wxEVT_BUTTON, Orvantel::busy_cancel_id);
                busy.GetEventHandler()->ProcessEvent(cancel);
            }
        });
        click(d->controls().connect);
        // The observer refers to variables of this loop round, so it is removed before they go out
        // of scope.
        Orvantel_Servers::set_busy_observer({});
        // Shows that the attempt was ended from the box and did not fail by itself.
        EXPECT_TRUE(pressed);
        EXPECT_EQ(lines(d).back(), "SSH: Cancelled");
        // Checks every line and not just the last, since an error logged before "Cancelled" would
        // be as wrong as one in its place.
        for (const std::string& line : lines(d))
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_FALSE(connection.connected);
        EXPECT_EQ(connection.session, nullptr);
        expect_editable(d, true);
        click(d->controls().cancel);
        window_test::pump();
    }
    ::close(listener);
}
