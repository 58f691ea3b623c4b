#pragma once
// Whose motion a mount's position reports show, and how it ended, whichever framework serves
// the mount. A motion is this program's own only while its command is in force: from a slew,
// park or nudge sent to the end of the motion that follows, or until the mount shows it will
// not come (it refused the command, or never went busy); an unpark or a tracking change ends
// what is left of a mark, since neither moves the mount. A stop of a running motion, sent from
// here or reported by the mount (a hand controller's or another client's), makes its end a
// stop before the target. So is the end of a slew of this program away from where it was
// sent: a stop from elsewhere may be reported after the mount already shows the end.
//
// The commands come from the GUI or the guider's thread, the reports from the client library's
// thread: every member is taken under one lock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace Orvantel_Device {

class Motion_Watch {
public:
    // What one position report says of the motion.
    struct Report {
        bool own = false;       // the motion is this program's
        bool ended = false;     // the report ends a motion the mount had shown busy
        bool stopped = false;   // with `ended`: the motion was stopped before its target
    };

    // Reports after a command that show the mount idle before it counts as refused: one may
    // have been on its way before the driver read the command, another is the driver's answer.
    static constexpr int replies_before_refusal = 3;

    // A slew ending farther than this from its target (degrees on the sky) was stopped.
    static constexpr double arrival_tolerance = 0.1;
    // How fast the sky turns (degrees of RA a second). A mount that aims at where the target
    // stood when the slew was sent, with its tracking off while it slews, lands behind it in RA
    // by as much as the sky has turned since: a long slew (a flip, a busy driver) is no stop.
    static constexpr double sidereal_degrees_per_second = 360.0 / 86164.0905;

    using Clock = std::chrono::steady_clock;

    // A slew, park or nudge of this program is about to be sent.
    void command_sent()
    {
        std::lock_guard hold(lock);
        own = true;
        stop_seen = false;
        replies_left = replies_before_refusal;
        has_target = false;
    }
    // A slew to these coordinates (RA in hours, DEC in degrees, as the mount reports them).
    void slew_sent(double ra_hours, double dec, Clock::time_point when = Clock::now())
    {
        command_sent();
        std::lock_guard hold(lock);
        has_target = std::isfinite(ra_hours) && std::isfinite(dec);
        target_ra = ra_hours;
        target_dec = dec;
        sent_at = when;
    }
    // The command could not be sent: nothing of this program's will move.
    void command_failed()
    {
        std::lock_guard hold(lock);
        if (!busy)
            own = false;
        replies_left = 0;
    }
    // A command that moves nothing (unpark, tracking on or off) ends the mark.
    void command_ended()
    {
        std::lock_guard hold(lock);
        own = false;
        replies_left = 0;
    }
    // A stop sent from here: with nothing moving there is nothing left to mark.
    void stop()
    {
        std::lock_guard hold(lock);
        if (busy)
            stop_seen = true;
        else
            own = false;
        replies_left = 0;
    }
    // The mount reports a motion stopped (whoever asked it). While nothing moves it says
    // nothing of a command still on its way.
    void stop_reported()
    {
        std::lock_guard hold(lock);
        if (busy)
            stop_seen = true;
    }
    // A position report: the mount busy (slewing), or its coordinates in alert (the motion
    // refused or failed), and where it is (RA in hours; NaN when not known).
    Report position(bool now_busy, bool alert, double ra_hours = NAN, double dec = NAN,
                    Clock::time_point when = Clock::now())
    {
        std::lock_guard hold(lock);
        Report r;
        r.own = own;
        r.ended = busy && !now_busy;
        r.stopped =
            r.ended && (stop_seen || alert || (own && has_target && away_from_target(ra_hours, dec, when)));
        if (now_busy) {
            replies_left = 0;
        } else if (r.ended || alert) {
            own = false;
            replies_left = 0;
        } else if (replies_left > 0 && --replies_left == 0) {
            own = false;
        }
        if (r.ended) {
            stop_seen = false;
            has_target = false;
        }
        busy = now_busy;
        return r;
    }
    // The last report showed the mount busy.
    bool is_busy() const
    {
        std::lock_guard hold(lock);
        return busy;
    }
    // Forgets the mount's state (its properties are gone; the next mount starts afresh).
    void reset()
    {
        std::lock_guard hold(lock);
        own = busy = stop_seen = has_target = false;
        replies_left = 0;
    }

private:
    bool away_from_target(double ra_hours, double dec, Clock::time_point when) const
    {
        if (!std::isfinite(ra_hours) || !std::isfinite(dec))
            return false;
        // East of the target (higher RA) by no more than the sky's turn since the slew was sent
        // is where a mount aiming at the target's place of then arrives.
        double d_ra = std::fmod((ra_hours - target_ra) * 15.0, 360.0);
        if (d_ra > 180.0)
            d_ra -= 360.0;
        else if (d_ra < -180.0)
            d_ra += 360.0;
        const double seconds = std::chrono::duration<double>(when - sent_at).count();
        const double turned = seconds > 0 ? seconds * sidereal_degrees_per_second : 0.0;
        const double beyond = d_ra < 0 ? -d_ra : std::max(0.0, d_ra - turned);
        const double mean_dec = (dec + target_dec) / 2.0 * 3.14159265358979323846 / 180.0;
        const double across = beyond * std::cos(mean_dec);
        const double along = dec - target_dec;
        return std::sqrt(across * across + along * along) > arrival_tolerance;
    }

    mutable std::mutex lock;
    bool own = false;
    bool busy = false;
    bool stop_seen = false;
    int replies_left = 0;
    bool has_target = false;
    double target_ra = 0, target_dec = 0;
    Clock::time_point sent_at{};
};

} // namespace Orvantel_Device
