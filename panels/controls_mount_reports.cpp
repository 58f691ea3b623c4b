// The mount panel's side of the mount client's reports: the pointing read-out and the slew
// progress, pier side, tracking, park, the lists the mount offers, its clock and site, its
// errors, and the positions the plate-solve dialogs hand over.
#include "panels/controls_mount.h"

#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "devices/device_events.h"
#include "devices/device_mount.h"

#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

using namespace Orvantel_Panels;
namespace Ids = Orvantel_Panels::Mount_Ids;
namespace Q = Orvantel::Ids;

namespace {

const char* const no_site = "< No Site >";

// Reports of other device kinds that reach the panel are not the mount's.
bool from_mount(const Orv_QZ_Event& event)
{
    return Orvantel_Device::event_device_kind(event) == 0;
}

wxString degrees_text(double value)
{
    if (!std::isfinite(value))
        return "---";
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return Orvantel::to_wx(text) + Orvantel::to_wx("\u00B0 ");
}

} // namespace

void Controls_Mount::on_coordinates_event(Orv_QZ_Event& event)
{
    if (!from_mount(event))
        return;
    // A position that is no place in the sky shows as unknown ("---") and goes nowhere; the
    // client says why in an error report of its own.
    const bool known = std::isfinite(event.real1) && std::isfinite(event.real2) && event.real1 >= 0 &&
                       event.real1 <= 360 && event.real2 >= -90 && event.real2 <= 90;
    const double ra = known ? event.real1 : NAN;
    const double dec = known ? event.real2 : NAN;
    const bool slewing = event.flag;
    try {
        last_ra = ra;
        last_dec = dec;
        position_reported = true;
        show_horizontal();
        if (!readout_timer.IsRunning())
            readout_timer.Start(1000);

        if (slewing && !slew_in_progress) {
            const Target_Fields fields = target_texts();
            tracking_button->Disable();
            set_activity(true, true);
            // The target fields are where this program sends the mount; a slew from the hand
            // controller or another client goes somewhere else.
            if (park_requested)
                post_log("Slewing the telescope to the home position");
            else if (Orvantel_Device::event_own_motion(event) != 0)
                post_log(slew_start_text(fields));
            else
                post_log("The mount is slewing on a command from outside this program (hand controller or another "
                         "client)");
            slew_in_progress = true;
            slew_stop_requested = false;
            enable_controls(false);
        } else if (!slewing && slew_in_progress) {
            const bool stopped_here = slew_stop_requested;
            if (stopped_here || Orvantel_Device::event_motion_stopped(event) != 0) {
                // Stopped on the user's STOP, a dialog's CANCEL, a hand controller or another
                // client: where it stands is not the target.
                end_slew_display("Slew stopped before reaching the target.", true);
                // The plate-solve and flip dialogs are modal: only one of them can have asked
                // for a stop the panel did not make, and it waits for the slew's end.
                if (!stopped_here)
                    post_slew_end(true);
            } else {
                slew_in_progress = false;
                enable_controls(true);
                post_log("Slew is complete.");
                tracking_button->Enable(!parked && !park_requested);
                set_activity(false, false);
                post_slew_end(false);
                // The advice of where it landed.
                update_object_info();
            }
        }

        Orvantel::Cam_Processor* camera = camera_slot ? *camera_slot : nullptr;
        if (known && camera && camera->is_remote_camera()) {
            try {
                camera->setup_simulation(ra, dec);
            } catch (const std::exception& e) {
                post_log(std::string("Simulator error: ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        post_log(std::string("EVENT ERROR: ") + e.what());
    }
}

void Controls_Mount::show_horizontal()
{
    if (!position_reported)
        return;
    // Without the observer's site there is no horizon to measure from.
    if (!site || !site->set) {
        show_readout(maths.format_sexagesimal(last_ra, 0, true), maths.format_sexagesimal(last_dec, 1, true), no_site,
                     no_site);
        return;
    }
    // The mount reports J2000; the horizon is that of the date (20' apart in 2026). The
    // position is taken again at every refresh: a tracking mount reports nothing new while
    // the sky turns under it.
    const double jd = julian_day_now();
    double ra = last_ra, dec = last_dec;
    maths.j2000_to_date_at(jd, ra, dec);
    double azimuth = NAN, altitude = NAN;
    if (std::isfinite(ra) && std::isfinite(dec))
        maths.equatorial_to_horizontal_at(jd, ra, dec, site->latitude, site->longitude, azimuth, altitude);
    show_readout(maths.format_sexagesimal(last_ra, 0, true), maths.format_sexagesimal(last_dec, 1, true),
                 degrees_text(altitude), degrees_text(azimuth));
}

void Controls_Mount::show_readout(const wxString& ra_text, const wxString& dec_text, const wxString& altitude_text,
                                  const wxString& azimuth_text)
{
    bool changed = false;
    changed |= set_text_if_changed(ra_value, ra_text);
    changed |= set_text_if_changed(dec_value, dec_text);
    changed |= set_text_if_changed(altitude_value, altitude_text);
    changed |= set_text_if_changed(azimuth_value, azimuth_text);
    // Several reports a second while the mount moves: the column is laid out again only when a
    // value is longer than any the label was laid out for, never for every report.
    if (!changed)
        return;
    qzStaticText* labels[] = {ra_value, dec_value, altitude_value, azimuth_value};
    bool longer = false;
    for (size_t i = 0; i < 4; ++i) {
        const size_t length = labels[i]->get_label().length();
        if (length > readout_lengths[i]) {
            // The labels do not measure themselves on a new text: the next layout must.
            labels[i]->InvalidateBestSize();
            readout_lengths[i] = length;
            longer = true;
        }
    }
    if (longer)
        request_relayout();
}

void Controls_Mount::end_slew_display(const std::string& line, bool controls_available)
{
    if (!slew_in_progress)
        return;
    slew_in_progress = false;
    slew_stop_requested = false;
    post_log(line);
    if (controls_available) {
        enable_controls(true);
        tracking_button->Enable(!parked && !park_requested);
    }
    set_activity(false, false);
    // Stopped where it stands: the advice of that side.
    if (controls_available)
        update_object_info();
}

void Controls_Mount::on_connection_report(Orv_QZ_Event& event)
{
    // The base shows the connection state as well: the event goes on to it.
    event.Skip();
    if (!from_mount(event))
        return;
    const bool server_lost = event.GetId() == Q::qz_server_disconnected;
    const bool chosen = !server_lost && event.GetString().utf8_string() == chosen_device();
    // The chosen mount connected with "Connect": its object information follows the clock as
    // it does for a mount that was connected when it was chosen.
    if (chosen && event.GetInt() == 0 && !refresh_timer.is_running()) {
        set_refresh_active(true);
        return;
    }
    const bool mount_lost = chosen && event.GetInt() == 1;
    if (!server_lost && !mount_lost)
        return;
    // No more reports: the last position no longer says where the mount points.
    readout_timer.Stop();
    const bool was_slewing = slew_in_progress;
    if (server_lost)
        end_slew_display("Slew not completed: the connection to the server was lost.", false);
    else
        end_slew_display("Slew not completed: the mount was disconnected.", false);
    // A dialog waiting for the slew (plate solve, meridian flip) hears that it ended short.
    if (was_slewing)
        post_slew_end(true);
}

void Controls_Mount::on_mount_state_event(Orv_QZ_Event& event)
{
    if (!from_mount(event))
        return;
    switch (event.GetId()) {
    case Q::qz_mount_pier_side: {
        position_text->ChangeValue(event.GetString());
        const bool side_news = !pier_reported || east_of_meridian != event.flag;
        pier_reported = true;
        east_of_meridian = event.flag;
        // The first report after connecting tells where the telescope is, not that it moved.
        if (pier_watch.report(event.flag))
            post_log("Telescope passed the Meridian");
        // The flip advice follows the side the mount reports now (a slew's end gives it for a
        // side reached mid-slew).
        if (side_news && !slew_in_progress)
            update_object_info();
        break;
    }
    case Q::qz_mount_tracking:
        if (event.flag) {
            tracking_text->ChangeValue("Tracking ON");
            tracking_button->SetId(Ids::tracking_off);
            tracking_button->SetLabel("Turn Tracking OFF");
            post_log("Mount is tracking");
        } else {
            tracking_text->ChangeValue("Tracking OFF");
            tracking_button->SetLabel("Turn Tracking ON");
            tracking_button->SetId(Ids::tracking_on);
            post_log("Mount tracking off");
        }
        break;
    case Q::qz_mount_track_mode: {
        const int index = Orvantel_Device::event_number(event);
        if (index >= 0 && index < static_cast<int>(track_mode_choice->GetCount()))
            track_mode_choice->SetSelection(index);
        post_log("Mount tracking mode changed to: " + track_mode_choice->GetStringSelection().utf8_string());
        break;
    }
    case Q::qz_mount_park: {
        if (event.flag)
            return;
        const std::string name = event.GetString().utf8_string();
        if (Orvantel_Device::event_number(event) != 0) {
            post_log(name + " is parked");
            set_park_state(false);
        } else {
            post_log(name + " is unparked");
            set_park_state(true);
        }
        break;
    }
    case Q::qz_mount_slew_rate: {
        const int index = Orvantel_Device::event_number(event);
        if (index >= 0 && index < static_cast<int>(slew_rate_choice->GetCount()))
            slew_rate_choice->SetSelection(index);
        if (index != 0)
            post_log("Slew rate changed to: " + slew_rate_choice->GetStringSelection().utf8_string());
        break;
    }
    default:
        break;
    }
}

void Controls_Mount::on_mount_lists_event(Orv_QZ_Event& event)
{
    if (!from_mount(event))
        return;
    Orvantel_Device::Device_Mount* client = mount();
    const int id = event.GetId();
    if (id == Q::qz_mount_park_option) {
        post_log("Park option has been changed");
        return;
    }
    if (!client)
        return;
    wxChoice* choice = nullptr;
    std::string prefix;
    std::vector<std::string> names;
    int current = -1;
    try {
        if (id == Q::qz_mount_track_modes) {
            client->get_track_modes(names, current);
            choice = track_mode_choice;
            prefix = "Track rate has been set to: ";
        } else if (id == Q::qz_mount_slew_rates) {
            client->get_slew_rates(names, current);
            choice = slew_rate_choice;
            prefix = "Slew rate has been set to: ";
        } else {
            client->get_park_options(names, current);
            choice = park_option_choice;
            prefix = "Park option has been set to: ";
        }
    } catch (const std::runtime_error& e) {
        post_log(std::string("EVENT ERROR: ") + e.what());
        return;
    }
    choice->Clear();
    for (const std::string& name : names)
        choice->Append(Orvantel::to_wx(name));
    if (current >= 0 && current < static_cast<int>(choice->GetCount()))
        choice->SetSelection(current);
    post_log(prefix + choice->GetStringSelection().utf8_string());
    request_relayout();
}

void Controls_Mount::on_mount_info_event(Orv_QZ_Event& event)
{
    if (!from_mount(event))
        return;
    switch (event.GetId()) {
    case Q::qz_mount_site:
        post_log(event.GetString().utf8_string());
        break;
    case Q::qz_mount_clock: {
        const std::string utc = event.GetString().utf8_string();
        const std::string offset = Orvantel_Device::event_offset_text(event).utf8_string();
        const std::optional<std::string> line = mount_clock_text(maths, utc, offset);
        post_log(line ? *line : "Unable to read the mount's time report: " + utc + " ( UTC Offset = " + offset + " )");
        request_relayout();
        break;
    }
    case event_sync_off:
        try {
            suspend_sync();
        } catch (const std::runtime_error& e) {
            post_log(std::string("ERROR: ") + e.what());
        }
        post_mount_log("Disabled mount sync during astrometric operations");
        request_relayout();
        break;
    case event_sync_on:
        // However the cycle ended, the sync it found is put back as it was: measured again
        // from where the mount stands, a failed or cancelled cycle's position would make a
        // wrong offset of it.
        try {
            if (!resume_sync())
                break;
        } catch (const std::runtime_error& e) {
            post_log(std::string("ERROR: ") + e.what());
        }
        post_mount_log("Enabled mount sync");
        request_relayout();
        break;
    default:
        break;
    }
}

void Controls_Mount::on_mount_error_event(Orv_QZ_Event& event)
{
    if (!from_mount(event))
        return;
    const char* prefix = "";
    switch (event.GetId()) {
    case Q::qz_mount_position_error:
        prefix = "RA/DEC ERROR: ";
        break;
    case Q::qz_mount_tracking_error:
        prefix = "Track State ERROR: ";
        break;
    case Q::qz_mount_pier_error:
        prefix = "PIER ERROR: ";
        break;
    default:
        prefix = "Error parking mount: ";
        break;
    }
    post_log(prefix + event.GetString().utf8_string());
}

void Controls_Mount::on_target_event(Orv_QZ_Event& event)
{
    set_target_coordinates(event.real1, event.real2);
    update_object_info();
}
