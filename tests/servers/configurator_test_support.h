#pragma once
// What the configurator window tests share: the logged-in SSH connection to the test sshd,
// clicks and choices as a user makes them, the server log's lines, and waits that keep the
// window's events flowing.
#include "../app/widgets/gui_test_support.h"
#include "ssh_test_support.h"

#include "app/message_service.h"
#include "astro/orv_database.h"
#include "servers/configurator_base.h"
#include "servers/remote_commands.h"
#include "servers/ui_server_add_driver.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <cstdio>

namespace Orv_Servers_Test {

using window_test::choose;
using window_test::click;
using window_test::pump_until;

inline std::vector<std::string> log_lines(const ConfiguratorBase* d)
{
    return window_test::items(d->controls().log_list);
}

inline bool logged(const ConfiguratorBase* d, const std::string& line)
{
    const auto lines = log_lines(d);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool logged_start(const ConfiguratorBase* d, const std::string& start)
{
    for (const auto& line : log_lines(d))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// Double-clicks the item reached by the texts below the root of the add-driver dialog once
// it is shown; without such an item the test fails and the dialog is cancelled.
inline void choose_in_catalogue(const std::vector<std::string>& path)
{
    window_test::when_modal<UI_Server_AddDriver>([path](UI_Server_AddDriver* d) {
        wxTreeCtrl* tree = d->tree();
        wxTreeItemId item = tree->GetRootItem();
        for (const std::string& text : path) {
            wxTreeItemIdValue cookie;
            wxTreeItemId child = tree->GetFirstChild(item, cookie);
            while (child.IsOk() && tree->GetItemText(child).utf8_string() != text)
                child = tree->GetNextChild(item, cookie);
            if (!child.IsOk()) {
                ADD_FAILURE() << "no " << text << " in the catalogue";
                window_test::click(d->FindWindow(UI_Server_AddDriver::cancel_id));
                return;
            }
            item = child;
        }
        window_test::activate(tree, item);
    });
}

// Standard output of a command run on this machine (the INDI client tools).
inline std::string local_output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Ends the test user's programs of these names (servers by program name, drivers by the
// command line) through the connection.
inline void end_programs(SSH_Connection& connection, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const Remote_Run found = remote(connection, process_query(name));
        const std::vector<std::string> pids = parse_pids(found.output);
        if (!pids.empty())
            remote(connection, kill_command(pids));
    }
}

// A test of a configurator window: the connection logged in, port 7624 private to this
// program, scripted message boxes.
class Configurator_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        ORV_REQUIRE_SSHD();
        if (!private_network_ready())
            GTEST_FAIL() << "port 7624 needs a network namespace of this test's own";
        peer = sshd();
        ASSERT_TRUE(log_in(connection, *peer, peer->password()));
        forget_drivers();
    }
    // Each test starts with no driver configured for the host.
    void forget_drivers()
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_configurator_drivers);
        for (const char* framework : {"INDI", "INDIGO"}) {
            std::vector<std::string> devices, drivers, names;
            std::string selected;
            db.list_configurator_drivers(framework, "127.0.0.1", devices, drivers, names, selected);
            for (const auto& device : devices)
                db.delete_configurator_driver(framework, "127.0.0.1", device);
        }
    }
    void TearDown() override
    {
        if (!peer)
            return;
        if (dialog_alive())
            dialog->Destroy();
        window_test::pump();
        try {
            if (connection.connected)
                end_programs(connection, leftovers());
        } catch (const std::exception&) {
            // A test that ended or stalled its session: the sshd peer ends the user's programs
            // itself.
        }
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    virtual bool private_network_ready() const = 0;
    virtual std::vector<std::string> leftovers() const = 0;
    bool dialog_alive() const
    {
        for (const wxWindow* w : wxTopLevelWindows)
            if (w == dialog)
                return !dialog->IsBeingDeleted();
        return false;
    }
    Panel_State state() const { return dialog->panel_state(); }

    Sshd_Peer* peer = nullptr;
    SSH_Connection connection;
    Orvantel::Advanced_Config config;
    ConfiguratorBase* dialog = nullptr;
    std::shared_ptr<Orvantel::Scripted_Message_Service> script = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scope{script};
};

} // namespace Orv_Servers_Test
