#pragma once
// The camera connection monitor: a deadline that every delivered frame pushes ahead, whose
// expiry declares the camera offline, and the count of recovery attempts that follows. Plain
// logic on the GUI thread with the time source injected; the frame drives its timer from it
// and does the driver work of a recovery itself.
#include "app/main_settings.h"
#include "app/orv_ids.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Orvantel {

// What the adaptive addition looks at: the stream's colour processing and the sensor size.
struct Adaptive_Timeout_Inputs {
    bool colour_stream = false;
    int debayer_output_index = 0;      // 0: RGB output
    int debayer_algorithm_index = 0;   // 1, 2 and 3 cost 2, 4 and 30 seconds more
    bool high_megapixel = false;       // 6 megapixels or more
};

// Milliseconds added to the deadline for slow processing; 0 with the adaptive option off.
int32_t adaptive_timeout_addition(const Connection_Monitor_Settings& settings, const Adaptive_Timeout_Inputs& in);

struct Connection_Monitor_Inputs {
    int64_t exposure = 0;          // driver units
    int32_t units_per_ms = 1;      // driver units per millisecond
    int32_t exposure_delay_s = 0;  // non-zero: the timers are left alone
    bool camera_connected = false;
    bool long_exposure_mode = false;
    bool monitor_active = false;   // recovery on for this connection
};

class Connection_Monitor {
public:
    using Clock = std::function<int64_t()>;   // monotonic milliseconds

    explicit Connection_Monitor(Clock now);

    enum class Arm { left_alone, started, armed, never_times_out };
    struct Arm_Result {
        Arm action = Arm::left_alone;
        std::string log_line;   // empty when nothing is logged
    };
    // Recomputes the deadline. In long-exposure mode with the monitor on the timer starts at
    // once; otherwise the first frame starts it. Monitor off with a connection time-out of -1
    // stops the timer: nothing times out.
    Arm_Result arm(const Connection_Monitor_Settings& settings, const Connection_Monitor_Inputs& in,
                   int32_t adaptive_addition_ms);

    // A delivered frame: restarts the timer with the deadline (doubled for the device-framework
    // engine, whose network cameras are slower to answer). False when nothing was restarted.
    bool frame_done(const Connection_Monitor_Settings& settings, bool monitor_active, int32_t exposure_delay_s,
                    Ids::Engine_Mode engine_mode);

    void start(int32_t interval_ms);
    void stop();
    bool running() const { return running_; }
    // The deadline has passed since the timer was last started.
    bool expired() const;
    // An image still on its way (a slow link brings it byte by byte) is life as a frame is:
    // with its last bytes at `last_byte_ms` (the clock's time base; 0 when none is on its
    // way) within the current interval, the deadline runs from them instead, and true is
    // returned with the time left in `left_ms`. False when nothing came in time.
    bool extend_for_transfer(int64_t last_byte_ms, int32_t& left_ms);

    // Recovery: begin_failure stops the timer and marks the recovery; a failed attempt retries
    // in 250 ms up to 50 times in a row, the 51st asks the user.
    enum class Failure_Step { retry_soon, ask_user };
    void begin_failure();
    Failure_Step attempt_failed();
    void user_retries();    // a fresh count of 50, next attempt in 250 ms
    void recovered();       // the stream runs again

    int32_t deadline_ms() const { return deadline_ms_; }
    int32_t retry_count() const { return retry_count_; }
    bool recovering() const { return recovering_; }

    // "8100 ms"
    std::string format_deadline() const;
    // The STATUS field while retries are pending.
    std::string retry_status_text() const;

    static constexpr int32_t retry_interval_ms = 250;
    static constexpr int32_t silent_retries = 50;

private:
    Clock now_;
    int64_t started_at_ = 0;
    int32_t interval_ms_ = 0;
    bool running_ = false;
    int32_t deadline_ms_ = 0;
    int32_t retry_count_ = 0;
    bool recovering_ = false;
};

} // namespace Orvantel
