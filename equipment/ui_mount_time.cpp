#include "equipment/ui_mount_time.h"

#include "app/advanced_config.h"
#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/dialog_placement.h"
#include "app/wx_text.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "devices/device_mount.h"
#include "equipment/mount_time_logic.h"
#include "equipment/ui_mount_time_selector.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace Orvantel_Equipment;
using Orvantel_ADV::Sky_DateTime;

namespace {

constexpr int clock_warning_flag = 14;

wxTextCtrl* digits_field(wxWindow* parent, int id, const wxFont& font, const char* characters)
{
    wxTextValidator v(wxFILTER_INCLUDE_CHAR_LIST);
    v.SetCharIncludes(characters);
    return create_text_ctrl_validated(parent, id, v, font, false);
}

wxString hours_text(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

UI_MountTime::UI_MountTime(Orvantel_Device::Device_Mount* mount, Orvantel::Advanced_Config* config)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "Date and Time Settings", wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      mount_device(mount), advanced_config(config)
{
    build();
    bind_events();
    open_state();
    refresh_timer.init(this, id_timer);
    refresh_timer.start(500, OrvTimer::kind_mount_time);
    log_time_zone();
}

UI_MountTime::~UI_MountTime()
{
    refresh_timer.stop();
    refresh_timer.cancel();
}

void UI_MountTime::build()
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont fixed = Orvantel::make_font(8, wxFONTFAMILY_MODERN);
    SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    qzStaticText* intro = create_static_text(this,
                                             "Setup the Mount time from the system clock or enter a specific date and "
                                             "time in either localtime or UTC. This information can be used to update "
                                             "the Mount's hand controller.",
                                             font);
    intro->Wrap(500);
    sizer->Add(intro, 0, wxEXPAND | wxALL, 5);

    auto* mode_row = new wxBoxSizer(wxHORIZONTAL);
    mode_choice = create_choice(this, id_mode, font);
    mode_choice->Append("Set from the Computer's Internal Clock");
    mode_choice->Append("Set Manually");
    mode_row->Add(mode_choice, 1, wxEXPAND | wxRIGHT, 5);
    set_date_time_button = create_button(this, id_set_date_time, "Set Date/Time", font, button_border_style);
    mode_row->Add(set_date_time_button, 0);
    sizer->Add(mode_row, 0, wxEXPAND | wxALL, 5);

    // Rows 3 to 6 in one panel with a 12-pixel border.
    auto* grid = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, grid);
    std::vector<wxWindow*> first_labels;
    auto label = [&](const char* text, bool first) {
        qzStaticText* t = create_static_text(panel, text, font);
        if (first)
            first_labels.push_back(t);
        return t;
    };

    auto* zone_row = new wxBoxSizer(wxHORIZONTAL);
    zone_row->Add(label("Time Zone:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    display_choice = create_choice(panel, id_display, font);
    display_choice->SetToolTip("Show date and time in either UTC or local time");
    zone_row->Add(display_choice, 1, wxEXPAND);
    grid->Add(zone_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* mount_row = new wxBoxSizer(wxHORIZONTAL);
    mount_row->Add(label("Mount Time:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    mount_date = create_text_ctrl(panel, wxID_ANY, font, false);
    mount_date->SetToolTip("Shows the date currently set on the mount");
    mount_time = create_text_ctrl(panel, wxID_ANY, font, true);
    mount_time->SetToolTip("Shows the time currently set on the mount");
    mount_offset = create_text_ctrl(panel, wxID_ANY, font, true);
    mount_offset->SetToolTip("Shows the UTC offset value for your timezone");
    mount_row->Add(mount_date, 1, wxEXPAND | wxRIGHT, 5);
    mount_row->Add(mount_time, 1, wxEXPAND | wxRIGHT, 5);
    mount_row->Add(label("UTC Offset:", false), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    mount_row->Add(mount_offset, 0, wxEXPAND);
    grid->Add(mount_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* current_row = new wxBoxSizer(wxHORIZONTAL);
    current_row->Add(label("Current Time:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    current_date = create_text_ctrl(panel, wxID_ANY, font, true);
    current_time = create_text_ctrl(panel, wxID_ANY, font, true);
    current_offset = digits_field(panel, wxID_ANY, font, "0123456789.");
    current_row->Add(current_date, 1, wxEXPAND | wxRIGHT, 5);
    current_row->Add(current_time, 1, wxEXPAND | wxRIGHT, 5);
    current_row->Add(label("UTC Offset:", false), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    current_row->Add(current_offset, 0, wxEXPAND);
    grid->Add(current_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* dst_row = new wxBoxSizer(wxHORIZONTAL);
    dst_row->Add(label("Daylight Saving:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    dst_choice = create_choice(panel, id_dst, font);
    for (const char* item : {"NO", "YES", "AUTO"})
        dst_choice->Append(item);
    dst_row->Add(dst_choice, 1, wxEXPAND | wxRIGHT, 5);
    dst_value_label = label("Value:", false);
    dst_row->Add(dst_value_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    dst_value = digits_field(panel, id_dst_value, font, "0123456789.");
    dst_row->Add(dst_value, 0, wxEXPAND | wxRIGHT, 5);
    dst_status = create_text_ctrl(panel, wxID_ANY, font, false);
    dst_status->SetToolTip("Shows the current set value for daylight saving.\n\nThis field is not editable.");
    dst_row->Add(dst_status, 1, wxEXPAND);
    grid->Add(dst_row, 0, wxEXPAND);
    equalise_sizes_list(first_labels);
    sizer->Add(panel, 0, wxEXPAND | wxALL, 12);

    auto* clock_row = new wxBoxSizer(wxHORIZONTAL);
    set_clock_button = create_button(this, id_set_clock, "Set Mount Clock", font, button_border_style);
    clock_row->Add(set_clock_button, 1, wxRIGHT, 5);
    auto_set_box = create_check_box(this, id_auto_set, "Automatically Set Mount Time at Connect", font, true);
    clock_row->Add(auto_set_box, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(clock_row, 0, wxEXPAND | wxALL, 5);

    log_list = new wxListBox(this, wxID_ANY);
    log_list->SetFont(fixed);
    log_list->SetMinSize(wxSize(-1, 150));
    log_list->SetMaxSize(wxSize(-1, 300));
    sizer->Add(log_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    sizer->Add(create_button(this, id_ok, "OK", font, button_border_style), 0, wxEXPAND | wxALL, 5);

    SetSizerAndFit(sizer);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
    // Only OK ends the dialog: not the frame's close box, not Escape.
    SetEscapeId(wxID_NONE);
}

void UI_MountTime::bind_events()
{
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) {
            e.Veto();
            return;
        }
        // The program is closing: end without storing anything.
        refresh_timer.stop();
        finished = true;
        end_with(0);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { set_mount_clock(); }, id_set_clock);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { finish(); }, id_ok);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { set_date_time(); }, id_set_date_time);
    Bind(wxEVT_CHOICE, &UI_MountTime::on_command, this, id_display);
    Bind(wxEVT_CHOICE, &UI_MountTime::on_command, this, id_dst);
    Bind(wxEVT_CHOICE, &UI_MountTime::on_command, this, id_mode);
    Bind(wxEVT_TEXT, &UI_MountTime::on_command, this, id_dst_value);
    Bind(wxEVT_CHECKBOX, &UI_MountTime::on_command, this, id_auto_set);
    Bind(EVT_ORV_TIMER, &UI_MountTime::on_timer, this, id_timer);
}

void UI_MountTime::open_state()
{
    auto& dt = advanced_config->dt;
    dst_mode = dt.dst_mode;
    manual_mode = dt.utc_mode;
    dst_manual = dt.dst_offset_manual;
    manual_offset = Orvantel::nearly_equal(dt.utc_offset_manual, 0.0) ? maths.utc_offset_hours() : dt.utc_offset_manual;

    mode_choice->SetSelection(manual_mode == 1 ? 1 : 0);
    if (manual_mode == 1) {
        auto_set_box->SetValue(false);
        auto_set_box->Disable();
        set_date_time_button->Enable();
        add_log_line("Mode is: MANUAL", Line_Tag::date_time);
    } else {
        auto_set_box->SetValue(dt.utc_auto_set_mount);
        set_date_time_button->Disable();
        add_log_line("Mode is: AUTOMATIC", Line_Tag::date_time);
    }
    dst_choice->SetSelection(dst_mode >= 0 && dst_mode <= 2 ? dst_mode : dst_no);
    fill_display_choice();
    refresh_daylight_saving();
    if (manual_mode != 1)
        system_offset = maths.utc_offset_hours();
    check_dst_mode();
    // The last local date and time set shows as it was set, also when the offset setting is
    // 0 (the computer's).
    try {
        manual_utc = manual_to_utc(manual_offset, dst_in_effect);
    } catch (const std::exception& e) {
        add_log_line(e.what(), Line_Tag::error);
    }
}

Sky_DateTime UI_MountTime::manual_to_utc(double offset, double dst)
{
    // Always from the local date and time the user set: the daylight saving chosen after the
    // picker (as its text tells the user to) counts as much as one chosen before it.
    const auto& dt = advanced_config->dt;
    const Sky_DateTime typed{dt.dt_last_set_year, dt.dt_last_set_month, dt.dt_last_set_day,
                             dt.dt_last_set_hour,  dt.dt_last_set_min,   dt.dt_last_sec_sec};
    return maths.local_to_utc(offset, dst, typed);
}

UI_MountTime::Fields UI_MountTime::fields() const
{
    return {mode_choice,   display_choice, dst_choice,  mount_date,   mount_time,
            mount_offset,  current_date,   current_time, current_offset, dst_value,
            dst_status,    auto_set_box,   set_date_time_button, log_list};
}

std::vector<std::string> UI_MountTime::log_lines() const
{
    std::vector<std::string> lines;
    for (const wxString& s : log_list->GetStrings())
        lines.push_back(Orvantel::from_wx(s));
    return lines;
}

void UI_MountTime::add_log_line(const std::string& text, Line_Tag tag)
{
    if (text == last_log_text)
        return;
    const char* p = "";
    switch (tag) {
    case Line_Tag::mount: p = "[MOUNT] "; break;
    case Line_Tag::date_time: p = "[DATE/TIME] "; break;
    case Line_Tag::error: p = "[ERROR] "; break;
    }
    log_list->Insert(Orvantel::to_wx(p + text), 0);
    log_list->SetFirstItem(0);
    last_log_text = text;
}

void UI_MountTime::log_time_zone()
{
    add_log_line(time_zone_line(manual_mode == 1, manual_offset, system_offset, dst_in_effect, maths.time_zone_name()),
                 Line_Tag::date_time);
}

void UI_MountTime::fill_display_choice()
{
    display_choice->Clear();
    if (manual_mode == 1)
        display_choice->Append("Local Time");
    else
        display_choice->Append(Orvantel::to_wx("Local Time ( " + maths.time_zone_name() + " )"));
    display_choice->Append("UTC");
    display_choice->SetSelection(0);
}

void UI_MountTime::refresh_daylight_saving()
{
    const Daylight_Saving d = daylight_saving_for(dst_mode, maths.daylight_saving_active(), dst_manual);
    dst_status->ChangeValue(Orvantel::to_wx(d.status));
    dst_in_effect = d.in_effect;
    dst_value_label->Enable(d.value_enabled);
    dst_value->Enable(d.value_enabled);
    if (dst_mode == dst_yes)
        dst_value->ChangeValue(hours_text(dst_manual, "%.1f"));
    Layout();
}

void UI_MountTime::check_dst_mode()
{
    if (dst_choice->GetSelection() != dst_auto || manual_mode != 1)
        return;
    Orvantel::message_box("Automatic daylight saving is not supported when setting date and time values manually.\n\n"
                          "Please manually set the correct value for your daylight saving.",
                          "Invalid Option", wxOK | wxICON_INFORMATION, this);
    dst_choice->SetSelection(dst_no);
    dst_mode = dst_no;
    refresh_daylight_saving();
    log_time_zone();
}

void UI_MountTime::show_date_time(wxTextCtrl* date, wxTextCtrl* time, const Sky_DateTime& t)
{
    date->ChangeValue(date_text(t));
    time->ChangeValue(time_text(t));
}

void UI_MountTime::refresh_current_time()
{
    try {
        if (manual_mode == 1)
            manual_utc = manual_to_utc(manual_offset, dst_in_effect);
        const Sky_DateTime utc = manual_mode == 1 ? manual_utc : maths.current_datetime(0);
        const double offset = manual_mode == 1 ? manual_offset : system_offset;
        if (display_choice->GetSelection() == 1) {
            show_date_time(current_date, current_time, utc);
            current_offset->ChangeValue("-");
        } else {
            show_date_time(current_date, current_time, maths.utc_to_local(offset, dst_in_effect, utc));
            current_offset->ChangeValue(hours_text(offset + dst_in_effect, "%0.1f"));
        }
    } catch (const std::exception& e) {
        log_line(std::string("[UI_DATE_TIME] Unable to get local time from the system clock: ") + e.what(),
                 Log_Level::info);
        current_date->ChangeValue("Error");
    }
}

bool UI_MountTime::mount_answers()
{
    if (!mount_device)
        return false;
    try {
        return mount_device->is_device_connected(mount_device->device_name());
    } catch (const std::exception&) {
        return false;
    }
}

void UI_MountTime::refresh_mount_time()
{
    // A missing or disconnected mount is not asked: it would only make the GUI wait.
    if (!mount_answers()) {
        mount_date->ChangeValue("Not Connected");
        mount_time->ChangeValue("-");
        mount_offset->ChangeValue("-");
        return;
    }
    if (mount_wait_ticks > 0) {
        --mount_wait_ticks;
        return;
    }
    try {
        std::string utc_text, offset_text_read;
        mount_device->get_date_time(utc_text, offset_text_read);
        const Mount_Clock clock = parse_mount_clock(utc_text, offset_text_read);
        if (display_choice->GetSelection() == 1) {
            show_date_time(mount_date, mount_time, clock.utc);
            mount_offset->ChangeValue("-");
        } else {
            // By the mount's own offset, whatever the dialog's daylight saving.
            show_date_time(mount_date, mount_time,
                           maths.utc_to_local(clock.offset - dst_in_effect, dst_in_effect, clock.utc));
            mount_offset->ChangeValue(hours_text(clock.offset, "%.1f"));
        }
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to get date and time from mount: ") + e.what(), Log_Level::info);
        mount_date->ChangeValue("Error");
        mount_wait_ticks = mount_retry_ticks - 1;
    }
}

void UI_MountTime::on_timer(Orv_TimerEvent&)
{
    // Held while the mount answers, so that the ticks of a long wait do not queue up behind it.
    refresh_timer.pause();
    refresh_current_time();
    refresh_mount_time();
    refresh_timer.resume();
}

void UI_MountTime::store_settings()
{
    auto& dt = advanced_config->dt;
    dt.dst_mode = dst_mode;
    dt.utc_mode = manual_mode;
    dt.dst_offset_manual = dst_manual;
    dt.utc_offset_manual = manual_offset;
    dt.utc_auto_set_mount = auto_set_box->GetValue();
    double dst_hours = 0.0;
    if (dst_mode == dst_yes) {
        if (Orvantel::nearly_equal(dst_in_effect, 0.0) || dst_value->GetValue().empty()) {
            Orvantel::message_box("Please enter a valid value for your daylight saving.", "Data Error",
                                  wxOK | wxICON_INFORMATION, this);
            return;
        }
        dst_hours = dst_in_effect;
    } else if (dst_mode == dst_auto) {
        dst_hours = dst_in_effect;
    }
    advanced_config->dst_hours_in_use = dst_hours;
    advanced_config->utc_offset_in_use = manual_mode == 1 ? manual_offset : system_offset;
}

void UI_MountTime::set_mount_clock()
{
    auto& show = Orvantel::message_show_flags().show;
    if (show[clock_warning_flag]) {
        QZ_MessageBox box(this);
        const bool ticked = box.show(
            "Warning",
            "Orvantel Zivizuv automatically calculates the correct date and time values which includes the appropriate "
            "daylight saving offset. It is therefore important to make sure that the mount hand controller's daylight "
            "saving setting is set to OFF. If daylight saving is active on the mount's hand controller, then objects "
            "could be missed by 15 degrees.",
            1);
        if (ticked)
            show[clock_warning_flag] = false;
    }
    store_settings();
    try {
        // The manual date and time by the offset and daylight saving just stored, the ones the
        // mount is sent with: the mount then shows the local time as the user typed it.
        if (manual_mode == 1)
            manual_utc = manual_to_utc(advanced_config->utc_offset_in_use, advanced_config->dst_hours_in_use);
        Sky_DateTime utc = manual_mode == 1 ? manual_utc : maths.current_datetime(0);
        const Sky_DateTime local =
            maths.utc_to_local(advanced_config->utc_offset_in_use, advanced_config->dst_hours_in_use, utc);
        if (!mount_device)
            throw std::runtime_error("No mount is connected");
        utc.utc_offset = advanced_config->utc_offset_in_use + advanced_config->dst_hours_in_use;
        const std::string sent = mount_device->set_date_time(utc);
        add_log_line("UTC TIME    : " + date_text(utc) + " " + time_text(utc), Line_Tag::mount);
        add_log_line("LOCAL TIME  : " + date_text(local) + " " + time_text(local), Line_Tag::mount);
        add_log_line("Time String : " + sent, Line_Tag::mount);
        add_log_line("Successfully set the Mount's date and time", Line_Tag::mount);
        // A mount that failed before may answer now.
        mount_wait_ticks = 0;
    } catch (const std::exception& e) {
        log_line(std::string("[UI_MOUNT_DATET] Unable to set the mount's date and time: ") + e.what(), Log_Level::info);
        Orvantel::message_box(
            std::string("Unable to set the mount time. The exact error is detailed below:") + e.what(), "Error",
            wxOK | wxICON_ERROR, this);
        add_log_line(std::string("Unable to set the date and time: ") + e.what(), Line_Tag::error);
    }
}

void UI_MountTime::set_date_time()
{
    try {
        auto& dt = advanced_config->dt;
        Sky_DateTime record{dt.dt_last_set_year, dt.dt_last_set_month, dt.dt_last_set_day,
                            dt.dt_last_set_hour,  dt.dt_last_set_min,   dt.dt_last_sec_sec, manual_offset};
        auto* picker = new UI_MountTime_Selector(record);
        if (picker->ShowModal() != 0)
            return;
        manual_offset = record.utc_offset;
        dt.dt_last_set_year = record.year;
        dt.dt_last_set_month = record.month;
        dt.dt_last_set_day = record.day;
        dt.dt_last_set_hour = record.hour;
        dt.dt_last_set_min = record.minute;
        dt.dt_last_sec_sec = record.second;
        manual_utc = manual_to_utc(manual_offset, dst_in_effect);
        check_dst_mode();
    } catch (const std::exception& e) {
        add_log_line(std::string("Unable to parse the date and time: ") + e.what(), Line_Tag::error);
    }
}

void UI_MountTime::on_command(wxCommandEvent& event)
{
    auto& dt = advanced_config->dt;
    switch (event.GetId()) {
    case id_mode:
        log_list->Clear();
        last_log_text.clear();
        if (mode_choice->GetSelection() == 1) {
            auto_set_box->SetValue(false);
            auto_set_box->Disable();
            set_date_time_button->Enable();
            manual_mode = 1;
            add_log_line("Mode is: MANUAL", Line_Tag::date_time);
        } else {
            set_date_time_button->Disable();
            auto_set_box->SetValue(dt.utc_auto_set_mount);
            auto_set_box->Enable();
            manual_mode = 0;
            system_offset = maths.utc_offset_hours();
            add_log_line("Mode is: AUTOMATIC", Line_Tag::date_time);
        }
        dt.utc_auto_set_mount = auto_set_box->GetValue();
        check_dst_mode();
        log_time_zone();
        fill_display_choice();
        Layout();
        break;
    case id_display:
        refresh_daylight_saving();
        if (manual_mode != 1)
            system_offset = maths.utc_offset_hours();
        check_dst_mode();
        break;
    case id_dst:
        dst_mode = dst_choice->GetSelection();
        refresh_daylight_saving();
        if (manual_mode != 1)
            system_offset = maths.utc_offset_hours();
        log_time_zone();
        check_dst_mode();
        break;
    case id_dst_value: {
        const std::string text = Orvantel::from_wx(dst_value->GetValue());
        const char* begin = text.c_str();
        char* end = nullptr;
        const double value = std::strtod(begin, &end);
        if (end != begin && *end == '\0' && value >= 0.0 && value <= 24.0)
            dst_manual = value;
        dst_status->ChangeValue(hours_text(dst_manual, "In Effect ( %.1fh )"));
        dst_in_effect = dst_manual;
        break;
    }
    case id_auto_set:
        dt.utc_auto_set_mount = auto_set_box->GetValue();
        break;
    default:
        event.Skip();
    }
}

void UI_MountTime::finish()
{
    if (finished)
        return;
    finished = true;
    store_settings();
    refresh_timer.stop();
    end_with(0);
}
