// The observing-site handler: the time-zone and daylight-saving lines for a fixed instant in
// a chosen zone, and the active site profile of the site database in the test's HOME.
#include "panels/geo_chrono_handler.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs the handler with a fixed clock, a chosen TZ and a configuration, then compares the log
// lines it queues, the offsets it stores and the site record it fills. Lines are queued as events,
// so they reach the sink only when take() pumps the application; each check of the log therefore
// calls take() after the handler has run. For an automatic zone, both the Zone object and the
// clock must be in place before update_time_zone(). The site test moves one database from no
// active name, through a name without a row, to a complete profile.
struct Line {
    int kind;
    std::string text;
    bool debug;
};

// Stands where the main frame is: records the queued log lines.
class Log_Sink : public wxEvtHandler {
public:
    Log_Sink()
    {
        // Bound to one id, so events of this type with other ids are not recorded.
        Bind(EVT_ORV_QZ,
             [this](Orv_QZ_Event& e) { lines.push_back({e.GetInt(), e.GetString().utf8_string(), e.flag}); },
             55000020);
    }
    // Hands over the lines gathered since the last call. An application object must exist, because
    // its queue is what gets pumped.
    std::vector<Line> take()
    {
        // The console application delivers what was queued, as its event loop would.
        wxAppConsole* app = wxAppConsole::GetInstance();
        // Loops because handling one event may queue another.
        while (app->HasPendingEvents())
            app->ProcessPendingEvents();
        std::vector<Line> out;
        // Swapping leaves the member empty, so the next call does not return these lines again.
        out.swap(lines);
        return out;
    }
    std::vector<Line> lines;
};

std::time_t utc_instant(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0: January 2024 is 124 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // timegm() reads the fields as UTC; mktime() would apply the very TZ that Zone changes.
    return timegm(&t);
}

// Sets TZ for one scope and puts the former state back. The environment belongs to the whole
// process, so a leftover zone would shift the local times of later tests.
class Zone {
public:
    explicit Zone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        // Copied before setenv(), which may invalidate the pointer getenv() returned.
        if (had)
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone()
    {
        // An unset TZ differs from an empty one, so a variable that was not there is removed, not
        // set to an empty text.
        if (had)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had = false;
    std::string previous;
};

class Geo_Chrono : public ::testing::Test {
protected:
    Orvantel_ADV::Observer_Site site;
    Orvantel::Advanced_Config config;
    Orvantel::Main_Settings settings;
    Log_Sink sink;
    // Declared last: it takes the addresses of site and sink, so it is built after them and
    // destroyed before them.
    GeoChronoHandler handler{&site, &sink};
};

std::vector<std::string> texts(const std::vector<Line>& lines)
{
    std::vector<std::string> out;
    for (const Line& l : lines)
        out.push_back(l.text);
    return out;
}

} // namespace

// The saved frames' local time takes the offset the log names, once the site is set up.
TEST_F(Geo_Chrono, TheFramesLocalTimeTakesTheOffsetInUse)
{
    config.dt.utc_mode = 1;
    config.dt.utc_offset_manual = 10.0;
    config.dt.dst_mode = 0;
    // Also introduces the settings to the handler: update_time_zone() below takes only the
    // configuration, yet it must change the offset held in the settings from 10.0 to 10.0 + 1.0 =
    // 11.0.
    handler.set_location(config, settings);
    EXPECT_DOUBLE_EQ(settings.fits_metadata.local_utc_offset_hours, 10.0);
    config.dt.dst_mode = 1;
    config.dt.dst_offset_manual = 1.0;
    handler.update_time_zone(config);
    EXPECT_DOUBLE_EQ(settings.fits_metadata.local_utc_offset_hours, 11.0);
}

TEST_F(Geo_Chrono, ManualZoneAndManualDaylightSaving)
{
    config.dt.utc_mode = 1;
    config.dt.utc_offset_manual = 5.5;
    config.dt.dst_mode = 1;
    config.dt.dst_offset_manual = 1.0;
    handler.update_time_zone(config);
    // A manual zone logs just these two lines, without a zone name or a current time. The total is
    // 5.5 + 1.0 = 6.5.
    EXPECT_EQ(texts(sink.take()), (std::vector<std::string>{"Daylight Saving is in Manual Mode ( 1.0h )",
                                                            "UTC Offset including daylight saving is: 6.5h"}));
    // The parts are stored separately: 5.5 and 1.0, not the sum the log shows.
    EXPECT_DOUBLE_EQ(config.utc_offset_in_use, 5.5);
    EXPECT_DOUBLE_EQ(config.dst_hours_in_use, 1.0);
}

TEST_F(Geo_Chrono, NewfoundlandsHalfHourZone)
{
    Zone zone("America/St_Johns");
    handler.set_clock([] { return utc_instant(2024, 1, 15, 12, 0); });
    config.dt.utc_mode = 0;
    config.dt.dst_mode = 1;
    config.dt.dst_offset_manual = 1.0;
    handler.update_time_zone(config);
    const std::vector<Line> lines = sink.take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Time zone is: NST ( UTC Offset: -3.5h )");
    EXPECT_EQ(lines[1].text, "Daylight Saving is in Manual Mode ( 1.0h )");
    EXPECT_EQ(lines[2].text, "UTC Offset including daylight saving is: -2.5h");
    // 12:00 UTC less 3.5 hours is 08:30, and the manual hour makes it 09:30. The name stays NST
    // because it comes from the zone in January, not from the manual setting.
    EXPECT_EQ(lines[3].text, "Current time in zone NST 2024-01-15 09:30:00 ( UTC: 2024-01-15 12:00:00 )");
    for (const Line& l : lines) {
        EXPECT_EQ(l.kind, 10);
        EXPECT_FALSE(l.debug);
    }
}

TEST_F(Geo_Chrono, AutomaticDaylightSavingWinterAndSummer)
{
    Zone zone("Europe/London");
    config.dt.utc_mode = 0;
    config.dt.dst_mode = 2;
    handler.set_clock([] { return utc_instant(2024, 1, 15, 22, 5); });
    handler.update_time_zone(config);
    EXPECT_EQ(texts(sink.take()),
              (std::vector<std::string>{"Time zone is: GMT ( UTC Offset: 0.0h )",
                                        "Daylight Saving is in Automatic Mode ( Not In Effect )",
                                        "UTC Offset including daylight saving is: 0.0h",
                                        "Current time in zone GMT 2024-01-15 22:05:00 ( UTC: 2024-01-15 22:05:00 )"}));

    // In summer the name becomes BST, but the first line still gives the standard offset of 0.0h,
    // with the hour counted apart. 23:30 UTC plus one hour also crosses midnight, so the local
    // date must move to 2 July.
    handler.set_clock([] { return utc_instant(2024, 7, 1, 23, 30); });
    handler.update_time_zone(config);
    EXPECT_EQ(texts(sink.take()),
              (std::vector<std::string>{"Time zone is: BST ( UTC Offset: 0.0h )",
                                        "Daylight Saving is in Automatic Mode ( In Effect: 1 Hour )",
                                        "UTC Offset including daylight saving is: 1.0h",
                                        "Current time in zone BST 2024-07-02 00:30:00 ( UTC: 2024-07-01 23:30:00 )"}));
    EXPECT_DOUBLE_EQ(config.dst_hours_in_use, 1.0);
}

// The steps build on each other and need a site database without an active profile at the start.
// Back Garden is still active at the end, so a test that expects no profile cannot follow in the
// same HOME.
TEST_F(Geo_Chrono, SiteProfiles)
{
    config.dt.utc_mode = 1;
    config.dt.dst_mode = 0;
    settings.fits_metadata.auto_keyword_values[0] = "kept";

    // No active profile: nothing changes but the flag.
    site.set = true;
    handler.set_location(config, settings);
    std::vector<Line> lines = sink.take();
    // back() on an empty vector is undefined, hence the assertion. The site line is the last one
    // queued, after those about the time zone.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Geographical Location NOT Set");
    EXPECT_TRUE(lines.back().debug);
    EXPECT_FALSE(site.set);
    EXPECT_EQ(settings.fits_metadata.auto_keyword_values[0], "kept");

    // An active name without its row.
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
        db.set_active_location("Gone");
    }
    // A marker: with the row missing, the name is taken over but the old coordinates have to
    // survive.
    site.latitude = 12.0;
    handler.set_location(config, settings);
    lines = sink.take();
    EXPECT_EQ(lines.back().text,
              "Error setting your geographical location, you will need to setup your geographical location again.");
    EXPECT_EQ(site.profile_name, "Gone");
    EXPECT_DOUBLE_EQ(site.latitude, 12.0);
    EXPECT_FALSE(site.set);

    // A real profile: the record, the FITS values and the line.
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
        db.save_location("Back Garden", 51.5, -2.25, 120, 0);
        db.set_active_location("Back Garden");
    }
    handler.set_location(config, settings);
    lines = sink.take();
    EXPECT_TRUE(site.set);
    EXPECT_DOUBLE_EQ(site.latitude, 51.5);
    EXPECT_DOUBLE_EQ(site.longitude, -2.25);
    EXPECT_EQ(site.elevation, 120);
    Orvantel_ADV::Maths_Orv maths;
    // The expected text uses the same formatter, so this checks the wording and the values; the
    // keyword texts below are spelled out: 51.5 is 51 30 00.00 and -2.25 is -2 15 00.00.
    EXPECT_EQ(lines.back().text, "Geographical Location SET (Profile Name = Back Garden) Latitude = " +
                                     maths.format_sexagesimal(51.5, 1, true).utf8_string() + " Longitude = " +
                                     maths.format_sexagesimal(-2.25, 1, true).utf8_string());
    auto& values = settings.fits_metadata.auto_keyword_values;
    EXPECT_EQ(values[0], "Back Garden");
    EXPECT_EQ(values[1], "51 30 00.00");
    EXPECT_EQ(values[2], "-2 15 00.00");
}
