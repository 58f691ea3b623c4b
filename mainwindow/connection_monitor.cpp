#include "mainwindow/connection_monitor.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace Orvantel {

int32_t adaptive_timeout_addition(const Connection_Monitor_Settings& settings, const Adaptive_Timeout_Inputs& in)
{
    if (!settings.timeout_adaptive)
        return 0;
    int32_t add = 0;
    if (in.colour_stream) {
        if (in.debayer_output_index == 0)
            add += 2000;
        // By the debayer algorithm's entry, nearest neighbour to AHD: the slower, the longer.
        constexpr int32_t debayer_addition_ms[] = {0, 2000, 4000, 30000};
        const int entry = in.debayer_algorithm_index;
        if (entry >= 0 && entry < int(std::size(debayer_addition_ms)))
            add += debayer_addition_ms[entry];
    }
    if (in.high_megapixel)
        add += 2000;
    return add;
}

namespace {
// Deadlines are int milliseconds; an absurd exposure must not wrap into a short one.
int32_t clamp_ms(int64_t ms)
{
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

// A time-out of no time at all (a settings file edited by hand, or one from a version that
// took any number) would declare a streaming camera lost at its first frame: the default
// stands in for it, and the log says so.
int32_t usable_timeout(int32_t seconds, int32_t fallback, const char* name, std::string& note)
{
    if (seconds > 0)
        return seconds;
    note += std::string(" (") + name + " of " + std::to_string(seconds) + " s is not usable, " +
            std::to_string(fallback) + " s used)";
    return fallback;
}
} // namespace

Connection_Monitor::Connection_Monitor(Clock now) : now_(std::move(now)) {}

Connection_Monitor::Arm_Result Connection_Monitor::arm(const Connection_Monitor_Settings& settings,
                                                       const Connection_Monitor_Inputs& in,
                                                       int32_t adaptive_addition_ms)
{
    if (in.exposure_delay_s != 0)
        return {Arm::left_alone,
                "[EVENTS] Not setting connection monitor timers because exposure delay is active"};
    if (!in.camera_connected)
        return {Arm::left_alone, {}};
    const int64_t exposure_ms = in.exposure / std::max<int32_t>(in.units_per_ms, 1);
    const Connection_Monitor_Settings defaults;
    std::string note;
    if (in.monitor_active) {
        const int64_t base =
            int64_t(in.long_exposure_mode
                        ? usable_timeout(settings.timeout_long, defaults.timeout_long, "long exposure timeout", note)
                        : usable_timeout(settings.timeout_short, defaults.timeout_short, "short exposure timeout",
                                         note)) *
            1000;
        deadline_ms_ = clamp_ms(base + adaptive_addition_ms + exposure_ms);
        Arm action = Arm::armed;
        if (in.long_exposure_mode) {
            start(deadline_ms_);
            action = Arm::started;
        }
        return {action, "[MAIN] Connection Monitor Active: Reset at: " + format_deadline() + note};
    }
    if (settings.timeout_connection == -1) {
        stop();
        return {Arm::never_times_out, "[MAIN] Connection monitor disabled, connection will not timeout"};
    }
    const int32_t connection_s =
        usable_timeout(settings.timeout_connection, defaults.timeout_connection, "camera timeout", note);
    deadline_ms_ = clamp_ms(int64_t(connection_s) * 1000 + exposure_ms + 1);
    return {Arm::armed, "[MAIN] Connection monitor disabled, timeout connection at " + format_deadline() + note};
}

bool Connection_Monitor::frame_done(const Connection_Monitor_Settings& settings, bool monitor_active,
                                    int32_t exposure_delay_s, Ids::Engine_Mode engine_mode)
{
    if (exposure_delay_s != 0 || (!monitor_active && settings.timeout_connection == -1))
        return false;
    start(engine_mode == Ids::engine_framework ? clamp_ms(int64_t(deadline_ms_) * 2) : deadline_ms_);
    return true;
}

void Connection_Monitor::start(int32_t interval_ms)
{
    interval_ms_ = interval_ms;
    started_at_ = now_();
    running_ = true;
}

void Connection_Monitor::stop()
{
    running_ = false;
}

bool Connection_Monitor::expired() const
{
    return running_ && now_() - started_at_ >= interval_ms_;
}

bool Connection_Monitor::extend_for_transfer(int64_t last_byte_ms, int32_t& left_ms)
{
    if (!running_ || last_byte_ms <= 0 || last_byte_ms <= started_at_)
        return false;
    const int64_t now = now_();
    const int64_t since = now - last_byte_ms;
    if (since >= interval_ms_)
        return false;
    started_at_ = std::min(last_byte_ms, now);
    left_ms = int32_t(std::max<int64_t>(1, interval_ms_ - std::max<int64_t>(since, 0)));
    return true;
}

void Connection_Monitor::begin_failure()
{
    stop();
    recovering_ = true;
}

Connection_Monitor::Failure_Step Connection_Monitor::attempt_failed()
{
    ++retry_count_;
    if (retry_count_ <= silent_retries) {
        start(retry_interval_ms);
        return Failure_Step::retry_soon;
    }
    stop();
    return Failure_Step::ask_user;
}

void Connection_Monitor::user_retries()
{
    retry_count_ = 0;
    start(retry_interval_ms);
}

void Connection_Monitor::recovered()
{
    retry_count_ = 0;
    recovering_ = false;
}

std::string Connection_Monitor::format_deadline() const
{
    return std::to_string(deadline_ms_) + " ms";
}

std::string Connection_Monitor::retry_status_text() const
{
    return "STATUS: Camera Connection Problem: Resetting Camera - (Retry: " + std::to_string(retry_count_) + ")";
}

} // namespace Orvantel
