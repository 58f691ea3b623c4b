// The INDIGO mount against our INDIGO test server, with mounts defined by the test and the
// mount's clock fixed: slews (fastest rate, RA in hours, Busy while under way, the slew
// offset across RA 0, the horizon and Sun checks, no site), nudges and their stop, parking,
// tracking, the choice lists, site and clock, a mount of the date, and a mount with only a
// sidereal clock; and a server that ends while the mount is destroyed.
#include "app/advanced_config.h"
#include "astro/observer_site.h"
#include "devices/indigo/indigo_mount.h"
#include "../indi/log_file.h"
#include "indigo_device_fixture.h"
#include "indigo_teardown_race.h"

#include <cmath>

namespace Orvantel::Testing {
namespace {

using Orvantel_ADV::Maths_Orv;
using Orvantel_ADV::Sky_DateTime;
using Orvantel_INDIGO::Indigo_Mount;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* mount_name = "Mount A";
// A winter midnight and a summer noon at the site (UT).
constexpr std::time_t night = 1705276800;   // 2024-01-15 00:00:00
constexpr std::time_t noon = 1718971200;    // 2024-06-21 12:00:00

// 2440587.5 is the Julian day of the Unix epoch, 1970-01-01 00:00 UT. For `night`, 1705276800 /
// 86400 is 19737 whole days, which gives 2460324.5; the .5 is midnight, since Julian days begin at
// noon.
double julian_day(std::time_t t) { return double(t) / 86400.0 + 2440587.5; }

// A test defines the mount's properties on the server with define_mount, then builds and connects
// the client side with connect_mount. Because the clock comes from `now` and the site is fixed,
// the Sun and horizon checks give the same answer on any day the tests run.
class Indigo_Mount_Test : public Indigo_Device_Fixture {
protected:
    // At latitude 51.5 a declination above 38.5 never sets and one below -38.5 never rises. The
    // targets at declination 80 are therefore up at any hour, and the one at -80 never is.
    Indigo_Mount_Test()
    {
        site.latitude = 51.5;
        site.longitude = 0.0;
        site.set = true;
    }
    // The mount holds pointers to the sink, the site and the settings, and its clock reads `now`,
    // so it has to go while they still exist.
    void drop_clients() override { mount.reset(); }

    // The epoch decides which coordinates the mount speaks: with 2000.0 the tests expect J2000
    // positions to pass unchanged, with 0.0 they expect positions of the date.
    void define_mount(const std::string& device, double epoch = 2000.0)
    {
        define_device(device, 1, "indigo_mount_test");
        // A fragment of a JSON object, without braces: the parentheses belong to the raw string.
        // The same goes for `ok` and the rule strings below.
        const std::string when = R"("on_connect":true)";
        const std::string ok = R"("state":"Ok")";
        define(device, "MOUNT_EPOCH", "number", R"([{"name":"EPOCH","value":)" + std::to_string(epoch) + "}]", ok, when);
        // RA is in hours here and in degrees in the client's calls: the 2 defined is 30 degrees,
        // the RA most slews in these tests ask for.
        define(device, "MOUNT_EQUATORIAL_COORDINATES", "number",
               R"([{"name":"RA","value":2,"min":0,"max":24},{"name":"DEC","value":45,"min":-90,"max":90}])", ok, when);
        // AtMostOne allows both directions to be off, which is how a nudge that has ended looks.
        define(device, "MOUNT_MOTION_DEC", "switch", R"([{"name":"NORTH","value":false},{"name":"SOUTH","value":false}])",
               R"("state":"Ok","rule":"AtMostOne")", when);
        define(device, "MOUNT_MOTION_RA", "switch", R"([{"name":"WEST","value":false},{"name":"EAST","value":false}])",
               R"("state":"Ok","rule":"AtMostOne")", when);
        define(device, "MOUNT_ABORT_MOTION", "switch", R"([{"name":"ABORT_MOTION","value":false}])",
               R"("state":"Ok","rule":"AnyOfMany")", when);
        define(device, "MOUNT_SLEW_RATE", "switch",
               R"([{"name":"GUIDE","value":true},{"name":"CENTERING","value":false},{"name":"FIND","value":false},
                   {"name":"MAX","value":false}])",
               ok, when);
        define(device, "MOUNT_TRACK_RATE", "switch",
               R"([{"name":"SIDEREAL","value":true},{"name":"SOLAR","value":false},{"name":"LUNAR","value":false}])", ok,
               when);
        // The mount starts with tracking off and, below, parked. The parking test relies on both:
        // it expects a park event from the connection but no tracking event.
        define(device, "MOUNT_TRACKING", "switch", R"([{"name":"ON","value":false},{"name":"OFF","value":true}])", ok,
               when);
        define(device, "MOUNT_PARK", "switch", R"([{"name":"PARKED","value":true},{"name":"UNPARKED","value":false}])",
               ok, when);
        define(device, "MOUNT_PARK_SET", "switch",
               R"([{"name":"DEFAULT","value":true},{"name":"CURRENT","value":false}])", ok, when);
        define(device, "MOUNT_SIDE_OF_PIER", "switch", R"([{"name":"EAST","value":true},{"name":"WEST","value":false}])",
               ok, when);
        // The longitude counts eastwards from 0 to 360, so 359.5 is half a degree west. It differs
        // from the fixture's site at 0.0, which shows whether a value came from the mount or from
        // the site.
        define(device, "GEOGRAPHIC_COORDINATES", "number",
               R"([{"name":"LATITUDE","value":51.5},{"name":"LONGITUDE","value":359.5},{"name":"ELEVATION","value":10}])",
               ok, when);
        define(device, "UTC_TIME", "text", R"([{"name":"TIME","value":"2024-01-15T00:00:00"},{"name":"OFFSET","value":"0"}])",
               ok, when);
    }
    // Builds the mount and returns once its position can be read. Tests that need the events of
    // the connection itself, or a mount whose position is unreadable, can't use it and connect by
    // hand.
    void connect_mount(const std::string& device = mount_name, std::time_t at = night)
    {
        mount = std::make_unique<Indigo_Mount>(&sink, &site, &settings);
        // The clock is fixed before the connection, because the mount may already use it while
        // properties are being defined, as when it sets UTC_TIME by itself.
        set_time(at);
        connect(*mount, device, [&] {
            double ra = 0, dec = 0;
            try {
                // get_ra_dec throws while there is no position property or no valid position, so a
                // call that returns means the definitions have arrived.
                mount->get_ra_dec(ra, dec, 1);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        // Drops the changes and events of the connection, so that tests can count from zero and
        // index from the first one they cause.
        clear_changes();
        sink.clear();
    }
    // Needs an existing mount. The lambda reads `now` at each call and not a copied time, so a
    // test can move a connected mount from noon to midnight.
    void set_time(std::time_t t)
    {
        now = t;
        mount->set_clock([this] { return now.load(); });
    }
    // The RA and DEC a slew sent, in degrees.
    static void sent_position(const Json::Value& change, double& ra, double& dec)
    {
        // The server records hours as text: "2" becomes 30 degrees.
        ra = 15.0 * std::stod(item_of(change, "RA"));
        dec = std::stod(item_of(change, "DEC"));
    }
    // The side flag that makes the slew offset count as measured on the other side, so that
    // it is added (the side the target is on depends on the clock).
    int other_side(double ra, double dec)
    {
        // The answer depends on the fixed time as well as on the target, so it has to be worked
        // out after the clock is set. One minus this value is the side on which the offset is
        // subtracted.
        Maths_Orv m;
        return m.is_west_of_meridian_at(julian_day(now.load()), ra, dec, site.latitude, site.longitude) ? 0 : 1;
    }
    // Returns a fresh copy at each call, counted from the last sink.clear(). Compare several
    // reports from one copy if more may still arrive.
    std::vector<Indigo_Event> positions() { return sink.with_id(Ev::mount_position); }

    // The mount is given the addresses of the site and the settings, so a change a test makes here
    // reaches a mount that is already connected. Both are declared before `mount` and so outlive
    // it.
    Orvantel_ADV::Observer_Site site;
    Orvantel::Advanced_Config settings;
    // Atomic because the mount's clock may be read on another thread while the test sets a new
    // time.
    std::atomic<std::time_t> now{night};
    std::unique_ptr<Indigo_Mount> mount;
};

TEST_F(Indigo_Mount_Test, ASlewGoesAtTheFastestRateInHoursAndIsBusyUntilItArrives)
{
    define_mount(mount_name);
    connect_mount();
    std::string warning;
    // A precondition: if the Sun gave a warning at this time and place, the slew below would be
    // refused and the test would fail for the wrong reason.
    ASSERT_FALSE(Maths_Orv().sun_slew_warning_at(julian_day(night), 30, 80, site.latitude, site.longitude, warning));
    mount->slew_to(30.0, 80.0, "NONE", false);
    // The rate has to go out before the coordinates, or the slew would start at the GUIDE rate
    // that was defined as on.
    const Json::Value c = changes_when(2);
    ASSERT_EQ(c.size(), 2u) << c.toStyledString();
    EXPECT_EQ(c[0]["name"].asString(), "MOUNT_SLEW_RATE");
    EXPECT_EQ(item_of(c[0], "MAX"), "On");
    EXPECT_EQ(c[1]["name"].asString(), "MOUNT_EQUATORIAL_COORDINATES");
    EXPECT_EQ(item_of(c[1], "RA"), "2");   // hours
    EXPECT_EQ(item_of(c[1], "DEC"), "80");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_slew_rate) == 1; }));
    // The event carries the index in the order of definition: GUIDE 0, CENTERING 1, FIND 2, MAX 3.
    EXPECT_EQ(sink.with_id(Ev::mount_slew_rate)[0].number, 3);

    settle();   // the mount's answer to the slew
    sink.clear();
    // Busy sets the event's flag and the final Ok clears it. The event is in degrees: 1.5 h times
    // 15 is 22.5.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2,"DEC":80})");
    ASSERT_TRUE(sink.wait_for([&] { return positions().size() == 2; }));
    EXPECT_TRUE(positions()[0].flag);
    EXPECT_DOUBLE_EQ(positions()[0].value_1, 22.5);
    EXPECT_DOUBLE_EQ(positions()[0].value_2, 70.0);
    EXPECT_EQ(positions()[0].text, mount_name);
    EXPECT_FALSE(positions()[1].flag);
    double ra = 0, dec = 0;
    mount->get_ra_dec(ra, dec, 1);
    EXPECT_DOUBLE_EQ(ra, 30.0);
    EXPECT_DOUBLE_EQ(dec, 80.0);
    // The last argument chooses the unit of RA: 1 gives degrees (30), 0 gives hours (2). The
    // declination is in degrees either way.
    mount->get_ra_dec(ra, dec, 0);
    EXPECT_DOUBLE_EQ(ra, 2.0);
}

// The position reports mark a slew this client sent, to its end; a slew another client (or
// the hand controller) started is not marked, nor is one after a stop while nothing moved.
TEST_F(Indigo_Mount_Test, TheClientsOwnSlewIsMarkedAndAnotherOneIsNot)
{
    define_mount(mount_name);
    connect_mount();
    mount->slew_to(30.0, 80.0, "NONE", false);
    changes_when(2);
    settle();
    sink.clear();
    // Four reports in two pairs, moving then arrived. The first pair belongs to the slew sent
    // above; the second starts after that slew has ended, with no request from here.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2,"DEC":80})");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2.5,"DEC":75})", "Busy");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":3,"DEC":70})");
    ASSERT_TRUE(sink.wait_for([&] { return positions().size() == 4; }));
    const std::vector<Indigo_Event> p = positions();
    EXPECT_TRUE(p[0].flag);
    EXPECT_EQ(p[0].own_motion, 1) << "the slew sent";
    EXPECT_EQ(p[1].own_motion, 1) << "its end";
    EXPECT_TRUE(p[2].flag);
    EXPECT_EQ(p[2].own_motion, 0) << "a slew nobody here asked for";
    EXPECT_EQ(p[3].own_motion, 0);

    // A slew sent and stopped before the mount reported it moving leaves no mark behind.
    clear_changes();
    mount->slew_to(30.0, 80.0, "NONE", false);
    // The stop follows at once, before any Busy report. If the mark outlived it, the next
    // movement, here another client's, would be taken for this client's own.
    mount->abort_motion();
    changes_when(3);   // the rate, the coordinates, the stop
    settle();
    sink.clear();
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2.5,"DEC":75})", "Busy");
    ASSERT_TRUE(sink.wait_for([&] { return positions().size() == 1; }));
    EXPECT_EQ(positions()[0].own_motion, 0);
}

// Unpark and tracking move nothing and end what is left of a mark; a refused slew leaves none;
// a stop reported by the mount, whoever asked it, makes the slew's end a stop.
TEST_F(Indigo_Mount_Test, UnparkAndRefusalsEndTheMarkAndAReportedStopEndsTheSlewShort)
{
    define_mount(mount_name);
    connect_mount();
    // Waits for the n-th position report since the last sink.clear() and returns it, so the
    // numbers passed in below rise by the reports sent in between. It uses EXPECT because ASSERT
    // can't be used in a lambda that returns a value.
    const auto last = [&](size_t n) {
        EXPECT_TRUE(sink.wait_for([&] { return positions().size() == n; })) << positions().size();
        return positions().back();
    };
    // Sends a slew and clears the mount's own answer to it, so that the caller's first update is
    // report number 1.
    const auto slew = [&](size_t changes) {
        clear_changes();
        mount->slew_to(30.0, 80.0, "NONE", false);
        changes_when(changes);
        settle();
        sink.clear();
    };

    // Park, Unpark, then someone else's slew.
    clear_changes();
    // A park does move the mount, so it could leave a mark; the unpark right after it has to end
    // that mark.
    mount->set_park(true);
    mount->set_park(false);
    changes_when(2);
    settle();
    sink.clear();
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    EXPECT_EQ(last(1).own_motion, 0) << "an unpark moves nothing";
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2,"DEC":80})");
    // Waits for the end of this movement to arrive, so that it can't turn up after the next clear
    // and be counted there.
    last(2);

    // A slew answered in alert never came.
    slew(2);
    // Alert without a Busy before it means the slew was refused. It is report 1 and the Busy after
    // it report 2, which must not inherit the refused slew's mark.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2,"DEC":80})", "Alert");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    EXPECT_EQ(last(2).own_motion, 0);
    // The event's number tells how a movement ended: 1 is short of the target, 0 is arrived. Alert
    // gives 1 even for a movement that was not asked for here.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.6,"DEC":71})", "Alert");
    EXPECT_EQ(last(3).number, 1) << "a slew that ends in alert ends short";

    // Another client stops the slew: the end says so, and the next slew is nobody's here.
    slew(2);
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    EXPECT_EQ(last(1).own_motion, 1);
    // This client doesn't call abort_motion: the mount's report on the abort property alone has to
    // turn the end that follows into a stop.
    update(mount_name, "MOUNT_ABORT_MOTION", R"({"ABORT_MOTION":false})");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.6,"DEC":71})");
    const Indigo_Event end = last(2);
    EXPECT_FALSE(end.flag);
    EXPECT_EQ(end.number, 1) << "stopped before the target";
    // The reported stop counts for one slew only. If it were kept, this later movement would end
    // with 1 although it arrived.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":1.5,"DEC":70})", "Busy");
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2,"DEC":80})");
    const Indigo_Event later = last(4);
    EXPECT_EQ(later.own_motion, 0);
    EXPECT_EQ(later.number, 0) << "arrived";
}

TEST_F(Indigo_Mount_Test, TheSlewOffsetFoldsAcrossRaZero)
{
    define_mount(mount_name);
    connect_mount();
    mount->set_offset_enabled(true);
    EXPECT_TRUE(mount->offset_enabled());
    // All values are in degrees. The third case adds 15 to a declination of 80; 95 is past the
    // pole and must be refused, not folded over to the other side.
    struct Case {
        double ra, dec, ra_offset, dec_offset;
        double sent_ra;   // -1: refused
    };
    // 359.9 + 0.2 is 0.1; exactly 360 is 0 again; a declination pushed past the pole is refused.
    const Case cases[] = {{359.9, 80, 0.2, 0, 0.1}, {359.75, 80, 0.25, 0, 0.0}, {10, 80, 0, 15, -1}};
    for (const Case& k : cases) {
        clear_changes();
        // The side is worked out again for each target, since targets at different RAs can lie on
        // different sides of the meridian at the same moment.
        mount->set_slew_offset(k.ra_offset, k.dec_offset, other_side(k.ra, k.dec));
        if (k.sent_ra < 0) {
            EXPECT_EQ(failure_of([&] { mount->slew_to(k.ra, k.dec, "NONE", false); }), "RA and DEC ( out of range )");
            continue;
        }
        mount->slew_to(k.ra, k.dec, "NONE", false);
        const Json::Value c = changes_when(2);
        ASSERT_EQ(c.size(), 2u) << k.ra;
        double ra = 0, dec = 0;
        sent_position(c[1], ra, dec);
        // Checked after the trip through hours and text, hence a tolerance and not equality. An RA
        // sent as 360 instead of 0 would fail the second case.
        EXPECT_NEAR(ra, k.sent_ra, 1e-9) << k.ra;
        EXPECT_NEAR(dec, k.dec, 1e-9);
    }
    // Measured on this side, the offset is taken off: 0.1 - 0.2 is 359.9.
    clear_changes();
    // The flag is turned round, so the same 0.2 is subtracted: 0.1 - 0.2 is -0.1, which folds up
    // to 359.9.
    mount->set_slew_offset(0.2, 0, 1 - other_side(0.1, 80));
    mount->slew_to(0.1, 80, "NONE", false);
    const Json::Value c = changes_when(2);
    ASSERT_EQ(c.size(), 2u);
    double ra = 0, dec = 0;
    sent_position(c[1], ra, dec);
    EXPECT_NEAR(ra, 359.9, 1e-9);
}

TEST_F(Indigo_Mount_Test, TheSunAndTheHorizonStopASlewUnlessOverridden)
{
    define_mount(mount_name);
    connect_mount(mount_name, noon);
    // A try block and not failure_of, because the type matters too: the Sun's refusal has its own
    // exception, apart from the other refusals.
    try {
        mount->slew_to(30.0, 80.0, "NONE", false);
        ADD_FAILURE() << "slewed with the Sun up";
    } catch (const Orvantel_Device::Sun_Exception& e) {
        EXPECT_NE(std::string(e.what()).find("The Sun is above the horizon"), std::string::npos) << e.what();
    }
    // The last argument overrides the Sun check. It does not override the horizon check, as the
    // calls with true further down show.
    mount->slew_to(30.0, 80.0, "NONE", true);
    const Json::Value c = changes_when(2);
    ASSERT_EQ(c.size(), 2u);   // only the overridden slew went out
    EXPECT_EQ(item_of(c[1], "DEC"), "80");

    // Below the horizon, whatever the Sun does.
    set_time(night);
    clear_changes();
    // At its highest this target is still 41.5 degrees below the horizon: 90 - (51.5 + 80). That
    // is why the text says it never rises and gives no time.
    EXPECT_EQ(failure_of([&] { mount->slew_to(100.0, -80.0, "Target X", true); }),
              "The selected object is currently below your local horizon.\n\nTarget X ( Rises at: Never Rises )");
    // "NONE" stands for a target without a name, so the message gives the coordinates instead: 100
    // / 15 is 6.667 h, or 6h 40m. rfind with position 0 tests for a prefix.
    const std::string unnamed = failure_of([&] { mount->slew_to(100.0, -80.0, "NONE", true); });
    EXPECT_EQ(unnamed.rfind("The selected object is currently below your local horizon.\n\nRA: 6h 40m 00.00s DEC: -80",
                            0),
              0u)
        << unnamed;
    EXPECT_NE(unnamed.find("\nRises at: Never Rises"), std::string::npos) << unnamed;

    // A target that rises: its time is local by the offsets in use (the manual ones are not in
    // use in automatic mode).
    settings.dt.utc_offset_manual = 0.0;
    settings.dt.dst_offset_manual = 0.0;
    settings.utc_offset_in_use = 5.5;
    settings.dst_hours_in_use = 1.0;
    std::tm local{};
    // Local time depends on the zone of the computer running the test, so the expected text is
    // computed here and not written out.
    localtime_r(&night, &local);
    const Sky_DateTime local_night{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour,        local.tm_min,      local.tm_sec};
    Maths_Orv m;
    const double jd = julian_day(night);
    // The local sidereal time, in hours, is the RA now on the meridian. Adding 180 degrees puts
    // the target on the opposite side of the sky: at declination 0 it is 38.5 degrees below the
    // horizon, yet it does rise later. fmod keeps the sum under 360.
    const double ra = std::fmod(m.local_sidereal_time({2024, 1, 15, 0, 0, 0}, site.longitude) * 15.0 + 180.0, 360.0);
    // The target is J2000; it rises where its position of the date does.
    double ra_of_date = ra, dec_of_date = 0.0;
    // Changes both variables in place. `ra` stays J2000, because that is what slew_to takes.
    m.j2000_to_date_at(jd, ra_of_date, dec_of_date);
    const auto rise_with = [&](double zone, double dst) {
        return m.rise_transit_set_text_at(jd, local_night, site.latitude, site.longitude, ra_of_date, dec_of_date,
                                          zone, dst)
            .rise_text;
    };
    const std::string rise = rise_with(5.5, 1.0);
    // Makes sure the two pairs of offsets give different texts. If they were equal, the next check
    // would pass even with the manual offsets.
    ASSERT_NE(rise, rise_with(0.0, 0.0));
    EXPECT_EQ(failure_of([&] { mount->slew_to(ra, 0.0, "Target Y", true); }),
              "The selected object is currently below your local horizon.\n\nTarget Y ( Rises at: " + rise + " )");

    // Without a site there is nothing to check against.
    site.set = false;
    EXPECT_EQ(failure_of([&] { mount->slew_to(30.0, 80.0, "NONE", true); }),
              "No observer location is set: choose your location before slewing the mount (the horizon and Sun "
              "checks need it).");
    ASSERT_TRUE(server.ok(R"({"cmd":"ping"})"));
    // Nothing has been cleared since the clock went to night, so this covers all the refusals from
    // there on: none of them sent even the slew rate.
    EXPECT_EQ(server.changes().size(), 0u);
}

TEST_F(Indigo_Mount_Test, ANudgeHidesBusyAndIsStoppedBeforeTheNextDirection)
{
    define_mount(mount_name);
    connect_mount();
    mount->move(Indigo_Mount::nudge_north);
    // The mount reports Busy while it is being nudged, but the flag has to stay false, or a nudge
    // would be shown as a slew.
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2.01})", "Busy");
    ASSERT_TRUE(sink.wait_for([&] { return positions().size() == 1; }));
    EXPECT_FALSE(positions()[0].flag);   // a nudge is no slew
    // East now: north is stopped first, or the mount would go on moving north.
    mount->move(Indigo_Mount::nudge_east);
    // With a nudge running, the stop switches that direction off and does not use
    // MOUNT_ABORT_MOTION. The four changes are north on, north off, east on, east off.
    mount->abort_motion();
    Json::Value c = changes_when(4);
    ASSERT_EQ(c.size(), 4u) << c.toStyledString();
    EXPECT_EQ(c[0]["name"].asString(), "MOUNT_MOTION_DEC");
    EXPECT_EQ(item_of(c[0], "NORTH"), "On");
    EXPECT_EQ(c[1]["name"].asString(), "MOUNT_MOTION_DEC");
    EXPECT_EQ(item_of(c[1], "NORTH"), "Off");
    EXPECT_EQ(c[2]["name"].asString(), "MOUNT_MOTION_RA");
    EXPECT_EQ(item_of(c[2], "EAST"), "On");
    EXPECT_EQ(c[3]["name"].asString(), "MOUNT_MOTION_RA");
    EXPECT_EQ(item_of(c[3], "EAST"), "Off");
    EXPECT_EQ(read_back(std::string(mount_name) + ".MOUNT_MOTION_DEC.NORTH"), "Off");
    EXPECT_EQ(read_back(std::string(mount_name) + ".MOUNT_MOTION_RA.EAST"), "Off");

    // No nudge running: the stop is an abort of whatever moves, and Busy shows again.
    sink.clear();
    update(mount_name, "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":2.02})", "Busy");
    ASSERT_TRUE(sink.wait_for([&] { return positions().size() == 1; }));
    EXPECT_TRUE(positions()[0].flag);
    mount->abort_motion();
    // The list still holds the four changes of the nudges, so the abort is the fifth, at index 4.
    c = changes_when(5);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[4]["name"].asString(), "MOUNT_ABORT_MOTION");
    EXPECT_EQ(item_of(c[4], "ABORT_MOTION"), "On");
}

TEST_F(Indigo_Mount_Test, ParksTracksOnceAndKeepsTheSideOfPier)
{
    define_mount(mount_name);
    // Connected by hand, because connect_mount would clear the park event that is checked here.
    mount = std::make_unique<Indigo_Mount>(&sink, &site, &settings);
    set_time(night);
    connect(*mount, mount_name, [&] { return sink.count(Ev::mount_park) >= 1; });
    EXPECT_EQ(sink.with_id(Ev::mount_park).back().number, 1);
    EXPECT_EQ(sink.count(Ev::mount_tracking), 0);   // defined off: nothing changed
    // 0 is EAST and 1 is WEST, the order in which the items were defined.
    EXPECT_EQ(mount->pier_side(), 0);
    clear_changes();
    sink.clear();

    mount->set_park(false);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_park) == 1; }));
    EXPECT_EQ(sink.with_id(Ev::mount_park)[0].number, 0);
    EXPECT_EQ(read_back(std::string(mount_name) + ".MOUNT_PARK.UNPARKED"), "On");
    mount->set_park(true);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_park) == 2; }));
    EXPECT_EQ(sink.with_id(Ev::mount_park)[1].number, 1);

    mount->set_tracking(true);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_tracking) == 1; }));
    EXPECT_TRUE(sink.with_id(Ev::mount_tracking)[0].flag);
    // A repeated report must raise no event. If it did, the second tracking event would have its
    // flag set and the check after set_tracking(false) would fail.
    update(mount_name, "MOUNT_TRACKING", R"({"ON":true,"OFF":false})");   // the same again
    mount->set_tracking(false);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_tracking) == 2; }));
    EXPECT_FALSE(sink.with_id(Ev::mount_tracking)[1].flag);
    const Json::Value c = server.changes();
    // Unpark, park, tracking on, tracking off. Both items of the switch are sent, the one going
    // off as well as the one going on.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(item_of(c[0], "PARKED"), "Off");
    EXPECT_EQ(item_of(c[0], "UNPARKED"), "On");
    EXPECT_EQ(item_of(c[3], "ON"), "Off");
    EXPECT_EQ(item_of(c[3], "OFF"), "On");

    update(mount_name, "MOUNT_SIDE_OF_PIER", R"({"EAST":false,"WEST":true})");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_pier_side) == 1; }));
    EXPECT_EQ(sink.with_id(Ev::mount_pier_side)[0].text, "Telescope: West of Meridian");
    EXPECT_EQ(mount->pier_side(), 1);
    // With neither side on, the side is unknown: the event's text is empty, but pier_side() keeps
    // the last known value, 1.
    update(mount_name, "MOUNT_SIDE_OF_PIER", R"({"EAST":false,"WEST":false})");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_pier_side) == 2; }));
    EXPECT_EQ(sink.with_id(Ev::mount_pier_side)[1].text, "");
    EXPECT_EQ(mount->pier_side(), 1);
}

TEST_F(Indigo_Mount_Test, ListsTheRatesAndParkPositionsByName)
{
    define_mount(mount_name);
    connect_mount();
    std::vector<std::string> rates;
    int current = -9;
    mount->get_slew_rates(rates, current);
    // The second call is deliberate: it shows that the names are appended to the caller's list,
    // which is not cleared first.
    mount->get_slew_rates(rates, current);
    EXPECT_EQ(rates, (std::vector<std::string>{"GUIDE", "CENTERING", "FIND", "MAX", "GUIDE", "CENTERING", "FIND", "MAX"}));
    // Index of the item that is on, here GUIDE. The starting value of -9 is no valid index, so it
    // can't pass for an answer.
    EXPECT_EQ(current, 0);
    std::vector<std::string> modes, options;
    mount->get_track_modes(modes, current);
    EXPECT_EQ(modes, (std::vector<std::string>{"SIDEREAL", "SOLAR", "LUNAR"}));
    mount->get_park_options(options, current);
    EXPECT_EQ(options, (std::vector<std::string>{"DEFAULT", "CURRENT"}));
    // Four rates have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(failure_of([&] { mount->set_slew_rate(4); }), "E2 ( Unable to set the slew rate ) - value out of range");
    mount->set_track_mode(1);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_track_mode) == 1; }));
    EXPECT_EQ(sink.with_id(Ev::mount_track_mode)[0].number, 1);
    mount->set_park_option(1);
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_park_options) == 1; }));
    EXPECT_EQ(read_back(std::string(mount_name) + ".MOUNT_PARK_SET.CURRENT"), "On");
}

TEST_F(Indigo_Mount_Test, TheSiteAndTheClockTravelInTheMountsTexts)
{
    define_mount(mount_name);
    connect_mount();
    double lat = 0, lon = 0, elev = 0;
    mount->get_site(lat, lon, elev);
    EXPECT_DOUBLE_EQ(lat, 51.5);
    // The client's longitudes are negative to the west: 359.5 - 360 is -0.5. set_site goes the
    // other way, and -0.1 is sent as 359.9.
    EXPECT_NEAR(lon, -0.5, 1e-9);   // the mount's 359.5 east
    EXPECT_DOUBLE_EQ(elev, 10);

    mount->set_site(51.476852, -0.1, 12.0);
    const Json::Value c = changes_when(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(item_of(c[0], "LONGITUDE"), "359.9");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::mount_site) == 1; }));
    EXPECT_EQ(sink.with_id(Ev::mount_site)[0].text,
              "Geographic coordinates set to: Latitude: 51.4769 Longitude: -0.1 Elevation: 12 metres");

    Sky_DateTime t{2024, 3, 5, 7, 4, 9};
    t.utc_offset = 1.0;
    // The mount's time text has no leading zeros: month 3 and not 03. The call returns the text it
    // sent.
    EXPECT_EQ(mount->set_date_time(t), "2024-3-5T7:4:9");
    // Index 1, because the site sent above is still the first change in the list.
    const Json::Value sent = changes_when(2)[1];
    EXPECT_EQ(item_of(sent, "TIME"), "2024-3-5T7:4:9");
    EXPECT_EQ(item_of(sent, "OFFSET"), "1");
    ASSERT_EQ(sink.count(Ev::mount_clock), 1);
    EXPECT_EQ(sink.with_id(Ev::mount_clock)[0].text, "2024-3-5T7:4:9");
    EXPECT_EQ(sink.with_id(Ev::mount_clock)[0].offset_text, "1");
    std::string time, offset;
    // The value is read again until it matches, as the mount's answer arrives some time after the
    // change was sent.
    ASSERT_TRUE(sink.wait_for([&] {
        mount->get_date_time(time, offset);
        return time == "2024-3-5T7:4:9";
    }));
    EXPECT_EQ(offset, "1");
}

TEST_F(Indigo_Mount_Test, AMountWithOnlyASiderealClockAndOneThatIsSetOnItsDefinition)
{
    // The clock set on the definition of UTC_TIME, from the (fixed) computer's clock.
    settings.dt.utc_auto_set_mount = true;
    define_mount(mount_name);
    connect_mount();
    // The missing zeros show that the client wrote this: the server's definition had the same
    // moment as "2024-01-15T00:00:00".
    ASSERT_TRUE(sink.wait_for([&] { return read_back(std::string(mount_name) + ".UTC_TIME.TIME") == "2024-1-15T0:0:0"; }));
    EXPECT_EQ(read_back(std::string(mount_name) + ".UTC_TIME.OFFSET"), "0");

    // The settings change while the mount is connected: the next connect step takes them. The
    // offset is the one in use, not the manual one.
    settings.dt.utc_auto_set_mount = false;
    settings.dt.utc_offset_manual = 0.0;
    settings.dt.dst_offset_manual = 0.0;
    settings.utc_offset_in_use = 5.5;
    settings.dst_hours_in_use = 1.0;
    // Defined without "on_connect" and without UTC_TIME: a sidereal time is the one clock this
    // mount has.
    define_device("Mount L", 1, "indigo_mount_test");
    define("Mount L", "MOUNT_EQUATORIAL_COORDINATES", "number", R"([{"name":"RA","value":2},{"name":"DEC","value":45}])",
           R"("state":"Ok")");
    define("Mount L", "MOUNT_LST_TIME", "number", R"([{"name":"TIME","value":6.5}])", R"("state":"Ok")");
    ASSERT_TRUE(sink.wait_for([&] { return !mount->bus_name_of("Mount L").empty(); }));
    // The bus name has to be known before the device is watched and connected. The wait after it
    // matters because the client was on another mount until now, and get_date_time has to answer
    // for this one.
    mount->watch_device("Mount L");
    mount->connect_device("Mount L");
    ASSERT_TRUE(sink.wait_for([&] { return mount->connected_bus_name() == mount->bus_name_of("Mount L"); }));
    settle();
    clear_changes();
    sink.clear();
    std::string time, offset;
    mount->get_date_time(time, offset);
    Maths_Orv m;
    // A sidereal time carries no date, so the client takes it from its own clock and works out the
    // UTC at which 6.5 h occurs on that day at the site's longitude.
    EXPECT_EQ(time, Indigo_Mount::time_text(m.sidereal_to_utc_time_on({2024, 1, 15, 0, 0, 0}, 6.5, site.longitude)));
    // For such a mount the second text is the sidereal time itself, not an offset from UTC.
    EXPECT_EQ(offset, "6.500000");

    const Sky_DateTime t{2024, 3, 5, 7, 4, 9};
    std::tm local{};
    localtime_r(&night, &local);
    // The returned text is the computer's local time from the fixed clock, not `t`; the sidereal
    // time that is sent does come from `t`.
    EXPECT_EQ(mount->set_date_time(t), Indigo_Mount::time_text({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                                local.tm_hour, local.tm_min, local.tm_sec}));
    const Json::Value c = changes_when(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["name"].asString(), "MOUNT_LST_TIME");
    EXPECT_NEAR(std::stod(item_of(c[0], "TIME")), m.local_sidereal_time(t, site.longitude), 1e-9);
    // The clock event belongs to mounts with UTC_TIME, so setting a sidereal clock raises none.
    EXPECT_EQ(sink.count(Ev::mount_clock), 0);
}

TEST_F(Indigo_Mount_Test, AMountOfTheDateTakesAndGivesPrecessedPositions)
{
    define_mount(mount_name, 0.0);
    connect_mount();
    mount->slew_to(30.0, 80.0, "Polar Target", false);
    const Json::Value c = changes_when(2);
    ASSERT_EQ(c.size(), 2u);
    double ra = 30.0, dec = 80.0, sent_ra = 0, sent_dec = 0;
    // Turns the J2000 target into the position of the date, in place, as the value the mount
    // should have been sent.
    Maths_Orv().j2000_to_jnow(ra, dec);
    sent_position(c[1], sent_ra, sent_dec);
    EXPECT_NEAR(sent_ra, ra, 1e-6);
    EXPECT_NEAR(sent_dec, dec, 1e-6);
    EXPECT_GT(std::fabs(sent_ra - 30.0), 0.1);   // years of precession at 80 degrees north
    // The way back: the position the mount reports is of the date, and get_ra_dec has to return it
    // as J2000, close to the 30 and 80 asked for.
    ASSERT_TRUE(sink.wait_for([&] {
        double r = 0, d = 0;
        mount->get_ra_dec(r, d, 1);
        return std::fabs(r - 30.0) < 1e-3 && std::fabs(d - 80.0) < 1e-3;
    }));
}

TEST_F(Indigo_Mount_Test, APositionOutOfRangeIsUnknownNeverAPlausiblePlace)
{
    // RA 1e300 h and DEC NaN in the definition; later RA 25 h.
    define_device("Mount X", 1, "indigo_mount_test");
    // The values are strings because JSON has no number for NaN.
    define("Mount X", "MOUNT_EQUATORIAL_COORDINATES", "number",
           R"([{"name":"RA","value":"1e300","min":0,"max":24},{"name":"DEC","value":"nan","min":-90,"max":90}])",
           R"("state":"Ok")");
    // Opened before the mount exists, so that it has the lines logged while the definitions
    // arrive.
    Log_File log;
    mount = std::make_unique<Indigo_Mount>(&sink, &site, &settings);
    // The steps are done by hand, since connect_mount waits for a readable position and this mount
    // has none.
    mount->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return !mount->bus_name_of("Mount X").empty(); }));
    mount->watch_device("Mount X");
    mount->connect_device("Mount X");
    ASSERT_TRUE(sink.wait_for([&] { return mount->connected_bus_name() == mount->bus_name_of("Mount X"); }));
    settle();
    const std::string unknown = "E9 ( Unable to get RA and DEC values ) - The mount's position is unknown";
    // Started at 1 so that the NaN found below must have been written by the call that failed. A
    // caller that ignores the exception is then left with no usable place.
    double ra = 1, dec = 1;
    EXPECT_EQ(failure_of([&] { mount->get_ra_dec(ra, dec, 1); }).rfind(unknown, 0), 0u);
    EXPECT_TRUE(std::isnan(ra) && std::isnan(dec)) << ra << " " << dec;
    EXPECT_TRUE(log.has("Mount X.MOUNT_EQUATORIAL_COORDINATES.RA: the value '1e300' is out of range; it is unknown"));
    EXPECT_TRUE(log.has("Mount X.MOUNT_EQUATORIAL_COORDINATES.DEC: the value 'nan'"));

    // A valid place is taken; 25 h is no RA: unknown again, reported so to the panel.
    sink.clear();
    update("Mount X", "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":3,"DEC":10})");
    // Waits for a finite RA and not just for any report, so that the read that follows sees the
    // new position.
    ASSERT_TRUE(sink.wait_for([&] { return !positions().empty() && std::isfinite(positions().back().value_1); }));
    mount->get_ra_dec(ra, dec, 1);
    EXPECT_DOUBLE_EQ(ra, 45.0);
    EXPECT_DOUBLE_EQ(dec, 10.0);
    sink.clear();
    update("Mount X", "MOUNT_EQUATORIAL_COORDINATES", R"({"RA":25,"DEC":10})");
    ASSERT_TRUE(sink.wait_for([&] { return !positions().empty(); }));
    // The event is still sent, with NaN as its RA, so the panel learns that the position was lost
    // and does not go on showing 45 degrees.
    EXPECT_TRUE(std::isnan(positions().back().value_1)) << positions().back().value_1;
    EXPECT_EQ(failure_of([&] { mount->get_ra_dec(ra, dec, 0); }).rfind(unknown, 0), 0u);
    EXPECT_TRUE(log.has("Mount X.MOUNT_EQUATORIAL_COORDINATES.RA: the value '25' is out of range; it is unknown"));
}

TEST_F(Indigo_Mount_Test, BeforeADeviceIsConnectedTheOperationsFindNoProperty)
{
    define_mount(mount_name);
    mount = std::make_unique<Indigo_Mount>(&sink, &site, &settings);
    // With the clock at night the Sun can't be what refuses the slew below, so the missing
    // property is what gets reported.
    set_time(night);
    mount->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 1; }));
    double ra = 5, dec = 5;
    EXPECT_EQ(failure_of([&] { mount->get_ra_dec(ra, dec, 1); }), "E9 ( Unable to get RA and DEC values ) - Property is null");
    // Without a property the outputs are set to 0, unlike a position out of range, which gives
    // NaN.
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(failure_of([&] { mount->set_slew_rate(0); }), "E2 ( Unable to set the slew rate ) - Property is null");
    EXPECT_EQ(failure_of([&] { mount->set_park(true); }), "E5 ( Attempting to park/unpark the mount ) -  property is null");
    EXPECT_EQ(failure_of([&] { mount->slew_to(30, 80, "NONE", false); }),
              "E10 ( Unable to slew the mount ) - Item output is null");
    EXPECT_EQ(failure_of([&] { mount->move(0); }), "E12 ( Unable to move the mount ) - Property is null");
    std::string t, o;
    EXPECT_EQ(failure_of([&] { mount->get_date_time(t, o); }),
              "E13 ( Unable to get date / time from mount ) - Property is null");
    int current = 7;
    std::vector<std::string> list;
    EXPECT_EQ(failure_of([&] { mount->get_park_options(list, current); }),
              "E3 ( Unable to get park position options ) - Property is null");
    // The index is set to -1, no choice, even though the call fails, so the 7 from before is not
    // left standing.
    EXPECT_EQ(current, -1);
}

TEST_F(Indigo_Mount_Test, DestroyedWhileTheServerEndsItWaitsForTheLibrarysThreadToLeave)
{
    define_mount(mount_name);
    // `mount` is still empty here: the helper gets the pointer together with the constructor's
    // arguments, the sink, the site and the settings.
    destroy_while_the_server_ends(mount, server, mount_name, &sink, &site, &settings);
}

} // namespace
} // namespace Orvantel::Testing
