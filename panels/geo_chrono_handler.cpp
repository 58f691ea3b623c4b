#include "panels/geo_chrono_handler.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_geographical_location.h"
#include "equipment/mount_time_logic.h"
#include "panels/mount_logic.h"
#include "panels/mount_time_request.h"
#include "app/orv_events.h"
#include "app/wx_text.h"

#include <wx/window.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

constexpr int kind_system = 10;
constexpr int kind_error = 12;

std::string one_decimal(double hours)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hours);
    return text;
}

std::string date_time_text(Orvantel_ADV::Maths_Orv& maths, const Orvantel_ADV::Sky_DateTime& t)
{
    return maths.format_two_digits(t.year) + "-" + maths.format_two_digits(t.month) + "-" +
           maths.format_two_digits(t.day) + " " + maths.format_two_digits(t.hour) + ":" +
           maths.format_two_digits(t.minute) + ":" + maths.format_two_digits(t.second);
}

// "51:28:36.67" -> "51 28 36.67"; throws when the text has fewer than three parts.
std::string spaced_angle(const std::string& plain)
{
    const auto parts = Orvantel_Panels::sexagesimal_parts(plain);
    if (!parts)
        throw std::runtime_error("Unable to split the angle " + plain);
    return (*parts)[0] + " " + (*parts)[1] + " " + (*parts)[2];
}

} // namespace

GeoChronoHandler::GeoChronoHandler(Orvantel_ADV::Observer_Site* site_record, wxEvtHandler* frame)
    : site(site_record), main_frame(frame)
{
}

void GeoChronoHandler::post_log_kind(const std::string& text, int log_kind, bool debug_copy)
{
    if (!main_frame)
        return;
    Orv_QZ_Event event(EVT_ORV_QZ, Orvantel::Ids::qz_log_line);
    event.SetString(Orvantel::to_wx(text));
    event.SetInt(log_kind);
    event.flag = debug_copy;
    main_frame->AddPendingEvent(event);
}

void GeoChronoHandler::update_time_zone(Orvantel::Advanced_Config& config)
{
    Orvantel_ADV::Maths_Orv maths;
    const std::time_t instant = now();
    const bool automatic_zone = config.dt.utc_mode == 0;
    std::string zone_name;
    if (!automatic_zone) {
        config.utc_offset_in_use = config.dt.utc_offset_manual;
    } else {
        config.utc_offset_in_use = maths.utc_offset_hours_at(instant);
        zone_name = maths.time_zone_name_at(instant);
        post_log_kind("Time zone is: " + zone_name + " ( UTC Offset: " + one_decimal(config.utc_offset_in_use) +
                          "h )",
                      kind_system, false);
    }

    switch (config.dt.dst_mode) {
    case Orvantel_Equipment::dst_yes:
        config.dst_hours_in_use = config.dt.dst_offset_manual;
        post_log_kind("Daylight Saving is in Manual Mode ( " + one_decimal(config.dst_hours_in_use) + "h )",
                      kind_system, false);
        break;
    case Orvantel_Equipment::dst_auto: {
        // 1 in effect, 0 not, -1 unknown.
        const int active = maths.daylight_saving_active_at(instant);
        if (active == 1) {
            config.dst_hours_in_use = 1.0;
            post_log_kind("Daylight Saving is in Automatic Mode ( In Effect: 1 Hour )", kind_system, false);
        } else if (active == -1) {
            config.dt.dst_mode = Orvantel_Equipment::dst_no;
            config.dst_hours_in_use = 0.0;
            post_log_kind("Unable to establish daylight saving value, set manually in 'Mount Date/Time'", kind_error,
                          false);
        } else {
            config.dst_hours_in_use = 0.0;
            post_log_kind("Daylight Saving is in Automatic Mode ( Not In Effect )", kind_system, false);
        }
        break;
    }
    default:
        config.dst_hours_in_use = 0.0;
        post_log_kind("Daylight Saving is in Manual Mode ( Not In Effect )", kind_system, false);
        break;
    }

    post_log_kind("UTC Offset including daylight saving is: " +
                      one_decimal(config.utc_offset_in_use + config.dst_hours_in_use) + "h",
                  kind_system, false);
    if (fits_settings) {
        // The saved frames' local time follows the offset the log names.
        std::lock_guard hold(fits_settings->metadata_lock);
        fits_settings->fits_metadata.local_utc_offset_hours = config.utc_offset_in_use + config.dst_hours_in_use;
    }

    if (automatic_zone) {
        std::tm ut{};
        gmtime_r(&instant, &ut);
        Orvantel_ADV::Sky_DateTime utc;
        utc.year = ut.tm_year + 1900;
        utc.month = ut.tm_mon + 1;
        utc.day = ut.tm_mday;
        utc.hour = ut.tm_hour;
        utc.minute = ut.tm_min;
        utc.second = ut.tm_sec;
        const Orvantel_ADV::Sky_DateTime local =
            maths.utc_to_local(config.utc_offset_in_use, config.dst_hours_in_use, utc);
        post_log_kind("Current time in zone " + zone_name + " " + date_time_text(maths, local) + " ( UTC: " +
                          date_time_text(maths, utc) + " )",
                      kind_system, false);
    }
}

std::string GeoChronoHandler::site_text() const
{
    Orvantel_ADV::Maths_Orv maths;
    return "Geographical Location SET (Profile Name = " + site->profile_name + ") Latitude = " +
           maths.format_sexagesimal(site->latitude, 1, true).utf8_string() +
           " Longitude = " + maths.format_sexagesimal(site->longitude, 1, true).utf8_string();
}

void GeoChronoHandler::write_site_keywords(Orvantel::Main_Settings& settings, bool in_use)
{
    std::string latitude_text, longitude_text, name;
    if (in_use) {
        Orvantel_ADV::Maths_Orv maths;
        latitude_text = spaced_angle(Orvantel::from_wx(maths.format_sexagesimal(site->latitude, 1, false)));
        longitude_text = spaced_angle(Orvantel::from_wx(maths.format_sexagesimal(site->longitude, 1, false)));
        name = site->profile_name;
    }
    std::lock_guard hold(settings.metadata_lock);
    auto& values = settings.fits_metadata.auto_keyword_values;
    values[1] = latitude_text;
    values[2] = longitude_text;
    values[0] = name;
}

void GeoChronoHandler::set_location(Orvantel::Advanced_Config& config, Orvantel::Main_Settings& settings)
{
    fits_settings = &settings;
    update_time_zone(config);
    try {
        Orvantel_ADV::Orv_Database database(Orvantel_ADV::database_location);
        std::string name;
        database.get_active_location_name(name);
        site->profile_name = name;
        if (name.empty()) {
            post_log_kind("Geographical Location NOT Set", kind_system, true);
            site->set = false;
            return;
        }
        double latitude = 0, longitude = 0;
        int elevation = 0, units = 0, rows = 0;
        database.get_location(name, latitude, longitude, elevation, units, rows);
        if (rows == 0) {
            post_log_kind("Error setting your geographical location, you will need to setup your geographical "
                          "location again.",
                          kind_system, true);
            site->set = false;
            return;
        }
        site->latitude = latitude;
        site->longitude = longitude;
        site->elevation = elevation;
        site->units = units;

        write_site_keywords(settings);
        site->set = true;
        post_log_kind(site_text(), kind_system, true);
    } catch (const std::exception&) {
        post_log_kind("Geographical Location NOT Set", kind_system, true);
        site->set = false;
    }
}

void GeoChronoHandler::edit_location(Orvantel_Device::Device_Mount* mount)
{
    // The dialog destroys itself when it closes.
    auto* dialog = new UI_GeographicalLocation(*site, mount);
    dialog->ShowModal();
    // The next frame's OBSERVER, SITELAT and SITELONG are those of the site now in use.
    if (fits_settings) {
        try {
            write_site_keywords(*fits_settings, site->set);
        } catch (const std::exception& e) {
            post_log_kind(std::string("Unable to write the site into the FITS keywords: ") + e.what(), kind_error,
                          true);
        }
    }
    post_log_kind(site_text(), kind_system, false);
}

void GeoChronoHandler::edit_date_time(Orvantel_Device::Device_Mount* mount, Orvantel::Advanced_Config& config)
{
    Orvantel_Panels::run_mount_date_time(mount, config);
    update_time_zone(config);
}
