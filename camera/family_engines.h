#pragma once
// The capture engines of the native camera families, one per engine mode. Each owns the
// frame buffers of its family's pixel formats and supplies the frame loop's hooks; the loop
// itself, the processing paths and the run bookkeeping are Video_Engine's.
#include "app/log.h"
#include "camera/video_engine.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Orvantel {

// The native camera families with an engine of their own.
enum class Camera_Family : uint8_t { zwo, qhy, atik, svbony, lumenera, touptek, player_one, simulator };

// The buffer a pixel format is read into.
enum class Family_Buffer : uint8_t { raw8, rgb24, grey8, mono8, raw16, rgb48, mono16 };

// One pixel format of a family, a row of the table of formats: the buffer a frame is read into,
// whether the frame is raw (saved and shown raw or debayered, as the debayer settings say) or
// saved and shown as read, the colour mode it gives, the frame layout the engine's constructor
// sets and how frames of it are integrated.
struct Family_Format {
    enum class Kept : uint8_t { as_read, raw };
    enum class Colour : uint8_t { raw, rgb, mono };   // raw: Bayer or mono, by the stream
    // none: not supported; raw: a mono stream's frames; bgr: RGB-24 frames (the ZWO, QHY and
    // SVBONY cameras deliver them B, G, R) or, with the greyscale transform on, their grey picture
    enum class Integration : uint8_t { none, raw, bgr, as_read };
    Camera_Family family;
    int32_t code;
    Family_Buffer buffer;
    Kept kept;
    Colour colour;
    uint8_t colour_depth;    // 0: the integration depth
    uint8_t samples;         // buffer samples a pixel
    uint8_t bytes;           // bytes a pixel for the driver; 0 leaves the driver's
    uint8_t channels;        // 0: by the debayer mode
    Integration integration;
    bool driver_buffer_16 = true;   // 16-bit formats: the driver keeps a frame buffer of its own
};

// Buffers and helpers shared by the native family engines.
class Native_Engine : public Video_Engine {
public:
    using Video_Engine::Video_Engine;

    // Every family runs the shared frame loop with its own traits.
    int frame_loop() override { return run_family_loop(traits); }
    size_t frame_samples(const void* frame) override;
    std::vector<uint8_t>* owned_buffer(const uint8_t* frame) override;
    std::vector<uint16_t>* owned_buffer(const uint16_t* frame) override;

    // Buffers, exposed read-only for tests and the benchmarks.
    const std::vector<uint8_t>& raw_8() const { return raw8; }
    const std::vector<uint8_t>& rgb_24() const { return rgb24; }
    const std::vector<uint16_t>& raw_16() const { return raw16; }
    const std::vector<uint16_t>& rgb_48() const { return rgb48; }

    // What a family's engine takes from the family's row of the table of families: the engine
    // mode its drivers report, its traits, texts and levels. (What a family does in its own way
    // is in its source file.)
    struct Family_Description {
        Camera_Family family;
        Ids::Engine_Mode engine_mode;
        Family_Traits traits;
        const char* bad_alloc_text;    // what a failed buffer allocation throws
        bool records_unknown_format;   // an unknown pixel format is also the last error
        std::optional<Log_Level> constructed_level;   // of the "Constructed Engine" line; none: no line
        std::optional<Log_Level> destroyed_level;     // and of the "Destroyed Engine" line
        Family_Buffer grey = Family_Buffer::grey8;   // where greyscale RGB24 frames are made grey
    };
    // The rows of the table of formats (each family's rows together), read-only for tests.
    static std::span<const Family_Format> format_rows();

protected:
    std::string family_tag;
    Family_Traits traits;
    static const Family_Description& describe(Camera_Family family);
    // Takes on the family's traits (their tag names the family in the log lines) and its table
    // of formats, then reads the frame layout from the driver.
    void take_family(Camera_Family family);
    void log_constructed();
    void log_destroyed();
    // Allocates a zero-filled buffer, turning an allocation failure into the family's text.
    template <typename T> void allocate(std::vector<T>& buffer, size_t samples, const char* bad_alloc_text);
    void mean_and_flip_8(uint8_t* frame, int samples);
    void mean_and_flip_16(uint16_t* frame, int samples);
    void flip_then_mean_8(uint8_t* frame, int samples);
    void flip_then_mean_16(uint16_t* frame, int samples);
    bool output_takes_rgb() const;   // SER, TIFF, FITS, PNG take R, G, B samples
    void greyscale_override();
    void integration_not_supported();

    // The buffer a pixel format is read into; a family without a table of formats lists its
    // formats in a small table of buffers.
    using Buffer = Family_Buffer;
    struct Format_Buffer {
        int32_t code;
        Buffer buffer;
    };
    // Reads the frame into the buffer of the current format; false for a format not in the table.
    bool read_by_table(std::initializer_list<Format_Buffer> table);

    // The steps of a family's table of formats. The row of the current format, or null.
    const Family_Format* current_format() const;
    // Allocates the current format's buffer and sets the frame layout, or logs a format
    // without buffers.
    void allocate_by_table(const char* bad_alloc_text);
    bool read_by_table();
    // Saves the frame by the current format; false (after the report) for a format not in the table.
    bool save_by_table();
    // The current-frame requests for the table's formats; null for a format of the other depth.
    uint8_t* serve_8_by_table(bool for_saving);
    uint16_t* serve_16_by_table(bool for_saving);
    // The colour mode of the current format, then the greyscale override.
    void colour_mode_by_table();
    // Integrates the frame as the current format's row says.
    void integrate_by_table();

    // One frame of a single-channel (mono or raw Bayer) format: mean and flip in the family's
    // order, then debayered when the stream is colour, else shown as mono (when mono_path).
    enum class Flip_Order : uint8_t { mean_first, flip_first };
    void process_raw_8(uint8_t* frame, Flip_Order order = Flip_Order::mean_first, bool mono_path = true);
    void process_raw_16(uint16_t* frame, Flip_Order order = Flip_Order::mean_first, bool mono_path = true);
    // One frame the camera delivers as B, G, R: shown grey through `grey` when greyscale is on,
    // else red and blue swapped for the RGB outputs (before or after the flip, as the family does).
    void process_bgr_24(std::vector<uint8_t>& grey, bool swap_before_flip);
    // With the greyscale transform on, a colour frame is shown, saved and integrated as its grey
    // picture: made into `grey`, flipped and shown as mono. False (nothing done) when it is off.
    bool process_grey_of_rgb_8(std::vector<uint8_t>& grey);
    bool process_grey_of_rgb_16(std::vector<uint16_t>& grey);
    template <typename T> bool process_grey_of_rgb(std::vector<T>& colour, std::vector<T>& grey);
    // Saves a raw frame, or its debayered copy when three channels are saved.
    void save_raw_8();
    void save_raw_16();
    // Integrates a B, G, R frame, or its grey picture when greyscale is on.
    void integrate_bgr_24(std::vector<uint8_t>& grey);

    // Colour-mode steps: the family's log line, a raw (Bayer or mono by stream) format of a depth,
    // a format of fixed colour id and channels, and the failure for an unknown format (recording
    // it as the last error where the family does).
    void log_calculating_colour_mode();
    void colour_mode_raw(int depth);
    void colour_mode_fixed(uint16_t colour_id, uint16_t frame_channels, int depth);
    [[noreturn]] void unknown_pixel_format(bool record_error);

    // Construction steps: the frame layout (bytes 0 leaves the driver's bytes per pixel as is) and
    // the log line for a format without buffers.
    void set_layout(int bytes, uint16_t depth, uint16_t frame_channels);
    void log_unallocated_format();

    // Ends the loop as failed on a read failure, recording its text as the last error.
    Read_Outcome end_on_read_failure(const Read_Failure& f, int& end_code, std::unique_lock<std::mutex>& frame);

    // Logs "Exposure Cancelled" under the family's tag when the exposure was cancelled.
    bool exposure_cancelled_logged();

    // The current-frame request: the calibrated copy in the display-only modes, else (after any
    // calibration in progress) `pick()` under the buffer lock.
    template <typename T, typename Pick> T* serve_frame(Pick pick);
    template <typename T> static T* data_or_null(std::vector<T>& v) { return v.empty() ? nullptr : v.data(); }

    std::vector<uint8_t> raw8, rgb24, grey8, mono8;
    std::vector<uint16_t> raw16, rgb48, mono16;

private:
    // The table rows of a family's formats; none for a family that lists its formats in its hooks.
    static std::span<const Family_Format> family_formats(Camera_Family family);
    void read_into(Buffer buffer);
    std::vector<uint8_t>& buffer_8(Buffer buffer);
    std::vector<uint16_t>& buffer_16(Buffer buffer);
    const Family_Description* description = nullptr;
    std::span<const Family_Format> formats;
};

// What a family keeps between frames besides its buffers; most keep nothing.
template <Camera_Family F> struct Family_State {};
template <> struct Family_State<Camera_Family::atik> {
    int32_t last_shutter = -999;
    int32_t last_fast_preview = -999;
};
template <> struct Family_State<Camera_Family::svbony> {
    bool watchdog_fired = false;
};

// The engine of one native family. A family takes what its rows in the tables of families and
// formats say, and defines in its own source file beside this one the hooks it has of its own
// (every family its reaction to a failed read and its processing).
template <Camera_Family F>
class Family_Engine : public Native_Engine, private Family_State<F> {
public:
    // Only the simulator's engine is made without an answer queue.
    Family_Engine(wxEvtHandler* main, Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                  void* log_source, Answer_Queue* answers = nullptr);
    ~Family_Engine() override;
    void calculate_colour_mode(int frame_time_ms) override;
    uint8_t* current_frame_8(bool for_saving) override;
    uint16_t* current_frame_16(bool for_saving) override;

protected:
    // Allocates the current format's buffers and sets the frame layout.
    void set_up_format();
    Read_Outcome on_read_failure(const Read_Failure& f, int64_t t0, int& end_code,
                                 std::unique_lock<std::mutex>& frame) override;
    bool read_frame() override;
    bool process_by_format() override;
    bool write_by_format() override;
    void integrate_by_format() override;
    void after_read() override;
    bool process_cancelled() override;
};

using zwo_Engine = Family_Engine<Camera_Family::zwo>;
using qhy_Engine = Family_Engine<Camera_Family::qhy>;
using atik_Engine = Family_Engine<Camera_Family::atik>;
using svBony_Engine = Family_Engine<Camera_Family::svbony>;
using lum_Engine = Family_Engine<Camera_Family::lumenera>;
using touptek_Engine = Family_Engine<Camera_Family::touptek>;
using p1_Engine = Family_Engine<Camera_Family::player_one>;
// The camera simulator: 16-bit frames only (mono, raw Bayer, RGB).
using simulator_Engine = Family_Engine<Camera_Family::simulator>;

// Each family's engine is instantiated once, in its own source, beside the hooks it
// specialises: no other file instantiates one, so none needs to see those specialisations.
#ifndef ORV_FAMILY_ENGINE_OWN_SOURCE
extern template class Family_Engine<Camera_Family::zwo>;
extern template class Family_Engine<Camera_Family::qhy>;
extern template class Family_Engine<Camera_Family::atik>;
extern template class Family_Engine<Camera_Family::svbony>;
extern template class Family_Engine<Camera_Family::lumenera>;
extern template class Family_Engine<Camera_Family::touptek>;
extern template class Family_Engine<Camera_Family::player_one>;
extern template class Family_Engine<Camera_Family::simulator>;
#endif

// Placeholder for a camera type this platform does not support: delivers no frames.
class piCam_Engine : public Video_Engine {
public:
    using Video_Engine::Video_Engine;
    int frame_loop() override { return 0; }
    uint8_t* current_frame_8(bool) override { return nullptr; }
    uint16_t* current_frame_16(bool) override { return nullptr; }
    void calculate_colour_mode(int) override {}
};

// The family whose drivers report an engine mode; none for a mode that is no native family's.
std::optional<Camera_Family> family_of_engine_mode(Ids::Engine_Mode engine_mode);

// The one factory of capture engines, for the main window and the tests: the engine of an engine
// mode (a native family's engine through its row of the table of families, else the UVC, DSLR,
// placeholder or framework engine); null for a mode without an engine. The simulator's and the
// placeholder's engines take no answer queue.
std::unique_ptr<Video_Engine> make_native_engine(Ids::Engine_Mode engine_mode, wxEvtHandler* main,
                                                 Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                                                 void* log_source, Answer_Queue* answers);

} // namespace Orvantel
