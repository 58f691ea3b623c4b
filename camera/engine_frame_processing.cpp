// Frame processing on the capture thread: the colour and mono paths, calibration, the stacker's
// feed, flips and measures, and the frame's display on the preview.
#include "camera/video_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Orvantel {

// ---- the frame's display -----------------------------------------------------------------------------

template <typename T>
void Video_Engine::show_frame(const T* data, int32_t frame_channels, int32_t depth, bool raw_display)
{
    // A frame the preview would not render costs the capture thread nothing for the display.
    if (!display_wanted())
        return;
    // With defer_display set, just the pointer and the display settings are kept here, so the
    // samples must stay in place and valid until hand_over_frame runs. A later deferred call
    // replaces the record whole, which is why process_mono sets warn_on_failure after this call
    // and not before.
    if (defer_display) {
        shown = Shown_Frame{.data = data, .wide = sizeof(T) == 2, .raw_display = raw_display,
                            .channels = frame_channels, .depth = depth, .white = display_maximum,
                            .black = display_minimum};
        return;
    }
    if constexpr (sizeof(T) == 2)
        preview->upload_frame_16(data, frame_channels, depth, display_maximum, display_minimum, false, raw_display);
    else
        preview->upload_frame_8(data, frame_channels, depth, display_maximum, display_minimum, false, raw_display);
}

// Second half of a deferred show_frame: it passes the noted frame on to the preview, by swap where
// possible and otherwise by upload.
void Video_Engine::hand_over_frame()
{
    // Taking the record out and leaving an empty one means a frame is handed over once at most,
    // even if the preview throws. A second call finds null data and returns.
    const Shown_Frame f = std::exchange(shown, Shown_Frame{});
    if (f.data == nullptr || !preview)
        return;
    // The mono path sets this flag: its preview failures are reported and streaming goes on.
    // Without the flag the exception travels to the caller.
    if (f.warn_on_failure) {
        try {
            hand_over(f);
        } catch (const std::runtime_error& e) {
            report_preview_failure(e);
        }
        return;
    }
    hand_over(f);
}

// The record holds an untyped pointer, so the sample type is chosen again from wide before
// owned_buffer and the preview calls, which differ by type.
void Video_Engine::hand_over(const Shown_Frame& f)
{
    if (f.wide)
        hand_over_as(static_cast<const uint16_t*>(f.data), f);
    else
        hand_over_as(static_cast<const uint8_t*>(f.data), f);
}

// Tries to give the preview the engine's own vector without a copy, and falls back to an upload
// when no owned buffer is found for the pointer or the preview declines the swap. After a swap the
// engine's vector no longer holds the newest frame; restore_handed_over brings it back when a step
// needs it.
template <typename T>
void Video_Engine::hand_over_as(const T* data, const Shown_Frame& f)
{
    if (std::vector<T>* buffer = owned_buffer(data)) {
        // Under the buffer lock: the current-frame requests look at these buffers from other threads.
        std::lock_guard guard(buffer_lock);
        // Must be read before the swap. Afterwards this address is the newest frame in the
        // preview's keeping, while buffer->data() is the memory received in exchange.
        T* const handed = buffer->data();
        const size_t size = buffer->size();
        bool swapped;
        if constexpr (sizeof(T) == 2)
            swapped = preview->swap_frame_16(*buffer, f.channels, f.depth, f.white, f.black, false, f.raw_display);
        else
            swapped = preview->swap_frame_8(*buffer, f.channels, f.depth, f.white, f.black, false, f.raw_display);
        if (swapped) {
            // Both addresses are noted so the frame can be copied back later. The size is kept in
            // samples and in bytes: 2,073,600 samples of 16 bits make 4,147,200 bytes.
            handed_over = Handed_Over{buffer->data(), handed, size, size * sizeof(T), sizeof(T) == 2};
            return;
        }
    }
    // An uploaded frame is still in the engine's buffer. A record left from an earlier swap would
    // let restore_handed_over copy an older frame over it.
    end_hand_over();
    if constexpr (sizeof(T) == 2)
        preview->upload_frame_16(data, f.channels, f.depth, f.white, f.black, false, f.raw_display);
    else
        preview->upload_frame_8(data, f.channels, f.depth, f.white, f.black, false, f.raw_display);
}

// Forgets the last swap without copying anything back, for when the engine's buffer has newer
// content than the frame the preview took.
void Video_Engine::end_hand_over()
{
    if (handed_over.spare == nullptr)
        return;
    std::lock_guard guard(buffer_lock);
    handed_over = Handed_Over{};
}

void Video_Engine::restore_handed_over()
{
    // No swap is outstanding, so the engine's buffer already holds its newest content.
    if (handed_over.spare == nullptr)
        return;
    // The newest frame went to the preview and its buffer holds an older one; a step that
    // works on the buffer without reading a new frame gets the newest one back in it.
    std::lock_guard guard(buffer_lock);
    // Only into the buffer it came from, as large as it was: a format change in between may
    // have replaced it.
    size_t room = 0;
    // The sample type decides which set of vectors owned_buffer searches. Room is counted in bytes
    // in both branches, to compare with the bytes noted at the swap, and stays 0 when no vector
    // matches any more.
    if (handed_over.wide) {
        if (const auto* buffer = owned_buffer(static_cast<const uint16_t*>(handed_over.spare)))
            room = buffer->size() * sizeof(uint16_t);
    } else if (const auto* buffer = owned_buffer(static_cast<const uint8_t*>(handed_over.spare))) {
        room = buffer->size();
    }
    // Copies back only what was handed over; a buffer that has grown since keeps the rest of its
    // content. One that is too small is left alone.
    if (room >= handed_over.bytes)
        std::memcpy(handed_over.spare, handed_over.frame, handed_over.bytes);
    // Cleared whether or not the copy took place, so a further call does nothing until the next
    // swap.
    handed_over = Handed_Over{};
}

// ---- frame processing -----------------------------------------------------------------------------------

int32_t Video_Engine::update_bayer_pattern()
{
    // With debayering off the stored pattern and bayer_index stay as they were; the 0 returned
    // here is not written to either.
    if (!state->debayer_enabled.load())
        return 0;
    int32_t result;
    if (state->bayer_auto.load()) {
        static const char* letters[4] = {"RGGB", "BGGR", "GBRG", "GRBG"};
        int32_t native = driver->get_bayer_pattern();
        // A pattern code from the driver outside 0 to 3 is taken as GRBG, which also keeps the
        // index into letters in range.
        if (native < 0 || native > 3)
            native = 3;
        // The letters are the 2x2 cell read row by row: 0 and 1 on top, 2 and 3 below. Flipping
        // the picture flips the cell too: RGGB becomes GRBG (3) under flip 1, GBRG (2) under flip
        // 2 and BGGR (1) under flip 3. The mode numbers must mean the same as in flip_copy.
        char block[4] = {letters[native][0], letters[native][1], letters[native][2], letters[native][3]};
        const int flip = state->flip_mode.load();
        if (flip == 1 || flip == 3) {
            std::swap(block[0], block[1]);
            std::swap(block[2], block[3]);
        }
        if (flip == 2 || flip == 3) {
            std::swap(block[0], block[2]);
            std::swap(block[1], block[3]);
        }
        const std::string text(block, 4);
        result = 3;
        for (int i = 0; i < 4; ++i)
            if (text == letters[i])
                result = i;
        // The sensor's own pattern whatever the output format: debayered frames are always red,
        // green, blue, and the writers of the formats that keep blue first turn them round.
        log_line("[PROC] Bayer pattern is: " + text, Log_Level::info);
    } else {
        result = state->bayer_pattern.load();
    }
    // The window is told only of a change. A manually chosen pattern was just read from this same
    // field, so normally it sends nothing.
    if (result != state->bayer_pattern.load()) {
        Orv_SendEvent_int(main_handler, result, Ids::msg_bayer_changed);
        state->bayer_pattern = result;
    }
    // This member is what the debayer calls in this file use, so it has to be set before the first
    // frame is debayered.
    bayer_index = result;
    return result;
}

void Video_Engine::log_colour_mode(int kind)
{
    if (kind != 3) {
        log_line("[PROC] Colour mode is Greyscale", Log_Level::info);
        return;
    }
    calculate_colour_mode(0);
    if (bit_depth == 16)
        log_line("[PROC] Colour mode is RGB", Log_Level::info);
    else if (channels == 3)
        log_line(frame_bgr ? "[PROC] Colour mode is BGR" : "[PROC] Colour mode is RGB", Log_Level::info);
    else
        log_line("[PROC] Colour mode is RAW", Log_Level::info);
}

// Sets the SER colour id and the channel count together, since they must describe the same frames.
// The count also steers engine_debayers and picture_for_display_only: 3 means frames are kept in
// colour, 1 that they are kept as mono or mosaic.
int Video_Engine::compute_colour_mode()
{
    if (!colour_stream) {
        ser_colour_id = Ids::ser_mono;
        channels = 1;
    } else if (state->debayer_saved_data.load()) {
        ser_colour_id = Ids::ser_rgb;
        channels = 3;
    } else {
        ser_colour_id = bayer_colour_id();
        channels = 1;
    }
    return channels;
}

// The table is in the order of the pattern numbers, 0 for RGGB to 3 for GRBG. Any other number
// gives the BGGR id.
uint16_t Video_Engine::bayer_colour_id() const
{
    static constexpr uint16_t ids[4] = {Ids::ser_rggb, Ids::ser_bggr, Ids::ser_gbrg, Ids::ser_grbg};
    const int32_t b = state->bayer_pattern.load();
    return b >= 0 && b <= 3 ? ids[b] : Ids::ser_bggr;
}

// The buffer grows but never shrinks, so its size may exceed the current frame; work out lengths
// from width and height. Growing can move the memory, so take data() after this call. A 1920 x
// 1080 frame needs 6,220,800 samples.
void Video_Engine::ensure_rgb(std::vector<uint8_t>& rgb) const
{
    const size_t n = size_t(width) * height * 3;
    if (rgb.size() < n)
        rgb.assign(n, 0);
}

void Video_Engine::ensure_rgb(std::vector<uint16_t>& rgb) const
{
    const size_t n = size_t(width) * height * 3;
    if (rgb.size() < n)
        rgb.assign(n, 0);
}

namespace {

// Mode 7 applies the flat, 8 subtracts the dark and 9 calls the combined calibration; other modes
// leave the buffer as it is. The caller must hold calibration_lock, as nothing here guards the
// engine pointer.
template <typename T>
void calibrate_in_place(Calibration_Engine* cal, int mode, T* buffer)
{
    if (!cal)
        return;
    if constexpr (sizeof(T) == 1) {
        if (mode == 7) cal->apply_flat_8(buffer, 1);
        else if (mode == 8) cal->subtract_dark_8(buffer, 1);
        else if (mode == 9) cal->calibrate_8(buffer, 1);
    } else {
        if (mode == 7) cal->apply_flat_16(buffer, 1);
        else if (mode == 8) cal->subtract_dark_16(buffer, 1);
        else if (mode == 9) cal->calibrate_16(buffer, 1);
    }
}

} // namespace

// Set-up that waits for the first frame. It runs ahead of the debayer step, which needs the
// bayer_index settled here.
void Video_Engine::begin_colour_frame()
{
    if (!state->first_frame.load())
        return;
    update_bayer_pattern();
    if (preview)
        preview->acknowledge_first_frame();
    // Needed as well as the preview's acknowledgement: without a preview nothing else here would
    // clear the flag, and this set-up would repeat with every frame.
    state->first_frame = false;
    log_colour_mode(3);
}

// An already coloured frame is never debayered. Mode 2 always debayers a raw one; mode 1 does
// unless the raw preview is on, and even then when a running capture keeps 3 channels. So mode 1
// with raw preview and channels 1 gives false, and with channels 3 during a run gives true.
bool Video_Engine::engine_debayers(bool raw, int mode) const
{
    // Colour saving of a run needs the RGB picture even when the preview debayers what it shows.
    const bool saved_rgb = mode != 0 && channels == 3 && state->capture_running.load();
    return raw && (mode == 2 || (mode == 1 && (!state->raw_preview.load() || saved_rgb)));
}

bool Video_Engine::picture_for_display_only(bool raw, int mode) const
{
    // In output mode 1 the frames are kept raw (saved, integrated, added to a master) unless
    // they are kept in colour: the picture of a raw frame is then the display's alone.
    return raw && mode == 1 && channels != 3 && preview;
}

bool Video_Engine::display_wanted() const
{
    return preview && preview->wants_frame();
}

// Raw frames count as red first because the debayer makes RGB. For as_output the order follows the
// chosen format, with AVI and BMP taken as blue first.
void Video_Engine::note_colour_order(bool raw, Rgb_Order order)
{
    bool bgr = false;
    if (!raw && order == Rgb_Order::as_output) {
        const int out = state->output_format.load();
        bgr = out == Ids::output_avi || out == Ids::output_bmp;
    } else if (!raw) {
        bgr = order == Rgb_Order::bgr;
    }
    frame_bgr = bgr;
    // The shared flag is compared first and written only when it changes, not on every frame.
    if (state->colour_frames_bgr.load(std::memory_order_relaxed) != bgr)
        state->colour_frames_bgr = bgr;
}

void Video_Engine::process_colour_8(uint8_t* source, std::vector<uint8_t>& rgb, int depth, bool raw, Rgb_Order order)
{
    // Comes before begin_colour_frame, whose log line reads the frame_bgr set here.
    note_colour_order(raw, order);
    begin_colour_frame();
    const int mode = state->debayer_output.load();
    const bool engine_picture = engine_debayers(raw, mode);
    // A picture only the display needs is made for the frames the preview takes (at most one
    // a display refresh); the others keep the last one.
    const bool make_picture = !engine_picture || !picture_for_display_only(raw, mode) || display_wanted();
    // Example: a raw frame in mode 1 with raw preview off and channels 1, while the preview still
    // waits to render. The engine would debayer, but the picture is for display only and not
    // wanted, so the step is skipped and rgb keeps the previous picture.
    const bool debayered = engine_picture && make_picture;
    if (debayered) {
        ensure_rgb(rgb);
        debayer.debayer_8(source, rgb.data(), bayer_index, mode, state->debayer_algorithm.load(), width, height);
    }
    // White balance changes rgb in place, so it must not run when no new picture was made: the old
    // one would be balanced twice. An empty rgb has nothing to balance.
    if (make_picture && state->software_wb_mode.load() == 2 && services.white_balance && !rgb.empty()) {
        const bool colour_picture = (mode == 2 && state->debayer_enabled.load()) ||
                                    (!state->debayer_enabled.load() && colour_stream);
        if (colour_picture)
            services.white_balance(rgb.data(), state->software_wb_algorithm.load(), width, height,
                                   state->wb_brightness_correction.load());
    }
    // The stacker is fed before the calibration below, which may change rgb in place.
    if (stacking_running.load())
        feed_stacker_8(rgb, source, raw);
    const int cal = state->calibration_mode.load();
    if (cal == 6 || cal > 9) {
        if (preview && make_picture) {
            if (mode == 2 || !raw)
                show_frame(rgb.data(), 3, depth, false);
            else
                show_frame(source, 1, depth, mode == 1 && raw);
        }
        state->histogram_new_frame = true;
        return;
    }
    if (cal >= 7 && cal <= 9) {
        std::lock_guard guard(calibration_lock);
        // Without a debayered picture the raw frame is what gets calibrated and shown.
        const bool have_rgb = engine_picture || !raw;
        if (have_rgb) {
            // Here rgb still holds the last picture, already calibrated; going on would apply the
            // flat or dark to it a second time.
            if (!make_picture)
                return;
            calibrate_in_place(calibration, cal, rgb.data());
            if (preview)
                show_frame(rgb.data(), 3, depth, false);
        } else {
            if (calibration)
                calibration->calibrate_raw_8(source, cal);
            if (preview)
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
    }
}

// Follows the same steps as process_colour_8 but for white balance, whose service takes 8-bit
// samples. The other difference is where an RGB frame lives, which the choice of picture below
// settles.
void Video_Engine::process_colour_16(uint16_t* source, std::vector<uint16_t>& rgb, int depth, bool raw,
                                     Rgb_Order order)
{
    note_colour_order(raw, order);
    begin_colour_frame();
    const int mode = state->debayer_output.load();
    const bool engine_picture = engine_debayers(raw, mode);
    const bool make_picture = !engine_picture || !picture_for_display_only(raw, mode) || display_wanted();
    const bool debayered = engine_picture && make_picture;
    if (debayered) {
        ensure_rgb(rgb);
        debayer.debayer_16(source, rgb.data(), bayer_index, mode, state->debayer_algorithm.load(), width, height);
    }
    if (stacking_running.load())
        feed_stacker_16(rgb, source, raw);
    const int cal = state->calibration_mode.load();
    // A frame that is already RGB lives in the RGB buffer, which the caller passes as source.
    uint16_t* picture = raw ? rgb.data() : source;
    if (cal == 6 || cal > 9) {
        if (preview && make_picture) {
            if (mode == 2 || !raw)
                show_frame(picture, 3, depth, false);
            else
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
        return;
    }
    if (cal >= 7 && cal <= 9) {
        std::lock_guard guard(calibration_lock);
        const bool have_rgb = engine_picture || !raw;
        if (have_rgb) {
            if (!make_picture)
                return;
            // For a frame that came in as RGB, picture is the caller's own buffer, so calibration
            // changes what the caller sees afterwards.
            calibrate_in_place(calibration, cal, picture);
            if (preview)
                show_frame(picture, 3, depth, false);
        } else {
            if (calibration)
                calibration->calibrate_raw_16(source, cal);
            if (preview)
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
    }
}

void Video_Engine::restart_stack_for_run()
{
    // Held over both the clear and the re-add, so no other frame can enter the stack between them.
    std::lock_guard feeding(stacker_lock);
    // Taken out before the checks, so the pointer is forgotten even when the stack is not
    // restarted. It refers to a working buffer, so this call must come before that buffer is
    // refilled or replaced.
    const Stacked_Frame first = std::exchange(stacked_this_pass, Stacked_Frame{});
    if (!stacker || !stacking_running.load() || !stack_clear_at_run_start.load() ||
        state->capture_kind.load() != Ids::capture_frames)
        return;
    // The run's first frame went to the stack before the run opened: the stack begins again with
    // it, whichever of the two the window's start reached first.
    stacker->clear_stack();
    if (first.data && first.wide)
        stacker->add_frame_16bit(static_cast<const uint16_t*>(first.data));
    else if (first.data)
        stacker->add_frame_8bit(static_cast<const uint8_t*>(first.data));
}

void Video_Engine::feed_stacker_8(std::vector<uint8_t>& rgb, const uint8_t* source, bool raw)
{
    // Lock order is stacker_lock, then calibration_lock for the dark below. Code that needs both
    // must take them in this order or it can deadlock.
    std::lock_guard feeding(stacker_lock);
    if (!stacker)
        return;
    const uint8_t* frame = rgb.data();
    if (raw) {
        // The stacker always gets a bilinear picture of its own, whatever the display shows.
        ensure_rgb(stack_rgb_8);
        debayer.debayer_8(source, stack_rgb_8.data(), bayer_index, 1, Ids::debayer_bilinear, width, height);
        if (state->calibration_mode.load() == Ids::calibration_preview_dark) {
            std::lock_guard guard(calibration_lock);
            if (calibration)
                calibration->subtract_dark_8(stack_rgb_8.data(), 1);
        }
        frame = stack_rgb_8.data();
    }
    if (frame) {
        stacker->add_frame_8bit(frame);
        // Remembered so restart_stack_for_run can add the same frame again after clearing the
        // stack.
        stacked_this_pass = {frame, false};
    }
}

// The 16-bit twin of feed_stacker_8, with the same lock order and its own picture buffer.
void Video_Engine::feed_stacker_16(std::vector<uint16_t>& rgb, const uint16_t* source, bool raw)
{
    std::lock_guard feeding(stacker_lock);
    if (!stacker)
        return;
    const uint16_t* frame = rgb.data();
    if (raw) {
        ensure_rgb(stack_rgb_16);
        debayer.debayer_16(source, stack_rgb_16.data(), bayer_index, 1, Ids::debayer_bilinear, width, height);
        if (state->calibration_mode.load() == Ids::calibration_preview_dark) {
            std::lock_guard guard(calibration_lock);
            if (calibration)
                calibration->subtract_dark_16(stack_rgb_16.data(), 1);
        }
        frame = stack_rgb_16.data();
    } else if (!frame) {
        // An RGB frame whose rgb vector is empty is read from source instead.
        frame = source;
    }
    if (frame) {
        stacker->add_frame_16bit(frame);
        stacked_this_pass = {frame, true};
    }
}

// Mono frames need no debayering: they are stacked, then calibrated in place if the mode asks for
// it, then shown. The stack therefore receives the samples before calibration.
template <typename T>
void Video_Engine::process_mono(T* frame, int depth)
{
    constexpr bool wide = sizeof(T) == 2;
    if (state->first_frame.load()) {
        state->first_frame = false;
        log_line("[PROC] Colour mode is Greyscale", Log_Level::info);
    }
    if (stacking_running.load()) {
        // This lock is released at the end of the block, before calibration_lock is taken further
        // down.
        std::lock_guard feeding(stacker_lock);
        if (stacker) {
            if constexpr (wide)
                stacker->add_frame_16bit(frame);
            else
                stacker->add_frame_8bit(frame);
            stacked_this_pass = {frame, wide};
        }
    }
    const auto upload = [&] {
        if (!preview)
            return;
        // May just note the frame, or do nothing if the display wants none. The flag set below
        // then matters only if a frame was noted, as hand_over_frame ignores a record with null
        // data.
        show_frame(frame, 1, depth, false);
        // A preview failure here is reported and streaming goes on, also when it comes up
        // at the hand-over.
        shown.warn_on_failure = true;
    };
    try {
        const int cal = state->calibration_mode.load();
        if (cal == 6 || cal > 9) {
            upload();
        } else {
            // One sample per pixel whatever the calibration engine was made for.
            std::lock_guard guard(calibration_lock);
            if (calibration) {
                if constexpr (wide)
                    calibration->calibrate_raw_16(frame, cal);
                else
                    calibration->calibrate_raw_8(frame, cal);
            }
            upload();
        }
    } catch (const std::runtime_error& e) {
        report_preview_failure(e);
    }
    // Set after the try block, so the histogram still gets the frame when the preview failed or
    // took nothing.
    state->histogram_new_frame = true;
}

// Writes the failure to the log and sends it to the main window as a stream warning. It does not
// rethrow, so the capture thread carries on.
void Video_Engine::report_preview_failure(const std::runtime_error& e)
{
    log_line(std::string("[PROC] Critical error in the preview display class, the preview display will not function: ") +
                 e.what(),
             Log_Level::error);
    Orv_SendEvent_text_int(main_handler,
                           std::string("Critical error in the preview display class, the preview display will not "
                                       "function:\n\n") + e.what(),
                           -1, Ids::msg_stream_warning);
}

void Video_Engine::process_mono_8(uint8_t* frame, int depth)
{
    process_mono(frame, depth);
}

void Video_Engine::process_mono_16(uint16_t* frame, int depth)
{
    process_mono(frame, depth);
}

namespace {

// Mode 1 mirrors left to right, 2 turns top to bottom, 3 does both. The two buffers must not
// overlap, since rows are read in a different order from the one they are written in.
template <typename T>
void flip_copy(const T* in, T* out, int w, int h, int spp, int mode)
{
    const size_t row = size_t(w) * spp;
    for (int y = 0; y < h; ++y) {
        // With 4 rows and mode 2, output row 0 comes from input row 3 and output row 3 from input
        // row 0.
        const int sy = (mode == 2 || mode == 3) ? h - 1 - y : y;
        const T* src = in + size_t(sy) * row;
        T* dst = out + size_t(y) * row;
        if (mode == 1 || mode == 3) {
            // Reversing sample by sample is right for one sample a pixel: 1 2 3 4 becomes 4 3 2 1.
            // With three it would also turn RGB into BGR, so the other branch moves whole pixels
            // and keeps their channel order.
            if (spp == 1) {
                std::reverse_copy(src, src + row, dst);
            } else {
                const T* from = src + row - spp;
                for (int x = 0; x < w; ++x, from -= spp, dst += spp)
                    for (int c = 0; c < spp; ++c)
                        dst[c] = from[c];
            }
        } else {
            std::memcpy(dst, src, row * sizeof(T));
        }
    }
}

} // namespace

// Flips through a scratch buffer that grows as needed and is kept for later frames, then copies
// the result back. The copy back is sized by bytes_per_pixel, which must equal samples here for
// the whole frame to return.
void Video_Engine::flip_frame_8(uint8_t* frame, int samples, int bytes_per_pixel, int mode)
{
    if (mode < 1 || mode > 3)
        return;
    const size_t n = size_t(samples) * width * height;
    if (flip_8.size() < n) {
        flip_8.assign(n, 0);
        log_line("[PROC] Allocated temporary 8-bit buffer for flipping", Log_Level::constructed);
    }
    flip_copy(frame, flip_8.data(), width, height, samples, mode);
    std::memcpy(frame, flip_8.data(), size_t(bytes_per_pixel) * width * height);
}

// As flip_frame_8, but bytes_per_pixel must be twice samples: an RGB frame passes 3 and 6. At 1920
// x 1080 that is 6,220,800 samples flipped and 12,441,600 bytes copied back.
void Video_Engine::flip_frame_16(uint16_t* frame, int samples, int bytes_per_pixel, int mode)
{
    if (mode < 1 || mode > 3)
        return;
    const size_t n = size_t(samples) * width * height;
    if (flip_16.size() < n) {
        flip_16.assign(n, 0);
        log_line("[PROC] Allocated temporary 16-bit buffer for flipping", Log_Level::constructed);
    }
    flip_copy(frame, flip_16.data(), width, height, samples, mode);
    // bytes_per_pixel counts bytes; the copy is in samples of two bytes.
    std::memcpy(frame, flip_16.data(), size_t(bytes_per_pixel) * width * height);
}

void Video_Engine::measure_mean_8(const uint8_t* frame, int samples)
{
    const size_t n = size_t(width) * height * samples;
    // An empty frame keeps the previous mean_level and avoids a division by zero.
    if (!n)
        return;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += frame[i];
    // One mean over all samples, channels mixed, rounded down: 10, 11 and 11 give 32 / 3 = 10.
    mean_level = int32_t(sum / n);
}

void Video_Engine::measure_mean_16(const uint16_t* frame, int samples)
{
    const size_t n = size_t(width) * height * samples;
    if (!n)
        return;
    // The sum needs 64 bits: a full-white 1920 x 1080 RGB frame adds up to 407,680,128,000, far
    // beyond a 32-bit total.
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += frame[i];
    mean_level = int32_t(sum / n);
}

namespace {

// The weights add up to 1, so grey stays within the range of the samples, and the cast drops the
// fraction: 100, 200, 50 gives 168.5, stored as 168. Red must come first in the input. The grey
// buffer only grows, so just its first n entries belong to this frame.
template <typename T>
void grey_of(const T* rgb, std::vector<T>& grey, size_t n)
{
    if (grey.size() < n)
        grey.assign(n, 0);
    for (size_t p = 0; p < n; ++p, rgb += 3)
        grey[p] = T(0.21 * rgb[0] + 0.72 * rgb[1] + 0.07 * rgb[2]);
}

} // namespace

void Video_Engine::rgb_to_grey(const uint8_t* rgb, std::vector<uint8_t>& grey)
{
    grey_of(rgb, grey, size_t(width) * height);
}

void Video_Engine::rgb_to_grey(const uint16_t* rgb, std::vector<uint16_t>& grey)
{
    grey_of(rgb, grey, size_t(width) * height);
}

// Works in place on three samples a pixel; a second call restores the first order.
void Video_Engine::swap_red_blue_8(uint8_t* rgb)
{
    const size_t n = size_t(width) * height;
    for (size_t p = 0; p < n; ++p, rgb += 3)
        std::swap(rgb[0], rgb[2]);
}

// Does one of two jobs: with a mode above 9 and the raw preview on it returns the calibration
// engine's copy, 8-bit for depth 8 and 16-bit for any other depth. Otherwise it returns null,
// after waiting for a calibration in progress unless the mode is 6.
const void* Video_Engine::calibrated_copy_or_wait(int depth)
{
    const int cal = state->calibration_mode.load();
    if (cal > 9 && state->raw_preview.load()) {
        // The window may release the engine meanwhile: the pointer is read under its lock.
        std::lock_guard guard(calibration_lock);
        if (!calibration)
            return nullptr;
        return depth == 8 ? static_cast<const void*>(calibration->get_calibrated_copy_8())
                          : static_cast<const void*>(calibration->get_calibrated_copy_16());
    }
    if (cal != 6) {
        // Taking the lock and dropping it at once is the wait: it returns only after whoever holds
        // calibration_lock has finished.
        std::lock_guard wait(calibration_lock);
    }
    return nullptr;
}

// Chooses the buffer to save or to look at. Saving takes RGB only in mode 2 and falls back to raw
// when there is no RGB buffer. The result is null when the buffer it falls back on is empty, so
// callers must check.
template <typename T>
T* Video_Engine::pick_raw_or_rgb(bool for_saving, std::vector<T>& raw, std::vector<T>& rgb)
{
    const int mode = state->debayer_output.load();
    T* raw_buffer = raw.empty() ? nullptr : raw.data();
    T* rgb_buffer = rgb.empty() ? nullptr : rgb.data();
    if (for_saving)
        return mode == 2 && rgb_buffer ? rgb_buffer : raw_buffer;
    if (mode > 0 && colour_stream) {
        // In this case the engine may not have debayered the frame, as engine_debayers shows, so
        // the picture is asked of the preview.
        if (mode == 1 && state->debayer_enabled.load() && state->raw_preview.load() && preview) {
            if constexpr (sizeof(T) == 1)
                return preview->get_frame_buffer_8(8);
            else
                return preview->get_frame_buffer_16(16);
        }
        return rgb_buffer ? rgb_buffer : raw_buffer;
    }
    return raw_buffer;
}

// The template's body is in this source file, so other files can link only to the sample types
// instantiated here.
template uint8_t* Video_Engine::pick_raw_or_rgb(bool, std::vector<uint8_t>&, std::vector<uint8_t>&);
template uint16_t* Video_Engine::pick_raw_or_rgb(bool, std::vector<uint16_t>&, std::vector<uint16_t>&);

} // namespace Orvantel
