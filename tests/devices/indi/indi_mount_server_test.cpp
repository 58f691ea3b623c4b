// The INDI mount against a real indiserver with the telescope simulator: unparking, slews
// refused while the Sun is up (and sent with the override), below the horizon, the site and
// clock, and the guider's stop and restart around a slew. Sites and targets are worked out
// from the current time, so the tests hold at any hour.
#include "app/advanced_config.h"
#include "app/log.h"
#include "astro/maths_orv.h"
#include "astro/observer_site.h"
#include "devices/guider_control.h"
#include "test_guider.h"
#include "devices/indi/indi_mount.h"
#include "devices/indi/indi_names.h"
#include "panels/mount_logic.h"
#include "indi_server_peer.h"
#include "choose_device.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel::Testing::Qz_Event_Sink;
using Orvantel_ADV::Maths_Orv;
using Orvantel_ADV::Observer_Site;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* scope = "Telescope Simulator";

// A mount that records every vector it sends before sending it.
class Recording_Mount : public Indi_Mount {
public:
    using Indi_Mount::Indi_Mount;
    std::mutex lock;
    std::vector<Number_Vector> numbers;
    std::vector<Text_Vector> texts;
    void send(const Number_Vector& v) override
    {
        {
            std::lock_guard g(lock);
            numbers.push_back(v);
        }
        Indi_Mount::send(v);
    }
    void send(const Text_Vector& v) override
    {
        {
            std::lock_guard g(lock);
            texts.push_back(v);
        }
        Indi_Mount::send(v);
    }
    size_t sent_coordinates()
    {
        std::lock_guard g(lock);
        size_t n = 0;
        for (const auto& v : numbers)
            n += v.name == Names::equatorial_eod_coord || v.name == Names::equatorial_coord;
        return n;
    }
};

// Where the Sun is now, and a site and target at which it stands on the meridian.
struct Sky_Now {
    Maths_Orv m;
    double jd = 0, lst = 0, sun_ra = 0, sun_dec = 0;
    Sky_Now()
    {
        jd = m.julian_day_now();
        m.body_position_at("Sun", jd, sun_ra, sun_dec);
    }
    // Longitude (east positive, -180..180) at which a right ascension is on the meridian now.
    double longitude_for(double ra)
    {
        const double gst = m.greenwich_sidereal_time_jd(jd) * 15.0;
        double lon = std::fmod(ra - gst + 720.0, 360.0);
        return lon > 180.0 ? lon - 360.0 : lon;
    }
};

class Indi_Mount_Server : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        server = new Indi_Server_Peer({"indi_simulator_telescope"});
        ASSERT_TRUE(server->start(scope)) << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    Qz_Event_Sink sink;
    Observer_Site site;
    Orvantel::Advanced_Config config;
    Recording_Mount mount{&sink, &site, &config};

    void SetUp() override
    {
        mount.connect_server("127.0.0.1", server->port());
        // A mount left connected by the test before is taken as it is.
        ASSERT_TRUE(Orvantel::Testing::choose_device(mount, sink, scope));
        ASSERT_TRUE(sink.wait_for([&] {
            try {
                double r = 0, d = 0;
                mount.get_ra_dec(r, d, 1);
                std::vector<std::string> rates;
                int current = 0;
                mount.get_slew_rates(rates, current);
                mount.set_park(false);
                double lat = 0, lon = 0, elev = 0;
                mount.get_site(lat, lon, elev);   // the site and the clock: the last the tests use
                std::string utc, offset;
                mount.get_date_time(utc, offset);
                return mount.is_device_connected(scope);
            } catch (const std::exception&) {
                return false;
            }
        })) << server->output();
        server->set_property(std::string(scope) + ".POLLING_PERIOD.PERIOD_MS=100");
        ASSERT_TRUE(sink.wait_for([&] {
            const auto p = sink.with_id(Ev::mount_park);
            return !p.empty() && p.back().number == 0 && !p.back().flag;
        }));
    }

    // Puts the simulator at a position (of the date) without slewing.
    void sync_to(double ra_hours, double dec)
    {
        ASSERT_EQ(server->set_property(std::string(scope) + ".ON_COORD_SET.SYNC=On"), 0);
        ASSERT_EQ(server->set_property(std::string(scope) + ".EQUATORIAL_EOD_COORD.RA;DEC=" +
                                       std::to_string(ra_hours) + ";" + std::to_string(dec)),
                  0);
        ASSERT_EQ(server->set_property(std::string(scope) + ".ON_COORD_SET.TRACK=On"), 0);
    }

    bool slew_ended_near(double ra, double dec)
    {
        // Busy first, then a report that is not Busy at the target.
        if (!sink.wait_for([&] {
                for (const auto& e : sink.with_id(Ev::mount_position))
                    if (e.flag)
                        return true;
                return false;
            }))
            return false;
        return sink.wait_for(
            [&] {
                const auto p = sink.with_id(Ev::mount_position);
                return !p.empty() && !p.back().flag && std::fabs(p.back().value_1 - ra) < 0.2 &&
                       std::fabs(p.back().value_2 - dec) < 0.2;
            },
            // The simulator slews in its own time, which a loaded machine stretches.
            90000);
    }
};
Indi_Server_Peer* Indi_Mount_Server::server = nullptr;

TEST_F(Indi_Mount_Server, SunUpRefusesTheSlewUnlessOverridden)
{
    Sky_Now sky;
    site.latitude = std::clamp(sky.sun_dec - 20.0, -80.0, 80.0);
    site.longitude = sky.longitude_for(sky.sun_ra);
    site.set = true;
    // Near the zenith, with the Sun on the meridian 20 degrees further along.
    const double ra = sky.sun_ra;
    const double dec = site.latitude;
    sync_to(std::fmod(ra + 2.0, 360.0) / 15.0, dec);
    sink.clear();
    EXPECT_THROW(mount.slew_to(ra, dec, "NONE", false), Orvantel_Device::Sun_Exception);
    EXPECT_EQ(mount.sent_coordinates(), 0u);

    mount.slew_to(ra, dec, "NONE", true);
    EXPECT_EQ(mount.sent_coordinates(), 1u);
    EXPECT_TRUE(slew_ended_near(ra, dec)) << "slew did not end at the target";
}

TEST_F(Indi_Mount_Server, TargetBelowTheHorizonIsRefused)
{
    site.latitude = 51.0;
    site.longitude = 0.0;
    site.set = true;
    try {
        mount.slew_to(10.0, -89.0, "NONE", true);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("below your local horizon"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("\nRises at: Never Rises"), std::string::npos) << e.what();
    }
    EXPECT_EQ(mount.sent_coordinates(), 0u);

    // Without a chosen site there is no horizon to check against.
    site.set = false;
    try {
        mount.slew_to(10.0, 50.0, "M 13", true);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("location"), std::string::npos) << e.what();
    }
    EXPECT_EQ(mount.sent_coordinates(), 0u);
}

TEST_F(Indi_Mount_Server, SiteAndClockGoToTheMount)
{
    // The simulator defines its site again while it settles after connecting; a set that
    // meets that moment finds no site to set.
    ASSERT_TRUE(sink.wait_for([&] {
        try {
            mount.set_site(51.0, -10.0, 50.0);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }));
    // The simulator's own site may be reported first: the wait is for the site it was sent.
    EXPECT_TRUE(sink.wait_for([&] {
        const auto sites = sink.with_id(Ev::mount_site);
        return !sites.empty() && sites.back().text.find("Longitude: 350") != std::string::npos;
    })) << (sink.count(Ev::mount_site) > 0 ? sink.with_id(Ev::mount_site).back().text : "no site reported");
    double lat = 0, lon = 0, elev = 0;
    mount.get_site(lat, lon, elev);
    EXPECT_NEAR(lat, 51.0, 1e-6);
    EXPECT_NEAR(lon, -10.0, 1e-6);
    EXPECT_NEAR(elev, 50.0, 1e-6);

    config.utc_offset_in_use = 5;
    config.dst_hours_in_use = 0.5;
    EXPECT_EQ(mount.set_date_time({2025, 3, 4, 5, 6, 7}), "2025-03-04T05:06:07");
    {
        std::lock_guard g(mount.lock);
        ASSERT_FALSE(mount.texts.empty());
        const Text_Vector& sent = mount.texts.back();
        EXPECT_EQ(sent.name, Names::time_utc);
        EXPECT_EQ(sent.find(Names::utc)->text, "2025-03-04T05:06:07");
        EXPECT_EQ(sent.find(Names::offset)->text, "5.5");
    }
    ASSERT_TRUE(sink.wait_for([&] {
        std::string utc, offset;
        mount.get_date_time(utc, offset);
        return utc.rfind("2025-03-04T05:06:07", 0) == 0;
    }));
}

TEST_F(Indi_Mount_Server, GuiderStopsBeforeAndRestartsOnceAfterTheSlew)
{
    Sky_Now sky;
    // A night site: the Sun on the far meridian.
    site.latitude = std::clamp(-sky.sun_dec, -60.0, 60.0);
    site.longitude = sky.longitude_for(std::fmod(sky.sun_ra + 180.0, 360.0));
    site.set = true;
    const double ra = std::fmod(sky.sun_ra + 180.0, 360.0);
    const double dec = site.latitude;
    sync_to(std::fmod(ra + 2.0, 360.0) / 15.0, dec);

    // The guider's worker issues the held slew again once guiding has stopped.
    Orvantel::Testing::Test_Guider guider;
    mount.set_guider(&guider);
    sink.clear();
    mount.slew_to(ra, dec, "M 13", false);
    ASSERT_TRUE(guider.take_command(Orvantel_Guider::Commands::stop_for_slew));
    EXPECT_NEAR(guider.held_ra(), ra, 1e-9);
    EXPECT_EQ(mount.sent_coordinates(), 0u);
    guider.mark_stopped_for_slew(true);
    std::thread worker([&] { mount.slew_to(guider.held_ra(), guider.held_dec(), "NONE", true); });
    worker.join();
    EXPECT_TRUE(slew_ended_near(ra, dec)) << "the resumed slew did not end at the target";
    EXPECT_EQ(mount.sent_coordinates(), 1u);
    ASSERT_TRUE(sink.wait_for([&] { return guider.take_command(Orvantel_Guider::Commands::restart); }));
    // Idle reports keep coming; none of them restarts guiding again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(guider.take_command(Orvantel_Guider::Commands::restart));
    mount.set_guider(nullptr);
}

// A Sync on a star, then a GOTO to that star, sends the mount back to where it stood when the
// star was centred: the offset is applied in the units it was measured in, at every
// declination and across 0h.
TEST_F(Indi_Mount_Server, GotoAfterSyncLandsWhereTheSyncWasTaken)
{
    Sky_Now sky;
    struct Case {
        double mount_ra, mount_dec, star_ra, star_dec, latitude;
    };
    const Case cases[] = {
        {100.0, 0.0, 100.6, 0.3, 0.0},
        {100.0, 60.0, 100.6, 60.3, 50.0},
        {100.0, -75.0, 100.6, -74.7, -60.0},
        {359.8, 30.0, 0.3, 30.2, 30.0},   // the star past 0h, the mount before it
    };
    bool settled = false;
    for (const Case& c : cases) {
        // The mount an hour and a half east of the meridian, high in the sky.
        site.latitude = c.latitude;
        site.longitude = sky.longitude_for(std::fmod(c.mount_ra - 22.5 + 360.0, 360.0));
        site.set = true;
        double place_ra = c.mount_ra, place_dec = c.mount_dec;
        sky.m.j2000_to_jnow(place_ra, place_dec);
        mount.set_offset_enabled(false);
        sink.clear();
        sync_to(place_ra / 15.0, place_dec);
        // Where the mount says it points (J2000), once it reports the new place.
        double mount_ra = 0, mount_dec = 0;
        ASSERT_TRUE(sink.wait_for([&] {
            mount.get_ra_dec(mount_ra, mount_dec, 1);
            return sky.m.angular_separation(mount_ra, mount_dec, c.mount_ra, c.mount_dec) < 0.01;
        })) << "the simulator was not placed at " << c.mount_ra << "," << c.mount_dec;
        if (!settled) {
            // The simulator's first GOTO after connecting ends a few arcseconds off whatever
            // it is sent; after one GOTO it ends where it is sent.
            sink.clear();
            mount.slew_to(std::fmod(mount_ra + 1.0, 360.0), mount_dec, "NONE", true);
            ASSERT_TRUE(slew_ended_near(std::fmod(mount_ra + 1.0, 360.0), mount_dec));
            sink.clear();
            sync_to(place_ra / 15.0, place_dec);
            ASSERT_TRUE(sink.wait_for([&] {
                mount.get_ra_dec(mount_ra, mount_dec, 1);
                return sky.m.angular_separation(mount_ra, mount_dec, c.mount_ra, c.mount_dec) < 0.01;
            }));
            settled = true;
        }

        // Sync: the star's catalogue position against the mount's, as the panel measures it.
        const Orvantel_Panels::Sync_Offset offset = Orvantel_Panels::sync_offset(c.star_ra, c.star_dec, mount_ra, mount_dec);
        const bool west = sky.m.is_west_of_meridian_at(sky.m.julian_day_now(), c.star_ra, c.star_dec, site.latitude,
                                                       site.longitude);
        mount.set_slew_offset(offset.ra, offset.dec, west ? 1 : 0);
        mount.set_offset_enabled(true);

        sink.clear();
        const size_t sent_before = mount.sent_coordinates();
        mount.slew_to(c.star_ra, c.star_dec, "NONE", true);
        ASSERT_EQ(mount.sent_coordinates(), sent_before + 1);
        // What the simulator was sent (of the date) is where it stood at the sync.
        double sent_ra = 0, sent_dec = 0;
        {
            std::lock_guard g(mount.lock);
            const Number_Vector& v = mount.numbers.back();
            sent_ra = v.find(Names::ra)->value * 15.0;
            sent_dec = v.find(Names::dec)->value;
        }
        EXPECT_LT(sky.m.angular_separation(sent_ra, sent_dec, place_ra, place_dec) * 3600.0, 1.0)
            << "dec " << c.mount_dec << ": sent " << sent_ra << "," << sent_dec << " for " << place_ra << ","
            << place_dec;
        ASSERT_TRUE(slew_ended_near(mount_ra, mount_dec)) << "the slew to " << c.star_ra << "," << c.star_dec
                                                         << " did not end";
        // And there it reports itself, to the step its tracking moves in between two polls
        // (0.1 s of sidereal motion: 1.5 arcseconds of RA on the equator).
        double ra = 0, dec = 0;
        mount.get_ra_dec(ra, dec, 1);
        EXPECT_LT(sky.m.angular_separation(ra, dec, mount_ra, mount_dec) * 3600.0, 1.0 + 1.5 * std::cos(dec * M_PI / 180.0))
            << "dec " << c.mount_dec << ": landed at " << ra << "," << dec << " for " << mount_ra << "," << mount_dec;
    }
    mount.set_offset_enabled(false);
}

} // namespace

// A mount another client left connected and tracking (a server reconnect, a restart of the
// program) is taken as it is: no reconnection, tracking stays on, and its position, tracking,
// park state and rates are known at once.
TEST_F(Indi_Mount_Server, AMountConnectedOnTheServerIsTakenAsItIs)
{
    sink.clear();
    mount.set_tracking(true);
    ASSERT_TRUE(sink.wait_for([&] {
        const auto t = sink.with_id(Ev::mount_tracking);
        return !t.empty() && t.back().flag;
    })) << "the simulator never tracked";

    Qz_Event_Sink second_sink;
    Recording_Mount second(&second_sink, &site, &config);
    second.connect_server("127.0.0.1", server->port());
    bool watched = false;
    ASSERT_TRUE(Orvantel::Testing::choose_device(second, second_sink, scope, &watched));
    ASSERT_TRUE(watched);
    EXPECT_TRUE(second_sink.wait_for([&] {
        const auto t = second_sink.with_id(Ev::mount_tracking);
        return !t.empty() && t.back().flag && second_sink.count(Ev::mount_position) > 0 &&
               second_sink.count(Ev::mount_park) > 0 && second_sink.count(Ev::mount_slew_rates) > 0;
    }, 20000));
    double ra = 0, dec = 0;
    EXPECT_NO_THROW(second.get_ra_dec(ra, dec, 1));
    std::vector<std::string> rates;
    int current = 0;
    EXPECT_NO_THROW(second.get_slew_rates(rates, current));
    EXPECT_FALSE(rates.empty());
    for (Qz_Event_Sink* s : {&sink, &second_sink})
        for (const auto& e : s->with_id(Ev::device_connection))
            EXPECT_NE(e.int_value, 1) << "the mount was disconnected";
    const auto tracking = sink.with_id(Ev::mount_tracking);
    EXPECT_TRUE(tracking.back().flag) << "tracking went off";
    EXPECT_TRUE(second.is_device_connected(scope));
    second.disconnect_server();
}
