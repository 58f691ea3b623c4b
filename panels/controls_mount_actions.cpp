// The mount panel's user actions: target, GOTO, object list, nudge, sync, tracking, park, the
// mount's rates and options, the date and time, plate solving and the meridian flip.
#include "panels/controls_mount.h"
#include "app/wx_text.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "devices/device_mount.h"
#include "devices/slew_checks.h"
#include "dialogs/astro/ui_objects.h"
#include "panels/geo_chrono_handler.h"
#include "panels/mount_time_request.h"
#include "solving/ui_astrometry_setup.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

using namespace Orvantel_Panels;
namespace Ids = Orvantel_Panels::Mount_Ids;

namespace {

const char* const missing_target_text =
    "One or more target coordinates are missing.\n\nMake sure that you have entered the RA and DEC values or have "
    "selected an object from the lookup database.";
// Shown on the sync button while no sync is set. apply_sync replaces it with the correction values
// and clear_sync puts it back.
const char* const sync_tool_tip =
    "Calculates the offset from the absolute object position and where the mount is actually pointing.\n\nThis "
    "forms a correction that can be applied to GOTOs and can be used to correct bad mount alignment.";

// A position the mount client gives (J2000 degrees) that is a place in the sky.
bool mount_position_known(double ra, double dec)
{
    // Both ends count as places in the sky, so RA 360 with DEC 90 passes while RA -0.1 or DEC 90.5
    // fails. NaN and infinity fail too, which keeps an unknown position out of the target boxes
    // and out of a sync offset.
    return std::isfinite(ra) && std::isfinite(dec) && ra >= 0 && ra <= 360 && dec >= -90 && dec <= 90;
}

// For log lines only: %g keeps six significant digits, so 83.822083 reads as 83.8221. A value that
// is not a number is still printed, which shows in the log why the position was refused.
std::string position_numbers(double ra, double dec)
{
    char text[96];
    std::snprintf(text, sizeof text, "RA=%g DEC=%g", ra, dec);
    return text;
}

// Fixed notation for the offsets in the sync log line: 0.0125 becomes "0.012500". snprintf cuts a
// text that is too long for the buffer instead of writing past it.
std::string six_decimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

} // namespace

// ---- Target ------------------------------------------------------------------------------------

Target_Fields Controls_Mount::target_texts() const
{
    // The order is fixed: fields 0 to 2 are the parts of RA, 3 to 5 those of DEC. parse_target and
    // set_target_coordinates index by the same order. Trimming works on the copy that GetValue
    // returns, so " 05 " is read as "05" while the box keeps what was typed.
    Target_Fields texts;
    for (size_t i = 0; i < target_fields.size(); ++i)
        texts[i] = target_fields[i]->GetValue().Trim().Trim(false).utf8_string();
    return texts;
}

bool Controls_Mount::any_target_field_empty() const
{
    // The texts arrive trimmed, so a box holding nothing but spaces counts as empty. One empty box
    // out of the six is enough.
    for (const std::string& text : target_texts())
        if (text.empty())
            return true;
    return false;
}

// The results are in degrees, the unit the mount client uses: RA boxes 05, 30, 00 give 5.5 h x 15
// = 82.5. Nothing is thrown or shown here for bad text; goto_target, sync_to_target and the
// plate-solve case find it by putting the result through target_in_range.
void Controls_Mount::parse_target(double& ra, double& dec)
{
    const Target_Fields f = target_texts();
    // The last argument selects the kind of coordinate, 0 for RA and 1 for DEC, here and in
    // format_sexagesimal.
    ra = maths.parse_sexagesimal(f[0], f[1], f[2], 0);
    dec = maths.parse_sexagesimal(f[3], f[4], f[5], 1);
}

// Shows a position in the boxes and, when both coordinates split into three parts, publishes it.
// Callers that also change the name must do so first, because publish_target copies the current
// name into the FITS values.
void Controls_Mount::set_target_coordinates(double ra, double dec)
{
    // The boxes hold the formatted text while publish_target receives the unrounded doubles. A
    // later GOTO reads the boxes again, so it works from the value as displayed.
    const std::string ra_text = maths.format_sexagesimal(ra, 0, false).utf8_string();
    const std::string dec_text = maths.format_sexagesimal(dec, 1, false).utf8_string();
    const auto ra_parts = sexagesimal_parts(ra_text);
    const auto dec_parts = sexagesimal_parts(dec_text);
    // ChangeValue: showing a target is not the user's typing, which renames it "Object".
    if (ra_parts)
        for (int i = 0; i < 3; ++i)
            target_fields[i]->ChangeValue(Orvantel::to_wx((*ra_parts)[i]));
    if (ra_parts && dec_parts)
        for (int i = 0; i < 3; ++i)
            target_fields[3 + i]->ChangeValue(Orvantel::to_wx((*dec_parts)[i]));
    // Without both sets of parts nothing is published, and the FITS values and the shared target
    // keep their previous position. The log line shows the text that failed: RA if RA did not
    // split, otherwise DEC.
    if (!ra_parts || !dec_parts) {
        post_log("Error converting coordinates " + (ra_parts ? dec_text : ra_text));
        return;
    }
    publish_target(ra, dec, *ra_parts, *dec_parts);
}

void Controls_Mount::publish_target(double ra, double dec, const std::array<std::string, 3>& ra_parts,
                                    const std::array<std::string, 3>& dec_parts)
{
    // Without settings there are no FITS values to fill, but the shared target is still updated
    // below. The block also ends the hold on metadata_lock before set_target_position takes the
    // target's own lock, so the two are not held together here.
    if (settings) {
        // The FITS writer reads these on the capture thread.
        std::lock_guard hold(settings->metadata_lock);
        auto& values = settings->fits_metadata.auto_keyword_values;
        // The parts are joined with single spaces, so "05", "30", "00" is stored as "05 30 00".
        // The text goes in slots 10 and 11, the name in slot 9, and the same position is kept as
        // numbers in object_ra and object_dec.
        values[10] = ra_parts[0] + " " + ra_parts[1] + " " + ra_parts[2];
        values[11] = dec_parts[0] + " " + dec_parts[1] + " " + dec_parts[2];
        values[9] = target->name;
        settings->fits_metadata.object_ra = ra;
        settings->fits_metadata.object_dec = dec;
    }
    set_target_position(ra, dec);
}

void Controls_Mount::set_target_name(const std::string& name)
{
    std::lock_guard<Orvantel::Target_Object::Lock> hold(target->lock);
    target->name = name;
}

void Controls_Mount::set_target_position(double ra, double dec)
{
    // Both coordinates change under one hold, so code that takes this lock to read them cannot see
    // a new RA beside an old DEC.
    std::lock_guard<Orvantel::Target_Object::Lock> hold(target->lock);
    target->ra = ra;
    target->dec = dec;
}

void Controls_Mount::show_range_error(const std::string& action)
{
    // The action completes the sentence "Unable to ...", so callers pass a phrase that starts with
    // a verb, such as "plate solve at the requested target".
    show_error("Unable to " + action +
                   " (Values out of range).\n\nMake sure that the RA and DEC boxes are correctly populated with the "
                   "object's coordinates.",
               "Input Error");
}

// ---- GOTO and the object list ------------------------------------------------------------------

bool Controls_Mount::goto_target(bool override_sun)
{
    // Returns true once the slew command has been given to the client, not when the mount arrives;
    // on_coordinates_event follows the movement and reports its end. False means that no slew was
    // sent.
    Orvantel_Device::Device_Mount* client = mount();
    if (!client)
        return false;
    double ra = 0, dec = 0;
    // A position left pending in the shared target takes precedence over the boxes, which are then
    // neither read nor checked for gaps. It still has to pass the range check below.
    if (target->goto_pending) {
        ra = target->pending_ra;
        dec = target->pending_dec;
        // Used up before the range check and the slew, so a pending position that is refused or
        // fails is not tried again by the next GOTO, which reads the boxes.
        target->goto_pending = false;
    } else if (any_target_field_empty()) {
        show_info(missing_target_text, "Missing Data");
        return false;
    } else {
        parse_target(ra, dec);
    }
    // A field that does not parse gives -9999.9, and RA 24h or more is no place in the sky:
    // neither reaches the mount.
    if (!target_in_range(ra, dec)) {
        show_range_error("slew the mount to the requested target");
        post_log("ERROR: Unable to slew, coordinates out of range");
        return false;
    }
    try {
        client->slew_to(ra, dec, "NONE", override_sun);
        return true;
    } catch (const Orvantel_Device::Sun_Exception& e) {
        // Handlers are tried in order, so the Sun warning has to stand before the general one to
        // get its question. Only a yes repeats the slew with the override on. An exception from
        // that second call is not caught by the handler below; it leaves goto_target for the
        // caller.
        if (!ask(e.what(), "SUN WARNING"))
            return false;
        client->slew_to(ra, dec, "NONE", true);
        return true;
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: Unable to slew to object: ") + e.what());
        QZ_MessageBox box(this);
        box.show("Slew Error",
                 Orvantel::to_wx(std::string("Unable to slew the mount to the given coordinates. The exact error "
                                             "is detailed below:\n\n") +
                                 e.what()),
                 0);
    }
    return false;
}

void Controls_Mount::on_goto_button(wxCommandEvent& event)
{
    try {
        if (event.GetId() == Ids::goto_target) {
            // The times of the new target at once; the flip advice once the mount has landed
            // (the slew's end), on the side it reports then.
            const bool sent = goto_target(false);
            // With a slew sent or already under way the argument is false and the advice waits. If
            // nothing was sent and the mount is not slewing, no slew end will follow, so the
            // advice is given now.
            show_object_info(!sent && !slew_in_progress);
            return;
        }
        // The dialog works on a copy of the target. The shared one changes only if the dialog
        // closes with 0, so any other answer leaves name and position as they were.
        Orvantel_ADV::Object_Target chosen;
        chosen.name = target->name;
        chosen.ra = target->ra;
        chosen.dec = target->dec;
        Orvantel_ADV::Object_List_Settings list_settings;
        list_settings.utc_offset_hours = config->utc_offset_in_use;
        list_settings.dst_hours = config->dst_hours_in_use;
        // The date and time dialog can change the offsets in config, so they are copied again
        // afterwards; otherwise the list would go on with the values from when it was opened. The
        // lambda refers to the local list_settings, which lives through ShowModal.
        list_settings.setup_date_and_time = [this, &list_settings] {
            if (geo)
                geo->edit_date_time(mount(), *config);
            list_settings.utc_offset_hours = config->utc_offset_in_use;
            list_settings.dst_hours = config->dst_hours_in_use;
        };
        auto* dialog = new UI_Objects(*site, chosen, mount(), list_settings, false);
        const int answer = dialog->ShowModal();
        dialog->Destroy();
        if (answer == 0) {
            // Name first: set_target_coordinates publishes the position together with the name the
            // target holds at that moment. The position is also stored directly, so the target has
            // it even if its text cannot be split for the boxes.
            set_target_name(chosen.name);
            set_target_position(chosen.ra, chosen.dec);
            set_target_coordinates(chosen.ra, chosen.dec);
            // The list has sent the mount there: the flip advice waits for the slew's end.
            show_object_info(false);
        }
    } catch (const std::runtime_error& e) {
        post_log(std::string("ERROR: ") + e.what());
        show_info(std::string("An error has occurred. The details are as follows:\n\n") + e.what(), "Mount");
    }
}

// ---- Update, Update Now, the refresh interval and typing ---------------------------------------

void Controls_Mount::on_read_button(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case Ids::update:
        try {
            Orvantel_Device::Device_Mount* client = mount();
            if (!client)
                return;
            double ra = 0, dec = 0;
            client->get_ra_dec(ra, dec, 1);
            // Checked before anything is changed: with an unknown position the boxes, the name and
            // the FITS values stay as they are.
            if (!mount_position_known(ra, dec)) {
                post_log("ERROR: The mount's position is not known: " + position_numbers(ra, dec));
                return;
            }
            // The mount's own position belongs to no listed object, so the old name must go before
            // the coordinates are published with it.
            set_target_name("Object");
            set_target_coordinates(ra, dec);
            post_log("Successfully got the mount's current RA and DEC coordinates.");
        } catch (const std::exception& e) {
            post_log(std::string("ERROR: ") + e.what());
        }
        break;
    case Ids::update_now:
        show_horizontal();
        update_object_info();
        break;
    case Ids::refresh_interval: {
        // A result of 0 keeps the interval already in use; the refresh is switched on in either
        // case.
        const unsigned seconds = refresh_interval_seconds(refresh_choice->GetSelection());
        if (seconds != 0)
            refresh_interval_s = seconds;
        set_refresh_active(true);
        break;
    }
    // Typing in a coordinate box means the position may no longer be that of the named object.
    // Only the name changes here; the numbers are read from the boxes when an action needs them.
    case Ids::target_field:
        set_target_name("Object");
        break;
    default:
        event.Skip();
    }
}

// ---- Nudge and stop ----------------------------------------------------------------------------

void Controls_Mount::update_nudge_buttons(int id)
{
    // Every button is enabled first, then the one for the current direction is disabled, so at
    // most one is off. An id outside the nudge range, as after a stop, leaves them all enabled.
    for (wxButton* button : nudge_buttons)
        button->Enable();
    // The ids must be consecutive and in the same order as nudge_buttons: id nudge_north + 3
    // disables the button at index 3. A new id placed between them would shift the index here and
    // the direction code sent by on_nudge_button.
    if (id >= Ids::nudge_north && id <= Ids::nudge_south_west)
        nudge_buttons[id - Ids::nudge_north]->Disable();
}

void Controls_Mount::on_nudge_button(wxCommandEvent& event)
{
    const int id = event.GetId();
    Orvantel_Device::Device_Mount* client = mount();
    if (!client)
        return;
    if (id >= Ids::nudge_north && id <= Ids::nudge_south_west) {
        // The direction codes run in the order of the button ids.
        try {
            // The buttons change only after the client has accepted the move; if it throws, they
            // keep showing the previous state.
            client->move(id - Ids::nudge_north);
            update_nudge_buttons(id);
        } catch (const std::exception& e) {
            post_log(std::string("ERROR: ") + e.what());
        }
        return;
    }
    try {
        // The flag below is set only if this call returns. If the stop fails, the slew goes on and
        // its end can still be logged as complete. The nudge buttons are released either way.
        client->abort_motion();
        // The mount reports when it has stopped; that end is then not a completed slew.
        if (slew_in_progress)
            slew_stop_requested = true;
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
        show_error(std::string("Unable to stop the mount movement:\n\n") + e.what(), "Error");
    }
    update_nudge_buttons(id);
}

// ---- Sync --------------------------------------------------------------------------------------

void Controls_Mount::sync_to_target()
{
    // Measures the offset between the target in the boxes and the position the mount gives, then
    // puts it to use through apply_sync. Each refusal returns before apply_sync, so an earlier
    // sync stays in force.
    double ra = 0, dec = 0;
    parse_target(ra, dec);
    if (!target_in_range(ra, dec)) {
        show_error("Unable to apply the requested SYNC (Values out of range).\n\nMake sure that the RA and DEC boxes "
                   "are correctly populated with the object's coordinates.",
                   "Input Error", false);
        post_mount_log("ERROR: Unable to sync, coordinates out of range");
        request_relayout();
        return;
    }
    Orvantel_Device::Device_Mount* client = mount();
    if (!client) {
        request_relayout();
        return;
    }
    double mount_ra = 0, mount_dec = 0;
    // Asked of the client now rather than taken from last_ra and last_dec, which are only as
    // recent as the last report. If this throws, on_state_control logs it and the earlier sync is
    // untouched.
    client->get_ra_dec(mount_ra, mount_dec, 1);
    if (!mount_position_known(mount_ra, mount_dec)) {
        post_mount_log("ERROR: Unable to sync, the mount's position is not known: " +
                       position_numbers(mount_ra, mount_dec));
        request_relayout();
        return;
    }
    // The side the offset belongs to is that of the sync's place in the sky, by the rule the
    // clients apply to the next target: the pier's report is another matter before a flip (a
    // star just past the meridian is west of it while the pier still says east), and an
    // offset taken on the wrong side doubles the error instead of removing it. Without a site
    // the pier's report is all there is.
    int pier = client->pier_side() != 0 ? 1 : 0;
    if (site && site->set)
        pier = Orvantel_Device::west_of_meridian(maths, julian_day_now(), ra, dec, site->latitude, site->longitude)
                   ? 1
                   : 0;
    const std::string side = pier != 0 ? "WEST" : "EAST";
    const Sync_Offset offset = sync_offset(ra, dec, mount_ra, mount_dec);
    apply_sync(offset, pier);
    post_mount_log("Sync successful, the offset was: RA= " + six_decimals(offset.ra) + " DEC= " +
                   six_decimals(offset.dec) + " Sampled " + side + " of the meridian");
    // The sync is already in use by now. A failed write is only logged: the correction keeps
    // working in this session, but the file does not hold it.
    try {
        Orvantel::write_advanced_config(*config);
    } catch (const std::exception& e) {
        post_mount_log(std::string("ERROR writing configuration: ") + e.what());
    }
    request_relayout();
}

// Brings client, controls and config to the same offset, for a new sync and for one restored by
// resume_sync. Config changes in memory only; sync_to_target writes the file after this call.
void Controls_Mount::apply_sync(const Sync_Offset& offset, int pier)
{
    if (Orvantel_Device::Device_Mount* client = mount()) {
        // The offset and its side go in before the correction is enabled, so it is not switched on
        // with the values of an earlier sync.
        client->set_slew_offset(offset.ra, offset.dec, pier);
        client->set_offset_enabled(true);
    }
    sync_button->SetLabel("Unsync");
    // One button serves both actions: its id decides whether on_state_control runs sync_to_target
    // or clear_sync, so label and id must change together.
    sync_button->SetId(Ids::unsync);
    sync_button->SetToolTip("Sync is setup. The correction values are:\n\nRA = " + wxString::Format("%f", offset.ra) +
                            "\nDEC = " + wxString::Format("%f", offset.dec));
    ra_offset_label->set_label("RA=" + maths.format_sexagesimal(offset.ra, 0, true));
    dec_offset_label->set_label("DEC=" + maths.format_sexagesimal(offset.dec, 1, true));
    ra_offset_label->Show();
    dec_offset_label->Show();
    use_sync_box->Enable();
    // SetValue sends no checkbox event, so on_use_sync does not run and apply the offset a second
    // time.
    use_sync_box->SetValue(true);

    config->mount_sync_active = true;
    config->mount_sync_ra_offset = offset.ra;
    config->mount_sync_dec_offset = offset.dec;
    config->mount_sync_pier_side = pier;
    sync_available = true;
}

void Controls_Mount::suspend_sync()
{
    // Only a sync in use is switched off by a cycle: its offset comes back as it was.
    suspended_sync = Suspended_Sync{{config->mount_sync_ra_offset, config->mount_sync_dec_offset},
                                    config->mount_sync_pier_side};
    // Must follow the copy above, because clear_sync sets both offsets in config to 0.
    clear_sync();
}

bool Controls_Mount::resume_sync()
{
    if (!suspended_sync)
        return false;
    // Copied out before the reset, which destroys the stored value. A suspended sync is restored
    // once: a second call finds nothing and returns false, and on_mount_info_event then skips its
    // "Enabled" line.
    const Suspended_Sync found = *suspended_sync;
    suspended_sync.reset();
    apply_sync(found.offset, found.pier);
    request_relayout();
    return true;
}

// Forgets the sync, unlike unticking the use box, which only stops applying it: the offsets in
// config become 0 and the box is disabled, so a new sync is needed to get a correction again.
void Controls_Mount::clear_sync()
{
    ra_offset_label->set_label("");
    dec_offset_label->set_label("");
    ra_offset_label->Hide();
    dec_offset_label->Hide();
    use_sync_box->SetValue(false);
    use_sync_box->Disable();
    sync_button->SetLabel("Sync");
    sync_button->SetId(Ids::sync);
    sync_button->SetToolTip(sync_tool_tip);
    if (Orvantel_Device::Device_Mount* client = mount())
        client->set_offset_enabled(false);
    config->mount_sync_active = false;
    config->mount_sync_ra_offset = 0;
    config->mount_sync_dec_offset = 0;
    sync_available = false;
    request_relayout();
}

void Controls_Mount::on_use_sync(bool checked)
{
    // Switches the correction on or off without touching the offsets in config, so ticking the box
    // again brings back the same values. The button stays on "Unsync" throughout.
    Orvantel_Device::Device_Mount* client = mount();
    if (checked) {
        ra_offset_label->Show();
        dec_offset_label->Show();
        if (client) {
            client->set_slew_offset(config->mount_sync_ra_offset, config->mount_sync_dec_offset,
                                    config->mount_sync_pier_side);
            client->set_offset_enabled(true);
        }
        ra_offset_label->set_label("RA=" + maths.format_sexagesimal(config->mount_sync_ra_offset, 0, true));
        dec_offset_label->set_label("DEC=" + maths.format_sexagesimal(config->mount_sync_dec_offset, 1, true));
        const std::string side = config->mount_sync_pier_side != 0 ? "WEST" : "EAST";
        post_mount_log("Sync successful, the offset was: RA= " + ra_offset_label->get_label().utf8_string() +
                       " DEC= " + dec_offset_label->get_label().utf8_string() + " Sampled " + side +
                       " of the meridian");
    } else {
        ra_offset_label->set_label("");
        dec_offset_label->set_label("");
        ra_offset_label->Hide();
        dec_offset_label->Hide();
        if (client)
            client->set_offset_enabled(false);
        post_mount_log("Disabled mount sync");
    }
    request_relayout();
}

// ---- Tracking, park, rates, options, date and time, sync ---------------------------------------

void Controls_Mount::on_state_control(wxCommandEvent& event)
{
    const int id = event.GetId();
    Orvantel_Device::Device_Mount* client = mount();
    try {
        // These four work without a connected mount or deal with a missing client themselves. They
        // return here; the commands in the second switch need the client.
        switch (id) {
        case Ids::sync:
            sync_to_target();
            return;
        case Ids::unsync:
            clear_sync();
            return;
        case Ids::use_sync:
            on_use_sync(event.IsChecked());
            return;
        case Ids::date_time:
            if (geo)
                geo->edit_date_time(client, *config);
            return;
        default:
            break;
        }
        if (!client)
            return;
        switch (id) {
        case Ids::tracking_on:
            // Only the request is made here. The text, label and id of the tracking button change
            // when the mount reports its state in on_mount_state_event, so they follow the mount
            // and not the click.
            client->set_tracking(true);
            post_log("Attempting to activate tracking");
            break;
        case Ids::tracking_off:
            client->set_tracking(false);
            post_log("Attempting to deactivate tracking");
            break;
        case Ids::park:
            post_log("Attempting to park the mount, please wait...");
            // If the client throws, the lines below are skipped and the button stays usable for
            // another try. Otherwise it stays disabled until the mount's report reaches
            // set_park_state.
            client->set_park(true);
            park_text->ChangeValue("Parking...");
            park_button->Disable();
            // Until the park report arrives, this makes on_coordinates_event log the movement as a
            // slew to the home position, keeps tracking disabled when that slew ends, and makes
            // on_flip_button refuse.
            park_requested = true;
            break;
        case Ids::unpark:
            post_log("Attempting to unpark the mount, please wait...");
            client->set_park(false);
            park_text->ChangeValue("Unparking...");
            park_button->Disable();
            park_requested = false;
            break;
        case Ids::track_mode:
            post_mount_log("Attempting to change the mount's tracking mode to: " +
                           track_mode_choice->GetStringSelection().utf8_string());
            // The entry's index is what the client expects: on_mount_lists_event fills the choice
            // in the order the client gives its modes. The slew rates and park options below work
            // the same way.
            client->set_track_mode(track_mode_choice->GetSelection());
            break;
        case Ids::slew_rate:
            post_mount_log("Attempting to change the mount's slew rate to: " +
                           slew_rate_choice->GetStringSelection().utf8_string());
            client->set_slew_rate(slew_rate_choice->GetSelection());
            break;
        case Ids::park_option:
            post_mount_log("Attempting to change the mount's parking option: " +
                           park_option_choice->GetStringSelection().utf8_string());
            client->set_park_option(park_option_choice->GetSelection());
            break;
        default:
            event.Skip();
        }
    } catch (const std::runtime_error& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
}

// Runs on the mount's park report, not on the click, and settles the "Parking..." or
// "Unparking..." state whichever side started it.
void Controls_Mount::set_park_state(bool unparked)
{
    if (unparked) {
        park_button->SetLabel("Park Mount");
        park_button->SetId(Ids::park);
        park_text->ChangeValue("Mount: Unparked");
        parked = false;
    } else {
        park_button->SetLabel("Unpark Mount");
        park_button->SetId(Ids::unpark);
        park_text->ChangeValue("Mount: Parked");
        parked = true;
    }
    park_requested = false;
    enable_controls(unparked);
    // Enabled after enable_controls and for both states: a parked mount has its other controls
    // off, but "Unpark Mount" has to remain available.
    park_button->Enable();
    // Applied again with its present value, now that the parked state and the controls have
    // changed.
    set_flip_advised(flip_advised);
}

// ---- Plate solving and the meridian flip -------------------------------------------------------

bool Controls_Mount::confirm_solver_exposure()
{
    // True means go ahead. With no camera or no capture state there is no exposure to ask about,
    // so the question is skipped.
    Orvantel::Cam_Processor* camera = camera_slot ? *camera_slot : nullptr;
    if (!camera || !capture_state)
        return true;
    const std::optional<int64_t> ms =
        exposure_milliseconds(capture_state->exposure.load(), camera->get_exposure_units_per_ms());
    // A driver that reports no exposure unit gives no length to warn about.
    if (!ms || *ms <= solver_exposure_limit_ms)
        return true;
    return ask("Your exposure is currently set to: " + Orvantel::format_duration(*ms, true) +
                   "\n\nAre you sure that you want to run Astrometry with this exposure?",
               "Exposure Warning");
}

void Controls_Mount::on_solver_button(wxCommandEvent& event)
{
    try {
        switch (event.GetId()) {
        case Ids::plate_solve: {
            double ra = 0, dec = 0;
            parse_target(ra, dec);
            // The solver and the mount correction both start from this target: a field that does
            // not parse or RA of 24h or more must not reach them.
            if (!target_in_range(ra, dec)) {
                show_range_error("plate solve at the requested target");
                post_log("ERROR: Unable to plate solve, coordinates out of range");
                return;
            }
            // Stored before the camera and exposure checks, so the shared target holds the
            // position in the boxes even when the user then declines. The boxes and the FITS
            // values are not touched.
            set_target_position(ra, dec);
            if (!camera_slot || !*camera_slot) {
                show_error("There are no active cameras.\n\nYou must connect a camera to use plate solving. A camera "
                           "can be connected either natively or via INDI.",
                           "Warning");
                return;
            }
            if (!confirm_solver_exposure())
                return;
            // Cleared before the request is posted, so a value left from an earlier solve does not
            // go along with this one.
            target->solver_preset = false;
            post_request(event_plate_solve);
            break;
        }
        case Ids::solve_image:
            // Solving an image does not read the target boxes, so the exposure question is the
            // only check.
            if (confirm_solver_exposure())
                post_request(event_solve_image);
            break;
        case Ids::astrometry_setup:
            Orvantel_Astrometry::run_astrometry_setup(*config, 0);
            break;
        default:
            event.Skip();
        }
    } catch (const std::runtime_error& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
}

void Controls_Mount::on_flip_button(wxCommandEvent&)
{
    // Both flags are needed: parked becomes true only with the mount's report, while
    // park_requested covers the time from the click until then.
    if (parked || park_requested) {
        show_info("The mount is parked: it cannot flip. Unpark the mount first.", "Meridian Flip");
        return;
    }
    if (any_target_field_empty()) {
        show_info(missing_target_text, "Missing Data");
        return;
    }
    double ra = 0, dec = 0;
    parse_target(ra, dec);
    set_target_position(ra, dec);
    post_request(event_meridian_flip);
}

void Controls_Mount::on_meridian_flip_closed(int result)
{
    // Only a completed flip changes the side the telescope is on, so only then is the object
    // information worked out again. Any result other than the two named ones is logged as
    // cancelled.
    if (result == Orvantel::flip_completed) {
        post_mount_log("Flip operation completed");
        update_object_info();
    } else if (result == Orvantel::flip_not_made) {
        post_mount_log("Flip operation closed: no flip was made");
    } else {
        post_mount_log("Flip operation cancelled");
    }
}
