#include "devices/indi/ui_indi_connect.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/indi/indi_panel_model.h"

#include <baseclient.h>

#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace Orvantel_INDI {

UI_Indi_Connect::UI_Indi_Connect(INDI::BaseClient* c, Orvantel::Advanced_Config& cfg)
    : wxDialog(nullptr, wxID_ANY, "INDI Server Login", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      client(c), config(cfg), font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* note = new qzStaticText(this, wxID_ANY,
                                  "Depending on the speed of your network and/or the speed of your computer, this UI "
                                  "can take a several seconds to initialise.",
                                  false);
    note->set_font(font);
    note->Wrap(300);
    main->Add(note, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* column = new wxBoxSizer(wxVERTICAL);
    wxPanel* fields = create_default_panel(this, column);
    auto* host_row = new wxBoxSizer(wxHORIZONTAL);
    auto* port_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* host_label = create_static_text(fields, "Host Name:", font);
    qzStaticText* port_label = create_static_text(fields, "Port:", font);
    host = create_text_ctrl(fields, wxID_ANY, font, true);
    host->SetMinSize(wxSize(200, host->GetMinSize().GetHeight()));
    port = create_text_ctrl(fields, wxID_ANY, font, true);
    wxWindow* labels[] = {host_label, port_label};
    equalise_sizes(labels, 2);
    host_row->Add(host_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    host_row->Add(host, 1, wxEXPAND);
    port_row->Add(port_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    port_row->Add(port, 1, wxEXPAND);
    column->Add(host_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(port_row, 0, wxEXPAND);
    column->AddStretchSpacer(1);
    main->Add(fields, 1, wxEXPAND | wxALL, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* connect = create_button(this, id_connect, "Connect", font, 0);
    wxButton* cancel = create_button(this, id_cancel, "Cancel", font, 0);
    connect->SetDefault();
    buttons->Add(connect, 1, wxEXPAND | wxRIGHT, 5);
    buttons->Add(cancel, 1, wxEXPAND);
    main->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    Bind(wxEVT_CLOSE_WINDOW, &UI_Indi_Connect::on_close_window, this);
    Bind(wxEVT_BUTTON, &UI_Indi_Connect::on_connect, this, id_connect);
    Bind(wxEVT_BUTTON, &UI_Indi_Connect::on_cancel, this, id_cancel);

    port->SetValue(std::to_string(config.host.port_gui_indi));
    host->SetValue(Orvantel::to_wx(config.host.ip_gui_indi));

    SetSizerAndFit(main);
    // Centred on the window it is opened from each time it shows, once the window manager has
    // framed it (a centring done here, before that, is off by the frame and the final size).
    Orvantel::Widgets::place_on_parent(this);
    // Escape is Cancel.
    Orvantel::Widgets::close_on_escape(this);
}

int UI_Indi_Connect::ShowModal()
{
    // Destroyed only once the modal loop is over: a pending delete can run inside the loop.
    const int result = wxDialog::ShowModal();
    Destroy();
    return result;
}

void UI_Indi_Connect::finish(int result)
{
    if (IsModal())
        EndModal(result);
    else
        Destroy();
}

void UI_Indi_Connect::on_connect(wxCommandEvent&)
{
    const std::string host_text = host->GetValue().utf8_string();
    const std::string port_text = port->GetValue().utf8_string();
    const int port_number = Panel::parse_port_text(port_text);
    bool connected = false;
    bool cancelled = false;
    client->setServer(host->GetValue().mb_str(wxConvLocal).data(), unsigned(port_number));
    // On a worker: a host that does not answer holds the library's connect for its whole
    // time-out, and the program answers meanwhile. The library's connect cannot be cut short:
    // Cancel waits for it and then drops what it made.
    Orvantel::run_with_busy_window(
        this, "INDI Server Login", Orvantel::to_wx("Connecting to " + host_text + ", please wait..."),
        [&] { connected = client->connectServer(); }, [&] { cancelled = true; });
    if (cancelled) {
        if (connected)
            client->disconnectServer(0);
        return;
    }
    if (connected) {
        config.host.ip_gui_indi = host_text;
        config.host.port_gui_indi = port_number;
        finish(0);
        return;
    }
    Orvantel::message_box("Unable to connect to the INDI server at the following address:\n\nHost = " + host_text +
                              "\nPort = " + port_text + "\n\nCheck INDI Server and try the request again.",
                          "Error", wxOK | wxICON_ERROR, this);
}

void UI_Indi_Connect::on_cancel(wxCommandEvent&) { finish(1); }

void UI_Indi_Connect::on_close_window(wxCloseEvent&) { finish(0); }

} // namespace Orvantel_INDI
