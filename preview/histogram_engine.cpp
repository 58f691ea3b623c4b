/*
 * Runs the histogram's thread: it builds an OpenGL context and the buffers, then loops until
 * stopped. When the capture state announces a new frame, the loop copies it, counts it into bins
 * and scales the columns; on each pass it draws the columns, saves a picture if one was requested,
 * and swaps. The setters called from other threads only store atomics, which the loop reads later,
 * while draw_lock guards the columns that column_tops hands out. The frame source has to be in
 * place before the thread starts. An exception that reaches the thread body ends the thread and is
 * reported to the panel.
 */
#include "preview/histogram_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "camera/video_engine.h"
#include "output/png_processor.h"
#include "preview/histogram_bins.h"

#include <wx/glcanvas.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace Orvantel {

namespace {
// Counts failures in a row: twenty are tolerated and the twenty-first ends the thread.
constexpr int swap_failure_limit = 20;
} // namespace

Histogram_Engine::Histogram_Engine(wxEvtHandler* panel_, wxGLCanvas* canvas_, Capture_State* capture_state_,
                                   Main_Settings* settings_, int32_t client_width)
    : capture_state(capture_state_), settings(settings_), panel(panel_), canvas(canvas_)
{
    log_line("[HISTOGRAM] Starting Histogram", Log_Level::constructed);
    running.store(true);
    warn_null_frame.store(true);
    warn_short_frame.store(true);
    // The margin of 15 comes off before scaling, so a client width of 271 at a content scale of 2
    // gives 512 pixels, two for each column.
    draw_width_.store(static_cast<int32_t>(capture_state->content_scale.load() * (client_width - 15)));
    log_line("[HISTOGRAM] Engine Created", Log_Level::constructed);
}

Histogram_Engine::~Histogram_Engine()
{
    log_line("[HISTOGRAM] Engine Destroyed", Log_Level::destroyed);
}

// The functions keep the bare engine pointer, so the engine must outlive the histogram thread that
// calls them. The size is asked for the very pointer just fetched, so both values describe the
// same buffer.
Histogram_Frame_Source engine_frame_source(Video_Engine* video_engine)
{
    Histogram_Frame_Source frames;
    frames.frame_8 = [video_engine] {
        const uint8_t* frame = video_engine->current_frame_8(false);
        return Histogram_Frame<uint8_t>{frame, video_engine->frame_samples(frame)};
    };
    frames.frame_16 = [video_engine] {
        const uint16_t* frame = video_engine->current_frame_16(false);
        return Histogram_Frame<uint16_t>{frame, video_engine->frame_samples(frame)};
    };
    return frames;
}

void Histogram_Engine::set_frame_source(Video_Engine* video_engine, int32_t width, int32_t height,
                                        int32_t channel_count, int32_t adc, bool sixteen)
{
    Histogram_Frame_Source from_engine;
    // Without an engine both functions stay empty, which fetch_and_bin treats like a null frame.
    if (video_engine != nullptr) {
        from_engine = engine_frame_source(video_engine);
    }
    set_frame_source(std::move(from_engine), width, height, channel_count, adc, sixteen);
}

void Histogram_Engine::set_frame_source(Histogram_Frame_Source frame_source, int32_t width, int32_t height,
                                        int32_t channel_count, int32_t adc, bool sixteen)
{
    // The source is a plain member without a lock, and allocate_buffers sizes the frame copy from
    // this geometry once, at thread start. That is why this must be called before the thread runs.
    source = std::move(frame_source);
    frame_width.store(width);
    frame_height.store(height);
    channels.store(channel_count);
    adc_bits.store(adc);
    sixteen_bit.store(sixteen);
}

void Histogram_Engine::set_channel_mode(int32_t mode)
{
    channel_mode_.store(mode);
    // No OpenGL call is made here, because the context is current on the histogram thread. The
    // flag makes the next draw() rebuild the view there.
    reconfigure.store(true);
}

void Histogram_Engine::set_scale(int32_t scale)
{
    scale_mode_.store(scale);
    reconfigure.store(true);
}

void Histogram_Engine::set_style(int32_t style)
{
    style_.store(style);
    reconfigure.store(true);
}

void Histogram_Engine::set_width(int32_t panel_width)
{
    if (panel_width == draw_width_.load())
        return;
    draw_width_.store(static_cast<int32_t>(capture_state->content_scale.load() * panel_width) - 15);
    reconfigure.store(true);
}

// Returns at once without waiting. The loop tests the flag once per pass, so the thread may still
// be drawing or sleeping afterwards, and the owner has to join it before destroying this object.
void Histogram_Engine::stop()
{
    running.store(false);
}

std::vector<int32_t> Histogram_Engine::column_tops(int curve_index) const
{
    // The caller gets a copy made under the lock. Binning and scaling happen within one hold of
    // the same lock, so raw counts are not seen here as if they were heights.
    std::lock_guard<std::mutex> lock(draw_lock);
    const std::vector<int32_t>* curves[] = {&display_bins, &display_bins_r, &display_bins_g, &display_bins_b};
    // Index 0 is the single curve and 1 to 3 are red, green and blue; any other index yields an
    // empty vector.
    if (curve_index < 0 || curve_index > 3)
        return {};
    return *curves[curve_index];
}

void Histogram_Engine::histogram_thread_main()
{
    log_line("[HISTOGRAM] Starting engine", Log_Level::info);
    failed.store(false);
    try {
        initialise_opengl();
        const std::string mode = channels.load() > 1 ? "RGB" : "single channel";
        if (sixteen_bit.load())
            log_line("[HISTOGRAM] Operating in 16 bit / Mode = " + mode + "  / ADC = " + std::to_string(adc_bits.load()) +
                         "bit",
                     Log_Level::info);
        else
            log_line("[HISTOGRAM] Operating in 8 bit / Mode = " + mode + " / ADC = " + std::to_string(adc_bits.load()) +
                         "bit",
                     Log_Level::info);
        // running is not raised again here: the constructor raised it, and a stop that came
        // while OpenGL was starting (the panel's start wait has a time-out) must still end
        // the loop, or the panel's join would wait for ever.
        warn_null_frame.store(true);
        warn_short_frame.store(true);
        // Raised by hand so that the first pass fetches and scales once even if no frame has been
        // announced yet. Otherwise the zeroed columns would be drawn as y 0, a full-height block.
        capture_state->histogram_new_frame.store(true);
        allocate_buffers();
        // Raised only after the context and the buffers exist, so has_started() tells the panel
        // that the setup succeeded.
        started.store(true);

        log_line("[HISTOGRAM] Running", Log_Level::info);
        while (running.load()) {
            glClear(GL_COLOR_BUFFER_BIT);
            // Without a new frame the scaled columns of the last one are simply drawn again.
            if (capture_state->histogram_new_frame.load()) {
                std::lock_guard<std::mutex> lock(draw_lock);
                fetch_and_bin();
                scale_columns();
            }
            {
                // The lock is taken anew for drawing, which gives a waiting column_tops() a chance
                // to get in between the two steps.
                std::lock_guard<std::mutex> lock(draw_lock);
                draw();
                // The picture is read before the swap, because the contents of the back buffer are
                // undefined once it has been swapped.
                if (capture_state->histogram_save_request.load())
                    save_image();
                swap();
            }
            // Limits the loop to about 50 passes a second and leaves draw_lock free in the
            // meantime.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        log_line("[HISTOGRAM] Loop terminated", Log_Level::info);
        release_buffers();
        log_line("[HISTOGRAM] Thread ended", Log_Level::info);
    } catch (const std::exception& e) {
        running.store(false);
        log_line(std::string("[HISTOGRAM] ") + e.what(), Log_Level::error);
        // The loop's lock guards were already unwound when the exception left their scope, so
        // release_buffers can take draw_lock here without deadlock.
        release_buffers();
        started.store(false);
        // Set before the event is posted, so a panel handling the event already finds has_failed()
        // true.
        failed.store(true);
        if (panel != nullptr)
            Orv_SendEvent_text(panel, e.what(), Ids::msg_histogram_failure);
    }
}

void Histogram_Engine::initialise_opengl()
{
    log_line("[HISTOGRAM] Initialising OpenGL", Log_Level::constructed);
    // Created here so the context lives and dies on this thread.
    gl_context = new wxGLContext(canvas);
    // If this throws, the context is still deleted, since the handler in the thread body calls
    // release_buffers.
    if (!canvas->SetCurrent(*gl_context)) {
        log_line("[HISTOGRAM] Unable to set current gl context", Log_Level::error);
        throw std::runtime_error("Unable to set the current gl context");
    }
    const int32_t width = draw_width_.load();
    glViewport(0, 0, width, draw_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are given as draw_height and 0, so y grows downwards and matches the column
    // tops, where 0 is the highest point.
    glOrtho(0, width, draw_height, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Stretches the 256 columns over the drawn width: at 512 pixels, column 100 starts at pixel
    // 200. The factor 0.99 moves the bottom line from 130 to 128.7, just inside the viewport.
    glScalef(static_cast<float>(width) / 256.0f, 0.99f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    swap();
    log_line("[HISTOGRAM] OpenGL Initialised", Log_Level::constructed);
}

// Called from draw() on the histogram thread. It resets both matrices before applying the present
// width, since glOrtho and glScalef multiply onto what is there and would otherwise pile up with
// each change.
void Histogram_Engine::reconfigure_view()
{
    if (!canvas->SetCurrent(*gl_context)) {
        log_line("[HISTOGRAM] Unable to set current gl context", Log_Level::error);
        throw std::runtime_error("Unable to set the current gl context");
    }
    const int32_t width = draw_width_.load();
    glViewport(0, 0, width, draw_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, draw_height, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(static_cast<float>(width) / 256.0f, 0.99f, 1.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    reconfigure.store(false);
}

void Histogram_Engine::allocate_buffers()
{
    std::lock_guard<std::mutex> lock(memory_lock);
    // The cast on the first factor makes the whole product run in size_t, so a large frame does
    // not overflow 32 bits.
    const size_t samples = static_cast<size_t>(frame_width.load()) * frame_height.load() * channels.load();
    if (sixteen_bit.load())
        frame_copy_16.assign(samples, 0);
    else
        frame_copy_8.assign(samples, 0);
    // Samples index the bins directly, so there must be one bin for each possible value.
    const size_t n = sixteen_bit.load() ? 65536 : static_cast<size_t>(bin_count);
    const int32_t mode = channel_mode_.load();
    const bool logarithmic = scale_mode_.load() == Histogram::scale_logarithmic_code;
    // Only the vectors needed by the mode and scale in force at this moment are sized. The others
    // stay empty, and draw() takes an empty column vector to mean there is nothing to draw.
    if (mode == Histogram::rgb) {
        raw_bins_r.assign(n, 0);
        raw_bins_g.assign(n, 0);
        raw_bins_b.assign(n, 0);
        display_bins_r.assign(256, 0);
        display_bins_g.assign(256, 0);
        display_bins_b.assign(256, 0);
        if (logarithmic) {
            log_values_r.assign(256, 0.0);
            log_values_g.assign(256, 0.0);
            log_values_b.assign(256, 0.0);
        }
    } else if (mode >= 0 && mode <= 6) {
        bins.assign(n, 0);
        display_bins.assign(256, 0);
        if (logarithmic)
            log_values.assign(256, 0.0);
    } else {
        log_line("[HISTOGRAM] Memory Allocation Error", Log_Level::warning);
        throw std::runtime_error("Memory Allocation Error");
    }
    log_line("[HISTOGRAM] Memory Allocated", Log_Level::constructed);
}

void Histogram_Engine::release_buffers()
{
    std::lock_guard<std::mutex> lock(memory_lock);
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    for (auto* v : {&bins, &raw_bins_r, &raw_bins_g, &raw_bins_b})
        std::vector<uint32_t>().swap(*v);
    {
        // column_tops() may be copying these vectors on another thread. The order is memory_lock
        // first, then draw_lock; code that holds draw_lock must not ask for memory_lock, or the
        // two could deadlock.
        std::lock_guard<std::mutex> drawing(draw_lock);
        for (auto* v : {&display_bins, &display_bins_r, &display_bins_g, &display_bins_b})
            std::vector<int32_t>().swap(*v);
    }
    for (auto* v : {&log_values, &log_values_r, &log_values_g, &log_values_b})
        std::vector<double>().swap(*v);
    std::vector<uint16_t>().swap(frame_copy_16);
    std::vector<uint8_t>().swap(frame_copy_8);
    delete gl_context;
    // Keeps a second call, such as one from the exception handler, from deleting the context
    // twice.
    gl_context = nullptr;
    log_line("[HISTOGRAM] Memory Deallocated", Log_Level::destroyed);
}

void Histogram_Engine::fetch_and_bin()
{
    // Lowered before the frame is read: if the flag is raised again during the copy, the next pass
    // fetches once more. Lowering it afterwards would lose that announcement.
    capture_state->histogram_new_frame.store(false);
    const int32_t channel_count = channels.load();
    const size_t pixels = static_cast<size_t>(frame_width.load()) * frame_height.load();
    const int32_t mode = channel_mode_.load();
    const bool sixteen = sixteen_bit.load();
    // A buffer smaller than the frame expected is not read: it is another layout (the raw
    // plane of a colour stream), and copying the expected size would run past its end.
    enum class Taken { fresh, kept, skipped };
    auto take = [this](const auto& frame, auto& copy, const char* depth) {
        if (frame.data == nullptr) {
            // exchange() returns the old value, so the message is logged once per thread start and
            // not on each fetch.
            if (warn_null_frame.exchange(false))
                log_line(std::string("[HISTOGRAM] ") + depth + " buffer is null, histogram will not function",
                         Log_Level::error);
            return Taken::kept;   // the last copy is counted again
        }
        // A 1000 x 800 frame with three channels needs 2,400,000 samples, so a buffer with one
        // plane of 800,000 is skipped.
        if (frame.samples < copy.size()) {
            if (warn_short_frame.exchange(false))
                log_line(std::string("[HISTOGRAM] ") + depth + " buffer holds " + std::to_string(frame.samples) +
                             " samples, " + std::to_string(copy.size()) + " expected; frame not counted",
                         Log_Level::warning);
            return Taken::skipped;
        }
        // The length comes from the copy, not from the source, so a larger buffer contributes only
        // its first samples and cannot overrun the copy.
        std::memcpy(copy.data(), frame.data, copy.size() * sizeof(copy[0]));
        return Taken::fresh;
    };
    Taken taken = Taken::kept;
    if (sixteen) {
        // Calling an empty std::function would throw and end the thread, so a missing source is
        // replaced by a frame with a null pointer.
        taken = take(source.frame_16 ? source.frame_16() : Histogram_Frame<uint16_t>{}, frame_copy_16, "16-bit");
    } else {
        taken = take(source.frame_8 ? source.frame_8() : Histogram_Frame<uint8_t>{}, frame_copy_8, "8-bit");
        // Frames that arrive blue first are turned round (a kept copy was swapped already).
        if (taken == Taken::fresh && channel_count == 3 && capture_state->colour_frames_bgr.load())
            for (size_t i = 0; i < pixels; ++i)
                std::swap(frame_copy_8[3 * i], frame_copy_8[3 * i + 2]);
    }

    // count_samples only adds, so the bins must be cleared before each count or the frames would
    // accumulate.
    auto zero = [](auto& v) { std::fill(v.begin(), v.end(), 0); };
    if (mode == Histogram::rgb) {
        zero(raw_bins_r);
        zero(raw_bins_g);
        zero(raw_bins_b);
        zero(display_bins_r);
        zero(display_bins_g);
        zero(display_bins_b);
    } else {
        zero(bins);
        zero(display_bins);
    }
    if (taken == Taken::skipped)
        return;   // empty columns until a frame of the expected size arrives
    // Vectors that the mode does not use may be empty and pass a null pointer; count_samples
    // touches only the bins belonging to its mode.
    if (sixteen)
        Histogram::count_samples(frame_copy_16.data(), pixels, channel_count, mode, bins.data(), raw_bins_r.data(),
                                 raw_bins_g.data(), raw_bins_b.data());
    else
        Histogram::count_samples(frame_copy_8.data(), pixels, channel_count, mode, bins.data(), raw_bins_r.data(),
                                 raw_bins_g.data(), raw_bins_b.data());

    // With both settings on, gather_columns ignores the ADC depth and puts 256 bins in each
    // column. Otherwise a 12-bit stream uses 16 bins per column and only the values 0 to 4095
    // appear.
    const bool full_range = capture_state->sixteen_bit_mapping.load() != 0 && capture_state->high_bits_fix.load() != 0;
    if (mode == Histogram::rgb) {
        Histogram::gather_columns(raw_bins_r.data(), sixteen, adc_bits.load(), full_range, display_bins_r.data());
        Histogram::gather_columns(raw_bins_g.data(), sixteen, adc_bits.load(), full_range, display_bins_g.data());
        Histogram::gather_columns(raw_bins_b.data(), sixteen, adc_bits.load(), full_range, display_bins_b.data());
    } else {
        Histogram::gather_columns(bins.data(), sixteen, adc_bits.load(), full_range, display_bins.data());
    }
}

// Replaces the counts in the display vectors by y positions in place, so it must run exactly once
// after each fetch_and_bin. A second run would take heights for counts. After a skipped frame the
// columns are all zero and come out as a flat line at the bottom.
void Histogram_Engine::scale_columns()
{
    const bool rgb = channel_mode_.load() == Histogram::rgb;
    if (scale_mode_.load() == Histogram::scale_logarithmic_code) {
        if (rgb) {
            int32_t* curves[] = {display_bins_r.data(), display_bins_g.data(), display_bins_b.data()};
            double* logs[] = {log_values_r.data(), log_values_g.data(), log_values_b.data()};
            // The three curves go in together to get one common baseline, yet each is stretched to
            // its own maximum. Equal heights of red and blue therefore do not mean equal counts;
            // the linear branch behaves the same way.
            baseline_rgb = Histogram::scale_logarithmic(curves, logs, 3);
        } else {
            int32_t* curves[] = {display_bins.data()};
            double* logs[] = {log_values.data()};
            baseline_single = Histogram::scale_logarithmic(curves, logs, 1);
        }
    } else if (rgb) {
        Histogram::scale_linear(display_bins_r.data());
        Histogram::scale_linear(display_bins_g.data());
        Histogram::scale_linear(display_bins_b.data());
    } else {
        Histogram::scale_linear(display_bins.data());
    }
}

void Histogram_Engine::curve(const int32_t* tops, bool strip, bool fill)
{
    glBegin(strip ? GL_TRIANGLE_STRIP : GL_LINE_STRIP);
    for (int i = 0; i < 256; ++i) {
        glVertex2i(i, tops[i]);
        // A second vertex on the bottom line turns the strip into a filled area: a top of 40 in
        // column 10 gives (10, 40) and (10, 130), and two triangles join that pair to the next
        // one.
        if (fill)
            glVertex2i(i, draw_height);
    }
    glEnd();
}

void Histogram_Engine::draw()
{
    // Done before any vertex is sent, because rebuilding the view clears the buffer and would wipe
    // a curve already drawn.
    if (reconfigure.load())
        reconfigure_view();
    const int32_t mode = channel_mode_.load();
    const int32_t style = style_.load();
    if (mode == Histogram::rgb) {
        if (display_bins_r.empty())
            return;
        const bool filled = style == Histogram::style_fill || style == Histogram::style_mix ||
                            style == Histogram::style_blend;
        // Mix lets the later colours cover the earlier ones in part, while blend adds them up.
        // Where all three areas overlap, mix gives roughly (53, 75, 127) and blend gives white.
        if (style == Histogram::style_mix) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else if (style == Histogram::style_blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        } else {
            glDisable(GL_BLEND);
        }
        const GLubyte green_alpha = style == Histogram::style_mix ? 150 : 255;
        const GLubyte blue_alpha = style == Histogram::style_mix ? 127 : 255;
        // Red goes first and is opaque in each style; green and blue are laid over it, so the
        // order decides what an overlap looks like in mix and outline.
        glColor4ub(255, 0, 0, 255);
        curve(display_bins_r.data(), filled, filled);
        glColor4ub(0, 255, 0, filled ? green_alpha : 255);
        curve(display_bins_g.data(), filled, filled);
        glColor4ub(0, 0, 255, filled ? blue_alpha : 255);
        curve(display_bins_b.data(), filled, filled);
        glDisable(GL_BLEND);
    } else {
        if (display_bins.empty())
            return;
        glDisable(GL_BLEND);
        switch (mode) {
        case Histogram::luminance: glColor4ub(255, 255, 0, 255); break;
        case Histogram::red: glColor4ub(255, 0, 0, 255); break;
        case Histogram::green: glColor4ub(0, 255, 0, 255); break;
        case Histogram::blue: glColor4ub(0, 0, 255, 255); break;
        // The average and grey modes are drawn in white.
        default: glColor4ub(255, 255, 255, 255); break;
        }
        curve(display_bins.data(), true, style == Histogram::style_fill);
    }
}

Histogram_Image_Writer histogram_png_writer()
{
    return [](const uint8_t* rgb, int32_t width, int32_t height, Main_Settings& image_settings) {
        std::string error;
        PNG_Processor picture(image_settings, width, height, &error);
        // The writer reports failure by its return value. It becomes an exception here because
        // save_image expects one and passes its text to the panel.
        if (!picture.write_frame_8bit(rgb))
            throw std::runtime_error(error);
    };
}

// Runs on the histogram thread with draw_lock held, since the pixels can only be read where the
// context is current. A slow write therefore delays both the drawing and column_tops().
void Histogram_Engine::save_image()
{
    log_line("[HISTOGRAM] Saving Image", Log_Level::info);
    const int32_t width = draw_width_.load();
    // Exceptions are caught here and not in the thread body, so a picture that cannot be written
    // does not stop the live histogram.
    try {
        // Named from a copy: the capture thread names its files from the shared record.
        Main_Settings image_settings = *settings;
        image_settings.Filename_Parameters.extension = ".png";
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * draw_height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, draw_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * draw_height * 3);
        for (int32_t y = 0; y < draw_height; ++y) {
            // OpenGL delivers the bottom row first, so the rows are turned over: picture row 0 is
            // taken from row 129 of the data read. The alpha byte is dropped on the way.
            const uint8_t* from = &rgba[static_cast<size_t>(draw_height - 1 - y) * width * 4];
            uint8_t* to = &rgb[static_cast<size_t>(y) * width * 3];
            for (int32_t x = 0; x < width; ++x) {
                to[3 * x] = from[4 * x];
                to[3 * x + 1] = from[4 * x + 1];
                to[3 * x + 2] = from[4 * x + 2];
            }
        }
        if (!image_writer)
            throw std::runtime_error("No image writer is available for the histogram picture");
        image_writer(rgb.data(), width, draw_height, image_settings);
        capture_state->histogram_save_request.store(false);
        log_line("[HISTOGRAM] Image Saved", Log_Level::info);
    } catch (const std::exception& e) {
        // The request is withdrawn on failure too; left standing, it would make the loop try again
        // and report the same error on each pass.
        capture_state->histogram_save_request.store(false);
        if (panel != nullptr)
            Orv_SendEvent_text(panel, e.what(), Ids::msg_histogram_save_failure);
        log_line(std::string("[HISTOGRAM] Unable to save histogram: ") + e.what(), Log_Level::error);
    }
}

void Histogram_Engine::swap()
{
    if (canvas->SwapBuffers()) {
        // One success clears the count, so occasional failures spread over a long run do not add
        // up.
        swap_failures = 0;
        return;
    }
    ++swap_failures;
    log_line_value("[HISTOGRAM] Swapping GL buffers failed, retrying: ", swap_failures, Log_Level::error);
    // The exception passes through the loop to the thread body, or out of initialise_opengl during
    // setup, and ends the thread there.
    if (swap_failures > swap_failure_limit)
        throw std::runtime_error("Unable to swap GL buffers in the histogram thread, retries were: " +
                                 std::to_string(swap_failures));
}

} // namespace Orvantel
