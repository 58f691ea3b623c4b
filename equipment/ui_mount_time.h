#pragma once
// "Date and Time Settings": the date, time, UTC offset and daylight saving the program uses
// for local time and sends to the mount's clock. It shows the mount's clock beside the
// computer's (or a manually set date and time), both refreshed twice a second, and sets the
// mount's clock. It edits the date and time fields of the advanced configuration in place.
//
// Opened modally with the connected mount (or null: the mount is then never asked) and the
// advanced configuration; only OK ends it (modal result 0), and it destroys itself.
//
// The refresh runs on the GUI thread and a framework mount may wait for its clock property
// (the INDI mount up to about five seconds): the timer is held while the mount answers, so
// ticks never pile up, and a mount that failed to answer is asked again only after ten ticks.
#include "astro/maths_orv.h"
#include "app/orv_timer.h"
#include "servers/modal_end.h"

#include <string>
#include <vector>

namespace Orvantel {
struct Advanced_Config;
}
namespace Orvantel_Device {
class Device_Mount;
}
class Orv_TimerEvent;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

class UI_MountTime : public Orvantel_Servers::Self_Closing_Dialog {
public:
    static constexpr int id_display = 10000, id_dst = 10001, id_mode = 10002, id_set_clock = 10003, id_ok = 10004,
                         id_set_date_time = 10005, id_auto_set = 10006, id_dst_value = 10008;
    static constexpr Orvantel::Ids::Timer_Id id_timer{10007};
    // Failed mount reads are retried after this many ticks.
    static constexpr int mount_retry_ticks = 10;

    UI_MountTime(Orvantel_Device::Device_Mount* mount, Orvantel::Advanced_Config* config);
    ~UI_MountTime() override;

    struct Fields {
        wxChoice* mode;
        wxChoice* display;
        wxChoice* dst;
        wxTextCtrl* mount_date;
        wxTextCtrl* mount_time;
        wxTextCtrl* mount_offset;
        wxTextCtrl* current_date;
        wxTextCtrl* current_time;
        wxTextCtrl* current_offset;
        wxTextCtrl* dst_value;
        wxTextCtrl* dst_status;
        wxCheckBox* auto_set;
        wxButton* set_date_time;
        wxListBox* log_list;
    };
    Fields fields() const;
    // The lines of the log list, newest first.
    std::vector<std::string> log_lines() const;

private:
    void build();
    void bind_events();
    void open_state();
    // The tag in front of a line of the log list.
    enum class Line_Tag { mount, date_time, error };
    void add_log_line(const std::string& text, Line_Tag tag);
    void log_time_zone();
    void fill_display_choice();
    void refresh_daylight_saving();
    void check_dst_mode();
    void refresh_current_time();
    void refresh_mount_time();
    void store_settings();
    void set_mount_clock();
    void set_date_time();
    // The manually set local date and time in UTC, by the given offset and daylight saving.
    Orvantel_ADV::Sky_DateTime manual_to_utc(double offset, double dst);
    void on_command(wxCommandEvent& event);
    void on_timer(Orv_TimerEvent& event);
    void show_date_time(wxTextCtrl* date, wxTextCtrl* time, const Orvantel_ADV::Sky_DateTime& t);
    bool mount_answers();
    void finish();

    Orvantel_Device::Device_Mount* mount_device;
    Orvantel::Advanced_Config* advanced_config;
    Orvantel_ADV::Maths_Orv maths;
    Orvantel_ADV::Sky_DateTime manual_utc;
    OrvTimer refresh_timer;
    int32_t dst_mode = 0;
    int32_t manual_mode = 0;
    double dst_in_effect = 0.0;
    double dst_manual = 0.0;
    double system_offset = 0.0;
    double manual_offset = 0.0;
    std::string last_log_text;
    int mount_wait_ticks = 0;
    bool finished = false;

    wxChoice* mode_choice = nullptr;
    wxChoice* display_choice = nullptr;
    wxChoice* dst_choice = nullptr;
    wxTextCtrl* mount_date = nullptr;
    wxTextCtrl* mount_time = nullptr;
    wxTextCtrl* mount_offset = nullptr;
    wxTextCtrl* current_date = nullptr;
    wxTextCtrl* current_time = nullptr;
    wxTextCtrl* current_offset = nullptr;
    wxStaticText* dst_value_label = nullptr;
    wxTextCtrl* dst_value = nullptr;
    wxTextCtrl* dst_status = nullptr;
    wxButton* set_clock_button = nullptr;
    wxButton* set_date_time_button = nullptr;
    wxCheckBox* auto_set_box = nullptr;
    wxListBox* log_list = nullptr;
};
