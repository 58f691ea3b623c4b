#pragma once
// The live stacker: one object per camera stream while live stacking is activated.
//
// Threads: the GUI thread builds and destroys it and changes its settings; the capture thread
// feeds frames (add_frame_8bit / add_frame_16bit) and saves the 32-bit stack between frames;
// the preview thread takes the stack with lock_stack() and gives it back with unlock_stack().
// A frame waits (1 ms polls, at most 5 s) until the preview has given back the previous stack
// image, so the preview must call unlock_stack() after every update it was told about.
#include "app/orv_ids.h"
#include "stacking/stacking_engine_save.h"
#include "stacking/stacking_types.h"
#include "stacking/star_detector.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class wxEvtHandler;

namespace Orvantel {
struct Main_Settings;
}

namespace Live_Stacking {

// Limits the caller may set (taken from the advanced configuration by the capture engine).
struct Stacking_Options {
    // Largest size, in bytes, of the sigma-clipping arrays (20 bytes per sample together).
    // 0: derived from the machine's memory (half of the physical memory).
    uint64_t sigma_clip_memory_limit = 0;
};

// The limit that applies for the options: the set value, or half of the physical memory.
uint64_t effective_sigma_clip_limit(const Stacking_Options& options);

class Stacking_Engine_V2 {
public:
    using Status_Callback = std::function<void(const std::string&)>;
    using Update_Callback = std::function<void()>;

    // Opens (or appends to) base_folder/<local date>/LIVE-STACKING/stacking.log. Throws
    // std::runtime_error when that folder cannot be made. The panel only receives queued
    // events (frame processed, stacking stopped); it may be null.
    Stacking_Engine_V2(wxEvtHandler* controls_panel, int width, int height, int bit_depth, int channels,
                       const std::string& base_folder, const Stacking_Options& options = {});
    // The same, with the capture save folder of the save settings as base folder.
    Stacking_Engine_V2(wxEvtHandler* controls_panel, int width, int height, int bit_depth, int channels,
                       const Orvantel::Main_Settings& save_settings, const Stacking_Options& options = {});
    ~Stacking_Engine_V2();

    Stacking_Engine_V2(const Stacking_Engine_V2&) = delete;
    Stacking_Engine_V2& operator=(const Stacking_Engine_V2&) = delete;

    // --- callbacks -------------------------------------------------------------------------
    // Status texts for the preview screen, called on the capture or GUI thread with the
    // engine's lock held: the receiver must copy the text and return (no call back into the
    // engine). A null object or member clears the callback.
    template <class Owner, class Arg>
    void set_status_callback(Owner* preview, void (Owner::*member)(Arg))
    {
        if (preview == nullptr || member == nullptr) {
            set_status_callback(Status_Callback{});
            return;
        }
        set_status_callback(Status_Callback([preview, member](const std::string& text) { (preview->*member)(text); }));
    }
    void set_status_callback(Status_Callback callback);

    // The stack-updated callback (the preview raises its new-image flag in it). Called after
    // every frame, clear and removal with the engine's lock held; an empty callback makes those
    // operations throw std::bad_function_call.
    void set_update_callback(Update_Callback callback);
    // Calls the stack-updated callback now (the preview asks for a redraw); nothing when empty.
    void notify_update();

    // --- settings and control (GUI thread) -------------------------------------------------
    // confidence is a fraction; it is kept strictly inside (0, 1) as the estimator requires.
    void set_ransac(int threshold, int refinement_iterations, double confidence);
    // Sigma clipping (stack_mode 1) makes its arrays; throws std::runtime_error, changing
    // nothing, when they would exceed the memory limit of the options.
    void set_stack_mode(int algorithm, int stack_mode, int replace_outliers, double sigma_factor);
    void set_active(bool active);
    void log_capture_run(bool started);
    void clear_stack();
    void remove_frame();
    std::string get_output_folder() const;
    // One line of the stacking log, time-stamped; safe from any thread.
    void log(const std::string& message);

    // --- frames (capture thread) -----------------------------------------------------------
    // width x height x channels samples, channels interleaved, read during the call only.
    void add_frame_8bit(const uint8_t* frame);
    void add_frame_16bit(const uint16_t* frame);
    // folder/STACKED-32Bit/STACKED-000000.fits, with the frames' keywords when given and
    // NCOMBINE, the frames stacked; failures are logged, not thrown.
    void save_stack_32bit(const std::string& folder, const Header_Keywords& keywords = {});

    // --- handing the stack to the preview ----------------------------------------------------
    // Marks the stack busy and returns the previous busy state.
    bool try_lock_stack();
    // Marks the stack busy and returns the accumulator: width x height x channels unsigned
    // 32-bit samples, row by row, channels interleaved. Waits for a change of the stack under
    // way to finish; until unlock_stack() no frame, clear or removal writes to it. Call it
    // holding no lock that a status callback takes.
    uint32_t* lock_stack();
    void unlock_stack();

    // --- read-only state ---------------------------------------------------------------------
    int get_width() const { return width; }
    int get_height() const { return height; }
    int get_bit_depth() const { return bit_depth; }
    int get_channels() const { return channels; }
    int get_sample_count() const { return sample_count; }
    int get_frame_count() const { return frame_count.load(); }
    int get_rejected_count() const { return rejected_count.load(); }
    int get_algorithm() const { return algorithm.load(); }
    int get_stack_mode() const { return stack_mode.load(); }
    // The RANSAC settings as the registration uses them (confidence inside (0, 1)).
    Ransac_Parameters get_ransac() const;
    // The optical-flow reference frame; only the capture thread may read it, between frames.
    const cv::Mat& get_reference_image() const { return reference_image; }
    const std::vector<Star>& get_reference_stars() const { return reference_stars; }

    // value in fixed notation with the given number of decimals.
    static std::string format_fixed(double value, int decimals);

private:
    template <class Sample> void add_frame(const Sample* frame);
    template <class Sample> void stack_without_registration(const Sample* frame);
    template <class Sample> void stack_with_optical_flow(const Sample* frame);
    template <class Sample> void stack_with_triangle_matching(const Sample* frame);
    template <class Sample> bool set_reference_frame(const Sample* frame);
    template <class Sample> void accumulate(const Sample* frame);
    template <class Sample> void accumulate_sigma_clipped(const Sample* frame, bool replace);
    void reset_clipping();
    template <class Sample> void save_rejected_frame(const Sample* frame);
    template <class Sample> Sample* zeroed_registration_buffer();
    template <class Sample> void report_registration(const Sample* registered, bool ok, int number,
                                                     const Frame_Transform& transform, const std::string& reason);

    void open_log(const std::string& base_folder);
    void reopen_log();
    void write_log_line(const std::string& message);
    void show_status(const std::string& text);
    void call_update();
    void post_panel_event(Orvantel::Ids::Qz_Event_Id event_id);
    void wait_for_preview_reader();
    int next_rejected_number();

    Update_Callback frame_callback;
    Star_Detector star_detector;
    wxEvtHandler* controls_panel;
    const std::string log_tag = "[STACKING_ENGINE] ";
    std::mutex engine_mutex;
    std::mutex callback_mutex;   // guards frame_callback and status_callback
    mutable std::mutex log_mutex; // guards log_file and output_folder
    std::ofstream log_file;
    std::string output_folder;
    std::unique_ptr<uint32_t[]> accumulator;
    std::unique_ptr<uint16_t[]> last_frame;
    cv::Mat reference_image;
    std::atomic<int> algorithm{0};
    std::atomic<int> stack_mode{0};
    const int width;
    const int height;
    const int bit_depth;
    const int channels;
    const int sample_count;
    int replace_outliers = 0;
    std::atomic<int> frame_count{0};
    std::atomic<int> rejected_count{0};
    uint64_t min_stars = 10;
    uint64_t max_stars = 40;
    uint64_t max_triangles = 10;
    int max_movement = 30;
    double max_descriptor_distance = 0.1;
    std::atomic<int> ransac_threshold{0};
    std::atomic<int> ransac_refinement_iterations{0};
    std::atomic<bool> notify_panel{true};
    std::atomic<double> ransac_confidence{0.99}; // a usable value before the panel sends its own
    std::atomic<bool> stack_busy{false};
    std::atomic<bool> preview_reading{false}; // between lock_stack and unlock_stack
    Status_Callback status_callback;
    std::vector<Star> reference_stars;
    std::vector<Star_Triangle> reference_triangles;
    std::unique_ptr<uint32_t[]> clip_counts;
    std::unique_ptr<double[]> clip_means;
    std::unique_ptr<double[]> clip_m2;
    double sigma_factor = 3.0;
    Stacking_Options options;
    int rejected_file_number = 0; // last number given to a rejected-frame file
    // The registered (warped) frame, kept between frames so that a frame allocates nothing.
    std::vector<unsigned char> registered_buffer;
};

} // namespace Live_Stacking
