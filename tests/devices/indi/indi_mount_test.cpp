// The INDI mount on fed properties and a fixed instant: the slew offset, range and horizon
// checks, precession, manual motion and aborts, coordinate reports and the guider restart,
// the clock and pier reports, and the switch lists.
#include "app/advanced_config.h"
#include "app/log.h"
#include "astro/maths_orv.h"
#include "astro/observer_site.h"
#include "devices/guider_control.h"
#include "devices/indi/indi_mount.h"
#include "devices/indi/indi_names.h"
#include "log_file.h"
#include "qz_event_sink.h"
#include "test_guider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using Orvantel::Testing::Qz_Event_Sink;
using Orvantel_ADV::Maths_Orv;
using Orvantel_ADV::Observer_Site;
namespace Ev = Orvantel_Device::Event_Ids;
namespace Nm = Names;

constexpr double fixed_jd = 2461400.5 + 0.3;   // a night in January 2027, UT 07:12

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class Fed_Mount : public Indi_Mount {
public:
    Fed_Mount(wxEvtHandler* panel, const Observer_Site* site, const Orvantel::Advanced_Config* config = nullptr)
        : Indi_Mount(panel, site, config)
    {
        watch_device("Mount A");
    }
    using Indi_Mount::on_number;
    using Indi_Mount::on_switch;
    using Indi_Mount::on_text;
    std::vector<Number_Vector> numbers;
    std::vector<Switch_Vector> switches;
    std::vector<Text_Vector> texts;
    void send(const Number_Vector& v) override { numbers.push_back(v); }
    void send(const Switch_Vector& v) override { switches.push_back(v); }
    void send(const Text_Vector& v) override { texts.push_back(v); }
    double julian_day_now() override { return fixed_jd; }

    Number_Vector coordinates(const char* name, double ra_hours, double dec, IPState state = IPS_IDLE)
    {
        Number_Vector v;
        v.device = "Mount A";
        v.name = name;
        v.state = state;
        v.elements = {{Nm::ra, "", "%g", ra_hours, 0, 24, 0}, {Nm::dec, "", "%g", dec, -90, 90, 0}};
        return v;
    }
    Switch_Vector switch_vector(const char* name, std::vector<std::pair<std::string, bool>> elements,
                                const std::string& device = "Mount A")
    {
        Switch_Vector v;
        v.device = device;
        v.name = name;
        for (auto& [n, on] : elements)
            v.elements.push_back({n, n + " label", on});
        return v;
    }
    void define_motion()
    {
        on_switch(switch_vector(Nm::telescope_motion_ns, {{Nm::motion_north, false}, {Nm::motion_south, false}}), true,
                  true);
        on_switch(switch_vector(Nm::telescope_motion_we, {{Nm::motion_west, false}, {Nm::motion_east, false}}), true,
                  true);
        on_switch(switch_vector(Nm::telescope_abort_motion, {{Nm::abort, false}}), true, true);
    }
};

// A site where the Sun is far below the horizon at fixed_jd, and the meridian's RA there.
struct Night_Site {
    Observer_Site site;
    double meridian_ra = 0;
    Night_Site()
    {
        Maths_Orv m;
        double sun_ra = 0, sun_dec = 0;
        m.body_position_at("Sun", fixed_jd, sun_ra, sun_dec);
        meridian_ra = std::fmod(sun_ra + 180.0, 360.0);
        const double gst = m.greenwich_sidereal_time_jd(fixed_jd) * 15.0;
        double lon = std::fmod(meridian_ra - gst + 720.0, 360.0);
        site.longitude = lon > 180.0 ? lon - 360.0 : lon;
        site.latitude = 30.0;
        site.set = true;
    }
};

class Indi_Mount_Fed : public ::testing::Test {
protected:
    Night_Site night;
    Qz_Event_Sink sink;
    Fed_Mount mount{&sink, &night.site};
};

TEST_F(Indi_Mount_Fed, SlewOffsetSideRangeAndFolding)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 0, 0), true);
    EXPECT_FALSE(mount.works_in_jnow());
    mount.set_slew_offset(0.5, -0.2, 1);
    mount.set_offset_enabled(true);
    const double west_ra = std::fmod(night.meridian_ra - 30.0 + 360.0, 360.0);
    const double east_ra = std::fmod(night.meridian_ra + 30.0, 360.0);
    struct Case {
        double ra, dec, sent_ra, sent_dec;
    };
    // Measured at pier state 1: west of the meridian subtracts, east adds.
    for (const Case& c : {Case{west_ra, 30.0, west_ra - 0.5, 30.2}, Case{east_ra, 30.0, east_ra + 0.5, 29.8}}) {
        mount.numbers.clear();
        mount.slew_to(c.ra, c.dec, "NONE", false);
        ASSERT_EQ(mount.numbers.size(), 1u);
        EXPECT_NEAR(mount.numbers[0].find(Nm::ra)->value * 15.0, std::fmod(c.sent_ra + 360.0, 360.0), 1e-9);
        EXPECT_NEAR(mount.numbers[0].find(Nm::dec)->value, c.sent_dec, 1e-9);
    }
    mount.set_offset_enabled(false);
    mount.numbers.clear();
    const std::string range = "RA and DEC ( out of range )";
    EXPECT_EQ(error_of([&] { mount.slew_to(360.0, 30.0, "NONE", false); }), range);
    EXPECT_EQ(error_of([&] { mount.slew_to(10.0, 90.5, "NONE", false); }), range);
    EXPECT_EQ(error_of([&] { mount.slew_to(NAN, 30.0, "NONE", false); }), range);
    EXPECT_TRUE(mount.numbers.empty());
    mount.slew_to(10.0, 90.0, "NONE", false);   // the pole is up at latitude 30
    EXPECT_EQ(mount.numbers.size(), 1u);

    // An offset that carries the target to exactly 360 folds it to 0.
    mount.set_slew_offset(360.0 - east_ra, 0.0, 1);
    mount.set_offset_enabled(true);
    mount.numbers.clear();
    mount.slew_to(east_ra, 30.0, "NONE", false);
    ASSERT_EQ(mount.numbers.size(), 1u);
    EXPECT_NEAR(mount.numbers[0].find(Nm::ra)->value, 0.0, 1e-9);
}

TEST_F(Indi_Mount_Fed, BelowTheHorizonNamesTheObjectOrItsPosition)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 0, 0), true);
    const std::string lead = "The selected object is currently below your local horizon.\n\n";
    const std::string none = error_of([&] { mount.slew_to(night.meridian_ra, -70.0, "NONE", false); });
    EXPECT_EQ(none.rfind(lead + "RA: ", 0), 0u) << none;
    EXPECT_NE(none.find("\nRises at: Never Rises"), std::string::npos) << none;
    const std::string named = error_of([&] { mount.slew_to(night.meridian_ra, -70.0, "M 13", false); });
    EXPECT_EQ(named, lead + "M 13 ( Rises at: Never Rises )");
    EXPECT_TRUE(mount.numbers.empty());
}

// The horizon is that of the date: between J2000 and 2027 a rising target near the horizon
// moves by a third of a degree, and the two positions of one target can lie either side of it.
TEST_F(Indi_Mount_Fed, TheHorizonIsThatOfTheDate)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 0, 0), true);
    Maths_Orv m;
    const double lat = night.site.latitude, lon = night.site.longitude;
    const auto above = [&](double ra, double dec, bool of_date) {
        if (of_date)
            m.j2000_to_date_at(fixed_jd, ra, dec);
        return m.is_above_horizon_at(fixed_jd, ra, dec, lat, lon);
    };
    // At Dec 0 the horizon lies about 90 degrees either side of the meridian: precession moves
    // the rising target down and the setting one up. Find one of each around the circle.
    double up_of_date = NAN, down_of_date = NAN;
    for (double r = 0.0; r < 360.0; r += 0.01) {
        const bool j2000 = above(r, 0.0, false), of_date = above(r, 0.0, true);
        if (!j2000 && of_date && std::isnan(up_of_date))
            up_of_date = r;
        if (j2000 && !of_date && std::isnan(down_of_date))
            down_of_date = r;
    }
    ASSERT_FALSE(std::isnan(up_of_date));
    ASSERT_FALSE(std::isnan(down_of_date));
    mount.numbers.clear();
    mount.slew_to(up_of_date, 0.0, "NONE", false);
    EXPECT_EQ(mount.numbers.size(), 1u) << "above the horizon of the date";
    mount.numbers.clear();
    EXPECT_EQ(error_of([&] { mount.slew_to(down_of_date, 0.0, "M 13", false); }).rfind(
                  "The selected object is currently below your local horizon.", 0),
              0u);
    EXPECT_TRUE(mount.numbers.empty());
}

// The date and time settings' offsets in use, not the manual ones (0 in automatic mode): for the
// rise time of a refused slew and for the clock set when the mount defines TIME_UTC.
TEST(Indi_Mount, RiseTimeAndAutomaticClockUseTheOffsetsInUse)
{
    Night_Site night;
    Qz_Event_Sink sink;
    Orvantel::Advanced_Config config;
    config.dt.utc_offset_manual = 0.0;
    config.dt.dst_offset_manual = 0.0;
    config.utc_offset_in_use = 5.5;
    config.dst_hours_in_use = 1.0;
    config.dt.utc_auto_set_mount = true;
    Fed_Mount mount(&sink, &night.site, &config);
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 0, 0), true);

    // Opposite the meridian on the equator: below the horizon, and it rises.
    const double ra = std::fmod(night.meridian_ra + 180.0, 360.0);
    Maths_Orv m;
    // The target is J2000; it rises where its position of the date does.
    double ra_of_date = ra, dec_of_date = 0.0;
    m.j2000_to_date_at(fixed_jd, ra_of_date, dec_of_date);
    const std::string in_use =
        m.rise_transit_set_text(30.0, night.site.longitude, ra_of_date, dec_of_date, 5.5, 1.0).rise_text;
    ASSERT_NE(in_use, m.rise_transit_set_text(30.0, night.site.longitude, ra_of_date, dec_of_date, 0.0, 0.0).rise_text);
    EXPECT_EQ(error_of([&] { mount.slew_to(ra, 0.0, "M 13", false); }),
              "The selected object is currently below your local horizon.\n\nM 13 ( Rises at: " + in_use + " )");

    Text_Vector t;
    t.device = "Mount A";
    t.name = Nm::time_utc;
    t.elements = {{Nm::utc, "", "2027-01-01T07:00:00"}, {Nm::offset, "", "0"}};
    // The listener thread defines TIME_UTC while the GUI thread changes the settings: it sets the
    // clock as the last connect step found them (ThreadSanitizer sees any read of the settings).
    std::thread listener([&] { mount.on_text(t, true); });
    for (int i = 0; i < 1000; ++i) {
        config.utc_offset_in_use = 2.0;
        config.dt.utc_auto_set_mount = false;
    }
    listener.join();
    ASSERT_EQ(mount.texts.size(), 1u);
    EXPECT_EQ(mount.texts[0].find(Nm::offset)->text, "6.5");

    // The next connect step takes the settings as they are now.
    mount.texts.clear();
    mount.watch_device("Mount A");
    mount.on_text(t, true);
    EXPECT_TRUE(mount.texts.empty());
}

TEST_F(Indi_Mount_Fed, MountOfTheDateGetsPrecessedTargets)
{
    mount.on_number(mount.coordinates(Nm::equatorial_eod_coord, 0, 0), true);
    EXPECT_TRUE(mount.works_in_jnow());
    const double ra = night.meridian_ra, dec = 30.0;
    mount.slew_to(ra, dec, "NONE", false);
    ASSERT_EQ(mount.numbers.size(), 1u);
    double pra = ra, pdec = dec;
    Maths_Orv().j2000_to_jnow(pra, pdec);
    EXPECT_NEAR(mount.numbers[0].find(Nm::ra)->value, pra / 15.0, 1e-9);
    EXPECT_NEAR(mount.numbers[0].find(Nm::dec)->value, pdec, 1e-9);
    EXPECT_GT(std::fabs(pra - ra), 0.05);

    // get_ra_dec in hours: precessed back to J2000 in degrees first.
    mount.on_number(mount.coordinates(Nm::equatorial_eod_coord, pra / 15.0, pdec), false);
    double out_ra = 0, out_dec = 0;
    mount.get_ra_dec(out_ra, out_dec, 0);
    EXPECT_NEAR(out_ra, ra / 15.0, 1e-4);
    EXPECT_NEAR(out_dec, dec, 1e-4);
}

TEST_F(Indi_Mount_Fed, MotionAndAborts)
{
    EXPECT_EQ(error_of([&] { mount.move(0); }), "E2 ( Unable to move the mount ) - ISwitchVectorProperty is null");
    mount.define_motion();
    // Before any motion an abort switches the motion elements off.
    mount.abort_motion();
    ASSERT_EQ(mount.switches.size(), 2u);
    EXPECT_EQ(mount.switches[0].name, Nm::telescope_motion_ns);
    EXPECT_EQ(mount.switches[0].on_index(), -1);
    mount.switches.clear();
    mount.move(8);   // not a direction: only the abort's vectors go out
    EXPECT_EQ(mount.switches.size(), 2u);
    mount.switches.clear();
    mount.move(5);   // north-west
    ASSERT_EQ(mount.switches.size(), 4u);
    EXPECT_TRUE(mount.switches[2].find(Nm::motion_north)->on);
    EXPECT_FALSE(mount.switches[2].find(Nm::motion_south)->on);
    EXPECT_TRUE(mount.switches[3].find(Nm::motion_west)->on);
    EXPECT_FALSE(mount.switches[3].find(Nm::motion_east)->on);
    mount.switches.clear();
    mount.abort_motion();   // after a motion every abort sends ABORT
    ASSERT_EQ(mount.switches.size(), 1u);
    EXPECT_EQ(mount.switches[0].name, Nm::telescope_abort_motion);
    EXPECT_TRUE(mount.switches[0].elements[0].on);
}

// A motion is the program's own only while its command is in force: a GOTO or a park to the
// end of the motion that follows; an unpark, a tracking change, a refusal, a GOTO the mount
// never starts and a stop end the mark. A stop, sent from here or reported by the mount
// (whoever asked it), makes the motion's end a stop before the target.
TEST_F(Indi_Mount_Fed, TheOwnMotionMarkLastsWhileTheCommandIsInForceAndAStopIsReported)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20), true);
    mount.define_motion();
    mount.on_switch(mount.switch_vector(Nm::telescope_park, {{Nm::park, false}, {Nm::unpark, true}}), true, true);
    mount.on_switch(mount.switch_vector(Nm::telescope_track_state, {{Nm::track_on, true}, {Nm::track_off, false}}),
                    true, true);
    struct Seen {
        bool busy = false;
        int own = -1, stopped = -1;
    };
    // Where the mount reports itself: where the last GOTO was sent (it arrives there).
    double at_ra = 1, at_dec = 20;
    const auto report = [&](IPState s) {
        mount.on_number(mount.coordinates(Nm::equatorial_coord, at_ra, at_dec, s), false);
        const auto p = sink.with_id(Ev::mount_position);
        return Seen{p.back().flag, p.back().initial, p.back().number};
    };
    const auto abort_reported = [&] {
        Switch_Vector v = mount.switch_vector(Nm::telescope_abort_motion, {{Nm::abort, false}});
        v.state = IPS_OK;
        mount.on_switch(v, false, true);
    };
    const auto go = [&] {
        mount.slew_to(night.meridian_ra, 30.0, "NONE", false);
        at_ra = mount.numbers.back().elements[0].value;
        at_dec = mount.numbers.back().elements[1].value;
    };

    // Park: its motion is the program's to its end; the next slew is someone else's.
    mount.set_park(true);
    EXPECT_EQ(report(IPS_BUSY).own, 1);
    Seen end = report(IPS_OK);
    EXPECT_EQ(end.own, 1);
    EXPECT_EQ(end.stopped, 0);
    EXPECT_EQ(report(IPS_BUSY).own, 0) << "the slew after the park's end";
    report(IPS_IDLE);

    // Unpark moves nothing: the slew that follows, whoever starts it, is not the program's.
    mount.set_park(true);
    mount.set_park(false);
    EXPECT_EQ(report(IPS_BUSY).own, 0);
    report(IPS_IDLE);
    // Tracking switched after a GOTO was sent, before the mount moved.
    go();
    mount.set_tracking(false);
    EXPECT_EQ(report(IPS_BUSY).own, 0);
    report(IPS_IDLE);

    // A GOTO the mount answers idle (a parked simulator, a sync mode) is refused by the third
    // idle report; up to then the next busy report is still its motion.
    go();
    for (int i = 0; i < Orvantel_Device::Motion_Watch::replies_before_refusal; ++i)
        report(IPS_IDLE);
    EXPECT_EQ(report(IPS_BUSY).own, 0);
    report(IPS_IDLE);
    go();
    report(IPS_IDLE);
    EXPECT_EQ(report(IPS_BUSY).own, 1);
    EXPECT_EQ(report(IPS_OK).stopped, 0);
    // Refused in alert.
    go();
    report(IPS_ALERT);
    EXPECT_EQ(report(IPS_BUSY).own, 0);
    report(IPS_IDLE);

    // Stopped from here, and by someone else (the mount reports the abort): both end short.
    go();
    report(IPS_BUSY);
    mount.abort_motion();
    end = report(IPS_IDLE);
    EXPECT_EQ(end.stopped, 1);
    EXPECT_EQ(end.own, 1);
    go();
    report(IPS_BUSY);
    abort_reported();
    EXPECT_EQ(report(IPS_BUSY).stopped, 0) << "still decelerating";
    end = report(IPS_IDLE);
    EXPECT_EQ(end.stopped, 1);
    EXPECT_EQ(report(IPS_BUSY).own, 0);
    EXPECT_EQ(report(IPS_OK).stopped, 0) << "a stop belongs to the motion it stopped";
    // An abort reported while nothing moves stops nothing.
    abort_reported();
    report(IPS_BUSY);
    EXPECT_EQ(report(IPS_OK).stopped, 0);
}

// A slew stopped by another client ends short whatever the order of the driver's reports: the
// stop's report before the coordinates' end (in either state), after it, or not at all while
// the mount ends away from the target. One that arrives is complete.
TEST_F(Indi_Mount_Fed, ASlewStoppedElsewhereEndsShortInAnyOrderOfReports)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20), true);
    mount.define_motion();
    const auto abort_report = [&](IPState state) {
        Switch_Vector v = mount.switch_vector(Nm::telescope_abort_motion, {{Nm::abort, false}});
        v.state = state;
        return v;
    };
    struct Case {
        const char* order;
        bool stop_before_end;
        IPState stop_state;
        bool stop_after_end;
        bool arrives;   // the mount ends on the target
        int stopped;
    };
    const Case cases[] = {
        {"stop Idle, end, stop Ok (the simulator)", true, IPS_IDLE, true, false, 1},
        {"stop Ok, end", true, IPS_OK, false, false, 1},
        {"end away from the target, stop Ok", false, IPS_OK, true, false, 1},
        {"end away from the target, no stop seen", false, IPS_OK, false, false, 1},
        {"end on the target", false, IPS_OK, false, true, 0},
        {"stop failed (Alert), end on the target", true, IPS_ALERT, false, true, 0},
    };
    for (const Case& c : cases) {
        mount.slew_to(night.meridian_ra, 30.0, "NONE", false);
        const double ra = mount.numbers.back().elements[0].value, dec = mount.numbers.back().elements[1].value;
        mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20, IPS_BUSY), false);
        if (c.stop_before_end)
            mount.on_switch(abort_report(c.stop_state), false, true);
        const double end_ra = c.arrives ? ra : std::fmod(ra + 0.5, 24.0), end_dec = c.arrives ? dec : dec - 3.0;
        mount.on_number(mount.coordinates(Nm::equatorial_coord, end_ra, end_dec, IPS_IDLE), false);
        const auto end = sink.with_id(Ev::mount_position).back();
        if (c.stop_after_end)
            mount.on_switch(abort_report(IPS_OK), false, true);
        EXPECT_EQ(end.number, c.stopped) << c.order;
        EXPECT_EQ(end.initial, 1) << c.order;
        // Nothing is left over for the next slew.
        mount.on_number(mount.coordinates(Nm::equatorial_coord, end_ra, end_dec, IPS_IDLE), false);
    }
}

// A slew that lands behind its target in RA by the sky's turn since it was sent (a mount
// aiming at where the target stood then, with tracking off while it slews) arrived, however
// long the slew took; the same place reached at once, or one west of the target, is short.
TEST(Motion_Watch, ALongSlewLandingWhereTheSkyHasTurnedArrives)
{
    using Watch = Orvantel_Device::Motion_Watch;
    const Watch::Clock::time_point sent{std::chrono::seconds(1000)};
    struct Case {
        const char* what;
        double seconds;      // from the command to the end report
        double ra_offset;    // degrees of RA from the target at the end
        bool stopped;
    };
    const Case cases[] = {
        {"on the target at once", 1, 0.0, false},
        {"40 s of sky turn behind, after a 40 s slew", 40, 40 * Watch::sidereal_degrees_per_second, false},
        {"40 s of sky turn behind, after a 1 s slew", 1, 40 * Watch::sidereal_degrees_per_second, true},
        {"west of the target after a long slew", 40, -0.2, true},
        {"far beyond the sky's turn", 40, 1.0, true},
    };
    for (const Case& c : cases) {
        Watch watch;
        watch.slew_sent(23.99, 30.0, sent);
        EXPECT_FALSE(watch.position(true, false, 23.0, 35.0, sent).ended) << c.what;
        const double ra = std::fmod(23.99 + c.ra_offset / 15.0, 24.0);
        const Watch::Report end =
            watch.position(false, false, ra, 30.0, sent + std::chrono::milliseconds(int(c.seconds * 1000)));
        EXPECT_TRUE(end.ended) << c.what;
        EXPECT_EQ(end.stopped, c.stopped) << c.what;
    }
}

TEST_F(Indi_Mount_Fed, GuiderRestartsOnlyWhenAStoppedSlewEnds)
{
    Orvantel::Testing::Test_Guider guider;
    int restarts = 0;
    mount.set_guider(&guider);
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20), true);
    const auto report = [&](IPState s) {
        mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20, s), false);
        restarts += guider.take_command(Orvantel_Guider::Commands::restart);
    };
    report(IPS_IDLE);
    report(IPS_OK);
    EXPECT_EQ(restarts, 0);   // idle reports without a slew restart nothing
    guider.mark_stopped_for_slew(true);
    report(IPS_BUSY);
    report(IPS_OK);
    report(IPS_IDLE);
    report(IPS_OK);
    EXPECT_EQ(restarts, 1);
    guider.mark_stopped_for_slew(false);
    report(IPS_BUSY);
    report(IPS_OK);   // a slew the guider did not stop for
    EXPECT_EQ(restarts, 1);
    // A guider that is gone restarts nothing, even after a slew it stopped for.
    guider.mark_stopped_for_slew(true);
    guider.set_connected(false);
    report(IPS_BUSY);
    report(IPS_OK);
    EXPECT_EQ(restarts, 1);
    const auto positions = sink.with_id(Ev::mount_position);
    ASSERT_EQ(positions.size(), 11u);
    EXPECT_TRUE(positions[3].flag);
    EXPECT_FALSE(positions[4].flag);
    EXPECT_NEAR(positions[4].value_1, 15.0, 1e-9);
    EXPECT_EQ(positions[4].text, "Mount A");
    mount.set_guider(nullptr);
}

TEST_F(Indi_Mount_Fed, OnlyAConnectedGuiderInAutomaticModeHoldsASlew)
{
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 0, 0), true);
    const double ra = night.meridian_ra, dec = 30.0;
    struct Case {
        bool connected, automatic, stopped, held;
    };
    for (const Case c : {Case{true, true, false, true}, Case{false, true, false, false}, Case{true, false, false, false},
                         Case{true, true, true, false}}) {
        Orvantel::Testing::Test_Guider guider(c.connected);
        if (!c.automatic)
            guider.set_command(Orvantel_Guider::Commands::auto_off);
        guider.mark_stopped_for_slew(c.stopped);
        mount.set_guider(&guider);
        mount.numbers.clear();
        mount.slew_to(ra, dec, "M 13", false);
        EXPECT_EQ(mount.numbers.empty(), c.held) << c.connected << c.automatic << c.stopped;
        EXPECT_EQ(guider.take_command(Orvantel_Guider::Commands::stop_for_slew), c.held);
        if (c.held) {
            EXPECT_NEAR(guider.held_ra(), ra, 1e-9);
            EXPECT_NEAR(guider.held_dec(), dec, 1e-9);
        }
        mount.set_guider(nullptr);
    }
}

TEST_F(Indi_Mount_Fed, ClockAndPierReports)
{
    Text_Vector t;
    t.device = "Mount A";
    t.name = Nm::time_utc;
    t.elements = {{Nm::offset, "", "2.00"}, {Nm::utc, "", "2027-01-01T07:00:00"}};   // reversed on purpose
    mount.on_text(t, true);
    mount.on_text(t, false);
    EXPECT_EQ(sink.count(Ev::mount_clock), 0);   // the first update after watching is not reported
    t.elements[1].text = "2027-01-01T07:00:05";
    mount.on_text(t, false);
    ASSERT_EQ(sink.count(Ev::mount_clock), 1);
    EXPECT_EQ(sink.with_id(Ev::mount_clock)[0].text, "2027-01-01T07:00:05");
    EXPECT_EQ(sink.with_id(Ev::mount_clock)[0].offset_text, "2.00");
    std::string utc, offset;
    mount.get_date_time(utc, offset);
    EXPECT_EQ(utc, "2027-01-01T07:00:05");
    EXPECT_EQ(offset, "2.00");

    mount.on_switch(mount.switch_vector(Nm::telescope_pier_side, {{Nm::pier_west, false}, {Nm::pier_east, true}}), true,
                    true);
    EXPECT_EQ(mount.pier_side(), 1);
    mount.on_switch(mount.switch_vector(Nm::telescope_pier_side, {{Nm::pier_west, false}, {Nm::pier_east, false}}),
                    false, true);
    EXPECT_EQ(mount.pier_side(), 1);
    const auto pier = sink.with_id(Ev::mount_pier_side);
    ASSERT_EQ(pier.size(), 2u);
    EXPECT_EQ(pier[0].text, "Telescope: West of Meridian");
    EXPECT_EQ(pier[1].text, "");
    EXPECT_FALSE(pier[1].flag);
    mount.on_switch(mount.switch_vector(Nm::telescope_pier_side, {{Nm::pier_west, true}}), false, true);
    EXPECT_EQ(sink.count(Ev::mount_pier_error), 1);
}

TEST_F(Indi_Mount_Fed, SwitchListsSiteAndRanges)
{
    EXPECT_EQ(error_of([&] { mount.set_park_option(-1); }), "E12b ( Unable to change the park state ) - Park option out of range");
    std::vector<std::string> options;
    int current = 7;
    mount.on_switch(mount.switch_vector(Nm::telescope_park_option, {{"PARK_CURRENT", false}, {"PARK_DEFAULT", false}}),
                    true, true);
    mount.get_park_options(options, current);
    EXPECT_EQ(current, 7);   // no TELESCOPE_PARK yet
    EXPECT_EQ(options.size(), 2u);

    mount.on_switch(mount.switch_vector(Nm::telescope_track_mode, {{"TRACK_SIDEREAL", true}, {"TRACK_LUNAR", false}}),
                    true, true);
    std::vector<std::string> modes{"kept"};
    mount.get_track_modes(modes, current);
    EXPECT_EQ(modes, (std::vector<std::string>{"kept", "TRACK_SIDEREAL label", "TRACK_LUNAR label"}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(error_of([&] { mount.set_track_mode(2); }),
              "E10 ( Unable to set the tracking mode ) - Unable to set tracking mode, value out of range");
    EXPECT_TRUE(mount.switches.empty());
    mount.set_track_mode(1);
    ASSERT_EQ(mount.switches.size(), 1u);
    EXPECT_EQ(mount.switches[0].on_index(), 1);

    Number_Vector geo;
    geo.device = "Mount A";
    geo.name = Nm::geographic_coord;
    geo.elements = {{Nm::lat, "", "%g", 51, -90, 90, 0}, {Nm::long_, "", "%g", 0, 0, 360, 0}, {Nm::elev, "", "%g", 5, 0, 9000, 0}};
    for (auto [server_long, shown] : {std::pair{350.0, -10.0}, {180.0, -180.0}, {0.0, 0.0}}) {
        geo.elements[1].value = server_long;
        mount.on_number(geo, true);
        double lat = 0, lon = 99, elev = 0;
        mount.get_site(lat, lon, elev);
        EXPECT_DOUBLE_EQ(lon, shown) << server_long;
    }
    mount.set_site(51, -10, 5);
    ASSERT_EQ(mount.numbers.size(), 1u);
    EXPECT_DOUBLE_EQ(mount.numbers[0].find(Nm::long_)->value, 350.0);
}

TEST_F(Indi_Mount_Fed, OnlyTheCurrentMountGoingOffClearsItsProperties)
{
    mount.define_motion();
    const auto off = [&](const std::string& device) {
        mount.on_switch(mount.switch_vector(Nm::connection, {{Nm::connect, false}, {Nm::disconnect, true}}, device), false,
                        false);
    };
    off("Mount B");
    mount.move(0);
    EXPECT_FALSE(mount.switches.empty());
    off("Mount A");
    EXPECT_EQ(error_of([&] { mount.move(0); }), "E2 ( Unable to move the mount ) - ISwitchVectorProperty is null");
}

TEST(Indi_Mount, ClockWithoutAServerFailsAtOnce)
{
    Fed_Mount mount(nullptr, nullptr);
    Orvantel::Testing::Log_File log;
    std::string utc, offset;
    EXPECT_EQ(error_of([&] { mount.get_date_time(utc, offset); }), "timeout waiting for ITextVectorProperty: TIME_UTC");
    EXPECT_EQ(error_of([&] { mount.set_date_time({2025, 3, 4, 5, 6, 7}); }),
              "timeout waiting for ITextVectorProperty: TIME_UTC");
    // Without a server there was nothing to wait for: not one poll of the wait.
    EXPECT_FALSE(log.has("Waiting for ITextVectorProperty to become available")) << log.text();
    EXPECT_TRUE(mount.texts.empty());
    // And no slew without a site.
    EXPECT_NE(error_of([&] { mount.slew_to(10, 10, "NONE", true); }).find("No observer location is set"),
              std::string::npos);
}

TEST(Indi_Mount, WithoutAPanelEventsAreDropped)
{
    Night_Site night;
    Fed_Mount mount(nullptr, &night.site);
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 1, 20, IPS_BUSY), true);
    mount.on_switch(mount.switch_vector(Nm::telescope_pier_side, {{Nm::pier_west, true}, {Nm::pier_east, false}}), true,
                    true);
    EXPECT_EQ(mount.pier_side(), 0);
}

} // namespace

// A position that is no place in the sky (RA outside 0 to 24 h, DEC beyond the poles, not a
// number) is reported as unknown, told once as a read error, and never given as where the
// mount points; a real position afterwards is reported and given again.
TEST_F(Indi_Mount_Fed, PositionsOutsideTheSkyAreUnknown)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ra_hours, dec;
    };
    for (const Case& c : {Case{-5, 95}, Case{25, 10}, Case{5, -90.5}, Case{NAN, 10}, Case{5, inf}}) {
        SCOPED_TRACE(std::to_string(c.ra_hours) + " " + std::to_string(c.dec));
        sink.clear();
        mount.on_number(mount.coordinates(Nm::equatorial_coord, 3, 10), true);
        mount.on_number(mount.coordinates(Nm::equatorial_coord, c.ra_hours, c.dec), false);
        mount.on_number(mount.coordinates(Nm::equatorial_coord, c.ra_hours, c.dec), false);
        const auto positions = sink.with_id(Ev::mount_position);
        ASSERT_EQ(positions.size(), 3u);
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_TRUE(std::isnan(positions[i].value_1) && std::isnan(positions[i].value_2));
        }
        const auto errors = sink.with_id(Ev::mount_position_error);
        ASSERT_EQ(errors.size(), 1u) << "told once";
        EXPECT_EQ(errors[0].text.rfind("RA and DEC READ error - out of range: RA=", 0), 0u) << errors[0].text;
        double ra = 0, dec = 0;
        EXPECT_NE(error_of([&] { mount.get_ra_dec(ra, dec, 1); }).find("the mount's position is out of range"),
                  std::string::npos);
    }
    // The edges are places in the sky.
    sink.clear();
    mount.on_number(mount.coordinates(Nm::equatorial_coord, 24, -90), false);
    ASSERT_EQ(sink.count(Ev::mount_position), 1);
    EXPECT_EQ(sink.count(Ev::mount_position_error), 0);
    EXPECT_NEAR(sink.with_id(Ev::mount_position)[0].value_1, 360.0, 1e-9);
    double ra = 0, dec = 0;
    mount.get_ra_dec(ra, dec, 0);
    EXPECT_NEAR(ra, 24.0, 1e-9);
    EXPECT_NEAR(dec, -90.0, 1e-9);
}
