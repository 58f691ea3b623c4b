#include "panels/controls_guider.h"

#include "app/advanced_config.h"
#include "app/common_helpers.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_mount.h"
#include "equipment/phd2_control.h"
#include "panels/device_panel_logic.h"
#include "panels/device_panel_support.h"

#include <stdexcept>

using Orvantel_Panels::panel_font;

namespace {

constexpr int kind_guider = 4;
constexpr int kind_guider_error = 6;
constexpr int kind_guider_critical = 7;

const char* const critical_text = "There has been a critical error in the guider routines.\n\n";

std::string text_of(const Orv_QZ_Event& e) { return e.GetString().utf8_string(); }

} // namespace

Controls_Guider::Controls_Guider(wxWindow* parent, Orvantel::Advanced_Config* config,
                                 Orvantel_Device::Device_Mount** mount_slot, Orvantel_Guider::PhD2_Control** guider_slot)
    : BaseControls_Submenus(parent, "Controls: Guider", {"Guiding Controls"}),
      config(config),
      mount_slot(mount_slot),
      guider_slot(guider_slot)
{
    build_body();
    build_guiding_page();
    bind_events();
    load_settings();
}

Controls_Guider::~Controls_Guider()
{
    // The worker posts to this panel; it ends before the panel does. The main window's slots
    // and the mount are gone by now (the side column goes after them): only the guider this
    // panel made is ended.
    delete own_guider;
}

void Controls_Guider::build_body()
{
    wxWindow* host_window = controls_parent();
    const wxFont font = panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* type_row = new wxBoxSizer(wxHORIZONTAL);
    guider_type = create_choice(host_window, wxID_ANY, font);
    Orvantel_Panels::swallow_mouse_wheel(guider_type);
    type_row->Add(create_static_text(host_window, "Guider:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    type_row->Add(guider_type, 1, wxEXPAND);
    column->Add(type_row, 0, wxEXPAND | wxBOTTOM, 8);

    // The settle values.
    auto* settle_label = create_static_text(host_window, "Settle Time:", font);
    auto* pixels_label = create_static_text(host_window, "Pixels:", font);
    auto* timeout_label = create_static_text(host_window, "Timeout:", font);
    settle = create_text_ctrl_validated(host_window, wxID_ANY, make_char_validator(Orvantel_Panels::chars_digits), font, true);
    pixels = create_text_ctrl_validated(host_window, wxID_ANY, make_char_validator(Orvantel_Panels::chars_decimal), font, true);
    timeout = create_text_ctrl_validated(host_window, wxID_ANY, make_char_validator(Orvantel_Panels::chars_digits), font, true);
    struct Row {
        wxWindow* label;
        wxTextCtrl* field;
        const char* unit;
    };
    for (const Row& r : {Row{settle_label, settle, "Seconds"}, Row{pixels_label, pixels, nullptr},
                         Row{timeout_label, timeout, "Seconds"}}) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(r.label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        line->Add(r.field, 1, wxEXPAND | wxRIGHT, 5);
        if (r.unit)
            line->Add(create_static_text(host_window, r.unit, font), 0, wxALIGN_CENTER_VERTICAL);
        column->Add(line, 0, wxEXPAND | wxBOTTOM, 5);
    }
    Orvantel_Panels::equalise({settle_label, pixels_label, timeout_label});

    // The connection.
    auto* address_row = new wxBoxSizer(wxHORIZONTAL);
    host = create_text_ctrl_validated(host_window, id_host, make_char_validator(Orvantel_Panels::chars_host), font, true);
    port = create_text_ctrl_validated(host_window, id_port, make_char_validator(Orvantel_Panels::chars_host), font, true);
    // Widths of their own that keep the two to one split: grown in that proportion from the
    // fields' natural widths, the row would be the widest of every panel, and the side column
    // would widen as this panel opens.
    const int port_width = port->GetSizeFromTextSize(port->GetTextExtent("655350").x).x;
    port->SetMinSize(wxSize(port_width, -1));
    host->SetMinSize(wxSize(2 * port_width, -1));
    address_row->Add(create_static_text(host_window, "Host:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    address_row->Add(host, 2, wxEXPAND | wxRIGHT, 5);
    address_row->Add(create_static_text(host_window, "Port:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    address_row->Add(port, 1, wxEXPAND);
    column->Add(address_row, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    connect = create_button(host_window, id_connecting_button, "Connect", font, 0);
    column->Add(connect, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(create_static_text(host_window, "Connect Status", font), 0, wxBOTTOM, 3);
    auto* status_row = new wxBoxSizer(wxHORIZONTAL);
    connection_text = create_text_ctrl(host_window, wxID_ANY, font, false);
    connection_led = create_led(host_window, font);
    status_row->Add(connection_text, 1, wxEXPAND | wxRIGHT, 5);
    status_row->Add(connection_led, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(status_row, 0, wxEXPAND);

    add_to_setup(column);
}

void Controls_Guider::build_guiding_page()
{
    wxWindow* host_window = controls_parent();
    const wxFont font = panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* start_row = new wxBoxSizer(wxHORIZONTAL);
    start = create_button(host_window, id_start, "START", font, 0);
    auto_control = create_check_box(host_window, id_auto, "Auto Control", font, true);
    start_row->Add(start, 1, wxEXPAND | wxRIGHT, 5);
    start_row->Add(auto_control, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(start_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(create_static_text(host_window, "Guider Status", font), 0, wxBOTTOM, 3);
    auto* status_row = new wxBoxSizer(wxHORIZONTAL);
    guider_text = create_text_ctrl(host_window, wxID_ANY, font, false);
    guider_led = create_led(host_window, font);
    status_row->Add(guider_text, 1, wxEXPAND | wxRIGHT, 5);
    status_row->Add(guider_led, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(status_row, 0, wxEXPAND);
    add_to_page(column, 0);
}

void Controls_Guider::bind_events()
{
    for (int id : {id_connect, id_disconnect, id_cancel_connect})
        Bind(wxEVT_BUTTON, &Controls_Guider::on_connection_button, this, id);
    for (int id : {id_start, id_stop, id_cancel_start})
        Bind(wxEVT_BUTTON, &Controls_Guider::on_guiding_control, this, id);
    Bind(wxEVT_CHECKBOX, &Controls_Guider::on_guiding_control, this, id_auto);
    Bind(EVT_ORV_QZ, &Controls_Guider::on_connection_state, this, Orvantel_Guider::notice_connection);
    for (int id : {Orvantel_Guider::notice_state, Orvantel_Guider::notice_failure, Orvantel_Guider::notice_warning})
        Bind(EVT_ORV_QZ, &Controls_Guider::on_guider_event, this, id);
}

void Controls_Guider::load_settings()
{
    guider_type->Clear();
    guider_type->Append("PHD2");
    guider_type->SetSelection(0);
    host->ChangeValue(Orvantel::to_wx(config->host.ip_guider));
    port->ChangeValue(wxString::Format("%u", static_cast<unsigned>(config->host.port_guider)));
    settle->ChangeValue(wxString::Format("%d", config->phd2_guider.settle));
    timeout->ChangeValue(wxString::Format("%d", config->phd2_guider.timeout));
    pixels->ChangeValue(wxString::Format("%.1f", config->phd2_guider.pixels));
    set_connection_look(look_not_connected, "Not Connected");
    set_expanded(false);
    set_controls_available(false);
    hide_pages();
}

void Controls_Guider::set_connection_look(int look, const wxString& text)
{
    const bool idle = look == look_not_connected;
    guider_type->Enable(idle);
    for (wxWindow* w : std::initializer_list<wxWindow*>{host, port, settle, pixels, timeout})
        w->Enable(idle);
    connect->Enable();
    switch (look) {
    case look_not_connected:
        connect->SetId(id_connect);
        connect->SetLabel("Connect");
        guider_led->set_off();
        connection_led->set_off();
        break;
    case look_connecting:
        connect->SetId(id_cancel_connect);
        connect->SetLabel("CANCEL");
        connection_led->start_blink();
        break;
    default:
        connect->SetId(id_disconnect);
        connect->SetLabel("Disconnect");
        connection_led->set_on();
        break;
    }
    connection_text->ChangeValue(text);
}

void Controls_Guider::detach_from_mount()
{
    // A mount that has since been replaced took its guider pointer with it.
    if (attached_mount && mount_slot && *mount_slot == attached_mount)
        attached_mount->set_guider(nullptr);
    attached_mount = nullptr;
}

void Controls_Guider::release_guider()
{
    detach_from_mount();
    delete *guider_slot;   // waits for its worker
    *guider_slot = nullptr;
    own_guider = nullptr;
}

void Controls_Guider::guider_error(const std::string& text)
{
    post_log_kind(text, kind_guider_critical, true);
    Orvantel::message_box(critical_text + text, "Guider Error", wxOK | wxICON_ERROR, this);
}

void Controls_Guider::on_connection_button(wxCommandEvent& event)
{
    try {
        switch (event.GetId()) {
        case id_connect: {
            Orvantel_Device::Device_Mount* mount = mount_slot ? *mount_slot : nullptr;
            if (!mount) {
                QZ_MessageBox box(this);
                box.show("Connection error", "You must connect a mount device before using this functionality.", 0);
                return;
            }
            // Every field read before any is kept: one that does not read refuses the lot.
            namespace P = Orvantel_Panels;
            const auto port_value = P::field_number(Orvantel::from_wx(port->GetValue()), 1, 65535);
            const auto settle_value = P::field_number(Orvantel::from_wx(settle->GetValue()), 0, 3600);
            const auto timeout_value = P::field_number(Orvantel::from_wx(timeout->GetValue()), 1, 3600);
            const auto pixels_value = P::field_decimal(Orvantel::from_wx(pixels->GetValue()), 0.01, 100.0);
            const std::string refusal = !port_value      ? P::field_refusal("Port", 1, 65535)
                                        : !settle_value  ? P::field_refusal("Settle Time", 0, 3600)
                                        : !timeout_value ? P::field_refusal("Timeout", 1, 3600)
                                        : !pixels_value  ? P::field_refusal("Pixels", 0.01, 100.0)
                                                         : std::string();
            if (!refusal.empty()) {
                post_log_kind(refusal, kind_guider, true);
                Orvantel::message_box(refusal, "Invalid Entry", wxOK | wxICON_WARNING, this);
                return;
            }
            config->host.ip_guider = Orvantel::from_wx(host->GetValue());
            config->host.port_guider = *port_value;
            config->phd2_guider.settle = *settle_value;
            config->phd2_guider.timeout = *timeout_value;
            config->phd2_guider.pixels = *pixels_value;
            set_connection_look(look_connecting, "Connecting, please wait...");
            post_log_kind("Connecting to guider " + config->host.ip_guider + " port " +
                              std::to_string(config->host.port_guider),
                          kind_guider, true);
            // One guider per connection: the last one (a failed or cancelled attempt, whose
            // worker has ended) leaves the mount and the slot first.
            if (*guider_slot)
                release_guider();
            own_guider = new Orvantel_Guider::PhD2_Control(this, mount, config->phd2_guider.settle,
                                                           config->phd2_guider.timeout, config->phd2_guider.pixels);
            *guider_slot = own_guider;
            Refresh();
            Update();
            (*guider_slot)->connect_guider(config->host.ip_guider, config->host.port_guider);
            mount->set_guider(*guider_slot);
            attached_mount = mount;
            break;
        }
        case id_cancel_connect:
            post_log_kind("Cancelling connection, please wait...", kind_guider, true);
            connect->Disable();
            if (guider())
                guider()->cancel_connect();
            break;
        case id_disconnect:
            post_log_kind("Disconnecting from guider " + config->host.ip_guider + " port " +
                              std::to_string(config->host.port_guider),
                          kind_guider, true);
            connection_led->start_blink();
            connect->Disable();
            connection_text->ChangeValue("Disconnecting, please wait...");
            Refresh();
            Update();
            if (guider()) {
                guider()->disconnect_guider();
                release_guider();
            }
            break;
        default:
            break;
        }
    } catch (const std::runtime_error& e) {
        guider_error(e.what());
    }
}

void Controls_Guider::on_guiding_control(wxCommandEvent& event)
{
    Orvantel_Guider::PhD2_Control* g = guider();
    if (!g)
        return;
    namespace Commands = Orvantel_Guider::Commands;
    switch (event.GetId()) {
    case id_start:
        start->SetLabel("CANCEL");
        start->SetId(id_cancel_start);
        guider_text->ChangeValue("Starting, please wait...");
        guider_led->start_blink();
        g->set_command(Commands::start);
        break;
    case id_stop:
        guider_text->ChangeValue("Stopping, please wait...");
        guider_led->start_blink();
        g->set_command(Commands::stop);
        break;
    case id_cancel_start:
        guider_text->ChangeValue("Cancelling, please wait...");
        guider_led->start_blink();
        g->set_command(Commands::cancel);
        break;
    case id_auto:
        if (auto_control->GetValue()) {
            g->set_command(Commands::auto_on);
            start->Disable();
        } else {
            g->set_command(Commands::auto_off);
            start->Enable();
        }
        break;
    default:
        break;
    }
}

void Controls_Guider::on_connection_state(Orv_QZ_Event& event)
{
    const std::string text = text_of(event);
    try {
        switch (event.int3) {
        case Orvantel_Guider::code_disconnected:
            set_connection_look(look_not_connected, "Not Connected");
            post_log_kind(text, kind_guider, true);
            set_controls_available(false);
            show_current_page();
            break;
        case Orvantel_Guider::code_connected:
            set_connection_look(look_connected, Orvantel::to_wx(text));
            post_log_kind(text, kind_guider, true);
            request_relayout();
            set_controls_available(true);
            show_current_page();
            break;
        case Orvantel_Guider::code_cancelled:
        case Orvantel_Guider::code_connection_failed:
            auto_control->SetValue(false);
            // The attempt has ended: the mount must not hold its slews for a guider that is
            // not there. The object stays in the slot until the next Connect replaces it.
            detach_from_mount();
            if (event.int3 == Orvantel_Guider::code_cancelled) {
                set_connection_look(look_not_connected, "Connection Cancelled");
                post_log_kind(text, kind_guider, true);
            } else {
                set_connection_look(look_not_connected, "Connection Failed (see log)");
                post_log_kind(Orvantel::replace_all(text, "\n\n", false), kind_guider_critical, true);
                QZ_MessageBox box(this);
                box.show("Connection Error", Orvantel::to_wx(text), 0);
            }
            set_controls_available(false);
            show_current_page();
            break;
        default:
            connection_text->ChangeValue(Orvantel::to_wx(text));
            post_log_kind(text + event.text3.utf8_string(), kind_guider, true);
            break;
        }
    } catch (const std::runtime_error&) {
        connection_text->ChangeValue(Orvantel::to_wx(text));
        post_log_kind(text, kind_guider, true);
    }
}

void Controls_Guider::on_guider_event(Orv_QZ_Event& event)
{
    const std::string text = text_of(event);
    namespace Commands = Orvantel_Guider::Commands;
    try {
        if (event.GetId() == Orvantel_Guider::notice_warning) {
            post_log_kind(text, kind_guider_error, true);
            return;
        }
        if (event.GetId() == Orvantel_Guider::notice_failure) {
            start->SetId(id_start);
            start->SetLabel("START");
            start->Enable();
            guider_led->set_off();
            guider_text->ChangeValue("*** Failed ***");
            if (guider())
                guider()->set_command(Commands::auto_off);
            auto_control->SetValue(false);
            Orvantel::message_box(critical_text + text, "Guider Error", wxOK | wxICON_ERROR, this);
            post_log_kind(Orvantel::replace_all(text, "\n\n", false), kind_guider_critical, true);
            return;
        }
        const wxString shown = Orvantel::to_wx(text);
        switch (event.int3) {
        case Orvantel_Guider::code_stopped:
            guider_text->ChangeValue(shown);
            start->SetId(id_start);
            start->SetLabel("START");
            start->Enable();
            guider_led->set_off();
            auto_control->SetValue(false);
            auto_control->Disable();
            auto_control->SetToolTip("This function will automatically stop/start the guider as needed\n\nStart "
                                     "guiding to activate this function.");
            if (guider())
                guider()->set_command(Commands::auto_off);
            break;
        case Orvantel_Guider::code_guiding:
            guider_text->ChangeValue(shown);
            start->SetId(id_stop);
            start->SetLabel("STOP");
            // Under automatic control START stays locked; guiding then runs around slews alone.
            start->Enable(!auto_control->GetValue());
            guider_led->set_on();
            auto_control->Enable();
            auto_control->SetToolTip("This function will automatically stop/start the guider as needed.");
            break;
        case Orvantel_Guider::code_guiding_again:
            guider_text->ChangeValue(shown);
            guider_led->set_on();
            auto_control->Enable();
            break;
        case Orvantel_Guider::code_stopped_for_slew:
            guider_text->ChangeValue(shown);
            guider_led->start_alternate_blink();
            auto_control->Disable();
            break;
        case Orvantel_Guider::code_calibrating:
        case Orvantel_Guider::code_settling:
            guider_text->ChangeValue(shown);
            start->SetId(id_stop);
            start->SetLabel("STOP");
            guider_led->start_alternate_blink();
            break;
        case Orvantel_Guider::code_settle_done:
            break;
        default:
            guider_text->ChangeValue(shown);
            break;
        }
        post_log_kind(text, kind_guider, true);
    } catch (const std::exception& e) {
        guider_error(e.what());
    }
}
