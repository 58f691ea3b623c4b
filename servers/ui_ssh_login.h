#pragma once
// "SSH Login": the modal dialog that opens and closes the SSH connection of one framework
// (0 INDI, 1 INDIGO) to the server host. It edits host, port, user and password, connects
// after the host key has been checked (an unknown key is shown with its SHA-256
// fingerprint for the user to accept, a changed key is refused and nothing is sent), logs
// each step in its own list, and on OK keeps host, port and user in the settings record and
// the password, encrypted, in the configurator's security table. The password is never
// logged or shown in the clear. The session lives on in the connection record after the
// dialog has gone. GUI thread only; it destroys itself when it ends (OK: 0, Cancel and the
// close box: 1).
#include "app/advanced_config.h"
#include "servers/modal_end.h"
#include "servers/ssh_connection.h"

#include <wx/dialog.h>
#include <wx/font.h>

#include <memory>
#include <string>

class wxButton;
class wxListBox;
class wxTextCtrl;
namespace Orvantel_ADV {
class Orv_Database;
}

namespace Orvantel_Servers {

namespace Login_Ids {
inline constexpr int connect = 0;
inline constexpr int disconnect = 1;
inline constexpr int cancel = 2;
inline constexpr int ok = 3;
} // namespace Login_Ids

class UI_SSH_Login : public Self_Closing_Dialog {
public:
    UI_SSH_Login(SSH_Connection* ssh, Orvantel::Advanced_Config* settings, int framework);
    ~UI_SSH_Login() override;

    void append_log(const wxString& line);
    void connect();
    void disconnect();

    struct Controls {
        wxTextCtrl* host = nullptr;
        wxTextCtrl* port = nullptr;
        wxTextCtrl* user = nullptr;
        wxTextCtrl* password = nullptr;
        wxButton* connect = nullptr;
        wxButton* disconnect = nullptr;
        wxListBox* log_list = nullptr;
        wxButton* ok = nullptr;
        wxButton* cancel = nullptr;
    };
    const Controls& controls() const { return ui; }
    // Shorter time limits (tests).
    static void set_limits(const Ssh_Limits& limits);
    // The login dialog that is open (there is never more than one); null when none is.
    static UI_SSH_Login* open_dialog();

private:
    void build_layout();
    void load_values();
    void store_values();
    void show_connected(bool connected);
    // Asks about or refuses the host key; false when the login must stop.
    bool accept_host_key(const Host_Key_Check& check, const std::string& host);
    void drop_session();
    void on_button(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);

    wxFont font;
    Controls ui;
    SSH_Connection* ssh;
    Orvantel::Advanced_Config* settings;
    std::unique_ptr<Orvantel_ADV::Orv_Database> database;
    std::string log_prefix = "[UI_SSH] ";
    int framework;
};

} // namespace Orvantel_Servers
