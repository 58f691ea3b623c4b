#pragma once
// The live histogram: counts the capture engine's current frame into bins and draws the
// curves with OpenGL into the histogram panel's canvas, on a thread of its own (its own
// context, created, used and deleted there). Owned and driven by Orvantel_Histogram.
#include "app/main_settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class wxEvtHandler;
class wxGLCanvas;
class wxGLContext;

namespace Orvantel {

struct Capture_State;
class Video_Engine;

// One frame as handed over: the samples the buffer holds, which may be fewer than the
// geometry the histogram was set up with (a colour engine serves its raw plane before the
// first RGB frame exists); a null buffer when there is none.
template <typename T>
struct Histogram_Frame {
    const T* data = nullptr;
    size_t samples = 0;
};

// Where the histogram takes its frames: the engine's current display frame of each depth
// (width x height x channels samples expected).
struct Histogram_Frame_Source {
    std::function<Histogram_Frame<uint8_t>()> frame_8;
    std::function<Histogram_Frame<uint16_t>()> frame_16;
};

// Writes the drawn histogram (RGB bytes, rows top to bottom) as one picture named from the
// given settings; throws std::runtime_error on failure.
using Histogram_Image_Writer =
    std::function<void(const uint8_t* rgb, int32_t width, int32_t height, Main_Settings& settings)>;

// The program's writer of the picture: the single-image PNG writer, which names the picture
// after the last capture file, replaces an earlier picture of that name and leaves the run's
// file index as it was.
Histogram_Image_Writer histogram_png_writer();

// The engine's current display frames (not the saving ones) with the size of each buffer.
Histogram_Frame_Source engine_frame_source(Video_Engine* video_engine);

class Histogram_Engine {
public:
    Histogram_Engine(wxEvtHandler* panel, wxGLCanvas* canvas, Capture_State* capture_state, Main_Settings* settings,
                     int32_t client_width);
    ~Histogram_Engine();

    Histogram_Engine(const Histogram_Engine&) = delete;
    Histogram_Engine& operator=(const Histogram_Engine&) = delete;

    // Before the thread starts.
    void set_frame_source(Video_Engine* video_engine, int32_t frame_width, int32_t frame_height, int32_t channels,
                          int32_t adc_bits, bool sixteen_bit);
    void set_frame_source(Histogram_Frame_Source source, int32_t frame_width, int32_t frame_height,
                          int32_t channels, int32_t adc_bits, bool sixteen_bit);
    void set_image_writer(Histogram_Image_Writer writer) { image_writer = std::move(writer); }

    // Any time (GUI thread).
    void set_channel_mode(int32_t mode);
    void set_scale(int32_t scale);
    void set_style(int32_t style);
    void set_width(int32_t panel_width);
    void stop();
    int32_t channel_mode() const { return channel_mode_.load(); }
    int32_t scale_mode() const { return scale_mode_.load(); }
    int32_t style() const { return style_.load(); }
    int32_t draw_width() const { return draw_width_.load(); }
    bool has_started() const { return started.load(); }
    bool has_failed() const { return failed.load(); }

    // The thread body; the panel runs it as a std::thread.
    void histogram_thread_main();

    // The 256 column tops of the last computed frame (single curve, or red, green, blue).
    std::vector<int32_t> column_tops(int curve) const;

private:
    void initialise_opengl();
    void reconfigure_view();
    void allocate_buffers();
    void release_buffers();
    void fetch_and_bin();
    void scale_columns();
    void draw();
    void save_image();
    void swap();
    void curve(const int32_t* tops, bool fill, bool strip_fill);

    Capture_State* capture_state;
    Main_Settings* settings;
    Histogram_Frame_Source source;
    wxEvtHandler* panel;
    std::vector<uint32_t> bins, raw_bins_r, raw_bins_g, raw_bins_b;
    std::vector<int32_t> display_bins, display_bins_r, display_bins_g, display_bins_b;
    std::vector<uint16_t> frame_copy_16;
    std::vector<uint8_t> frame_copy_8;
    std::vector<double> log_values, log_values_r, log_values_g, log_values_b;
    mutable std::mutex draw_lock;
    std::mutex memory_lock;
    int32_t draw_height = 130;
    int32_t baseline_single = 130;
    int32_t baseline_rgb = 130;
    int32_t bin_count = 256;
    int32_t swap_failures = 0;
    wxGLCanvas* canvas;
    wxGLContext* gl_context = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> sixteen_bit{false};
    std::atomic<bool> warn_null_frame{true};
    std::atomic<bool> warn_short_frame{true};
    std::atomic<bool> reconfigure{false};
    std::atomic<bool> started{false};
    std::atomic<bool> failed{false};
    std::atomic<int32_t> style_{6};
    std::atomic<int32_t> channel_mode_{2};
    std::atomic<int32_t> scale_mode_{7};
    std::atomic<int32_t> channels{1};
    std::atomic<int32_t> frame_width{0};
    std::atomic<int32_t> frame_height{0};
    std::atomic<int32_t> adc_bits{8};
    std::atomic<int32_t> draw_width_{0};
    Histogram_Image_Writer image_writer;
};

} // namespace Orvantel
