#include "servers/ui_ssh_login.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/secret_store.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/modality.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "servers/busy_call.h"
#include "servers/remote_shell.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cctype>

namespace Orvantel_Servers {

namespace {

Ssh_Limits& login_limits()
{
    static Ssh_Limits limits;
    return limits;
}

// The integer of the field's leading digits, 0 when it has none.
int leading_number(const wxString& text)
{
    long long value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 65535)
            return 0;   // no port; the library's default is used as for an empty field
    }
    return int(value);
}

wxString wx(const std::string& text) { return Orvantel::to_wx(text); }

UI_SSH_Login* open_login = nullptr;

} // namespace

void UI_SSH_Login::set_limits(const Ssh_Limits& limits) { login_limits() = limits; }

UI_SSH_Login* UI_SSH_Login::open_dialog()
{
    return Orvantel::Widgets::window_still_open(open_login) ? open_login : nullptr;
}

UI_SSH_Login::UI_SSH_Login(SSH_Connection* ssh, Orvantel::Advanced_Config* settings, int framework)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "SSH Login", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      ssh(ssh), settings(settings), framework(framework)
{
    open_login = this;
    font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout();
    Bind(wxEVT_CLOSE_WINDOW, &UI_SSH_Login::on_close, this);
    Bind(wxEVT_BUTTON, &UI_SSH_Login::on_button, this, Login_Ids::connect, Login_Ids::ok);
    try {
        database = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_configurator_security);
    } catch (const std::exception& e) {
        database.reset();
        Orvantel::message_box(
            std::string("A critical error occurred while processing the database. The exact error is detailed below:\n\n") +
                e.what(),
            "SSH Login", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    }
    load_values();
}

UI_SSH_Login::~UI_SSH_Login()
{
    if (open_login == this)
        open_login = nullptr;
}

void UI_SSH_Login::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    const auto label = [&](const char* text) { return create_static_text(this, text, font); };
    auto* host_label = label("SSH Host:");
    auto* port_label = label("SSH Port:");
    auto* user_label = label("SSH User:");
    auto* password_label = label("SSH Password:");
    ui.host = create_text_ctrl(this, wxID_ANY, font, true);
    ui.port = create_text_ctrl_validated(this, wxID_ANY, Orvantel::make_numeric_validator(false), font, false);
    ui.user = create_text_ctrl(this, wxID_ANY, font, true);
    ui.password = create_text_ctrl_styled(this, wxID_ANY, wxDefaultValidator, font, wxTE_PASSWORD);
    wxWindow* left[] = {host_label, user_label};
    wxWindow* right[] = {port_label, password_label};
    equalise_sizes(left, 2);
    equalise_sizes(right, 2);

    const auto field_row = [&](wxWindow* l1, wxWindow* f1, wxWindow* l2, wxWindow* f2) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(l1, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        row->Add(f1, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        row->Add(l2, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        row->Add(f2, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        top->Add(row, 0, wxEXPAND);
    };
    field_row(host_label, ui.host, port_label, ui.port);
    field_row(user_label, ui.user, password_label, ui.password);

    ui.connect = create_button(this, Login_Ids::connect, "Connect", font, 0);
    ui.disconnect = create_button(this, Login_Ids::disconnect, "Disconnect", font, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ui.connect, 0, wxALL, 4);
    buttons->Add(ui.disconnect, 0, wxALL, 4);
    top->Add(buttons, 0);
    top->Add(label("SSH Log"), 0, wxALL, 4);
    ui.log_list = new wxListBox(this, wxID_ANY);
    ui.log_list->SetFont(font);
    ui.log_list->SetMinSize(wxSize(400, 100));
    top->Add(ui.log_list, 1, wxEXPAND | wxALL, 4);
    ui.ok = create_button(this, Login_Ids::ok, "OK", font, 0);
    ui.cancel = create_button(this, Login_Ids::cancel, "Cancel", font, 0);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(ui.ok, 0, wxALL, 4);
    bottom->Add(ui.cancel, 0, wxALL, 4);
    top->Add(bottom, 0, wxALIGN_RIGHT);
    top->Fit(this);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI_SSH_Login::load_values()
{
    const bool indigo = framework == 1;
    ui.host->ChangeValue(wx(indigo ? settings->ssh.host_indigo : settings->ssh.host_indi));
    ui.port->ChangeValue(std::to_string(uint32_t(indigo ? settings->ssh.port_indigo : settings->ssh.port_indi)));
    ui.user->ChangeValue(wx(indigo ? settings->ssh.user_indigo : settings->ssh.user_indi));
    try {
        if (!database)
            throw std::runtime_error("The configurator database could not be opened");
        ui.password->ChangeValue(wx(Orvantel::decrypt_string(database->read_ssh_password(indigo))));
    } catch (const std::exception& e) {
        ui.password->ChangeValue("");
        log_line(log_prefix + e.what(), Log_Level::info);
    }
    if (ssh->connected) {
        append_log("SSH: Connected");
        show_connected(true);
    } else {
        append_log("SSH: Disconnected");
        show_connected(false);
    }
}

void UI_SSH_Login::show_connected(bool connected)
{
    ui.connect->Enable(!connected);
    ui.disconnect->Enable(connected);
    for (wxTextCtrl* field : {ui.host, ui.port, ui.user, ui.password})
        field->Enable(!connected);
}

void UI_SSH_Login::append_log(const wxString& line)
{
    ui.log_list->Append(line);
    ui.log_list->SetSelection(0);
    log_line(log_prefix + line.utf8_string(), Log_Level::info);
}

void UI_SSH_Login::drop_session()
{
    std::lock_guard<std::mutex> hold(ssh->use_lock);
    close_ssh_session(*ssh);
}

bool UI_SSH_Login::accept_host_key(const Host_Key_Check& check, const std::string& host)
{
    switch (check.state) {
    case Host_Key_State::known:
        return true;
    case Host_Key_State::unknown: {
        const int answer = Orvantel::message_box(
            "The host '" + host + "' is not in your list of known hosts, so it cannot be told apart from another "
            "computer that answers in its place.\n\nIts key fingerprint is " + check.fingerprint +
                "\n\nCompare this fingerprint with the one the host shows (ssh-keygen -lf on its host key). Do you "
                "trust this host and want to add its key to your known hosts?",
            "SSH Login", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE, this);
        if (answer != wxYES) {
            append_log(wx("SSH: ERROR: The host key of " + host + " (" + check.fingerprint +
                          ") is unknown and was not accepted; no password was sent."));
            return false;
        }
        Step_Result trusted;
        {
            std::lock_guard<std::mutex> hold(ssh->use_lock);
            trusted = trust_host_key(*ssh);
        }
        if (!trusted.ok) {
            append_log(wx("SSH: ERROR: " + trusted.error));
            return false;
        }
        append_log(wx("SSH: The host key " + check.fingerprint + " of " + host + " was added to the known hosts"));
        return true;
    }
    case Host_Key_State::changed: {
        const std::string warning =
            "The host key of " + host + " has CHANGED since it was accepted (the key it shows now is " +
            check.fingerprint + "). Another computer may be answering in its place. The connection was refused and "
            "no password was sent. If the host was reinstalled, remove its old key from your known hosts first.";
        append_log(wx("SSH: ERROR: WARNING: " + warning));
        Orvantel::message_box(warning, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    case Host_Key_State::failed:
        break;
    }
    append_log(wx("SSH: ERROR: The host key of " + host + " could not be checked: " + check.error));
    return false;
}

void UI_SSH_Login::connect()
{
    // Logged in meanwhile (by another dialog, before this one was open): the session is left
    // as it is, and shown.
    if (ssh->connected) {
        append_log("SSH: Connected");
        show_connected(true);
        return;
    }
    Ssh_Target target;
    target.host = ui.host->GetValue().utf8_string();
    target.port = leading_number(ui.port->GetValue());
    target.user = ui.user->GetValue().utf8_string();

    Step_Result opened;
    Host_Key_Check key;
    run_busy(this, wx("Connecting to " + target.host + "..."), [&](const std::atomic<bool>& cancel) {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        opened = open_ssh_session(*ssh, target, login_limits(), cancel);
        if (opened.ok)
            key = check_host_key(*ssh);
    });
    if (!opened.ok) {
        // The user's Cancel is no failure of the host.
        append_log(wx(opened.cancelled ? std::string("SSH: Cancelled") : "SSH: ERROR: " + opened.error));
        show_connected(false);
        return;
    }
    if (!accept_host_key(key, target.host)) {
        drop_session();
        show_connected(false);
        return;
    }

    Step_Result authenticated;
    const std::string password = ui.password->GetValue().utf8_string();
    run_busy(this, wx("Logging in to " + target.host + "..."), [&](const std::atomic<bool>& cancel) {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        authenticated = authenticate_password(*ssh, password, cancel, login_limits());
    });
    if (!authenticated.ok) {
        append_log(wx(authenticated.cancelled ? std::string("SSH: Cancelled") : "SSH: ERROR: " + authenticated.error));
        drop_session();
        show_connected(false);
        return;
    }
    append_log("SSH: Connected");
    show_connected(true);
    ssh->connected = true;
}

void UI_SSH_Login::disconnect()
{
    run_busy(this, "Disconnecting...", [&](const std::atomic<bool>&) {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        close_ssh_session(*ssh);
    });
    append_log("SSH: Disconnected");
    show_connected(false);
}

void UI_SSH_Login::store_values()
{
    try {
        const bool indigo = framework == 1;
        (indigo ? settings->ssh.host_indigo : settings->ssh.host_indi) = ui.host->GetValue().utf8_string();
        (indigo ? settings->ssh.user_indigo : settings->ssh.user_indi) = ui.user->GetValue().utf8_string();
        (indigo ? settings->ssh.port_indigo : settings->ssh.port_indi) = leading_number(ui.port->GetValue());
        try {
            if (!database)
                throw std::runtime_error("the configurator database could not be opened");
            database->store_ssh_password(Orvantel::encrypt_string(ui.password->GetValue().utf8_string()), indigo);
        } catch (const std::exception& e) {
            log_line(log_prefix + "Unable to write the encrypted password to the database: " + e.what(),
                     Log_Level::info);
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(
            std::string("Unable to write the settings to the configuration files. The exact error is detailed below.\n\n") +
                e.what(),
            "SSH Connection", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    }
}

void UI_SSH_Login::on_button(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case Login_Ids::connect:
        connect();
        break;
    case Login_Ids::disconnect:
        disconnect();
        break;
    case Login_Ids::cancel:
        end_with(1);
        break;
    case Login_Ids::ok:
        store_values();
        end_with(0);
        break;
    default:
        break;
    }
}

void UI_SSH_Login::on_close(wxCloseEvent&) { end_with(1); }


} // namespace Orvantel_Servers
