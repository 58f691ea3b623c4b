#pragma once
// The simulated sensor behind every camera-library stand-in. A maker's stand-in is a thin
// layer: it keeps the maker's function names, records and result codes, checks arguments the
// way that library does, and leaves the camera itself (controls, frame geometry, video
// stream, single exposures, timing, scripted faults) to the classes here.
//
// No devices exist unless ORV_SIM_CAMERAS asks for them ("zwo:1,qhy:2,efw:1": kind, colon,
// count, comma-separated), or a test sets the models of a kind with Registry::set_models.
//
// A layer's function, as sdk/zwo does it: its device-count call builds the list with
// Registry::cameras(kind, stock models); every other call finds its camera with
// Registry::camera(kind, index), runs camera->faults().enter("TheMakersFunctionName") first
// (answering a scripted code at once), checks its arguments as the maker's library does, calls
// the Camera and turns Camera::Status into the maker's result code.
//
// Threads: every public operation may be called from any thread at any time (the GUI and
// capture threads call one camera at once). A video read or a hang blocks only its caller;
// stopping the stream, closing, unplugging and Fault_Script::release_hangs wake it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Orv_Sim {

// ---- device descriptions ------------------------------------------------------------------------

// One control of a simulated camera, in its maker's numbering.
struct Control_Spec {
    int id = 0;
    std::string name;
    std::string description;
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t default_value = 0;
    bool writable = true;
    bool auto_capable = false;
};

// Colour filter mosaic, top-left 2x2 cell read row by row. Each layer maps it to its own codes.
enum class Mosaic { none, rggb, bggr, gbrg, grbg };

// What a camera is: fixed from construction.
struct Sensor_Model {
    std::string name;
    std::string serial = "SIM0000";
    uint32_t max_width = 1920;
    uint32_t max_height = 1080;
    bool colour = true;
    Mosaic mosaic = Mosaic::rggb;
    int adc_bits = 12;                  // sensor depth; 16-bit frames carry it in their top bits
    std::vector<int> bins{1, 2};
    double pixel_um = 3.75;
    bool usb3 = true;
    bool cooled = false;
    int64_t readout_us = 0;             // shortest video frame period, before time scaling
    std::vector<Control_Spec> controls;
};

// Layout of the frames a camera delivers, as the layer set it.
struct Frame_Format {
    uint32_t width = 0;                 // pixels after binning
    uint32_t height = 0;
    int bytes_per_sample = 1;           // 1 or 2
    int channels = 1;                   // 1 (mono or mosaic) or 3 (colour, in the maker's order)
    int sample_shift = 0;               // 16-bit samples: left shift from the ADC range (16 - adc bits)
    int adc_bits = 8;                   // range of the gradient before the shift
    size_t bytes() const { return size_t(width) * height * size_t(channels) * size_t(bytes_per_sample); }
    bool operator==(const Frame_Format&) const = default;
};

// The fields every maker's stand-in model sets alike: name, largest size, colour with the
// maker's mosaic (none for mono), sensor depth, binning 1 to 4 and cooling. Controls and the
// rest are the maker's.
Sensor_Model basic_model(const std::string& name, uint32_t width, uint32_t height, bool colour, Mosaic colour_mosaic,
                         int adc_bits, bool cooled);

// A maker's stock models, offered in turn by camera index (a negative index takes the last):
// the one model of `makers` the index falls on, made.
Sensor_Model stock_in_turn(int index, std::initializer_list<std::function<Sensor_Model()>> makers);

// The layout of a w x h frame in a maker's raw 8-bit, raw 16-bit or 8-bit RGB format: 16-bit
// samples carry the sensor's depth in their top bits, 8-bit ones the full range.
Frame_Format maker_format(const Sensor_Model& model, uint32_t width, uint32_t height, bool sixteen, bool rgb);

// ---- frames ------------------------------------------------------------------------------------------
// Every frame is a fixed gradient with the frame number written over its first four samples
// (one byte of the number, least significant first, per sample, shifted like the samples),
// so a test tells a fresh frame from a stale one and counts lost frames.

// The gradient of a format: channel 0 rises left to right, channel 1 top to bottom, channel 2
// right to left; a single channel rises towards the bottom-right corner.
void render_gradient(const Frame_Format& format, std::vector<uint8_t>& out);
void stamp_frame_number(uint8_t* frame, const Frame_Format& format, uint32_t number);
uint32_t read_frame_number(const uint8_t* frame, const Frame_Format& format);
// Sample value of the gradient (before the shift) at a pixel and channel, frame number aside.
uint32_t gradient_value(const Frame_Format& format, uint32_t x, uint32_t y, int channel);

// ---- time --------------------------------------------------------------------------------------------

// Every simulated duration (exposure, frame period, readout) is multiplied by this factor;
// tests set e.g. 0.001 to make a 10 s exposure take 10 ms. 1 by default.
void set_time_scale(double factor);
double time_scale();
std::chrono::nanoseconds scaled_us(int64_t microseconds);

// ---- scripted faults -------------------------------------------------------------------------------

// Misbehaviour for tests, keyed by the maker's function name. A layer calls enter() at the
// top of each library function: it waits out a scripted hang and gives a scripted result code,
// which the function answers at once without doing anything.
class Fault_Script {
public:
    // The next `times` calls of `call` answer `code` (times < 0: every call until cleared).
    void fail(const std::string& call, int code, int times = 1);
    // The next `times` calls of `call` block for `duration` (real time) first, then go on.
    void hang(const std::string& call, std::chrono::milliseconds duration, int times = 1);
    // Ends running hangs at once and drops the queued ones.
    void release_hangs();
    // Forgets every scripted fault (running hangs end); call counts stay.
    void clear();
    // How many times `call` was entered since construction or reset_counts.
    int calls(const std::string& call) const;
    void reset_counts();

    std::optional<int> enter(const std::string& call);

private:
    struct Entry {
        int code = 0;
        int fail_times = 0;
        std::chrono::milliseconds hang_for{0};
        int hang_times = 0;
    };
    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, Entry> entries;
    std::map<std::string, int> counts;
    uint64_t release_generation = 0;
};

// ---- one camera -------------------------------------------------------------------------------------

class Camera {
public:
    // What went wrong, in the core's words; each layer turns it into its maker's code.
    enum class Status {
        ok,
        removed,            // unplugged
        closed,             // not open
        video_running,      // single exposure asked for while the stream runs
        exposure_running,   // stream or exposure asked for while an exposure runs
        not_streaming,      // video read without a running stream
        no_image,           // exposure read-out without a finished exposure
        timeout,
        buffer_too_small,
        no_control,
        read_only,
    };
    enum class Exposure_State { idle, working, success, failed };

    explicit Camera(Sensor_Model model);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const Sensor_Model& model() const { return sensor; }
    Fault_Script& faults() { return script; }

    // Connection. An unplugged camera answers `removed` to everything until plugged in
    // again, and must then be opened again.
    bool present() const { return plugged.load(); }
    // ok, removed or closed.
    Status usable() const;
    void unplug();
    void plug_in();
    bool is_open() const { return opened.load(); }
    Status open();
    void close();                                   // also stops the stream and any exposure

    // Controls: values start at their defaults when the camera is built and stay across
    // opening and closing. set_control clamps to the range and keeps the automatic flag only
    // for controls that have an automatic mode.
    const Control_Spec* control(int id) const;
    Status get_control(int id, int64_t& value, bool& automatic) const;
    Status set_control(int id, int64_t value, bool automatic);
    // Test hook: sets a value (read-only controls too, outside the range too).
    void force_control(int id, int64_t value);

    // The exposure every frame takes, in microseconds before scaling; the layer keeps it in
    // step with its exposure control.
    void set_exposure_us(int64_t microseconds);
    int64_t exposure_us() const { return exposure.load(); }
    // Slow frames: every frame (video and single exposure) takes this much longer, real time.
    void set_extra_frame_time(std::chrono::microseconds extra);

    // Geometry as the layer checked and set it; a change restarts a running stream's clock.
    void set_format(const Frame_Format& format, int bin);
    Frame_Format format() const;
    int bin() const;
    void set_start(int x, int y);
    void get_start(int& x, int& y) const;

    // Video stream: frames come one exposure (or the readout, when longer) apart from the start.
    Status start_video();
    Status stop_video();
    bool video_running() const;
    // Waits up to wait_ms (negative: no limit) for the next frame and copies it into dest.
    Status read_video(uint8_t* dest, size_t size, int wait_ms);

    // Single exposures: working until the exposure time has passed, then success; stopping a
    // running exposure makes it fail. A read-out takes the image and leaves the camera idle.
    Status start_exposure();
    Status stop_exposure();
    Exposure_State exposure_state();
    Status read_exposure(uint8_t* dest, size_t size);

    // What the sensor is doing, for tests that act in the middle of an exposure whatever the
    // machine's speed: exposures begun since construction (single exposures started and
    // video frame periods begun), and the time left of the one running now (zero when none
    // runs: idle, stopped, or a video stream whose frame is due).
    uint64_t exposures_begun() const { return begun.load(); }
    std::chrono::nanoseconds exposure_left() const;
    // Video reads waiting for their frame now.
    int video_readers() const { return readers.load(); }

    // Frames delivered since construction, and the number of the last one (numbers start at 1).
    uint64_t frames_delivered() const { return delivered.load(); }
    uint32_t last_frame_number() const { return frame_number.load(); }

private:
    Status check_usable() const;                    // with `mutex` held
    std::chrono::nanoseconds frame_period() const;  // with `mutex` held
    // The gradient of the current format, rendered once per format.
    std::shared_ptr<const std::vector<uint8_t>> base_frame();
    void deliver(uint8_t* dest, const std::shared_ptr<const std::vector<uint8_t>>& base, const Frame_Format& f);

    const Sensor_Model sensor;
    Fault_Script script;
    std::atomic<bool> plugged{true};
    std::atomic<bool> opened{false};
    std::atomic<int64_t> exposure{10000};
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint32_t> frame_number{0};
    std::atomic<uint64_t> begun{0};
    std::atomic<int> readers{0};

    mutable std::mutex mutex;
    std::condition_variable changed;                // stream, exposure or connection changed
    uint64_t generation = 0;                        // bumped on every such change
    std::map<int, int64_t> values;
    std::map<int, bool> automatic_flags;
    Frame_Format current;
    int current_bin = 1;
    int start_x = 0, start_y = 0;
    std::chrono::microseconds extra_time{0};
    bool video = false;
    std::chrono::steady_clock::time_point next_due{};
    Exposure_State exposure_status = Exposure_State::idle;
    std::chrono::steady_clock::time_point exposure_end{};
    std::shared_ptr<const std::vector<uint8_t>> base;
    Frame_Format base_format;
};

// ---- frames handed over by a library thread ----------------------------------------------------

// For libraries that announce frames through a callback on a thread of their own (the Touptek
// family, for one): a thread that reads the camera's video stream into a buffer of its own and
// calls `notify` after each frame, with no lock held, so the callback may take the frame at
// once. An unplugged camera is announced once with Status::removed and ends the thread.
class Frame_Pump {
public:
    using Notify = std::function<void(Camera::Status)>;
    Frame_Pump(std::shared_ptr<Camera> camera, Notify notify);
    ~Frame_Pump();
    Frame_Pump(const Frame_Pump&) = delete;
    Frame_Pump& operator=(const Frame_Pump&) = delete;

    // Ends and joins the thread; no callback runs after it returns. Not from inside `notify`.
    void stop();
    // Copies the newest frame not yet taken, with its format; no_image when there is none,
    // buffer_too_small when it does not fit (the frame stays).
    Camera::Status take(uint8_t* dest, size_t size, Frame_Format* format = nullptr);

private:
    void run();

    std::shared_ptr<Camera> camera;
    Notify notify;
    std::atomic<bool> running{true};
    std::mutex lock;
    std::vector<uint8_t> latest;
    Frame_Format latest_format;
    bool fresh = false;
    std::thread worker;
};

// ---- the devices of every kind ------------------------------------------------------------------------

// Device kind -> count from an ORV_SIM_CAMERAS text. Words without a count or with a count
// that is not a whole number 0..16 are skipped; a kind named twice keeps its last count.
std::map<std::string, int> parse_device_counts(const std::string& text);
// The count of one kind in the current ORV_SIM_CAMERAS, 0 when unset.
int environment_count(const std::string& kind);

class Registry {
public:
    static Registry& instance();

    // The model of the index-th camera of a kind made from the environment's count.
    using Model_Maker = std::function<Sensor_Model(int index)>;

    // The cameras of a kind: the models a test set, else as many cameras as ORV_SIM_CAMERAS
    // asks for, made by `stock` (read again on every call, so a rescan sees a changed
    // environment). A camera keeps its identity between calls while its index exists.
    std::vector<std::shared_ptr<Camera>> cameras(const std::string& kind, const Model_Maker& stock);
    // The index-th camera of the last list built for the kind; null when there is none.
    std::shared_ptr<Camera> camera(const std::string& kind, int index);

    // Replaces a kind's devices with these models (tests, benchmarks) until use_environment.
    void set_models(const std::string& kind, std::vector<Sensor_Model> models);
    void use_environment(const std::string& kind);

    // Faults of the library calls that take no camera (counting devices, version texts).
    Fault_Script& library_faults(const std::string& kind);

private:
    struct Kind {
        bool fixed = false;                         // set by set_models
        std::vector<Sensor_Model> models;
        std::vector<std::shared_ptr<Camera>> cameras;
        std::unique_ptr<Fault_Script> faults = std::make_unique<Fault_Script>();
    };
    std::mutex lock;
    std::map<std::string, Kind> kinds;
};

} // namespace Orv_Sim
