#pragma once
// "INDI Server Login": confirms or edits the INDI server's host and port and connects the
// property panel's own client to it. Created on the heap and run with ShowModal; it destroys
// itself when it ends (0 after a connection or the close box, 1 after Cancel). The host and
// port are kept in the advanced configuration only when the connection succeeds.
// GUI thread only; the connection attempt runs on a worker behind a busy box with Cancel, for
// at most the library's time-out.
#include "app/advanced_config.h"

#include <wx/dialog.h>
#include <wx/font.h>

class wxTextCtrl;
class wxCommandEvent;
class wxCloseEvent;

namespace INDI {
class BaseClient;
}

namespace Orvantel_INDI {

class UI_Indi_Connect : public wxDialog {
public:
    static constexpr int id_connect = 1000;
    static constexpr int id_cancel = 1001;

    UI_Indi_Connect(INDI::BaseClient* client, Orvantel::Advanced_Config& config);
    int ShowModal() override;

    wxTextCtrl* host_field() const { return host; }
    wxTextCtrl* port_field() const { return port; }

private:
    void on_connect(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_close_window(wxCloseEvent& event);
    void finish(int result);

    INDI::BaseClient* const client;
    Orvantel::Advanced_Config& config;
    wxFont font;
    wxTextCtrl* host = nullptr;
    wxTextCtrl* port = nullptr;
};

} // namespace Orvantel_INDI
