#pragma once
// The capture thread of one connected camera and the owner of everything a frame passes
// through: the driver read, flips, debayering, white balance, calibration, integration, the
// preview hand-over, the live stacker, the save handler and the notices to the main frame.
// One subclass per camera family supplies the frame loop and its buffers (camera/family_engines.h).
//
// Threads: the GUI thread constructs, sets up, calls the setters and the calibration,
// integration and live-stacking operations, and joins the thread before destroying the
// engine. The capture thread runs video_engine_thread_main. They share only Capture_State
// atomics, the locks below and the answer queue.
#include "app/control_ids.h"
#include "camera/debayer.h"
#include "camera/engine_ports.h"
#include "camera/exposure_timeline.h"
#include "camera/loop_gaps.h"
#include "camera/notice_pump.h"
#include "camera/run_target.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class wxEvtHandler;

namespace Orvantel {

struct Capture_State;
struct Main_Settings;
struct Display_Lookup_Tables;
class Answer_Queue;
class Cam_Processor;
class Calibration_Engine;
class Frame_Integrator;
class Motion_Detector;
class Save_Handler;

class Video_Engine {
public:
    // What a long exposure is doing, for the notice on the preview.
    enum class Exposure_Status : int { exposing = 0, downloading = 1, cancelling = 2 };

    Video_Engine(wxEvtHandler* main_handler, Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                 void* log_source, Answer_Queue* answers);
    virtual ~Video_Engine();
    Video_Engine(const Video_Engine&) = delete;
    Video_Engine& operator=(const Video_Engine&) = delete;

    // ---- virtual operations, fixed order ------------------------------------------------------
    virtual int frame_loop() = 0;
    virtual uint8_t* current_frame_8(bool for_saving) = 0;
    virtual uint16_t* current_frame_16(bool for_saving) = 0;
    // How many samples the buffer a current-frame request returned holds, so a reader never
    // reads past it (a colour stream serves its raw buffer until the first RGB frame is
    // built); unknown_frame_samples for a buffer the engine does not own. Any thread.
    static constexpr size_t unknown_frame_samples = SIZE_MAX;
    virtual size_t frame_samples(const void* frame);
    virtual std::string get_status_text(Exposure_Status kind);
    virtual void calculate_colour_mode(int frame_time_ms) = 0;

    // ---- set-up (GUI thread) --------------------------------------------------------------------
    // The components the engine builds (preview, capture log, stacker, writers) and its clock.
    // Call before setup; without it the engine runs with no preview and no writers.
    void set_services(Engine_Services services);
    void setup(wxGLCanvas* canvas);
    void init_from_driver();
    // A run of a set number of frames starts its stack afresh with the frame it saves first
    // (which the stacker took a moment before, in this pass). Capture thread, at the run's start.
    void restart_stack_for_run();
    // A new pass of a frame loop: no frame of it is in the stack yet.
    void forget_stacked_frame() { stacked_this_pass = {}; }

    uint16_t get_width() const { return width; }
    uint16_t get_height() const { return height; }
    int32_t get_bayer_pattern() const { return bayer_index; }
    int32_t get_adc_bit_depth() const { return adc_bit_depth; }
    uint16_t get_channel_count() const { return channels; }
    uint16_t get_bit_depth() const { return bit_depth; }
    uint16_t get_ser_colour_id() const { return ser_colour_id; }
    int32_t get_mean_level() const { return mean_level; }
    int32_t get_frames_saved() const { return frames_saved; }
    const std::string& get_last_error() const { return last_error; }
    // The window that gets the run notices (the run's window is the one set when it starts).
    void set_event_handler(wxEvtHandler* handler) { run_target.set_handler(handler); }
    // GUI thread, before `window` goes: no notice reaches it any more; the handler becomes
    // `replacement` when it was `window`, and a run it started ends as Stop ends it, telling
    // nobody. A dropped-frames question waiting for its answer is answered no.
    void release_event_target(wxEvtHandler* window, wxEvtHandler* replacement);
    wxEvtHandler* event_target() const { return run_target.current(); }
    void set_dialog_target(wxEvtHandler* dialog) { motion_dialog = dialog; }
    void set_lookup_tables(const Display_Lookup_Tables* tables);
    void set_fits_keyword_source_a(const void* source);
    void set_fits_keyword_source_b(const void* source);
    void set_instance_number(int number) { instance_number = number; }
    void force_capture_end() { force_end = true; }
    // GUI thread, after the window lowered capture_running to give its run up without Stop
    // (the plate solver's image no longer wanted): the run the capture thread has open, if
    // any, ends as Stop ends it at the thread's next pass (its file closed, its end notice to
    // whoever takes the run's notices then), so the next run raised starts a file of its own.
    void end_run_left_open() { run_left_open = true; }
    // GUI thread, the same for a run asked for with parameters the window lent it (the plate
    // solver's image): `put_back` restores the window's own parameters only once the capture
    // thread is out of its save step, so a run it is opening right now opens, and saves its
    // frame, with the parameters it was asked with; the next save step ends it or finds it
    // never opened. A capture thread that keeps the run (stuck in its write) is waited for
    // 20 seconds at most. Not on the capture thread.
    void end_run_left_open(const std::function<void()>& put_back);
    void reset_stall_count() { failure_count = 0; }
    void show_preview_message(const std::string& text, int kind, int duration);
    void clear_preview_message(int argument);
    void stop_preview();
    int integration_depth() const;
    int get_display_channels();
    Preview_Port* get_preview() const { return preview.get(); }

    // ---- what the main window asks of a running engine (GUI thread) ---------------------------
    // The exposure-status notice by kind: shown on the preview by engines that have a text for it
    // (get_status_text), nothing otherwise.
    void show_exposure_status(Exposure_Status kind);
    void show_engine_status(Exposure_Status kind) { show_exposure_status(kind); }
    // Zeroes the dropped-frame count; a ZWO camera keeps its own count and is asked instead
    // (a refusal is posted as message 1000006).
    void reset_dropped_frames();
    // Channel mode and scale of the histogram, read by the histogram panel.
    void set_histogram_limits(int32_t channel_mode, int32_t scale);
    int32_t get_histogram_channel_mode() const { return histogram_channel_mode.load(); }
    int32_t get_histogram_scale() const { return histogram_scale.load(); }
    // The main window's control-support flags (one byte per common control id) and range table
    // (minimum, maximum, default per id); handed on to the capture log. May be called after setup.
    void set_control_support(const uint8_t* support);
    void set_control_ranges(const int32_t* ranges);
    const uint8_t* get_control_support() const { return control_support_source; }
    const int32_t* get_control_ranges() const { return control_ranges_source; }

    // ---- thread (capture thread) ---------------------------------------------------------------
    void video_engine_thread_main();
    void video_engine_thread_close(int end_code);

    // ---- services the windows call while the loop runs -----------------------------------------
    Calibration_Engine* create_calibration_engine();
    Calibration_Engine* get_calibration_engine() const { return calibration; }
    void release_calibration_engine();
    void start_integration(int32_t frames);
    void stop_integration();
    Frame_Integrator* get_frame_integrator() const { return integrator.get(); }
    void enable_live_stacking(bool on, wxEvtHandler* panel);
    void set_live_stacking_running(bool running);
    void clear_stack();
    void remove_last_stacked_frame();
    void set_stack_view(int option);
    void set_stacking_ransac(int threshold, int iterations, int confidence_percent);
    void set_stacking_mode(int algorithm, int stack_mode, int replace_outliers, double sigma);
    void set_stack_save_at_run_end(int32_t value) { stack_save_at_run_end = value; }
    void set_stack_fits_save(bool on) { stack_32bit_at_run_end = on; }
    // A run of a set number of frames starts with an empty stack: cleared on the capture thread
    // when the run opens its files, and given the run's first frame again.
    void set_stack_clear_at_run_start(bool on) { stack_clear_at_run_start = on; }
    void save_stack_view(const std::string& name);

    // ---- frame processing (capture thread, frame lock held) ------------------------------------
    int32_t update_bayer_pattern();
    void log_colour_mode(int kind);
    int compute_colour_mode();
    // The SER colour identifier of the effective Bayer pattern (a raw frame saved as read).
    uint16_t bayer_colour_id() const;
    // First-frame set-up of a colour stream (Bayer pattern, preview acknowledgement, log).
    void begin_colour_frame();
    // Whether the capture thread itself demosaics this raw frame in the given debayer output mode.
    bool engine_debayers(bool raw, int mode) const;
    // Whether the RGB picture of this raw frame serves the display alone.
    bool picture_for_display_only(bool raw, int mode) const;
    // Whether the preview takes the next frame: it renders at most one a display refresh, and
    // a frame handed over while another one waits for the renderer would only replace it.
    bool display_wanted() const;
    // The order of the samples of a frame that arrives in colour: as the output format takes
    // them (the engines give AVI and BMP blue first, the other formats red first), or fixed.
    enum class Rgb_Order : uint8_t { as_output, rgb, bgr };
    // A raw frame is debayered into red, green, blue; `order` tells the order of a colour one.
    void process_colour_8(uint8_t* source, std::vector<uint8_t>& rgb, int depth, bool raw,
                          Rgb_Order order = Rgb_Order::as_output);
    void process_colour_16(uint16_t* source, std::vector<uint16_t>& rgb, int depth, bool raw,
                           Rgb_Order order = Rgb_Order::rgb);
    // Records the order of the colour frame in hand, for the display and the next run's writer.
    void note_colour_order(bool raw, Rgb_Order order);
    void process_mono_8(uint8_t* frame, int depth);
    void process_mono_16(uint16_t* frame, int depth);
    template <typename T>
    void process_mono(T* frame, int depth);
    void feed_stacker_8(std::vector<uint8_t>& rgb, const uint8_t* source, bool raw);
    void feed_stacker_16(std::vector<uint16_t>& rgb, const uint16_t* source, bool raw);
    void flip_frame_8(uint8_t* frame, int samples, int bytes_per_pixel, int mode);
    void flip_frame_16(uint16_t* frame, int samples, int bytes_per_pixel, int mode);
    void measure_mean_8(const uint8_t* frame, int samples);
    void measure_mean_16(const uint16_t* frame, int samples);
    void rgb_to_grey(const uint8_t* rgb, std::vector<uint8_t>& grey);
    void rgb_to_grey(const uint16_t* rgb, std::vector<uint16_t>& grey);
    // Exchanges the first and third sample of every pixel.
    void swap_red_blue_8(uint8_t* rgb);

    // ---- pending control changes and delays -------------------------------------------------------
    void apply_pending_control();
    void apply_control_change(int32_t sdk_id, int32_t value, const std::string& name);
    void apply_exposure_change();
    void refresh_after_one_touch(Control_Id code);
    void apply_roi();
    bool exposure_delay_wait(int64_t frame_start_ns);
    int exposure_failure_report(const std::string& text, int limit);
    void report_unsupported_pixel_format();

    // ---- capture runs (capture thread) ----------------------------------------------------------
    bool init_saving(int frame_time_ms, bool new_run);
    bool save_current_frame(const uint8_t* frame);
    void after_frame_saved();
    // The end of a run once its file holds every frame: close, capture log, run-ended notice
    // (none when `tell` is false).
    void complete_run(bool tell, bool group_ended);
    // The stamp of a frame the run has just saved (when its exposure began) joins the run's.
    void note_saved_frame_stamp();
    // Frames a second over the run's saved frames, from their own stamps; from the loop's frame
    // times when there are fewer than two distinct stamps; -9999 without frames or time.
    double run_frame_rate() const;
    // At the engine's end (its thread stopped): a run still saving is ended as Stop ends it.
    void end_open_run();
    // The run ends as Stop ends it, with no notice to its window.
    void end_run_untold();
    // Capture thread, once a pass: a run given up by end_run_left_open is ended now.
    void end_left_open_run_if_asked(std::string_view tag);
    // The same with run_lock held; true when the request was there.
    bool take_left_open_request(std::string_view tag);
    // GUI thread, the capture thread given up (it did not end, and keeps the engine): the preview
    // stops drawing, no further frame is saved, and a run still saving is ended as Stop ends it
    // once the thread is outside the run (waited for up to `wait`). False when it was not.
    bool end_run_of_given_up_thread(std::chrono::milliseconds wait);
    void reset_save_state();
    // The flags a window sets to start and steer a run, cleared as the run ends and before its
    // window is told (once per run): a window that starts the next run at once keeps it.
    void release_run_flags();
    void report_save_error(std::string_view tag, const std::string& reason, bool clear_flag = true);
    void report_overwrite(const std::string& text, bool clear_flag = true);
    void report_unsupported_save_format(std::string_view tag);
    void abort_saving();
    void accumulate_calibration();
    // Writes the average of the run's frames beside them; returns its path, empty when none was written.
    std::string save_calibration_master();
    void end_empty_master_run();
    void finish_stacking_run(bool started);
    void save_stack_per_frame();
    // `frames` more frames were dropped (by the camera's driver, or by a full write ring):
    // posts the new dropped count; past 1000 of them since the last question, asks whether
    // to go on.
    int report_dropped_frames(int32_t frames = 1);
    int query_driver_mode();
    Save_Handler* get_save_handler() const { return save_handler.get(); }

    // ---- run limits the capture thread keeps itself --------------------------------------------
    // A run of a frame limit ends with exactly that many frames, and a time-lapse group with
    // exactly its frames, however far the window lags behind the notices. The window sets the
    // limits before it raises the saving flag; zero means no limit of that kind.
    struct Run_Limits {
        int32_t frames = 0;            // Frame Limit runs
        int32_t group_frames = 0;      // Timelapse: frames per group
        int32_t groups = 0;            // Timelapse: groups in the run
        bool separate_files = false;   // Timelapse: each group ends its own file
    };
    void set_run_limits(const Run_Limits& limits);

    // The write ring a run started now would get. rated: the seconds of frames at the stream's
    // rate the ring is meant to hold; held: those the memory free now gives it (fewer when
    // memory is short). Both 0 when runs are not written through a ring sized in seconds, or
    // while the stream's rate is not known yet. Any thread.
    struct Ring_Outlook {
        double rated = 0, held = 0;
    };
    Ring_Outlook write_ring_outlook() const;

    static const char* control_name(Control_Id common_id);
    // "[HELPER] text: y/m/d--h:m:s", local time without leading zeros.
    static void log_with_timestamp(const std::string& text);

protected:
    // The frame waiting for the preview until the frame's work is done (shared frame loop).
    struct Shown_Frame {
        const void* data = nullptr;
        bool wide = false, raw_display = false, warn_on_failure = false;
        int32_t channels = 1, depth = 8, white = 0, black = 0;
    };
    // The last frame swapped into the preview (under buffer_lock): the engine buffer at
    // `spare` holds an older frame until the next read, the frame itself is at `frame`.
    struct Handed_Over {
        void* spare = nullptr;
        void* frame = nullptr;
        size_t samples = 0, bytes = 0;
        bool wide = false;
    };

    // What one family loop does differently; the shared loop (run_family_loop) asks these.
    enum class Read_Outcome { process, next_pass, end_loop };
    struct Read_Failure {
        enum Kind { exception, integer, other } kind = exception;
        bool runtime_error = false;      // the exception was a std::runtime_error
        std::string text;
        int code = 0;
    };
    struct Family_Traits {
        std::string_view tag;            // "[ZWO_ENGINE]"
        std::string_view snapshot_log;   // the line logged when a delay ends without a frame
        bool wait_before_first = false;  // 500 ms before the first pass
        bool pending_41_first = false;
        bool code_41_updates_bayer = true;
        bool has_delay = true;
        bool has_integration = true;
        bool post_frame_done = true;     // 1000014 besides 1000013
        bool quiet_frame_time = false;   // 1000013 without log lines
        bool reset_failures_each_pass = false;
        bool clear_cancelled = true;
        bool save_when_cancelled = false;
        bool unsupported_goes_on = false; // an unsupported format skips the read and processing only
        std::string_view save_tag;       // "ZWO_ENGINE", in save error reports
        std::string_view unsupported_tag; // in the unsupported-save-format report
        bool clear_cancelled_at_run_start = false;
    };
    // Shared frame loop skeleton; families plug in through the hooks below.
    int run_family_loop(const Family_Traits& traits);
    // Reads one frame of the current format into the family's buffer; false: unsupported format.
    virtual bool read_frame() { return false; }
    // Decides what a failed read leads to; lock_held tells whether processing may go on.
    virtual Read_Outcome on_read_failure(const Read_Failure& failure, int64_t pass_start_ns, int& end_code,
                                         std::unique_lock<std::mutex>& frame);
    // Processes the buffer by format; false: the format has no mapping ("Pixel mapping not supported").
    virtual bool process_by_format() { return false; }
    // Writes the current frame as the format says (after the save handler is set up, before the
    // dropped-frame count and the run limits). Returns false to end the save step there.
    virtual bool write_by_format() { return false; }
    virtual void integrate_by_format() {}
    // Runs after every read, failed or not (the Atik state poll).
    virtual void after_read() {}
    // Whether the processing step runs for a read that was cancelled.
    virtual bool process_cancelled() { return true; }

    void family_save_step(const Family_Traits& traits, int frame_time_ms);
    // Stop while the exposure delay holds the loop: the run ends as after its last frame (file
    // closed, capture log written, the window told), with no frame saved again.
    void end_stopped_run(const Family_Traits& traits);

    // The frame's display. In the shared frame loop the preview gets the frame once the
    // frame's work is done (saved, integrated, added to a master): hand_over_frame() swaps a
    // buffer the engine owns with the preview's spare instead of copying it, or uploads a copy
    // when the preview does not take it so; elsewhere show_frame uploads at once. Either way
    // only while the preview wants a frame (display_wanted).
    template <typename T>
    void show_frame(const T* data, int32_t channels, int32_t depth, bool raw_display);
    void hand_over_frame();
    void hand_over(const Shown_Frame& frame);
    template <typename T>
    void hand_over_as(const T* data, const Shown_Frame& frame);
    void report_preview_failure(const std::runtime_error& e);
    // Forgets the preview's frame as the current one (the engine's buffer holds it again).
    void end_hand_over();
    // Copies the newest frame back into the buffer it was swapped out of, for the steps that
    // work on the buffer without reading a new frame.
    void restore_handed_over();
    // The engine buffer a frame lives in, for the swap; none for a frame elsewhere.
    virtual std::vector<uint8_t>* owned_buffer(const uint8_t*) { return nullptr; }
    virtual std::vector<uint16_t>* owned_buffer(const uint16_t*) { return nullptr; }
    // Under buffer_lock: the frame a current-frame request is answered with. While the newest
    // frame sits in the preview, the engine's buffer it came from holds an older one.
    template <typename T>
    T* current_or_handed_over(T* buffer) const
    {
        return buffer != nullptr && buffer == handed_over.spare ? static_cast<T*>(handed_over.frame) : buffer;
    }
    void ensure_rgb(std::vector<uint8_t>& rgb) const;
    void ensure_rgb(std::vector<uint16_t>& rgb) const;
    // The raw/RGB choice of the current-frame requests for formats with a raw buffer.
    template <typename T>
    T* pick_raw_or_rgb(bool for_saving, std::vector<T>& raw, std::vector<T>& rgb);
    // The start of every current-frame request: in the display-only calibration modes, the
    // calibrated copy (null without one); otherwise null once a calibration step in progress has
    // ended (no wait in mode 6).
    const void* calibrated_copy_or_wait(int depth);
    void sleep_ms(int64_t ms);
    int64_t now_ns();
    void post_frame_notices(int frame_time_ms, const Family_Traits& traits);
    // A new frame came from the camera: the stream's frame rate follows the time between frames,
    // and the frame gets its record (what it was exposed with, and when).
    void note_new_frame();
    // Before each read: the settings the camera has now join the timeline, the driver's
    // exposure stamp is remembered (a read that changes it began the frame's exposure itself),
    // and while no run is asked for, the moment is kept (a frame begun before it is no run's).
    void before_frame_read();
    // The record of the newest frame (capture thread).
    const Frame_Record& newest_frame_record() const { return frame_record; }
    // Frames per second over the last frames; 0 until two frames came.
    double stream_frame_rate() const;
    // The frames-saved notice of the frame just saved (payload: the frames in the file).
    void post_saved_notice();
    // The frame notices still pending go out before what the caller posts next.
    void flush_frame_notices();
    // Waits for the writer thread; frames_saved becomes the frames in the file. Throws the
    // save error when a write failed.
    void finish_writing();
    void set_bytes_per_pixel(int bytes);
    void prepare_driver_16(bool allocate);
    int channels_by_mode() const;

    Answer_Queue* answers;
    std::mutex frame_lock;
    std::mutex calibration_lock;
    std::mutex buffer_lock;
    std::mutex stacker_lock;                              // the capture thread's calls into the stacker
    // Held by the capture thread over each save step; the window takes it to end the run of a
    // thread it gave up.
    std::mutex run_lock;
    std::atomic<bool> thread_given_up{false};
    wxEvtHandler* main_handler;
    std::atomic<wxEvtHandler*> motion_dialog{nullptr};   // set on the GUI thread while the engine runs
    Cam_Processor* driver;
    std::unique_ptr<Save_Handler> save_handler;
    Calibration_Engine* calibration = nullptr;            // capture thread: under calibration_lock
    Shared_Slot<Calibration_Engine> calibration_share;    // the same engine, lent to the preview thread
    std::unique_ptr<Capture_Log_Port> capture_log;
    std::unique_ptr<Frame_Integrator> integrator;
    Shared_Slot<Frame_Integrator> integrator_share;       // lent to the preview while its memory stands
    Main_Settings* settings;
    Capture_State* state;
    void* log_source;
    const Display_Lookup_Tables* lookup_tables = nullptr;
    std::unique_ptr<Preview_Port> preview;
    Shown_Frame shown;
    bool defer_display = false;
    Handed_Over handed_over;                              // under buffer_lock
    std::atomic<uint16_t> width{0}, height{0};
    std::atomic<Ids::Engine_Mode> engine_mode{Ids::engine_uvc};
    std::atomic<uint16_t> channels{1};
    std::atomic<int32_t> format_code{0};
    std::atomic<int32_t> rgb_frame_bytes{0};
    std::atomic<int32_t> adc_bit_depth{8};
    int32_t bayer_index = 0;                              // the preview reads it through its slot
    bool frame_bgr = false;                               // the last colour frame holds blue, green, red
    std::atomic<bool> colour_stream{false};
    std::atomic<bool> force_end{false};
    std::atomic<bool> run_left_open{false};   // set by the GUI thread, taken by the capture thread under run_lock
    uint16_t display_maximum = 255, display_minimum = 0;
    uint16_t max_width = 0, max_height = 0;
    std::atomic<uint16_t> ser_colour_id{0};
    std::atomic<uint16_t> bit_depth{8};
    int32_t frames_saved = 0;
    // Counted by the capture thread, zeroed by the GUI thread (reset_dropped_frames).
    std::atomic<int32_t> dropped_reports{0}, dropped_count{0};
    std::atomic<int32_t> histogram_channel_mode{0}, histogram_scale{0};
    const uint8_t* control_support_source = nullptr;
    const int32_t* control_ranges_source = nullptr;
    int32_t mean_level = -1;
    int32_t failure_count = 0;
    double run_time = 0;
    // The run's saved frames' stamps: the first, the last (microseconds since 1970) and how many.
    int64_t first_stamp_us = 0, last_stamp_us = 0;
    int32_t stamps = 0, stamped_frames = 0;
    bool save_needs_init = true;
    bool unsupported_reported = false;
    bool single_frame_done = false;
    bool run_flags_released = false;   // capture thread: this run's end has cleared its flags
    int run_kind = -1;                 // capture thread: the capture kind the run was opened with
    std::string last_error;
    Run_Target run_target;                                // the run notices' way to the window
    std::atomic<wxEvtHandler*> asked_window{nullptr};     // the window the dropped-frames question waits for
    std::unique_ptr<Motion_Detector> motion_detector;
    int32_t integration_count = 0;
    const void* fits_source_a = nullptr;
    const void* fits_source_b = nullptr;
    bool masters_ready = false;
    bool master_run_open = false;   // capture thread: a master run has begun its average
    int32_t master_frames_requested = 0;
    std::vector<uint8_t> flip_8;
    std::vector<uint16_t> flip_16;
    std::atomic<bool> stacking_running{false};
    std::atomic<int32_t> stack_save_at_run_end{1};
    std::atomic<bool> stack_32bit_at_run_end{false};
    std::atomic<bool> stack_clear_at_run_start{true};
    // The frame the stacker took in this pass (none yet: null), for a run that starts with it.
    // Capture thread only.
    struct Stacked_Frame {
        const void* data = nullptr;
        bool wide = false;
    } stacked_this_pass;
    std::unique_ptr<Stacker_Port> stacker;
    std::atomic<int32_t> stack_save_counter{0};
    bool setup_done = false;
    bool stream_paused_by_delay = false;
    bool delay_loop_stopped = false;   // the last delay wait ended in the stopped loop, no frame held
    int instance_number = 0;
    Engine_Services services;
    Notice_Pump notices;
    Debayer debayer;
    int32_t previous_frame_time = 0;
    int64_t last_new_frame_ns = 0;                        // capture thread
    // The frames' records (capture thread): the settings sent and when, the newest frame's
    // record, the driver's stamp before the read, and the last moment no run was asked for.
    Exposure_Timeline timeline;
    Frame_Record frame_record;
    int64_t stamp_before_read_us = 0;
    int64_t idle_seen_us = 0;
    // The newest frame's exposure, as the driver measured it, began before the run (or the
    // solver's request) was asked for: it is not the run's first frame.
    bool frame_begun_before_run() const;
    // Gaps between frame reads over the stream and over the run (capture thread); the end of
    // the last read that brought a frame, 0 when the pass since then waited on purpose.
    Loop_Gaps stream_gaps, run_gaps;
    int64_t read_end_ns = 0;
    void note_read_start(int64_t now);
    void log_run_gaps();
    std::atomic<double> frame_interval_ns{0};             // written by the capture thread
    std::vector<uint8_t> stack_rgb_8;                     // debayered copy fed to the stacker
    std::vector<uint16_t> stack_rgb_16;

    // Run limits: written by the window (atomics), counted by the capture thread.
    std::atomic<int32_t> limit_frames{0};
    std::atomic<int32_t> limit_group_frames{0};
    std::atomic<int32_t> limit_groups{0};
    std::atomic<bool> limit_separate_files{false};
    std::atomic<uint32_t> limit_generation{0};
    uint32_t limits_seen = 0;
    int32_t limit_counted = 0;        // frames_saved at the last counted frame of this file
    int32_t limit_group_saved = 0;
    int32_t limit_groups_done = 0;
    // Applies the limits to the frame just saved; true when it ended a time-lapse group.
    bool enforce_run_limits(int kind);
};

} // namespace Orvantel
