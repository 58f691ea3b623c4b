// The mount panel: construction, layout, the device connection and the object information.
#include "panels/controls_mount.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_mount.h"
#include "devices/indi/indi_mount.h"
#include "devices/indigo/indigo_mount.h"
#include "servers/ui_connection_parameters.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gbsizer.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

using namespace Orvantel_Panels;
namespace Ids = Orvantel_Panels::Mount_Ids;

namespace {

const char* const no_data = "< No Data >";
const char* const flip_tool_tip =
    "Performs a meridian flip of the mount.\n\nIMPORTANT: If the mount is not ready to flip, this function will not "
    "do anything. A flip can usually be performed a few minutes after the object transits the meridian.";
const char* const flip_parked_tool_tip =
    "Not available while the mount is parked: a parked mount does not slew. Unpark the mount first.";
const char* const sync_tool_tip =
    "Calculates the offset from the absolute object position and where the mount is actually pointing.\n\nThis "
    "forms a correction that can be applied to GOTOs and can be used to correct bad mount alignment.";

Orvantel_Device::Device_Mount* make_client(int framework, wxEvtHandler* panel, const Orvantel_ADV::Observer_Site* site,
                                           const Orvantel::Advanced_Config* config)
{
    if (framework != 0)
        return new Orvantel_INDIGO::Indigo_Mount(panel, site, config);
    return new Orvantel_INDI::Indi_Mount(panel, site, config);
}

} // namespace

std::vector<wxString> Controls_Mount::submenu_names()
{
    return {"Date & Time Settings", "GOTO & Object Controls", "Nudge Controls", "State Controls"};
}

Controls_Mount::Controls_Mount(wxWindow* parent, Orvantel::Advanced_Config* config_record,
                               Orvantel::Main_Settings* settings_record, Orvantel_ADV::Observer_Site* site_record,
                               Orvantel::Mount_Target* target_record, Orvantel::Capture_State* state,
                               Orvantel::Cam_Processor** camera, GeoChronoHandler* geo_handler,
                               Orvantel_Device::Device_Mount** mount)
    : BaseControls_Server(parent, "Controls: Mount", submenu_names()),
      config(config_record),
      settings(settings_record),
      site(site_record),
      target(target_record),
      capture_state(state),
      camera_slot(camera),
      geo(geo_handler),
      mount_slot(mount),
      client_factory(make_client)
{
    refresh_timer.init(this, Ids::refresh_timer);
    readout_timer.SetOwner(this, Ids::readout_timer);
    build_pages();
    bind_events();
    init_controls();
    set_activity(false, false);
    horizontal_block->ShowItems(false);
}

Controls_Mount::~Controls_Mount()
{
    if (Orvantel_Device::Device_Mount* client = mount()) {
        try {
            client->abort_motion();
        } catch (const std::exception&) {
            // The panel is going away with the main window: nothing is left to tell.
        }
    }
    refresh_timer.stop();
    readout_timer.Stop();
    if (mount_slot) {
        delete *mount_slot;
        *mount_slot = nullptr;
    }
}

// ---- Construction ------------------------------------------------------------------------------

wxSizer* Controls_Mount::init_mount_epoch()
{
    wxWindow* owner = controls_parent();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(owner, "Epoch:", font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    epoch_choice = create_choice(owner, wxID_ANY, font_8);
    epoch_choice->Append("J2000");
    epoch_choice->SetSelection(0);
    swallow_mouse_wheel(epoch_choice);
    // As wide as its one entry: sharing the row's width with the button, it would make this the
    // widest page of the panel, and the side column would widen as the page opens.
    row->Add(epoch_choice, 0, wxEXPAND | wxRIGHT, 5);
    date_time_button = create_button(owner, Ids::date_time, "Set Mount Date/Time", font_8, 0);
    row->Add(date_time_button, 1, wxEXPAND, 0);
    return row;
}

wxSizer* Controls_Mount::init_position_readout()
{
    wxWindow* owner = controls_parent();
    auto* block = new wxBoxSizer(wxVERTICAL);
    auto value_row = [&](wxSizer* into, const char* label, qzStaticText*& value) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(create_static_text(owner, label, font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        value = create_static_text(owner, no_data, font_8);
        // Position reports come several times a second: a new value must not make the label
        // measure itself each time (the panel decides when the column is laid out again).
        value->SetWindowStyleFlag(value->GetWindowStyleFlag() | wxST_NO_AUTORESIZE);
        row->Add(value, 1, wxALIGN_CENTER_VERTICAL, 0);
        into->Add(row, 0, wxEXPAND | wxBOTTOM, 3);
    };
    value_row(block, "Right Ascension:", ra_value);
    value_row(block, "Declination:", dec_value);
    horizontal_block = new wxBoxSizer(wxVERTICAL);
    horizontal_block->Add(new wxStaticLine(owner), 0, wxEXPAND | wxTOP | wxBOTTOM, 3);
    value_row(horizontal_block, "Altitude:", altitude_value);
    value_row(horizontal_block, "Azimuth:", azimuth_value);
    block->Add(horizontal_block, 0, wxEXPAND, 0);
    return block;
}

wxSizer* Controls_Mount::init_mount_goto()
{
    wxWindow* owner = controls_parent();
    auto* block = new wxBoxSizer(wxVERTICAL);

    auto* grid = new wxGridBagSizer(3, 3);
    qzStaticText* ra_label = create_static_text(owner, "RA:", font_8);
    qzStaticText* dec_label = create_static_text(owner, "DEC:", font_8);
    grid->Add(ra_label, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    grid->Add(dec_label, wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    struct Field {
        int validator;
        const char* tool_tip;
    };
    const Field fields[6] = {{1, "Enter RA Hours in J2000"},   {1, "Enter RA Minutes in J2000"},
                             {3, "Enter RA Seconds in J2000"}, {4, "Enter DEC Degrees in J2000"},
                             {1, "Enter DEC Minutes in J2000"}, {3, "Enter DEC Seconds in J2000"}};
    for (int i = 0; i < 6; ++i) {
        wxTextCtrl* field = create_text_ctrl_plain(owner, Ids::target_field, make_char_validator(fields[i].validator),
                                                   wxSize(40, -1), wxSize(-1, 30), font_8);
        field->SetToolTip(fields[i].tool_tip);
        target_fields[i] = field;
        grid->Add(field, wxGBPosition(i / 3, 1 + i % 3), wxDefaultSpan, wxEXPAND);
    }
    update_button = create_button(owner, Ids::update, "Update", font_8, 0);
    update_button->SetToolTip("Get the RA/DEC values from the connected mount.\n\nThis is useful if the mount has been "
                              "slewed outside of this application.");
    update_button->SetMaxSize(wxSize(60, 30));
    sync_button = create_button(owner, Ids::sync, "Sync", font_8, 0);
    sync_button->SetToolTip(sync_tool_tip);
    sync_button->SetMaxSize(wxSize(55, 30));
    grid->Add(update_button, wxGBPosition(0, 4), wxGBSpan(2, 1), wxEXPAND);
    grid->Add(sync_button, wxGBPosition(0, 5), wxGBSpan(2, 1), wxEXPAND);
    for (int column = 1; column <= 3; ++column)
        grid->AddGrowableCol(column);
    wxWindow* labels[] = {ra_label, dec_label};
    equalise_sizes(labels, 2);
    block->Add(grid, 0, wxEXPAND | wxBOTTOM, 5);

    auto* goto_row = new wxBoxSizer(wxHORIZONTAL);
    goto_button = create_button(owner, Ids::goto_target, "GOTO", font_8, 0);
    object_list_button = create_button(owner, Ids::object_list, "Object List", font_8, 0);
    goto_row->Add(goto_button, 1, wxEXPAND | wxRIGHT, 5);
    goto_row->Add(object_list_button, 1, wxEXPAND, 0);
    block->Add(goto_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* sync_row = new wxBoxSizer(wxHORIZONTAL);
    use_sync_box = create_check_box(owner, Ids::use_sync, "Use Sync", font_8, true);
    ra_offset_label = create_static_text(owner, "", font_8);
    dec_offset_label = create_static_text(owner, "", font_8);
    sync_row->Add(use_sync_box, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    sync_row->Add(ra_offset_label, 0, wxALIGN_CENTER_VERTICAL, 0);
    sync_row->AddStretchSpacer();
    sync_row->Add(dec_offset_label, 0, wxALIGN_CENTER_VERTICAL, 0);
    block->Add(sync_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* solve_row = new wxBoxSizer(wxHORIZONTAL);
    plate_solve_button = create_button(owner, Ids::plate_solve, "Plate Solve", font_8, 0);
    solve_image_button = create_button(owner, Ids::solve_image, "Solve Image", font_8, 0);
    solve_row->Add(plate_solve_button, 1, wxEXPAND | wxRIGHT, 5);
    solve_row->Add(solve_image_button, 1, wxEXPAND, 0);
    block->Add(solve_row, 0, wxEXPAND | wxBOTTOM, 5);

    astrometry_setup_button = create_button(owner, Ids::astrometry_setup, "Astrometry Setup", font_8, 0);
    block->Add(astrometry_setup_button, 0, wxEXPAND, 0);
    return block;
}

wxSizer* Controls_Mount::init_object_info()
{
    wxWindow* owner = controls_parent();
    auto* block = new wxBoxSizer(wxVERTICAL);
    qzStaticText* info_label = create_static_text(owner, "Object Info:", font_8);
    qzStaticText* every_label = create_static_text(owner, "Update Every:", font_8);
    qzStaticText* position_label = create_static_text(owner, "Position:", font_8);

    auto* info_row = new wxBoxSizer(wxHORIZONTAL);
    object_info_text = create_text_ctrl(owner, wxID_ANY, font_8, false);
    info_row->Add(info_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    info_row->Add(object_info_text, 1, wxEXPAND, 0);
    block->Add(info_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* every_row = new wxBoxSizer(wxHORIZONTAL);
    refresh_choice = create_choice(owner, Ids::refresh_interval, font_8);
    swallow_mouse_wheel(refresh_choice);
    update_now_button = create_button(owner, Ids::update_now, "Update Now", font_8, 0);
    every_row->Add(every_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    every_row->Add(refresh_choice, 1, wxEXPAND | wxRIGHT, 5);
    every_row->Add(update_now_button, 0, wxEXPAND, 0);
    block->Add(every_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* position_row = new wxBoxSizer(wxHORIZONTAL);
    position_text = create_text_ctrl(owner, wxID_ANY, font_8, false);
    position_row->Add(position_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    position_row->Add(position_text, 1, wxEXPAND, 0);
    block->Add(position_row, 0, wxEXPAND | wxBOTTOM, 5);

    flip_button = create_button(owner, Ids::meridian_flip, "Assisted Meridian Flip", font_8, 0);
    flip_button->SetToolTip(flip_tool_tip);
    block->Add(flip_button, 0, wxEXPAND, 0);

    wxWindow* labels[] = {info_label, every_label, position_label};
    equalise_sizes(labels, 3);
    return block;
}

wxSizer* Controls_Mount::init_mount_nudge()
{
    wxWindow* owner = controls_parent();
    auto* grid = new wxGridSizer(3, 3, 3, 3);
    struct Cell {
        const char* label;
        int id;
        const char* tool_tip;
    };
    const Cell cells[9] = {
        {"\u2196", Ids::nudge_north_west, "Nudge NORTH WEST"}, {"\u25B2", Ids::nudge_north, "Nudge NORTH"},
        {"\u2197", Ids::nudge_north_east, "Nudge NORTH EAST"}, {"\u25C0", Ids::nudge_west, "Nudge WEST"},
        {"STOP", Ids::nudge_stop, "STOP Mount Movement"},       {"\u25B6", Ids::nudge_east, "Nudge EAST"},
        {"\u2199", Ids::nudge_south_west, "Nudge SOUTH WEST"}, {"\u25BC", Ids::nudge_south, "Nudge SOUTH"},
        {"\u2198", Ids::nudge_south_east, "Nudge SOUTH EAST"},
    };
    for (const Cell& cell : cells) {
        wxButton* button = create_button(owner, cell.id, Orvantel::to_wx(cell.label), font_8, 0);
        button->SetToolTip(cell.tool_tip);
        button->SetMinSize(wxSize(-1, 36));
        button->SetMaxSize(wxSize(-1, 36));
        grid->Add(button, 0, wxEXPAND, 0);
        if (cell.id == Ids::nudge_stop)
            nudge_stop_button = button;
        else
            nudge_buttons[cell.id - Ids::nudge_north] = button;
    }
    return grid;
}

wxSizer* Controls_Mount::init_mount_state()
{
    wxWindow* owner = controls_parent();
    auto* block = new wxBoxSizer(wxVERTICAL);

    auto* tracking_row = new wxBoxSizer(wxHORIZONTAL);
    tracking_text = create_text_ctrl(owner, wxID_ANY, font_8, false);
    tracking_button = create_button(owner, Ids::tracking_on, "Activate Tracking", font_8, 0);
    tracking_row->Add(tracking_text, 1, wxEXPAND | wxRIGHT, 5);
    tracking_row->Add(tracking_button, 0, wxEXPAND, 0);
    block->Add(tracking_row, 0, wxEXPAND | wxBOTTOM, 5);

    qzStaticText* labels[3];
    wxChoice** choices[3] = {&track_mode_choice, &slew_rate_choice, &park_option_choice};
    const char* texts[3] = {"Track Rate:", "Slew Rate:", "Park mode:"};
    const int ids[3] = {Ids::track_mode, Ids::slew_rate, Ids::park_option};
    for (int i = 0; i < 3; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        labels[i] = create_static_text(owner, texts[i], font_8);
        *choices[i] = create_choice(owner, ids[i], font_8);
        swallow_mouse_wheel(*choices[i]);
        row->Add(labels[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        row->Add(*choices[i], 1, wxEXPAND, 0);
        block->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
    }
    wxWindow* equal[] = {labels[0], labels[1], labels[2]};
    equalise_sizes(equal, 3);

    auto* park_row = new wxBoxSizer(wxHORIZONTAL);
    park_button = create_button(owner, Ids::park, "Park Mount", font_8, 0);
    park_text = create_text_ctrl(owner, wxID_ANY, font_8, false);
    park_row->Add(park_button, 0, wxEXPAND | wxRIGHT, 5);
    park_row->Add(park_text, 1, wxEXPAND, 0);
    block->Add(park_row, 0, wxEXPAND, 0);
    return block;
}

void Controls_Mount::build_pages()
{
    add_to_page(init_mount_epoch(), 0);
    add_to_page(init_position_readout(), 1);
    add_to_page(init_mount_goto(), 1);
    add_to_page(init_object_info(), 1);
    add_to_page(init_mount_nudge(), 2);
    add_to_page(init_mount_state(), 3);
}

void Controls_Mount::bind_events()
{
    Bind(wxEVT_BUTTON, &Controls_Mount::on_goto_button, this, Ids::goto_target, Ids::object_list);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_solver_button, this, Ids::plate_solve, Ids::astrometry_setup);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_read_button, this, Ids::update);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_read_button, this, Ids::update_now);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_flip_button, this, Ids::meridian_flip);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_nudge_button, this, Ids::nudge_north, Ids::nudge_stop);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_nudge_button, this, id_stop);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_state_control, this, Ids::sync, Ids::unsync);
    Bind(wxEVT_BUTTON, &Controls_Mount::on_state_control, this, Ids::tracking_on, Ids::date_time);
    Bind(wxEVT_CHECKBOX, &Controls_Mount::on_state_control, this, Ids::use_sync);
    Bind(wxEVT_CHOICE, &Controls_Mount::on_read_button, this, Ids::refresh_interval);
    Bind(wxEVT_CHOICE, &Controls_Mount::on_state_control, this, Ids::track_mode, Ids::park_option);
    Bind(wxEVT_TEXT, &Controls_Mount::on_read_button, this, Ids::target_field);
    Bind(EVT_ORV_TIMER, &Controls_Mount::on_refresh_timer, this, Ids::refresh_timer);
    Bind(wxEVT_TIMER, &Controls_Mount::on_readout_timer, this, Ids::readout_timer);

    namespace Q = Orvantel::Ids;
    Bind(EVT_ORV_QZ, &Controls_Mount::on_coordinates_event, this, Q::qz_mount_position);
    for (int id : {Q::qz_mount_tracking, Q::qz_mount_track_mode, Q::qz_mount_park, Q::qz_mount_slew_rate,
                   Q::qz_mount_pier_side})
        Bind(EVT_ORV_QZ, &Controls_Mount::on_mount_state_event, this, id);
    for (int id : {Q::qz_mount_track_modes, Q::qz_mount_slew_rates, Q::qz_mount_park_options, Q::qz_mount_park_option})
        Bind(EVT_ORV_QZ, &Controls_Mount::on_mount_lists_event, this, id);
    for (int id : {Q::qz_mount_site, Q::qz_mount_clock, event_sync_off, event_sync_on})
        Bind(EVT_ORV_QZ, &Controls_Mount::on_mount_info_event, this, id);
    Bind(EVT_ORV_QZ, &Controls_Mount::on_mount_error_event, this, Q::qz_mount_position_error, Q::qz_mount_park_error);
    Bind(EVT_ORV_QZ, &Controls_Mount::on_target_event, this, event_solved_position);
    // Bound after the base's handlers of the same events, so this one runs first and skips on.
    Bind(EVT_ORV_QZ, &Controls_Mount::on_connection_report, this, Q::qz_server_disconnected);
    Bind(EVT_ORV_QZ, &Controls_Mount::on_connection_report, this, Q::qz_device_connection);
}

void Controls_Mount::init_controls()
{
    for (const char* item : {"1 min", "5 min", "10 min", "30 min"})
        refresh_choice->Append(item);
    refresh_choice->SetSelection(1);
    for (wxTextCtrl* text : {object_info_text, tracking_text, position_text, park_text})
        text->ChangeValue(no_data);
    for (qzStaticText* label : {ra_value, dec_value, altitude_value, azimuth_value})
        label->set_label(no_data);
    enable_controls(false);
    init_server_settings({config->host.ip_mount_indi, config->host.ip_mnt_indigo},
                         {static_cast<uint32_t>(config->host.port_mount_indi),
                          static_cast<uint32_t>(config->host.port_mnt_indigo)},
                         0, 0, config->framework.mount);
    set_expanded(false);
    hide_pages();
}

// ---- Device connection -------------------------------------------------------------------------

void Controls_Mount::connect_server(const std::string& host, int port, int framework)
{
    delete *mount_slot;
    *mount_slot = nullptr;
    if (framework != 0) {
        *mount_slot = client_factory(1, this, site, config);
        post_log("Initialising for the INDIGO framework");
        config->host.ip_mnt_indigo = host;
        config->host.port_mnt_indigo = port;
    } else {
        *mount_slot = client_factory(0, this, site, config);
        post_log("Initialising for the INDI framework");
        config->host.ip_mount_indi = host;
        config->host.port_mount_indi = port;
    }
    config->framework.mount = framework != 0 ? 1 : 0;
    // A new connection reports its pier side afresh.
    pier_watch.forget();
    pier_reported = false;
    // The new client corrects its GOTOs as the panel shows: the sync offset, on while "Use
    // Sync" is ticked.
    if (sync_available) {
        (*mount_slot)->set_slew_offset(config->mount_sync_ra_offset, config->mount_sync_dec_offset,
                                       config->mount_sync_pier_side);
        (*mount_slot)->set_offset_enabled(use_sync_box->GetValue());
    }
    (*mount_slot)->connect_server(host, port);
}

void Controls_Mount::disconnect_server()
{
    if (Orvantel_Device::Device_Mount* client = mount())
        client->disconnect_server();
}

void Controls_Mount::choose_device(const std::string& name)
{
    Orvantel_Device::Device_Mount* client = mount();
    if (!client)
        return;
    client->set_device_name(name);
    client->select_device(name);
    if (client->is_device_connected(name)) {
        client->watch_device(name);
        set_device_connected(true);
        post_log(name + " is connected and selected");
        set_refresh_active(true);
    } else {
        set_device_connected(false);
        post_log(name + " is disconnected");
        refresh_timer.stop();
        readout_timer.Stop();
        update_object_info();
    }
}

void Controls_Mount::connect_device(const std::string& name, bool connect)
{
    Orvantel_Device::Device_Mount* client = mount();
    if (!client)
        return;
    if (connect)
        client->connect_device(name);
    else
        client->disconnect_device(name);
}

void Controls_Mount::enable_controls(bool on)
{
    if (on && (park_requested || parked)) {
        park_button->Enable();
        park_text->Enable();
        on = false;
    } else {
        park_button->Enable(on);
        park_text->Enable(on);
    }
    for (wxTextCtrl* field : target_fields)
        field->Enable(on);
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             object_info_text, tracking_text, position_text, update_button, sync_button, goto_button,
             object_list_button, plate_solve_button, solve_image_button, astrometry_setup_button, update_now_button,
             nudge_stop_button, tracking_button, refresh_choice, track_mode_choice, slew_rate_choice,
             park_option_choice, epoch_choice})
        w->Enable(on);
    for (wxButton* button : nudge_buttons)
        button->Enable(on);
    use_sync_box->Enable(on && sync_available);
}

void Controls_Mount::open_connection_parameters()
{
    // The dialog destroys itself when it closes.
    auto* dialog = new Orvantel_Servers::UI_Connection_Parameters<Orvantel_Device::Device_Mount*>(0, mount());
    dialog->ShowModal();
}

// ---- Object information and refresh ------------------------------------------------------------

void Controls_Mount::set_refresh_active(bool on)
{
    if (on) {
        refresh_timer.start(static_cast<int>(refresh_interval_s * 1000), OrvTimer::kind_mount_refresh);
        post_log_kind("Transit / Set update interval set to: " + std::to_string(refresh_interval_s) + " seconds", 8,
                      true);
    } else {
        refresh_timer.stop();
    }
    update_object_info();
}

void Controls_Mount::on_refresh_timer(Orv_TimerEvent& event)
{
    if (event.GetId() != Ids::refresh_timer)
        return;
    show_horizontal();
    update_object_info();
}

void Controls_Mount::on_readout_timer(wxTimerEvent&)
{
    show_horizontal();
}

void Controls_Mount::update_object_info()
{
    // While the mount slews its pier side is on the way to the one it lands on: the advice
    // waits for the slew's end.
    show_object_info(!slew_in_progress);
}

void Controls_Mount::show_object_info(bool with_flip_advice)
{
    constexpr int kind = 8;
    const double jd = julian_day_now();
    if (!site->set) {
        post_log_kind("Moon: " + maths.moon_phase_text_at(jd, 0, 0, 6), kind, false);
        post_log_kind("Geographical coordinates not set (enter your latitude and longitude to see additional "
                      "information)",
                      kind, false);
        return;
    }
    double ra = 0, dec = 0;
    parse_target(ra, dec);
    post_log_kind(maths.twilight_state_text_at(jd, site->latitude, site->longitude), kind, false);
    post_log_kind("Moon: " + maths.moon_phase_text_at(jd, site->latitude, site->longitude, 6) + " " +
                      maths.moon_phase_text_at(jd, site->latitude, site->longitude, 7),
                  kind, false);
    set_flip_advised(true);
    if (ra <= -999 || dec <= -999) {
        object_info_text->ChangeValue("No Data");
        object_info_text->SetToolTip(
            "In order to see the time to set or transit, the RA and DEC values above need to be populated.");
        set_flip_advised(false);
        return;
    }
    // The fields hold J2000; the meridian and the horizon are those of the date (a third of a
    // degree of RA in 2026, 80 seconds of time). "Now" is the site's local time, the clock of
    // the rise and set times.
    const double zone = config->utc_offset_in_use;
    const double dst = config->dst_hours_in_use;
    const Orvantel_ADV::Sky_DateTime local_now = maths.utc_to_local(zone, dst, maths.julian_day_to_datetime(jd));
    double ra_of_date = ra, dec_of_date = dec;
    maths.j2000_to_date_at(jd, ra_of_date, dec_of_date);
    const Orvantel_ADV::Sky_RiseTransitSet times = maths.rise_transit_set_text_at(
        jd, local_now, site->latitude, site->longitude, ra_of_date, dec_of_date, zone, dst);
    const std::string& name = target->name;
    const bool transited = times.west;
    const Flip_Advice advice =
        meridian_flip_advice(transited, times.hours_to_transit, times.minutes_to_transit, east_of_meridian);
    if (transited) {
        const std::string line = name + ": " + times.second_countdown;
        post_log_kind(line, kind, false);
        object_info_text->ChangeValue(Orvantel::to_wx(line));
        object_info_text->SetToolTip("Shows the amount of time before the object sets.\n\nThe object has already "
                                     "transited the meridian and is now getting lower.");
    } else {
        const std::string line = name + ": " + times.transit_countdown;
        post_log_kind(line, kind, false);
        object_info_text->ChangeValue(Orvantel::to_wx(line));
        object_info_text->SetToolTip("Shows the amount of time before the object transits the meridian.\n\nThis is "
                                     "the approximate amount of time before a meridian flip becomes necessary.");
    }
    if (!with_flip_advice) {
        set_flip_advised(false);
        return;
    }
    // A parked mount does not slew: no flip is due, or offered, until it is unparked.
    if (!advice.notice.empty() && !(parked || park_requested))
        post_log_kind(advice.notice, kind, false);
    set_flip_advised(advice.flip_enabled);
}

void Controls_Mount::set_flip_advised(bool advised)
{
    flip_advised = advised;
    const bool parked_now = parked || park_requested;
    flip_button->Enable(advised && !parked_now);
    flip_button->SetToolTip(parked_now ? flip_parked_tool_tip : flip_tool_tip);
}

wxString Controls_Mount::readout_text(int index) const
{
    const qzStaticText* labels[] = {ra_value, dec_value, altitude_value, azimuth_value};
    return index >= 0 && index < 4 ? labels[index]->get_label() : wxString();
}

// ---- Shared helpers ----------------------------------------------------------------------------

void Controls_Mount::post_request(Orvantel::Ids::Qz_Event_Id id)
{
    if (wxWindow* parent = GetParent()) {
        Orv_QZ_Event event(EVT_ORV_QZ, id);
        parent->GetEventHandler()->AddPendingEvent(event);
    }
}

void Controls_Mount::post_slew_end(bool stopped)
{
    if (wxWindow* parent = GetParent()) {
        Orv_QZ_Event event(EVT_ORV_QZ, event_slew_complete);
        event.flag = stopped;
        parent->GetEventHandler()->AddPendingEvent(event);
    }
}

void Controls_Mount::show_info(const std::string& text, const std::string& title)
{
    Orvantel::message_box(text, title, wxOK | wxICON_INFORMATION | wxCENTRE, this);
}

void Controls_Mount::show_error(const std::string& text, const std::string& title, bool with_parent)
{
    Orvantel::message_box(text, title, wxOK | wxICON_ERROR | wxCENTRE, with_parent ? this : nullptr);
}

bool Controls_Mount::ask(const std::string& text, const std::string& title)
{
    return Orvantel::message_box(text, title, wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES;
}

bool Controls_Mount::set_text_if_changed(wxWindow* window, const wxString& text)
{
    if (auto* label = dynamic_cast<qzStaticText*>(window)) {
        if (label->get_label() == text)
            return false;
        label->set_label(text);
        return true;
    }
    if (window->GetLabel() == text)
        return false;
    window->SetLabel(text);
    return true;
}
