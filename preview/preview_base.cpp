/*
 * Carries frames from the capture side to the preview thread and turns them into an RGBA display
 * image. An upload fills the back slot and publishes it by exchanging ready_slot; a render pass
 * trades its front slot for the newest one, then demosaics, calibrates, downsamples and converts
 * under display_lock. With the stack view shown, the same steps read the stacker's accumulator
 * between its lock and unlock. Uploads are serialised by upload_lock, but slots reach the renderer
 * through the atomic exchange alone. Stopping, resizing and resuming share thread_control, and a
 * resize stops the thread before replacing buffers.
 */
#include "preview/preview_base.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "preview/display_conversion.h"
#include "preview/image_transforms.h"
#include "preview/peer_calls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Orvantel {

namespace {

// Taken by reference so the caller's own pointer becomes null: a second call then deletes null,
// which does nothing. The block must come from new[].
template <typename T>
void free_block(T*& block)
{
    delete[] block;
    block = nullptr;
}

// The steady clock does not follow changes of the system time, so differences between two readings
// never turn negative.
int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts one space in place of two newlines in a row and leaves single newlines alone: "a\n\nb"
// becomes "a b", while three newlines become a space and one newline.
std::string without_blank_lines(std::string text)
{
    for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 1))
        text.replace(at, 2, " ");
    return text;
}

// Clears render busy when the render leaves, whichever way it leaves.
struct Render_Done {
    std::atomic<bool>& busy;
    ~Render_Done() { busy.store(false); }
};

} // namespace

// The sample counts live outside this struct and are not reset here, so resize_video_handler and
// free_display_memory zero them next to this call. No render may be using the buffers.
void Display_Buffers::release()
{
    free_block(downsampled_8);
    free_block(downsampled_16);
    free_block(downsampled_32);
    free_block(demosaiced_8);
    free_block(demosaiced_16);
    free_block(demosaiced_32);
    allocated.store(false);
}

PreviewBase::PreviewBase(const Preview_Parameters& parameters)
    : integrator_slot(parameters.integrator_slot),
      capture_state(parameters.capture_state),
      custom_reticle(parameters.custom_reticle),
      frame_queue_8(parameters.frame_queue_8),
      frame_queue_16(parameters.frame_queue_16),
      frame_queue_32(parameters.frame_queue_32),
      calibration_slot(parameters.calibration_slot),
      event_target(parameters.event_target),
      bayer_slot(parameters.bayer_slot),
      refresh_interval_ns(std::max<int64_t>(parameters.refresh_interval_ns, 0)),
      clock_ns(parameters.clock_ns)
{
    // Tested before the two allocations below: the destructor does not run for a constructor that
    // throws, so anything allocated earlier would leak.
    if (capture_state == nullptr)
        throw std::runtime_error("The preview screen needs the capture state record");
    demosaicer = detail::create_demosaicer();
    transforms = new Image_Transforms(parameters.lookup_tables, capture_state);

    frame_channels.store(parameters.channels);
    frame_bit_depth.store(parameters.bit_depth);
    upload_width.store(parameters.width);
    upload_height.store(parameters.height);
    frame_width = display_w = parameters.width;
    frame_height = display_h = parameters.height;
    quad_width = display_w;
    quad_height = display_h;
    adc_bit_depth = static_cast<uint32_t>(parameters.adc_bit_depth);

    // The display image is first made at full frame size; the pending flag makes the next render
    // count as a size change and bring it to the reduced size.
    if (capture_state->preview_downsample.load() > 1)
        capture_state->display_realloc_pending.store(true);

    replace_display_image(display_w, display_h);

    log_line("Preview screen parameters: " + std::to_string(parameters.width) + "x" +
                 std::to_string(parameters.height) + " bit-depth: " + std::to_string(parameters.bit_depth) +
                 " ADC: " + std::to_string(parameters.adc_bit_depth),
             Log_Level::info);
    log_line("Constructed preview screen using OpenGL", Log_Level::constructed);
}

PreviewBase::~PreviewBase()
{
    log_line(log_tag + "Destroying the preview screen base class", Log_Level::destroyed);
    buffers.release();
    free_block(display_rgba);
    free_block(saturation_rgba);
    delete transforms;
    transforms = nullptr;
    log_line(log_tag + "Destroyed the preview screen base class", Log_Level::destroyed);
    detail::destroy_demosaicer(demosaicer);
}

// Frees the old image first, so a failed allocation leaves null, not a dangling pointer. Negative
// sizes count as zero, and an empty image still gets one 4-byte pixel, so the pointer is valid
// afterwards. 640x480 takes 1228800 zeroed bytes.
void PreviewBase::replace_display_image(int32_t width, int32_t height)
{
    free_block(display_rgba);
    const size_t bytes = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
    display_rgba = new uint8_t[bytes > 0 ? bytes : 4]();
}

// Takes saturation_lock itself, so it must not be called with that lock held. render_frame calls
// it under display_lock, which fixes the order: display_lock first, saturation_lock second.
void PreviewBase::free_saturation_overlay()
{
    std::lock_guard<std::mutex> lock(saturation_lock);
    free_block(saturation_rgba);
    saturation_pixels = 0;
}

// Frees without taking display_lock, so no render may be running. The transforms go too and are
// not made again here; render_frame tests for null and then skips the conversion.
void PreviewBase::free_display_memory()
{
    buffers.release();
    clear_frame_slots();
    downsampled_samples = 0;
    demosaiced_samples = 0;
    free_block(display_rgba);
    free_block(saturation_rgba);
    saturation_pixels = 0;
    delete transforms;
    transforms = nullptr;
}

// A clock passed in the parameters replaces the steady clock for pacing the renders. Message
// expiry reads the steady clock directly and is not affected by it.
int64_t PreviewBase::now_ns() const
{
    return clock_ns != nullptr ? clock_ns() : steady_now_ns();
}

int32_t PreviewBase::display_factor() const
{
    // The integrator's display image is drawn at the frame's size: kept while integrating,
    // whatever the downsample and the zoom.
    if (capture_state->integration_active.load())
        return 1;
    int32_t factor = std::max(capture_state->preview_downsample.load(), 1);
    const double zoom = capture_state->preview_zoom.load();
    // A zoom of 1 or more needs no reduction, and the test against zero keeps the division
    // defined. 0.3 gives 3.33 and is floored to 3; the 1e-9 stops a quotient that lands just below
    // a whole number from losing one.
    if (zoom > 0.0 && zoom < 1.0) {
        // Whole frame pixels per screen pixel: at 0.5 every second row and column is shown.
        const auto shown = static_cast<int32_t>(std::floor(1.0 / zoom + 1e-9));
        // The larger reduction wins: downsample 2 at zoom 0.25 gives 4, downsample 8 at the same
        // zoom stays 8. The limit of 64 bounds the zoom's share alone, so zoom 0.01 gives 64, not
        // 100.
        factor = std::max(factor, std::min(shown, 64));
    }
    return factor;
}

void PreviewBase::clear_frame_slots()
{
    std::lock_guard<std::mutex> lock(upload_lock);
    for (Frame_Slot& slot : frame_slots) {
        slot.filled = false;
        slot.samples_8.clear();
        // clear keeps the capacity; shrink_to_fit asks for the memory back.
        slot.samples_8.shrink_to_fit();
        slot.samples_16.clear();
        slot.samples_16.shrink_to_fit();
    }
    // Drops the fresh mark but keeps the slot index, so the slots stay shared out between the
    // uploader, the renderer and the exchange. Load and store are two steps, so the renderer must
    // not exchange in between; resize_video_handler has stopped the thread by then.
    ready_slot.store(ready_slot.load() & ~fresh_frame);
}

// Runs before a slot is written, so a refused frame leaves the last published one in place.
// Accepted are 8 or 16 bits with 1 or 3 channels.
void PreviewBase::check_upload(const void* data, int32_t channels, int32_t bit_depth)
{
    if (bit_depth != 8 && bit_depth != 16) {
        const std::string text = "Memory allocation error #1: Bit-depth mode was: " + std::to_string(bit_depth);
        log_line(log_tag + text, Log_Level::error);
        throw std::runtime_error(text);
    }
    if (data == nullptr)
        throw std::runtime_error("Primary buffer is null");
    if (channels != 1 && channels != 3)
        throw std::runtime_error("Invalid channel count while uploading data to the preview screen");
    // Compares with the format last published, so it has to run before publish_back_slot stores
    // the new one. Under downsampling a change of format makes the next render rebuild its
    // buffers.
    if (channels != frame_channels.load() || bit_depth != frame_bit_depth.load()) {
        if (capture_state->preview_downsample.load() > 1)
            capture_state->display_realloc_pending.store(true);
    }
}

// A frame that arrives calibrated skips the mode test, so even in mode 12 it may be reduced on
// upload if it is not demosaicked.
bool PreviewBase::needs_whole_frame(bool calibrated, bool demosaic) const
{
    // Demosaicing and display-only calibration work on the whole frame (the calibration in
    // place, on the slot's samples).
    return (demosaic && capture_state->debayer_enabled.load()) ||
           (!calibrated && capture_state->calibration_mode.load() > 9);
}

// The caller holds upload_lock, because back_slot is a plain index owned by the uploading side.
// The samples must already be in the slot.
void PreviewBase::publish_back_slot(int32_t width, int32_t height, int32_t channels, int32_t bit_depth,
                                    int32_t factor, int32_t white, int32_t black, bool calibrated, bool demosaic,
                                    bool handed)
{
    // All fields are filled before the exchange below: from that moment the renderer may take the
    // slot, and this side must not touch it again.
    Frame_Slot& slot = frame_slots[back_slot];
    slot.width = width;
    slot.height = height;
    slot.channels = channels;
    slot.bit_depth = bit_depth;
    slot.factor = factor;
    slot.white = white;
    slot.black = black;
    slot.calibrated = calibrated;
    slot.demosaic = demosaic;
    slot.filled = true;
    slot.handed = handed;

    // The newest frame replaces one the renderer has not taken; the spare comes back.
    const uint32_t previous = ready_slot.exchange(back_slot | fresh_frame);
    // The low two bits are the slot index. With back slot 0 and a ready value of 2 plus the fresh
    // mark, slot 2 becomes the spare and one replaced frame is counted. Without the mark, the slot
    // is one the renderer gave back, and nothing was lost.
    back_slot = previous & 3;
    if ((previous & fresh_frame) != 0)
        replaced_frames.fetch_add(1, std::memory_order_relaxed);
    // A spare that never held a frame (the first ones of a stream) is sized now, with the frame
    // that brought it back, rather than by whichever later frame it first serves.
    Frame_Slot& spare = frame_slots[back_slot];
    if (!spare.filled) {
        // The resize below takes the larger of the old and the new size, so it never shrinks a
        // vector.
        const size_t samples = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) *
                               static_cast<size_t>(channels);
        if (bit_depth == 16)
            spare.samples_16.resize(std::max(spare.samples_16.size(), samples));
        else
            spare.samples_8.resize(std::max(spare.samples_8.size(), samples));
    }

    // These copies describe the newest upload, for check_upload and stack_channels among others. A
    // live render sets the levels and the calibrated flag again from the slot it really took.
    already_calibrated.store(calibrated);
    frame_bit_depth.store(bit_depth);
    white_point.store(white);
    black_point.store(black);
    needs_demosaic.store(demosaic);
    frame_channels.store(channels);
    // Set last: render_pass polls this flag, so by the time it reads true the slot and its format
    // have been published.
    new_frame.store(true);
}

namespace {
// The branch has to be constexpr: the two vectors have different types, and an ordinary if would
// have to compile both returns for the same T.
template <typename T>
std::vector<T>& slot_samples(Frame_Slot& slot)
{
    if constexpr (sizeof(T) == 2)
        return slot.samples_16;
    else
        return slot.samples_8;
}
} // namespace

// Copies the frame in, so the caller keeps its buffer. The sample type T and bit_depth may differ;
// the samples are then converted one by one into the vector that bit_depth selects.
template <typename T>
void PreviewBase::upload_frame(const T* data, int32_t channels, int32_t bit_depth, int32_t white, int32_t black,
                               bool calibrated, bool demosaic)
{
    std::lock_guard<std::mutex> lock(upload_lock);
    check_upload(data, channels, bit_depth);
    const int32_t width = upload_width.load();
    const int32_t height = upload_height.load();
    Frame_Slot& slot = frame_slots[back_slot];

    // Anything but demosaicing and display calibration needs only the pixels that reach the
    // screen, so only those are copied.
    constexpr int32_t data_depth = 8 * static_cast<int32_t>(sizeof(T));
    // A frame whose sample type differs from bit_depth is stored at factor 1, since the conversion
    // loops below copy sample by sample and cannot reduce. The renderer reduces it later if the
    // display asks for it.
    const int32_t factor = needs_whole_frame(calibrated, demosaic) || data_depth != bit_depth ? 1 : display_factor();
    const int32_t out_w = factor > 1 ? downsampled_size(width, factor) : width;
    const int32_t out_h = factor > 1 ? downsampled_size(height, factor) : height;
    const size_t samples = static_cast<size_t>(channels) * static_cast<size_t>(std::max(out_w, 0)) *
                           static_cast<size_t>(std::max(out_h, 0));

    if (bit_depth == 16) {
        std::vector<uint16_t>& out = slot.samples_16;
        if (out.size() < samples)
            out.resize(samples);   // grows on the first frame of a larger format only
        if constexpr (data_depth == 16) {
            if (factor > 1)
                downsample_frame(data, out.data(), out_w, out_h, width, height, channels, false);
            else
                std::memcpy(out.data(), data, samples * sizeof(uint16_t));
        } else {
            // Widened without scaling: a sample of 200 stays 200 in 16 bits.
            for (size_t i = 0; i < samples; ++i)
                out[i] = data[i];
        }
    } else {
        std::vector<uint8_t>& out = slot.samples_8;
        if (out.size() < samples)
            out.resize(samples);
        if constexpr (data_depth == 8) {
            if (factor > 1)
                downsample_frame(data, out.data(), out_w, out_h, width, height, channels, false);
            else
                std::memcpy(out.data(), data, samples);
        } else {
            for (size_t i = 0; i < samples; ++i)
                out[i] = static_cast<uint8_t>(data[i]);
        }
    }
    publish_back_slot(out_w, out_h, channels, bit_depth, factor, white, black, calibrated, demosaic, false);
}

// Trades vectors with the back slot instead of copying pixels. False means that neither the frame
// nor the slots were touched, so the caller can still use upload_frame. After true, the caller's
// vector holds the spare's old samples, not its frame.
template <typename T>
bool PreviewBase::swap_frame(std::vector<T>& frame, int32_t channels, int32_t bit_depth, int32_t white,
                             int32_t black, bool calibrated, bool demosaic)
{
    std::lock_guard<std::mutex> lock(upload_lock);
    check_upload(frame.data(), channels, bit_depth);
    constexpr int32_t data_depth = 8 * static_cast<int32_t>(sizeof(T));
    if (data_depth != bit_depth)
        return false;
    // A frame demosaicked for display is read whole whatever the zoom (the calibration, if
    // any, works on the demosaicked copy); any other frame the display changes in place, or
    // shows smaller, is copied in.
    const bool demosaics = demosaic && capture_state->debayer_enabled.load();
    if (!demosaics && (needs_whole_frame(calibrated, demosaic) || display_factor() > 1))
        return false;
    const int32_t width = upload_width.load();
    const int32_t height = upload_height.load();
    const size_t samples = static_cast<size_t>(channels) * static_cast<size_t>(std::max(width, 0)) *
                           static_cast<size_t>(std::max(height, 0));
    // A longer vector is accepted and its tail is ignored; a shorter one would be read past its
    // end. 640x480 with 3 channels needs 921600 samples.
    if (samples == 0 || frame.size() < samples)
        return false;

    std::vector<T>& spare = slot_samples<T>(frame_slots[back_slot]);
    const size_t size = frame.size();
    spare.swap(frame);
    if (frame.size() != size)
        frame.resize(size);   // the spare was smaller: only until every slot has held a frame of this size
    // Published at factor 1 and marked as handed, which tells render_frame not to calibrate these
    // samples in place.
    publish_back_slot(width, height, channels, bit_depth, 1, white, black, calibrated, demosaic, true);
    return true;
}

void PreviewBase::upload_frame_8(const uint8_t* data, int32_t channels, int32_t bit_depth, int32_t white_point_,
                                 int32_t black_point_, bool calibrated, bool demosaic)
{
    upload_frame(data, channels, bit_depth, white_point_, black_point_, calibrated, demosaic);
}

void PreviewBase::upload_frame_16(const uint16_t* data, int32_t channels, int32_t bit_depth, int32_t white_point_,
                                  int32_t black_point_, bool calibrated, bool demosaic)
{
    upload_frame(data, channels, bit_depth, white_point_, black_point_, calibrated, demosaic);
}

bool PreviewBase::swap_frame_8(std::vector<uint8_t>& frame, int32_t channels, int32_t bit_depth, int32_t white_point_,
                               int32_t black_point_, bool calibrated, bool demosaic)
{
    return swap_frame(frame, channels, bit_depth, white_point_, black_point_, calibrated, demosaic);
}

bool PreviewBase::swap_frame_16(std::vector<uint16_t>& frame, int32_t channels, int32_t bit_depth,
                                int32_t white_point_, int32_t black_point_, bool calibrated, bool demosaic)
{
    return swap_frame(frame, channels, bit_depth, white_point_, black_point_, calibrated, demosaic);
}

void PreviewBase::acknowledge_first_frame()
{
    capture_state->first_frame.store(false);
}

// Null until a frame of this depth has been demosaicked, and again after a render without
// demosaicing has freed the buffer. The lock covers reading the pointer, not later use of the
// samples, which stay owned by the preview.
uint8_t* PreviewBase::get_frame_buffer_8(int32_t bit_depth)
{
    if (bit_depth != 8)
        return nullptr;
    std::lock_guard<std::mutex> lock(display_lock);
    return buffers.demosaiced_8;
}

uint16_t* PreviewBase::get_frame_buffer_16(int32_t bit_depth)
{
    if (bit_depth != 16)
        return nullptr;
    std::lock_guard<std::mutex> lock(display_lock);
    return buffers.demosaiced_16;
}

// A duration of 0 or more is a time in seconds, checked by draw_message. With -1 the message lasts
// until the next completed render or clear_message; the -2 of on_stacking_status outlasts both and
// goes on a forced clear or when another message replaces it.
void PreviewBase::show_message(const std::string& text, int32_t position, int32_t duration_s)
{
    std::lock_guard<std::mutex> lock(message_lock);
    message_text = text;
    message_position.store(position);
    message_duration.store(duration_s);
    message_shown.store(true);
    // Only timed messages need a start; for the negative durations the old value is never read.
    if (duration_s >= 0)
        message_start_ns = steady_now_ns();
}

void PreviewBase::on_stacking_status(const std::string& text)
{
    std::lock_guard<std::mutex> lock(message_lock);
    message_text = text;
    message_position.store(2);
    message_duration.store(-2);
    message_shown.store(true);
}

void PreviewBase::clear_message(bool force)
{
    if (message_duration.load() == -1 || force)
        message_shown.store(false);
}

std::string PreviewBase::current_message() const
{
    std::lock_guard<std::mutex> lock(message_lock);
    return message_text;
}

// message_lock is held while the text is drawn, so draw_message_text must not call show_message or
// current_message: the mutex is not recursive.
void PreviewBase::draw_message()
{
    if (!message_shown.load() || !font_ready)
        return;
    std::lock_guard<std::mutex> lock(message_lock);
    draw_message_text(message_position.load());
    const int32_t duration = message_duration.load();
    if (duration >= 0) {
        // Checked after drawing, so the message appears once more in the pass that hides it. A 3 s
        // message is still kept at 3000 ms and hidden from 3001 ms on.
        const int64_t elapsed_ms = (steady_now_ns() - message_start_ns) / 1000000;
        if (static_cast<int64_t>(duration) * 1000 < elapsed_ms)
            message_shown.store(false);
    }
}

void PreviewBase::set_stacking_engine_ptr(Live_Stacking::Stacking_Engine_V2* engine)
{
    // Stop using the old stack before anything else: live frames are drawn again from the
    // next pass, and withdraw returns once a render or save of the stack has left it.
    stacking_active.store(false);
    if (Live_Stacking::Stacking_Engine_V2* old = stacker_slot.withdraw()) {
        // A stack it announced will never be drawn now: give it back, or the stacker's next
        // frame would wait for it (5 s) while its owner waits to free it.
        detail::stacker_unlock(old);
    }
    // Cleared after the withdrawal, so that an image announced by the old stacker is not taken for
    // one from the new. With a null engine the work ends here and the preview is merely detached.
    new_stack_image.store(false);
    if (engine == nullptr)
        return;
    // Installed before publish, so a render never meets a stacker that cannot announce its images.
    // The callback captures this, so the preview has to outlive the stacker's use of it.
    detail::stacker_set_update_callback(engine, [this] { new_stack_image.store(true); });
    stacker_slot.publish(engine);
}

// Without a lent stacker the request to activate is ignored and live frames go on being drawn.
void PreviewBase::set_stacking_active(bool active)
{
    stacking_active.store(active && stacker_slot.is_lent());
}

void PreviewBase::set_stack_view_option(int32_t option)
{
    if (auto stacker = stacker_slot.use())
        detail::stacker_notify_update(stacker.get());
    // Only the lowest bit counts: 1 and 3 show the stack, 0 and 2 show live frames while stacking
    // runs.
    stack_view_shown.store((option & 1) != 0);
}

void PreviewBase::request_view_save(int32_t number, const std::string& folder, const std::string& name)
{
    if (auto stacker = stacker_slot.use())
        detail::stacker_try_lock(stacker.get());
    // Stored before the flag, so the preview thread never sees a request half written.
    {
        std::lock_guard<std::mutex> lock(save_lock);
        save_number.store(number);
        save_folder = folder;
        save_name = name;
    }
    save_requested.store(true);
}

void PreviewBase::resize_video_handler(unsigned width, unsigned height)
{
    // Held from stop to restart, so no other caller can start the thread while the buffers are
    // being replaced. It is recursive because stop_preview_engine locks it again.
    std::lock_guard<std::recursive_mutex> control(thread_control);
    stop_preview_engine();
    if (capture_state->preview_downsample.load() > 1)
        capture_state->display_realloc_pending.store(true);
    // Takes upload_lock itself, so it has to stay outside the block below, which holds the same
    // non-recursive mutex.
    clear_frame_slots();
    {
        std::lock_guard<std::mutex> upload(upload_lock);
        std::lock_guard<std::mutex> display(display_lock);
        buffers.release();
        downsampled_samples = 0;
        demosaiced_samples = 0;
        // The size passes through 16 bits, so dimensions run from 0 to 65535.
        const auto w = static_cast<int32_t>(static_cast<uint16_t>(width));
        const auto h = static_cast<int32_t>(static_cast<uint16_t>(height));
        upload_width.store(w);
        upload_height.store(h);
        frame_width = display_w = w;
        frame_height = display_h = h;
        replace_display_image(w, h);
    }
    // A resize during hold_stopped must not bring the thread back; resume starts it later with the
    // new size.
    if (!held_stopped.load())
        start_preview_engine();
    log_line(log_tag + "Video handler resized to " + std::to_string(width) + "x" + std::to_string(height),
             Log_Level::info);
}

void PreviewBase::hold_stopped()
{
    std::lock_guard<std::recursive_mutex> control(thread_control);
    // Set before stopping, under the same lock as the resize, which reads it to decide on a
    // restart.
    held_stopped.store(true);
    stop_preview_engine();
}

void PreviewBase::resume()
{
    std::lock_guard<std::recursive_mutex> control(thread_control);
    held_stopped.store(false);
    // A thread that is already running is left alone, so a resume without a hold does not start a
    // second one.
    if (!started.load())
        start_preview_engine();
}

void PreviewBase::stop_preview_engine()
{
    std::lock_guard<std::recursive_mutex> control(thread_control);
    if (!started.load()) {
        log_line(log_tag + "Thread already stopped", Log_Level::info);
        return;
    }
    log_line(log_tag + "Stopping the preview thread, waiting for lock", Log_Level::destroyed);
    // The flag goes down before the join, which then waits for the thread to return. For that
    // reason this must not be called from the preview thread: a thread cannot join itself.
    running.store(false);
    if (preview_thread != nullptr && preview_thread->joinable()) {
        log_line(log_tag + "Joined preview thread, waiting for termination", Log_Level::destroyed);
        preview_thread->join();
    }
    // Must follow the join: destroying a std::thread that is still joinable terminates the
    // program.
    delete preview_thread;
    preview_thread = nullptr;
    started.store(false);
    log_line(log_tag + "Thread stopped", Log_Level::destroyed);
}

// The log gets the text with blank lines folded; the event carries it unchanged.
void PreviewBase::report_error(const std::string& text, Ids::Message_Id event_id)
{
    log_line(log_tag + without_blank_lines(text), Log_Level::error);
    detail::post_text_event(event_target, event_id, text);
}

// Renders the newest published frame or, if none is fresh, the front slot again. That second case
// is how changed display settings reach a frame that was already drawn.
void PreviewBase::render_live_frame()
{
    render_busy.store(true);
    Render_Done done{render_busy};
    // Cleared before the swap: a frame published after it sets the flag again.
    new_frame.store(false);
    if ((ready_slot.load() & fresh_frame) != 0) {
        // The slot given back becomes the capture thread's spare. One that never held a frame
        // is sized here, on this thread: a frame swapped in would otherwise make the capture
        // thread allocate its buffer, at whatever frame this slot first comes round.
        Frame_Slot& given_back = frame_slots[front_slot];
        if (!given_back.filled) {
            const size_t samples = static_cast<size_t>(std::max(upload_width.load(), 0)) *
                                   static_cast<size_t>(std::max(upload_height.load(), 0)) *
                                   static_cast<size_t>(std::max(frame_channels.load(), 1));
            if (frame_bit_depth.load() == 16)
                given_back.samples_16.resize(std::max(given_back.samples_16.size(), samples));
            else
                given_back.samples_8.resize(std::max(given_back.samples_8.size(), samples));
        }
        // The index goes back without the fresh mark, so the old frame cannot be taken as new.
        // With front 1 and slot 2 ready, slot 2 is rendered and 1 waits for the uploader. A frame
        // published since the test above is simply the newer one taken.
        front_slot = ready_slot.exchange(front_slot) & 3;
    }
    Frame_Slot& slot = frame_slots[front_slot];
    const int32_t depth = slot.filled ? slot.bit_depth : frame_bit_depth.load();
    if (depth != 8 && depth != 16)
        throw std::runtime_error("Unable to get determine the image data bit depth, display will not function");
    // Before the first frame, or after the slots were cleared, there is nothing to draw and the
    // pacing clock is not started.
    if (!slot.filled)
        return;
    // Taken before the conversion, so the refresh interval runs from start to start and the
    // rendering time counts towards it.
    last_live_render_ns = now_ns();
    live_rendered = true;

    const bool decimated = slot.factor > 1;
    const int32_t factor = decimated ? slot.factor : display_factor();
    const bool demosaic_enabled = capture_state->debayer_enabled.load();
    // A decimated slot already stores the reduced size, so it is passed factor 1; slot.factor
    // would reduce it a second time.
    const int32_t out_w = factor > 1 ? downsampled_size(slot.width, decimated ? 1 : factor) : slot.width;
    const int32_t out_h = factor > 1 ? downsampled_size(slot.height, decimated ? 1 : factor) : slot.height;
    // The factor alone is not enough: a frame of another size can arrive at the same factor, which
    // the comparison with display_w and display_h catches.
    const bool size_changed = static_cast<uint32_t>(factor) != applied_downsample ||
                              capture_state->display_realloc_pending.load() || out_w != display_w ||
                              out_h != display_h;
    applied_downsample = static_cast<uint32_t>(factor);

    white_point.store(slot.white);
    black_point.store(slot.black);
    already_calibrated.store(slot.calibrated);
    if (depth == 16)
        render_frame(slot.samples_16.data(), buffers.downsampled_16, buffers.demosaiced_16,
                     depth, slot.channels, slot.width, slot.height, slot.demosaic, demosaic_enabled, size_changed,
                     factor, decimated, slot.handed);
    else
        render_frame(slot.samples_8.data(), buffers.downsampled_8, buffers.demosaiced_8, depth, slot.channels,
                     slot.width, slot.height, slot.demosaic, demosaic_enabled, size_changed, factor, decimated,
                     slot.handed);

    if (message_duration.load() == -1)
        message_shown.store(false);
    capture_state->display_changed.store(false);
}

// Follows one pointer, working, from stage to stage: the frame, then its demosaicked copy, then
// the downsampled copy, whichever exist. The buffers come in by reference, so a reallocation is
// stored back in Display_Buffers. T is 8 or 16 bits for live frames and 32 bits for a stack.
template <typename T>
void PreviewBase::render_frame(T* frame, T*& downsampled, T*& demosaiced, int32_t bit_depth, int32_t channels,
                               int32_t width, int32_t height, bool demosaic, bool demosaic_enabled, bool size_changed,
                               int32_t factor, bool decimated, bool read_only)
{
    std::lock_guard<std::mutex> lock(display_lock);
    T* working = frame;
    int32_t working_channels = channels;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

    // A decimated frame has lost its Bayer layout and no longer matches the calibration
    // masters: should demosaicing or display calibration be switched on between its upload
    // and this render, it is shown as it stands.
    if (demosaic && demosaic_enabled && !decimated) {
        // Demosaicing writes three samples per pixel: 1920x1080 needs 6220800. A buffer that is
        // large enough is used again.
        if (demosaiced == nullptr || demosaiced_samples < 3 * pixels) {
            free_block(demosaiced);
            demosaiced = new T[3 * pixels]();
            demosaiced_samples = 3 * pixels;
        }
        detail::demosaic(demosaicer, frame, demosaiced, bayer_slot != nullptr ? *bayer_slot : 0,
                         capture_state->debayer_output.load(), capture_state->debayer_algorithm.load(), width, height);
        working = demosaiced;
        working_channels = 3;
    } else if (demosaiced != nullptr) {
        // Once demosaicing is off its memory is given back, and get_frame_buffer_8 or
        // get_frame_buffer_16 returns null again.
        free_block(demosaiced);
        demosaiced_samples = 0;
    }

    // A frame swapped in is still the engine's current frame: display calibration switched on
    // after it was handed over leaves it as it stands rather than change it in place.
    const int32_t mode = capture_state->calibration_mode.load();
    // After demosaicing, working no longer equals frame, so the samples are a private copy and
    // even a handed frame gets calibrated. An undemosaicked handed frame does not.
    if (!already_calibrated.load() && mode > 9 && calibration_slot != nullptr && !decimated &&
        !(read_only && working == frame)) {
        if (auto calibration = calibration_slot->use())
            detail::calibrate_display(calibration.get(), mode, working);
    }

    int32_t out_w = width;
    int32_t out_h = height;
    if (decimated) {
        // Decimated on upload: shown as it stands.
        if (size_changed) {
            free_saturation_overlay();
            replace_display_image(width, height);
        }
    } else if (factor < 2) {
        // At full size the frame is converted straight from working, so the downsampled copy is
        // not needed.
        if (size_changed) {
            free_saturation_overlay();
            free_block(downsampled);
            downsampled_samples = 0;
            replace_display_image(width, height);
        }
    } else {
        out_w = downsampled_size(width, factor);
        out_h = downsampled_size(height, factor);
        const size_t needed = static_cast<size_t>(working_channels) * out_w * out_h;
        if (size_changed) {
            replace_display_image(out_w, out_h);
            free_saturation_overlay();
        }
        // The size test alone would miss a change of channels: turning demosaicing on raises
        // needed from one to three samples per pixel while the shown size stays the same.
        if (size_changed || downsampled == nullptr || downsampled_samples < needed) {
            free_block(downsampled);
            downsampled = new T[needed]();
            downsampled_samples = needed;
        }
        downsample_frame(working, downsampled, out_w, out_h, width, height, working_channels);
        working = downsampled;
    }
    // Covers a display image freed by free_display_memory without any change of size.
    if (display_rgba == nullptr)
        replace_display_image(out_w, out_h);

    const size_t display_pixels = static_cast<size_t>(out_w) * static_cast<size_t>(out_h);
    if (transforms != nullptr)
        convert_to_display(display_pixels, working_channels, bit_depth, out_w, out_h, working, display_rgba,
                           Display_Levels{white_point.load(), black_point.load()}, *capture_state, *transforms,
                           conversion_table);

    // Runs on the same samples that were just converted, so each marker lies on its displayed
    // pixel. Any value but 0 enters, because 2 asks for the overlay to be removed.
    if (capture_state->saturation_markers.load() != 0)
        mark_saturation(working, display_pixels, bit_depth, working_channels);

    // Comes last: if a step above throws, a pending reallocation stays pending for a later render.
    if (size_changed) {
        primary_texture_stale = true;
        saturation_texture_stale = true;
        display_w = out_w;
        display_h = out_h;
        capture_state->display_realloc_pending.store(false);
    }
}

void PreviewBase::mark_saturation(const void* samples, size_t pixels, int32_t bit_depth, int32_t channels)
{
    std::lock_guard<std::mutex> lock(saturation_lock);
    // The value 2 is a one-time request: the overlay is freed, its texture marked stale and the
    // setting put back to 0, so the next render skips the markers.
    if (capture_state->saturation_markers.load() == 2) {
        capture_state->saturation_markers.store(0);
        free_block(saturation_rgba);
        saturation_pixels = 0;
        saturation_texture_stale = true;
        log_line(log_tag + "Deallocated saturation markers memory", Log_Level::destroyed);
        return;
    }
    // Rebuilt when the number of pixels changes, four bytes for each. The zero fill starts the
    // overlay fully transparent.
    if (saturation_rgba == nullptr || saturation_pixels != pixels) {
        free_block(saturation_rgba);
        saturation_rgba = new uint8_t[pixels * 4]();
        saturation_pixels = pixels;
        log_line(log_tag + "Allocated memory for the saturation markers", Log_Level::constructed);
    }
    // An offset above the level wraps round and marks nothing, as unsigned arithmetic gives.
    uint32_t threshold = saturation_threshold(bit_depth, adc_bit_depth, capture_state->sixteen_bit_mapping.load() != 0);
    // The offset lowers the level: 255 with an offset of 5 gives 250. With a level of 3 the same
    // offset wraps to 4294967294, beyond any 8-bit or 16-bit sample.
    threshold -= static_cast<uint32_t>(capture_state->saturation_offset.load());
    const auto r = static_cast<uint8_t>(capture_state->saturation_colour_r.load());
    const auto g = static_cast<uint8_t>(capture_state->saturation_colour_g.load());
    const auto b = static_cast<uint8_t>(capture_state->saturation_colour_b.load());
    if (bit_depth == 8)
        mark_saturated_pixels(static_cast<const uint8_t*>(samples), pixels, channels, threshold, r, g, b,
                              saturation_rgba);
    else if (bit_depth == 16)
        mark_saturated_pixels(static_cast<const uint16_t*>(samples), pixels, channels, threshold, r, g, b,
                              saturation_rgba);
    else
        mark_saturated_pixels(static_cast<const uint32_t*>(samples), pixels, channels, threshold, r, g, b,
                              saturation_rgba);
}

// Does at most one render and returns whether it tried one; false lets the caller wait. Live
// frames and the stack exclude each other here through stacking_active.
bool PreviewBase::render_pass()
{
    // Changed settings force a redraw only during a long exposure, when the next frame may be far
    // off. Otherwise they show with the next frame.
    const bool refresh = (capture_state->display_changed.load() || capture_state->saturation_changed.load()) &&
                         capture_state->long_exposure_active.load();
    const bool stacking = stacking_active.load();
    // With an interval of 16 ms and the last render 10 ms ago this returns false and leaves
    // new_frame set, so the frame is drawn in a later pass. A refresh is not held back.
    if (!stacking && (new_frame.load() || refresh)) {
        // One render a refresh: frames that come faster replace each other meanwhile.
        if (!refresh && live_rendered && refresh_interval_ns > 0 && now_ns() - last_live_render_ns < refresh_interval_ns)
            return false;
        render_live_frame();
        return true;
    }
    // Reached while stacking, or with nothing to draw. A refresh goes through even without a new
    // stack image.
    if (!refresh && !(stacking && new_stack_image.load()))
        return false;
    render_stacked_view();
    return true;
}

int64_t PreviewBase::idle_wait_ns() const
{
    constexpr int64_t idle_ns = 30'000'000;
    if (!new_frame.load() || stacking_active.load() || !live_rendered || refresh_interval_ns <= 0)
        return idle_ns;
    // For an interval of 40 ms and a render 25 ms ago this gives 15 ms; an overdue frame gives 0.
    // The upper limit keeps other changes from waiting longer than the idle time.
    const int64_t due = last_live_render_ns + refresh_interval_ns - now_ns();
    return std::clamp<int64_t>(due, 0, idle_ns);
}

// Null means that there is nothing to show yet: either the integrator is still counting, and the
// message tells how far it is, or it is ready but returned no image.
const uint8_t* PreviewBase::integration_image(Frame_Integrator* integrator)
{
    if (detail::integrator_ready(integrator)) {
        if (const uint8_t* image = detail::integrator_display_image(integrator))
            return image;
    } else {
        show_message("Integrating: " + std::to_string(detail::integrator_frame_count(integrator)), 2, -1);
    }
    return nullptr;
}

// A demosaicked stream is stacked as three channels although its frames arrive with one; otherwise
// the stack has the channels of the last upload.
int32_t PreviewBase::stack_channels() const
{
    return needs_demosaic.load() ? 3 : frame_channels.load();
}

void PreviewBase::render_stacked_view()
{
    // Held for the whole pass: the stacker is not freed before this render has left it.
    auto lent = stacker_slot.use();
    Live_Stacking::Stacking_Engine_V2* stacker = lent.get();
    if (!stack_view_shown.load()) {
        try {
            render_live_frame();
        } catch (...) {
            // The stacker waits for the stack it announced: keeping it would reject every later
            // frame after a 5 s wait, even once the preview has been started again.
            if (stacker != nullptr)
                detail::stacker_unlock(stacker);
            throw;
        }
    } else {
        new_frame.store(false);
        const int32_t width = upload_width.load();
        const int32_t height = upload_height.load();
        const int32_t factor = display_factor();
        const bool size_changed = static_cast<uint32_t>(factor) != applied_downsample ||
                                  capture_state->display_realloc_pending.load();
        applied_downsample = static_cast<uint32_t>(factor);
        const int32_t channels = stack_channels();
        // May return null; the last image then stays on screen. new_stack_image is left set in
        // that case, so the next pass tries again, whereas a stack that does not fit clears it
        // because trying again would fail the same way.
        uint32_t* accumulator = stacker != nullptr ? detail::stacker_lock(stacker) : nullptr;
        if (accumulator == nullptr) {
            if (stacker != nullptr)
                detail::stacker_unlock(stacker);
            render_busy.store(false);
            return;
        }
        if (!detail::stacker_fits(stacker, width, height, channels)) {
            // A stack built for another frame size or channel count (the stream changed under
            // it) would be read past its end: keep the last image and give the stack back.
            detail::stacker_unlock(stacker);
            new_stack_image.store(false);
            render_busy.store(false);
            return;
        }
        try {
            // The 32-bit copy is the downsampled stack; the stack itself is rendered in place.
            render_frame(accumulator, buffers.downsampled_32, buffers.demosaiced_32, 32, channels, width, height,
                         false, false, size_changed, factor, false);
        } catch (...) {
            detail::stacker_unlock(stacker);
            render_busy.store(false);
            throw;
        }
    }
    if (message_duration.load() == -1)
        message_shown.store(false);
    // Cleared before the unlock: once released, the stacker may announce its next image, and
    // clearing afterwards could wipe out that announcement.
    new_stack_image.store(false);
    render_busy.store(false);
    capture_state->display_changed.store(false);
    if (stacker != nullptr)
        detail::stacker_unlock(stacker);
}

void PreviewBase::save_stacked_view()
{
    auto lent = stacker_slot.use();
    Live_Stacking::Stacking_Engine_V2* stacker = lent.get();
    // With no stacker lent the request is dropped, so it does not wait for some later stack.
    if (stacker == nullptr) {
        save_requested.store(false);
        return;
    }
    uint32_t* accumulator = detail::stacker_lock(stacker);
    const int32_t width = upload_width.load();
    const int32_t height = upload_height.load();
    if (accumulator != nullptr && !detail::stacker_fits(stacker, width, height, stack_channels())) {
        log_line(log_tag + "The stack does not match the frame size, the stacked view was not saved", Log_Level::error);
        accumulator = nullptr;
    }
    if (accumulator != nullptr) {
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        // Converted into a buffer of its own, so the image on screen keeps its size and content.
        // It holds 4 bytes per pixel, as save_stack_png needs for RGBA.
        std::vector<uint8_t> image(pixels * 4, 0);
        try {
            // Converted exactly as shown, but at full frame size and without the markers.
            if (transforms != nullptr)
                convert_to_display(pixels, stack_channels(), 32, width, height, accumulator, image.data(),
                                   Display_Levels{white_point.load(), black_point.load()}, *capture_state,
                                   *transforms, conversion_table);
            std::string name, folder;
            {
                // Copied out under the lock, which is released before the file is written, so
                // request_view_save does not wait for the disk.
                std::lock_guard<std::mutex> lock(save_lock);
                name = save_name;
                folder = save_folder;
            }
            detail::save_stack_png(width, height, image.data(), name, folder, save_number.load());
        } catch (...) {
            // The stack is given back before the error goes on, and the request is cleared so that
            // a failing save is not repeated in later passes.
            detail::stacker_unlock(stacker);
            save_requested.store(false);
            throw;
        }
    }
    detail::stacker_unlock(stacker);
    save_requested.store(false);
}

} // namespace Orvantel
