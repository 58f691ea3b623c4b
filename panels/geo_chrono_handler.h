#pragma once
// Where the telescope stands and what the local time offset is: at start-up the main frame
// asks for the time zone and daylight saving of the date-and-time settings and for the active
// site profile; later the general panel's site button and the mount panel's date-and-time
// button open their dialogs through it. Every result goes to the main window's log as a
// queued line. No window of its own; owned by the main frame. Main thread only.
#include "astro/observer_site.h"

#include <ctime>
#include <functional>
#include <string>

class wxEvtHandler;

namespace Orvantel {
struct Advanced_Config;
struct Main_Settings;
}
namespace Orvantel_Device {
class Device_Mount;
}

class GeoChronoHandler {
public:
    using Clock = std::function<std::time_t()>;

    GeoChronoHandler(Orvantel_ADV::Observer_Site* site, wxEvtHandler* main_frame);

    // update_time_zone, then the active site profile into the site record and the FITS
    // observer, latitude and longitude values.
    void set_location(Orvantel::Advanced_Config& config, Orvantel::Main_Settings& settings);
    // Sets config.utc_offset_in_use and config.dst_hours_in_use from the "dt." settings and the
    // computer.
    void update_time_zone(Orvantel::Advanced_Config& config);
    // The site dialog, modally; mount may be null.
    void edit_location(Orvantel_Device::Device_Mount* mount);
    // The mount date-and-time dialog, modally, then update_time_zone.
    void edit_date_time(Orvantel_Device::Device_Mount* mount, Orvantel::Advanced_Config& config);
    void post_log_kind(const std::string& text, int log_kind, bool debug_copy);

    // The instant "now" is read from (tests fix it).
    void set_clock(Clock clock) { now = std::move(clock); }

private:
    std::string site_text() const;
    // OBSERVER, SITELAT and SITELONG of the automatic FITS values from the site record (all
    // emptied when no site is in use). Throws when an angle cannot be written.
    void write_site_keywords(Orvantel::Main_Settings& settings, bool in_use = true);

    Orvantel_ADV::Observer_Site* site;
    wxEvtHandler* main_frame;
    // The main window's settings, from set_location on: where a site chosen later goes.
    Orvantel::Main_Settings* fits_settings = nullptr;
    Clock now = [] { return std::time(nullptr); };
};
