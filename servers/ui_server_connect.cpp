#include "servers/ui_server_connect.h"

#include "app/gui_helpers.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"

#include <wx/sizer.h>

using namespace Orvantel;

UI_Device_Connect::UI_Device_Connect(wxWindow* parent, Cam_Processor* camera, Advanced_Config& config, int framework,
                                     int* bit_depth_index)
    : wxDialog(parent, wxID_ANY, "Connect to Server", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      logic(camera, config, framework, bit_depth_index),
      font(make_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* server_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* server_panel = create_default_panel(this, server_column);
    auto* host_row = new wxBoxSizer(wxHORIZONTAL);
    auto* port_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* host_label = create_static_text(server_panel, "Host Name:", font);
    qzStaticText* port_label = create_static_text(server_panel, "Port:", font);
    host = create_text_ctrl(server_panel, wxID_ANY, font, true);
    host->SetMinSize(wxSize(200, host->GetMinSize().GetHeight()));
    port = create_text_ctrl(server_panel, wxID_ANY, font, true);
    wxWindow* labels[] = {host_label, port_label};
    equalise_sizes(labels, 2);
    host_row->Add(host_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    host_row->Add(host, 1, wxEXPAND);
    port_row->Add(port_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    port_row->Add(port, 1, wxEXPAND);
    server_column->Add(host_row, 0, wxEXPAND | wxALL, 5);
    server_column->Add(port_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    column->Add(server_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* adc_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* adc_panel = create_default_panel(this, adc_row);
    adc_row->Add(create_static_text(adc_panel, "Sensor ADC:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bit_depth = create_choice(adc_panel, wxID_ANY, font);
    adc_row->Add(bit_depth, 1, wxEXPAND | wxALL, 5);
    column->Add(adc_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const bool connected = logic.camera_connected();
    connect = create_button(this, connected ? id_disconnect : id_connect, connected ? "Disconnect" : "Connect", font,
                            button_border_style);
    connect->SetDefault();
    cancel = create_button(this, id_cancel, "Cancel", font, button_border_style);
    buttons->Add(connect, 1, wxEXPAND | wxRIGHT, 5);
    buttons->Add(cancel, 1, wxEXPAND);
    column->Add(buttons, 0, wxEXPAND | wxALL, 10);

    Bind(wxEVT_CLOSE_WINDOW, &UI_Device_Connect::on_close, this);
    for (const int id : {id_connect, id_disconnect, id_cancel})
        Bind(wxEVT_BUTTON, &UI_Device_Connect::on_command, this, id);

    host->ChangeValue(Orvantel::to_wx(logic.initial_host()));
    port->ChangeValue(Orvantel::to_wx(logic.initial_port()));
    SetTitle(Orvantel::to_wx(logic.title()));
    for (const char* entry : sensor_adc_entries)
        bit_depth->Append(entry);
    bit_depth->SetSelection(wxNOT_FOUND);
    bit_depth->SetToolTip("It is not possible always possible to get a reliable value for the camera's ADC from INDI "
                          "servers.The ADC bit depth is used to calibrate the histogram.\n\nIf this value is set "
                          "incorrectly then the histogram will be inaccurate.");

    SetSizerAndFit(column);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

int UI_Device_Connect::ShowModal()
{
    // Destroyed only once the modal loop is over: a pending delete can run inside the loop.
    const int code = wxDialog::ShowModal();
    Destroy();
    return code;
}

void UI_Device_Connect::finish(int code)
{
    if (IsModal())
        EndModal(code);
    else
        Destroy();
}

void UI_Device_Connect::on_command(wxCommandEvent& event)
{
    if (busy)
        return;
    switch (event.GetId()) {
    case id_cancel: finish(1); return;
    case id_disconnect:
        logic.disconnect(this);
        finish(0);
        return;
    case id_connect: {
        busy = true;
        const bool connected = logic.connect(
            host->GetValue().utf8_string(), port->GetValue().utf8_string(), bit_depth->GetSelection(),
            [this](const std::function<void()>& call) {
                run_with_busy_window(this, "Connect to Server", "Connecting to the server, please wait...", call);
            },
            this);
        busy = false;
        if (connected)
            finish(0);
        return;
    }
    default: return;
    }
}

void UI_Device_Connect::on_close(wxCloseEvent& event)
{
    if (busy && event.CanVeto()) {
        event.Veto();
        return;
    }
    finish(1);
}
