#include "sdk/simcore/sim_core.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Orv_Sim {

using Clock = std::chrono::steady_clock;

// ---- time ----------------------------------------------------------------------------------------

namespace {
std::atomic<double> scale_factor{1.0};
}

void set_time_scale(double factor)
{
    // Zero and negative factors fall back to 1, and so does NaN, which fails the comparison.
    scale_factor = factor > 0.0 ? factor : 1.0;
}

double time_scale()
{
    return scale_factor.load();
}

std::chrono::nanoseconds scaled_us(int64_t microseconds)
{
    // Negative times count as 0. With a factor of 0.1, 10000 microseconds become 1000000
    // nanoseconds, which is 1 millisecond.
    const double ns = double(std::max<int64_t>(microseconds, 0)) * 1000.0 * scale_factor.load();
    return std::chrono::nanoseconds(int64_t(ns));
}

// ---- Fault_Script ------------------------------------------------------------------------------------

void Fault_Script::fail(const std::string& call, int code, int times)
{
    // Sets only the failure part of the entry, so a hang scripted for the same call stays and is
    // played first. A negative times never counts down and fails until cleared or replaced.
    std::lock_guard g(lock);
    Entry& e = entries[call];
    e.code = code;
    e.fail_times = times;
}

void Fault_Script::hang(const std::string& call, std::chrono::milliseconds duration, int times)
{
    std::lock_guard g(lock);
    Entry& e = entries[call];
    e.hang_for = duration;
    e.hang_times = times;
}

void Fault_Script::release_hangs()
{
    // Ends present hangs and cancels the remaining ones, but keeps scripted failures, so a
    // released call can still return its code. The new generation is what the waiting calls test;
    // a notify alone would not end their wait.
    std::lock_guard g(lock);
    for (auto& [name, e] : entries)
        e.hang_times = 0;
    ++release_generation;
    wake.notify_all();
}

void Fault_Script::clear()
{
    std::lock_guard g(lock);
    entries.clear();
    ++release_generation;
    wake.notify_all();
}

int Fault_Script::calls(const std::string& call) const
{
    std::lock_guard g(lock);
    const auto it = counts.find(call);
    return it == counts.end() ? 0 : it->second;
}

void Fault_Script::reset_counts()
{
    std::lock_guard g(lock);
    counts.clear();
}

std::optional<int> Fault_Script::enter(const std::string& call)
{
    // The call is counted first, so the count includes calls that fail or hang. The hang comes
    // before the failure, and wait_for lets go of the lock meanwhile, so other calls and
    // release_hangs can get in.
    std::unique_lock g(lock);
    ++counts[call];
    auto it = entries.find(call);
    if (it == entries.end())
        return std::nullopt;
    if (it->second.hang_times != 0) {
        const auto duration = it->second.hang_for;
        if (it->second.hang_times > 0)
            --it->second.hang_times;
        const uint64_t generation = release_generation;
        wake.wait_for(g, duration, [&] { return release_generation != generation; });
        it = entries.find(call);   // clear() may have dropped it meanwhile
        if (it == entries.end())
            return std::nullopt;
    }
    if (it->second.fail_times != 0) {
        if (it->second.fail_times > 0)
            --it->second.fail_times;
        return it->second.code;
    }
    return std::nullopt;
}

// ---- Camera ------------------------------------------------------------------------------------------

Camera::Camera(Sensor_Model model) : sensor(std::move(model))
{
    for (const Control_Spec& c : sensor.controls) {
        values[c.id] = c.default_value;
        automatic_flags[c.id] = false;
    }
    current.width = sensor.max_width;
    current.height = sensor.max_height;
    current.adc_bits = 8;
}

// Called with mutex held. Unplugging also clears opened, so plugged must be tested first, or a
// removed camera would report closed.
Camera::Status Camera::check_usable() const
{
    if (!plugged.load())
        return Status::removed;
    if (!opened.load())
        return Status::closed;
    return Status::ok;
}

Camera::Status Camera::usable() const
{
    std::lock_guard g(mutex);
    return check_usable();
}

void Camera::unplug()
{
    // The wake-up makes a reader blocked in read_video return removed at once instead of at its
    // next due time. A later plug_in does not reopen the camera; open must be called again.
    std::lock_guard g(mutex);
    plugged = false;
    opened = false;
    video = false;
    if (exposure_status == Exposure_State::working)
        exposure_status = Exposure_State::failed;
    ++generation;
    changed.notify_all();
}

void Camera::plug_in()
{
    std::lock_guard g(mutex);
    plugged = true;
}

Camera::Status Camera::open()
{
    std::lock_guard g(mutex);
    if (!plugged.load())
        return Status::removed;
    opened = true;
    return Status::ok;
}

void Camera::close()
{
    std::lock_guard g(mutex);
    opened = false;
    video = false;
    exposure_status = Exposure_State::idle;
    ++generation;
    changed.notify_all();
}

// Takes no lock, so methods that already hold mutex can call it; the model's list must therefore
// not change while the camera is in use. The result points into that list.
const Control_Spec* Camera::control(int id) const
{
    for (const Control_Spec& c : sensor.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

Camera::Status Camera::get_control(int id, int64_t& value, bool& automatic) const
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    if (!control(id))
        return Status::no_control;
    value = values.at(id);
    automatic = automatic_flags.at(id);
    return Status::ok;
}

Camera::Status Camera::set_control(int id, int64_t value, bool automatic)
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    const Control_Spec* c = control(id);
    if (!c)
        return Status::no_control;
    if (!c->writable)
        return Status::read_only;
    // A value out of range is limited, not refused: 150 on a range of 0 to 100 is stored as 100
    // with ok. The automatic flag is dropped without an error when the control is not
    // auto_capable.
    values[id] = std::clamp(value, c->minimum, c->maximum);
    automatic_flags[id] = automatic && c->auto_capable;
    return Status::ok;
}

void Camera::force_control(int id, int64_t value)
{
    std::lock_guard g(mutex);
    values[id] = value;
    automatic_flags.try_emplace(id, false);
}

void Camera::set_exposure_us(int64_t microseconds)
{
    // Affects the timing only, not the value of an exposure control, and applies from the next
    // period that is computed; a frame already under way keeps its due time.
    exposure = std::max<int64_t>(microseconds, 0);
}

void Camera::set_extra_frame_time(std::chrono::microseconds extra)
{
    std::lock_guard g(mutex);
    extra_time = extra;
}

// Called with mutex held, which guards extra_time. The longer of exposure and read-out sets the
// pace, not their sum: 10000 and 13824 microseconds give 13824. The extra time is added unscaled.
std::chrono::nanoseconds Camera::frame_period() const
{
    return std::max(scaled_us(exposure.load()), scaled_us(sensor.readout_us)) +
           std::chrono::duration_cast<std::chrono::nanoseconds>(extra_time);
}

void Camera::set_format(const Frame_Format& format, int bin)
{
    std::lock_guard g(mutex);
    current = format;
    current_bin = bin;
    // A running stream starts its frame anew in the new format. The raised generation makes a
    // waiting reader check its buffer against the new size.
    if (video) {
        next_due = Clock::now() + frame_period();
        ++begun;
    }
    ++generation;
    changed.notify_all();
}

Frame_Format Camera::format() const
{
    std::lock_guard g(mutex);
    return current;
}

int Camera::bin() const
{
    std::lock_guard g(mutex);
    return current_bin;
}

void Camera::set_start(int x, int y)
{
    std::lock_guard g(mutex);
    start_x = x;
    start_y = y;
}

void Camera::get_start(int& x, int& y) const
{
    std::lock_guard g(mutex);
    x = start_x;
    y = start_y;
}

Camera::Status Camera::start_video()
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    if (exposure_status == Exposure_State::working && Clock::now() < exposure_end)
        return Status::exposure_running;
    if (!video) {
        video = true;
        next_due = Clock::now() + frame_period();
        ++begun;
    }
    ++generation;
    changed.notify_all();
    return Status::ok;
}

Camera::Status Camera::stop_video()
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    video = false;
    ++generation;
    changed.notify_all();
    return Status::ok;
}

bool Camera::video_running() const
{
    std::lock_guard g(mutex);
    return video;
}

std::shared_ptr<const std::vector<uint8_t>> Camera::base_frame()
{
    // Called with mutex held. The pattern is rendered anew only when the format differs. It goes
    // into a new vector because deliver may still be copying the old one without the lock, through
    // its own shared_ptr.
    if (!base || !(base_format == current)) {
        auto fresh = std::make_shared<std::vector<uint8_t>>();
        render_gradient(current, *fresh);
        base = std::move(fresh);
        base_format = current;
    }
    return base;
}

void Camera::deliver(uint8_t* dest, const std::shared_ptr<const std::vector<uint8_t>>& frame, const Frame_Format& f)
{
    // Runs without mutex. fetch_add gives each frame its own number even when two readers deliver
    // together. The caller has checked that dest holds the frame.
    const uint32_t number = frame_number.fetch_add(1) + 1;
    std::memcpy(dest, frame->data(), frame->size());
    stamp_frame_number(dest, f, number);
    delivered.fetch_add(1);
}

Camera::Status Camera::read_video(uint8_t* dest, size_t size, int wait_ms)
{
    // Counted while it waits; no longer once its frame is due (the next period begins then).
    struct Waiting {
        std::atomic<int>& count;
        bool on = true;
        explicit Waiting(std::atomic<int>& c) : count(c) { ++count; }
        void end()
        {
            if (std::exchange(on, false))
                --count;
        }
        ~Waiting() { end(); }
    } waiting{readers};
    std::unique_lock g(mutex);
    const auto start = Clock::now();
    // Negative waits have no deadline, and a wait of 0 returns timeout at the first check unless a
    // frame is due.
    const auto deadline = wait_ms < 0 ? Clock::time_point::max() : start + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // The checks are made again after each wake-up, since the camera may have been closed,
        // stopped or given a larger format while mutex was free.
        if (const Status s = check_usable(); s != Status::ok)
            return s;
        if (!video)
            return Status::not_streaming;
        if (size < current.bytes())
            return Status::buffer_too_small;
        const auto now = Clock::now();
        if (now >= next_due)
            break;
        if (now >= deadline)
            return Status::timeout;
        const uint64_t seen = generation;
        changed.wait_until(g, std::min(next_due, deadline), [&] { return generation != seen; });
    }
    waiting.end();
    // A reader that fell behind gets the next frame at once, as from the camera's buffer,
    // but never a burst of frames to catch up.
    next_due = std::max(next_due + frame_period(), Clock::now());
    // With a period of 10 ms, a frame due at 100 and read at 135 sets the next due time to 135,
    // not 110; the one after that is due at 145.
    ++begun;
    const Frame_Format f = current;
    const auto frame = base_frame();
    g.unlock();
    deliver(dest, frame, f);
    return Status::ok;
}

Camera::Status Camera::start_exposure()
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    if (video)
        return Status::video_running;
    if (exposure_status == Exposure_State::working && Clock::now() < exposure_end)
        return Status::exposure_running;
    exposure_status = Exposure_State::working;
    exposure_end = Clock::now() + frame_period();
    ++begun;
    ++generation;
    return Status::ok;
}

Camera::Status Camera::stop_exposure()
{
    std::lock_guard g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    // Only a running exposure fails; one past its end keeps its image for read_exposure.
    if (exposure_status == Exposure_State::working && Clock::now() < exposure_end)
        exposure_status = Exposure_State::failed;
    ++generation;
    return Status::ok;
}

std::chrono::nanoseconds Camera::exposure_left() const
{
    std::lock_guard g(mutex);
    const auto now = Clock::now();
    Clock::time_point end = now;
    if (video)
        end = next_due;
    else if (exposure_status == Exposure_State::working)
        end = exposure_end;
    return std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(end - now));
}

Camera::Exposure_State Camera::exposure_state()
{
    std::lock_guard g(mutex);
    // No timer ends an exposure: the state stays working until the first look after exposure_end
    // turns it into success. Other methods therefore compare the clock too before they treat an
    // exposure as running.
    if (exposure_status == Exposure_State::working && Clock::now() >= exposure_end)
        exposure_status = Exposure_State::success;
    return exposure_status;
}

Camera::Status Camera::read_exposure(uint8_t* dest, size_t size)
{
    std::unique_lock g(mutex);
    if (const Status s = check_usable(); s != Status::ok)
        return s;
    if (exposure_status == Exposure_State::working && Clock::now() >= exposure_end)
        exposure_status = Exposure_State::success;
    if (exposure_status != Exposure_State::success)
        return Status::no_image;
    // Checked before the state goes to idle, so a caller with too small a buffer can try again.
    // After a successful read the image is used up.
    if (size < current.bytes())
        return Status::buffer_too_small;
    exposure_status = Exposure_State::idle;
    const Frame_Format f = current;
    const auto frame = base_frame();
    g.unlock();
    deliver(dest, frame, f);
    return Status::ok;
}

// ---- Frame_Pump ----------------------------------------------------------------------------------------

Frame_Pump::Frame_Pump(std::shared_ptr<Camera> cam, Notify on_frame)
    : camera(std::move(cam)), notify(std::move(on_frame)), worker(&Frame_Pump::run, this)
{
}

Frame_Pump::~Frame_Pump()
{
    stop();
}

void Frame_Pump::stop()
{
    // Must not be called from notify, which runs on the worker, as a thread cannot join itself.
    // The worker sees the flag after its current read, which waits at most about 50 ms.
    running = false;
    if (worker.joinable())
        worker.join();
}

Camera::Status Frame_Pump::take(uint8_t* dest, size_t size, Frame_Format* format)
{
    std::lock_guard g(lock);
    // Each frame is handed out once, and only the newest is kept, so a slow taker misses frames. A
    // buffer too small leaves fresh set, and the frame can still be taken.
    if (!fresh)
        return Camera::Status::no_image;
    if (size < latest.size())
        return Camera::Status::buffer_too_small;
    std::memcpy(dest, latest.data(), latest.size());
    if (format)
        *format = latest_format;
    fresh = false;
    return Camera::Status::ok;
}

void Frame_Pump::run()
{
    std::vector<uint8_t> buffer;
    while (running.load()) {
        const Frame_Format f = camera->format();
        buffer.resize(f.bytes());
        // Short waits, so a stop is seen soon.
        const Camera::Status s = camera->read_video(buffer.data(), buffer.size(), 50);
        if (s == Camera::Status::ok) {
            {
                std::lock_guard g(lock);
                latest.swap(buffer);
                latest_format = f;
                fresh = true;
            }
            // Called after the lock is free, so the callback can call take.
            if (notify)
                notify(s);
        } else if (s == Camera::Status::removed) {
            if (notify)
                notify(s);
            return;
        } else if (s != Camera::Status::timeout) {
            // Not streaming yet, closed, or the format changed under the read.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// ---- device counts --------------------------------------------------------------------------------

namespace {

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

} // namespace

std::map<std::string, int> parse_device_counts(const std::string& text)
{
    std::map<std::string, int> counts;
    size_t pos = 0;
    // Each pass takes one word up to a comma or the end and sets pos behind it. The text "QHY:2,
    // playerone:17, x" gives only qhy with 2, as 17 is over the limit and x has no colon. Of
    // repeated kinds the last valid one counts.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string word = text.substr(pos, comma - pos);
        pos = comma + 1;
        const size_t colon = word.find(':');
        if (colon == std::string::npos)
            continue;
        std::string kind = trimmed(word.substr(0, colon));
        const std::string number = trimmed(word.substr(colon + 1));
        // At most two digits are let through, so stoi can neither overflow nor throw.
        if (kind.empty() || number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const int count = std::stoi(number);
        if (count > 16)
            continue;
        std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        counts[kind] = count;
    }
    return counts;
}

int environment_count(const std::string& kind)
{
    const char* text = std::getenv("ORV_SIM_CAMERAS");
    if (!text)
        return 0;
    const auto counts = parse_device_counts(text);
    const auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
}

// ---- Registry ----------------------------------------------------------------------------------------

Registry& Registry::instance()
{
    static Registry registry;
    return registry;
}

std::vector<std::shared_ptr<Camera>> Registry::cameras(const std::string& kind, const Model_Maker& stock)
{
    std::lock_guard g(lock);
    Kind& k = kinds[kind];
    // Cameras from set_models win over the environment, which is read anew on each call otherwise.
    // The list is then shortened or extended at its end, so the cameras that remain are the same
    // objects with their state.
    if (k.fixed)
        return k.cameras;
    const size_t wanted = size_t(environment_count(kind));
    if (k.cameras.size() > wanted)
        k.cameras.resize(wanted);
    while (k.cameras.size() < wanted)
        k.cameras.push_back(std::make_shared<Camera>(stock(int(k.cameras.size()))));
    return k.cameras;
}

std::shared_ptr<Camera> Registry::camera(const std::string& kind, int index)
{
    std::lock_guard g(lock);
    const auto it = kinds.find(kind);
    if (it == kinds.end() || index < 0 || size_t(index) >= it->second.cameras.size())
        return nullptr;
    return it->second.cameras[size_t(index)];
}

void Registry::set_models(const std::string& kind, std::vector<Sensor_Model> models)
{
    std::lock_guard g(lock);
    Kind& k = kinds[kind];
    // An empty list also counts: the kind then has no cameras, whatever the environment says.
    // Holders of a replaced camera keep it alive.
    k.fixed = true;
    k.models = std::move(models);
    k.cameras.clear();
    for (const Sensor_Model& m : k.models)
        k.cameras.push_back(std::make_shared<Camera>(m));
}

void Registry::use_environment(const std::string& kind)
{
    std::lock_guard g(lock);
    Kind& k = kinds[kind];
    k.fixed = false;
    k.models.clear();
    k.cameras.clear();
}

Fault_Script& Registry::library_faults(const std::string& kind)
{
    std::lock_guard g(lock);
    // set_models and use_environment leave the script as it is, so a test must clear it itself.
    return *kinds[kind].faults;
}

Sensor_Model basic_model(const std::string& name, uint32_t width, uint32_t height, bool colour, Mosaic colour_mosaic,
                         int adc_bits, bool cooled)
{
    Sensor_Model m;
    m.name = name;
    m.max_width = width;
    m.max_height = height;
    m.colour = colour;
    m.mosaic = colour ? colour_mosaic : Mosaic::none;
    m.adc_bits = adc_bits;
    m.bins = {1, 2, 3, 4};
    m.cooled = cooled;
    return m;
}

Sensor_Model stock_in_turn(int index, std::initializer_list<std::function<Sensor_Model()>> makers)
{
    const int count = int(makers.size());
    // The list must not be empty, as its size is the divisor. With three makers, index 4 takes the
    // second; a negative remainder takes the last.
    const int turn = index % count;
    return makers.begin()[turn < 0 ? count - 1 : turn]();
}

Frame_Format maker_format(const Sensor_Model& model, uint32_t width, uint32_t height, bool sixteen, bool rgb)
{
    Frame_Format f;
    f.width = width;
    f.height = height;
    f.bytes_per_sample = sixteen ? 2 : 1;
    f.channels = rgb ? 3 : 1;
    f.adc_bits = sixteen ? model.adc_bits : 8;
    // A 12-bit converter in 16-bit samples gives a shift of 4, and a 16-bit one gives 0.
    f.sample_shift = sixteen ? 16 - model.adc_bits : 0;
    return f;
}

} // namespace Orv_Sim
