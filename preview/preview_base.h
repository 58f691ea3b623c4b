#pragma once
// The preview interface: the one way the capture engine hands frames to the live display
// and steers it. It owns the display memory and the message and stacking state; drawing
// belongs to the OpenGL implementation (preview_screen_gl.h).
//
// Threads: the GUI thread constructs and destroys the preview; the capture thread uploads,
// shows and clears messages and resizes; the preview thread renders. Uploads and renders
// meet only in the swap of frame buffers. Lock order: upload lock (capture thread), display
// lock, saturation lock; the message and view locks are taken alone.
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/shared_slot.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class wxEvtHandler;

namespace Live_Stacking {
class Stacking_Engine_V2;
}

namespace Orvantel {

struct Capture_State;
struct Display_Lookup_Tables;
class Calibration_Engine;
class Frame_Integrator;
class Image_Transforms;

using Custom_Reticle_Settings = decltype(Main_Settings::Reticle_Custom);

// What the capture engine's set-up hands the preview. Every pointer is borrowed.
struct Preview_Parameters {
    // What the engine lends while integrating or calibrating; the slots themselves may be null.
    Shared_Slot<Frame_Integrator>* integrator_slot = nullptr;
    const Display_Lookup_Tables* lookup_tables = nullptr;
    Shared_Slot<Calibration_Engine>* calibration_slot = nullptr;
    Capture_State* capture_state = nullptr;
    const Custom_Reticle_Settings* custom_reticle = nullptr;
    wxEvtHandler* event_target = nullptr;             // receives 1000001 (fatal) and 1000003 (warning)
    void* frame_queue_8 = nullptr;                    // kept only; frames arrive through the uploads
    void* frame_queue_16 = nullptr;
    void* frame_queue_32 = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t bit_depth = 8;                            // 8 or 16
    int32_t channels = 1;                             // 1 or 3
    int32_t adc_bit_depth = 8;                        // bits the camera digitises; picks the saturation level
    int32_t* bayer_slot = nullptr;                    // the engine's current Bayer pattern index
    std::string font_path;                            // on-screen font; empty: Font/ beside the executable
    // Shortest time between two renders of live frames (one display refresh); 0 renders
    // every frame as it comes.
    int64_t refresh_interval_ns = 0;
    int64_t (*clock_ns)() = nullptr;                  // steady clock unless given (tests)
};

// One uploaded frame and what it was uploaded with. A frame the display shows smaller than
// it is arrives already decimated (factor above 1: width x height are the decimated size).
struct Frame_Slot {
    std::vector<uint8_t> samples_8;                   // the samples of an 8-bit frame, reused frame to frame
    std::vector<uint16_t> samples_16;                 // those of a 16-bit frame
    int32_t width = 0, height = 0, channels = 1, bit_depth = 8, factor = 1;
    int32_t white = 0, black = 0;
    bool calibrated = false, demosaic = false, filled = false;
    bool handed = false;                              // swapped in: the samples are only read
};

// The preview's working copies. Plain heap blocks, null when absent.
struct Display_Buffers {
    uint8_t* downsampled_8 = nullptr;
    uint16_t* downsampled_16 = nullptr;
    uint32_t* downsampled_32 = nullptr;
    uint8_t* demosaiced_8 = nullptr;
    uint16_t* demosaiced_16 = nullptr;
    uint32_t* demosaiced_32 = nullptr;                // stacks are never demosaiced: stays null
    std::atomic<bool> allocated{false};

    Display_Buffers() = default;
    Display_Buffers(const Display_Buffers&) = delete;
    Display_Buffers& operator=(const Display_Buffers&) = delete;
    ~Display_Buffers() { release(); }

    void release();
};

class PreviewBase {
public:
    explicit PreviewBase(const Preview_Parameters& parameters);
    virtual ~PreviewBase();

    PreviewBase(const PreviewBase&) = delete;
    PreviewBase& operator=(const PreviewBase&) = delete;

    // Clears the Bayer-change-pending flag and returns the shared record.
    virtual Capture_State* acknowledge_bayer_change() = 0;
    // Starts the preview thread; returns once it has initialised, throws std::runtime_error if it cannot.
    virtual void start_preview_engine() = 0;
    // Draws the message text at the given position code (0 centre, 1 bottom left, 3 (50,80), other (50,50)).
    virtual void draw_message_text(int position) = 0;

    // Capture thread, once per frame. Writes the frame into the preview's spare buffer (only
    // the samples that reach the screen when the display shows it smaller) and swaps that
    // buffer in as the newest frame, replacing one the renderer has not taken yet; it never
    // waits for a render. Throws std::runtime_error on bad input.
    void upload_frame_8(const uint8_t* data, int32_t channels, int32_t bit_depth, int32_t white_point,
                        int32_t black_point, bool already_calibrated, bool needs_demosaic);
    void upload_frame_16(const uint16_t* data, int32_t channels, int32_t bit_depth, int32_t white_point,
                         int32_t black_point, bool already_calibrated, bool needs_demosaic);

    // Capture thread: hands the frame over without copying it. The preview takes `frame`
    // (its first channels x width x height samples) as the newest frame and gives its spare
    // buffer back in its place, at least as large as `frame` was; its contents are an older
    // frame. The preview only reads a frame taken so. It takes a frame shown at full size in
    // its own depth, or one it demosaics for display; otherwise (a display that shows it
    // smaller, display-only calibration of the frame itself, a frame smaller than the display)
    // it returns false and leaves `frame` alone: upload it instead.
    bool swap_frame_8(std::vector<uint8_t>& frame, int32_t channels, int32_t bit_depth, int32_t white_point,
                      int32_t black_point, bool already_calibrated, bool needs_demosaic);
    bool swap_frame_16(std::vector<uint16_t>& frame, int32_t channels, int32_t bit_depth, int32_t white_point,
                       int32_t black_point, bool already_calibrated, bool needs_demosaic);

    // Frames replaced by a newer one before the renderer took them (any thread).
    uint64_t frames_replaced() const { return replaced_frames.load(std::memory_order_relaxed); }
    // Capture thread: whether a frame handed over now would be rendered. False while the last
    // one still waits for the renderer (it renders at most once a display refresh): a newer
    // frame would only replace it, so the capture thread may spare itself the display work.
    bool wants_frame() const { return !new_frame.load(); }

    // Clears the first-frame flag of Capture_State once the capture engine has handed over its first frame.
    void acknowledge_first_frame();

    // The demosaiced display copy of the live frame (only while the preview demosaics), else null.
    uint8_t* get_frame_buffer_8(int32_t bit_depth);
    uint16_t* get_frame_buffer_16(int32_t bit_depth);

    // duration in seconds; -1 until the next rendered frame, -2 until cleared with force or replaced.
    void show_message(const std::string& text, int32_t position, int32_t duration_s);
    void clear_message(bool force);

    // Lends the stacker to the preview thread. Null takes it back: stacking display ends and
    // the call returns once the preview thread has left the stack, so the caller may free it.
    // Not on the preview thread.
    void set_stacking_engine_ptr(Live_Stacking::Stacking_Engine_V2* stacker);
    void set_stacking_active(bool active);
    bool is_stacking_active() const { return stacking_active.load(); }
    void set_stack_view_option(int32_t option);
    void request_view_save(int32_t number, const std::string& folder, const std::string& name);
    // The stacker's status callback; called on the stacker's thread.
    void on_stacking_status(const std::string& text);

    // Stops the preview thread, resizes the display memory and starts a new thread (not while
    // the preview is held stopped).
    void resize_video_handler(unsigned width, unsigned height);
    void stop_preview_engine();
    // GUI thread: the preview's window may go. The thread ends and stays ended (a resize from
    // the capture thread does not start it again); frames are still taken, nothing is drawn.
    void hold_stopped();
    // GUI thread, the canvas shown again: ends the hold and starts the thread when it is not running.
    void resume();
    bool is_held_stopped() const { return held_stopped.load(); }

    // Logs the text and posts a wxEVT_TEXT command event with the id to the event target.
    void report_error(const std::string& text, Ids::Message_Id event_id);

    // Read-outs of the display state (tests, the canvas).
    int32_t display_width() const { return display_w; }
    int32_t display_height() const { return display_h; }
    const uint8_t* display_image() const { return display_rgba; }
    const uint8_t* saturation_image() const { return saturation_rgba; }
    // A frame waits for the renderer or is being rendered.
    bool is_render_busy() const { return render_busy.load() || new_frame.load(); }
    // Frame pixels per displayed pixel: the user's downsample, or more when the zoom shows
    // the frame smaller than its size.
    int32_t display_factor() const;
    bool has_new_frame() const { return new_frame.load(); }
    bool is_message_shown() const { return message_shown.load(); }
    std::string current_message() const;
    int32_t current_message_position() const { return message_position.load(); }
    bool is_started() const { return started.load(); }

protected:
    // Preview thread, once a pass: renders the new live frame (at most once a display
    // refresh), or the stack while stacking, or nothing; false when there was nothing to render.
    bool render_pass();
    // How long the preview thread may sleep after a pass that rendered nothing: until the
    // next refresh when a frame waits, else 30 ms.
    int64_t idle_wait_ns() const;
    // Preview thread: while a frame integrator is lent, hands its display image (display_w x
    // display_h RGBA) to upload once a sum is complete, or shows the progress; false when no
    // integrator is lent. The image stays valid until upload returns.
    template <typename Upload>
    bool read_integration_image(Upload&& upload)
    {
        auto integrator = integrator_slot != nullptr ? integrator_slot->use() : Shared_Slot<Frame_Integrator>::Use();
        if (!integrator)
            return false;
        const uint8_t* image = integration_image(integrator.get());
        if (image != nullptr)
            upload(image);
        return true;
    }

    // Preview thread: turn the uploaded frame (or the stack) into the RGBA display image.
    void render_live_frame();
    void render_stacked_view();
    void save_stacked_view();

    // Frees the display memory and the transforms after a failed start.
    void free_display_memory();

    // Draws the message through draw_message_text while one is shown and the font is ready,
    // then clears it once its duration has passed.
    void draw_message();

    std::string log_tag;

    Shared_Slot<Frame_Integrator>* integrator_slot = nullptr;
    Capture_State* capture_state = nullptr;
    const Custom_Reticle_Settings* custom_reticle = nullptr;

    std::mutex view_lock;
    std::mutex saturation_lock;

    uint8_t* display_rgba = nullptr;                  // display_w x display_h x 4
    uint8_t* saturation_rgba = nullptr;               // display_w x display_h x 4, or null
    size_t saturation_pixels = 0;

    void* frame_queue_8 = nullptr;
    void* frame_queue_16 = nullptr;
    void* frame_queue_32 = nullptr;

    int32_t quad_height = 0;
    int32_t quad_width = 0;
    int32_t display_w = 0;
    int32_t display_h = 0;
    int32_t frame_width = 0;
    int32_t frame_height = 0;

    bool font_ready = false;
    bool primary_texture_stale = false;
    bool saturation_texture_stale = false;
    bool saturation_texture_present = false;

    std::string message_text;

    std::atomic<bool> new_frame{false};
    std::atomic<bool> running{false};
    std::atomic<bool> message_shown{false};
    std::atomic<bool> save_requested{false};
    std::atomic<int32_t> frame_channels{1};
    std::atomic<bool> new_stack_image{false};
    std::atomic<bool> stacking_active{false};
    std::atomic<bool> stack_view_shown{false};

    Image_Transforms* transforms = nullptr;
    Shared_Slot<Calibration_Engine>* calibration_slot = nullptr;
    Shared_Slot<Live_Stacking::Stacking_Engine_V2> stacker_slot;
    wxEvtHandler* event_target = nullptr;
    std::thread* preview_thread = nullptr;

    std::mutex upload_lock;
    mutable std::mutex message_lock;
    std::mutex display_lock;

    std::mutex save_lock;                             // guards the two texts below
    std::string save_folder;
    std::string save_name;
    int64_t message_start_ns = 0;
    uint32_t applied_downsample = 1;

    std::atomic<bool> started{false};
    // Starting and stopping the thread (the GUI thread's stop against a resize on the capture thread).
    std::recursive_mutex thread_control;
    std::atomic<bool> held_stopped{false};
    std::atomic<bool> render_busy{false};
    std::atomic<bool> needs_demosaic{false};
    std::atomic<bool> already_calibrated{false};
    std::atomic<int32_t> frame_bit_depth{8};
    std::atomic<int32_t> white_point{0};
    std::atomic<int32_t> black_point{0};
    std::atomic<int32_t> upload_width{0};
    std::atomic<int32_t> upload_height{0};
    std::atomic<int32_t> message_position{2};
    std::atomic<int32_t> message_duration{-1};
    int32_t* bayer_slot = nullptr;
    std::atomic<int32_t> save_number{0};
    uint32_t adc_bit_depth = 8;

    Display_Buffers buffers;

private:
    template <typename T>
    void upload_frame(const T* data, int32_t channels, int32_t bit_depth, int32_t white, int32_t black,
                      bool calibrated, bool demosaic);
    template <typename T>
    bool swap_frame(std::vector<T>& frame, int32_t channels, int32_t bit_depth, int32_t white, int32_t black,
                    bool calibrated, bool demosaic);
    // Under upload_lock: the input checks, and whether the display needs the whole frame.
    void check_upload(const void* data, int32_t channels, int32_t bit_depth);
    bool needs_whole_frame(bool calibrated, bool demosaic) const;
    // Under upload_lock: records what the back slot holds and swaps it in as the newest frame.
    void publish_back_slot(int32_t width, int32_t height, int32_t channels, int32_t bit_depth, int32_t factor,
                           int32_t white, int32_t black, bool calibrated, bool demosaic, bool handed);
    template <typename T>
    void render_frame(T* frame, T*& downsampled, T*& demosaiced, int32_t bit_depth, int32_t channels,
                      int32_t width, int32_t height, bool demosaic, bool demosaic_enabled, bool size_changed,
                      int32_t factor, bool decimated, bool read_only = false);
    int64_t now_ns() const;
    void clear_frame_slots();
    void replace_display_image(int32_t width, int32_t height);
    void free_saturation_overlay();
    void mark_saturation(const void* samples, size_t pixels, int32_t bit_depth, int32_t channels);
    int32_t stack_channels() const;
    // The integrator's display image once complete, else null after showing the progress.
    const uint8_t* integration_image(Frame_Integrator* integrator);

    size_t downsampled_samples = 0;                   // capacity of the downsampled copy in use
    size_t demosaiced_samples = 0;
    std::vector<uint8_t> conversion_table;            // per-frame lookup of the display conversion
    void* demosaicer = nullptr;                       // the demosaicing routines' state object

    // Triple buffering: the capture thread writes slot back_slot (under upload_lock), the
    // renderer reads slot front_slot, and ready_slot holds the other one, with fresh_frame set
    // while it is a frame the renderer has not taken. Each side swaps, neither waits; a frame
    // shown at full size is swapped in from the capture thread's own buffer, not copied.
    static constexpr uint32_t fresh_frame = 4;
    Frame_Slot frame_slots[3];
    uint32_t back_slot = 0;
    uint32_t front_slot = 1;
    std::atomic<uint32_t> ready_slot{2};
    std::atomic<uint64_t> replaced_frames{0};
    int64_t refresh_interval_ns = 0;
    int64_t (*clock_ns)() = nullptr;
    int64_t last_live_render_ns = 0;
    bool live_rendered = false;
};

} // namespace Orvantel
