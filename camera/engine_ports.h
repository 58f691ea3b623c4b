#pragma once
// What the capture engine needs of its neighbours (preview, live stacker, capture log, file
// writers, white balance, clock), as small interfaces. The program plugs the real components
// in through default_engine_services() (camera/engine_services_default.h); tests plug fakes.
#include "app/orv_ids.h"
#include "camera/shared_slot.h"
#include "output/frame_record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxGLCanvas;
class wxEvtHandler;

namespace Orvantel {

struct Capture_State;
struct Main_Settings;
struct Display_Lookup_Tables;
class Cam_Processor;
class Calibration_Engine;
class Frame_Integrator;
class Output_Engine;
class PreviewBase;

// The live display. Messages: kind is the screen position code, duration in seconds
// (-1 until the next rendered frame).
class Preview_Port {
public:
    virtual ~Preview_Port() = default;
    virtual void upload_frame_8(const uint8_t* data, int32_t channels, int32_t bit_depth, int32_t white,
                                int32_t black, bool calibrated, bool raw_display) = 0;
    virtual void upload_frame_16(const uint16_t* data, int32_t channels, int32_t bit_depth, int32_t white,
                                 int32_t black, bool calibrated, bool raw_display) = 0;
    // Hands the frame in `frame` over without a copy: the preview keeps it and gives back a
    // buffer of at least the same size. False (frame untouched) when it does not take it so.
    virtual bool swap_frame_8(std::vector<uint8_t>& /*frame*/, int32_t /*channels*/, int32_t /*bit_depth*/,
                              int32_t /*white*/, int32_t /*black*/, bool /*calibrated*/, bool /*raw_display*/)
    {
        return false;
    }
    virtual bool swap_frame_16(std::vector<uint16_t>& /*frame*/, int32_t /*channels*/, int32_t /*bit_depth*/,
                               int32_t /*white*/, int32_t /*black*/, bool /*calibrated*/, bool /*raw_display*/)
    {
        return false;
    }
    // Whether a frame handed over now would be rendered: false while the last one still waits
    // for the renderer (a newer one would only replace it).
    virtual bool wants_frame() const { return true; }
    virtual void show_message(const std::string& text, int32_t kind, int32_t duration_s) = 0;
    // force false only clears messages shown until the next frame.
    virtual void clear_message(bool force) = 0;
    // Clears Capture_State::first_frame.
    virtual void acknowledge_first_frame() = 0;
    virtual uint8_t* get_frame_buffer_8(int32_t bit_depth) = 0;
    virtual uint16_t* get_frame_buffer_16(int32_t bit_depth) = 0;
    // Null takes the stacker back: returns once the preview no longer reads it, in live mode.
    virtual void set_stacking_engine(void* stacker) = 0;
    virtual void set_stacking_active(bool active) = 0;
    virtual void set_stack_view_option(int32_t option) = 0;
    virtual void request_view_save(int32_t number, const std::string& folder, const std::string& name) = 0;
    virtual void on_stacking_status(const std::string& text) = 0;
    virtual void resize(unsigned width, unsigned height) = 0;
    // GUI thread. stop: the drawing thread ends before the window it draws in can go, and stays
    // ended (frames are still taken, nothing is drawn); start: it draws again.
    virtual void stop() {}
    virtual void start() {}
    // The preview behind the port, for reading back what it draws; none for a port without one.
    virtual PreviewBase* preview_base() { return nullptr; }
};

// What the preview is built from.
struct Preview_Request {
    Capture_State* state = nullptr;
    wxEvtHandler* main_handler = nullptr;
    uint16_t width = 0, height = 0;
    bool colour_stream = false;
    int32_t bit_depth = 8, channels = 1, adc_bit_depth = 8;
    Main_Settings* settings = nullptr;
    const Display_Lookup_Tables* lookup_tables = nullptr;
    // What the engine lends the preview thread, taken back before it is freed or reallocated.
    Shared_Slot<Calibration_Engine>* calibration_slot = nullptr;
    int32_t* bayer_slot = nullptr;
    Shared_Slot<Frame_Integrator>* integrator_slot = nullptr;
    void* queues[3] = {nullptr, nullptr, nullptr};
};

class Stacker_Port {
public:
    virtual ~Stacker_Port() = default;
    virtual void* native() = 0;                       // the stacker object handed to the preview
    virtual void set_status_target(Preview_Port* preview) = 0;
    virtual void set_active(bool active) = 0;
    virtual void clear_stack() = 0;
    virtual void remove_frame() = 0;
    virtual void set_ransac(int threshold, int iterations, double confidence) = 0;
    virtual void set_stack_mode(int algorithm, int stack_mode, int replace_outliers, double sigma) = 0;
    virtual std::string get_output_folder() = 0;
    virtual void save_stack_32bit(const std::string& folder) = 0;
    virtual void log_capture_run(bool started) = 0;
    virtual void add_frame_8bit(const uint8_t* frame) = 0;
    virtual void add_frame_16bit(const uint16_t* frame) = 0;
};

class Capture_Log_Port {
public:
    virtual ~Capture_Log_Port() = default;
    virtual void set_fits_keyword_source(int which, const void* source) = 0;
    // The size of the frames the run saves, told before record_capture_start.
    virtual void set_frame_size(uint16_t /*width*/, uint16_t /*height*/) {}
    // The run makes a calibration master of this many frames (0: an ordinary run).
    virtual void set_master_frames(int32_t /*frames*/) {}
    // The samples a pixel of the frames the run saves (3: debayered or colour, 1: mono or the
    // raw mosaic), told before record_capture_start.
    virtual void set_saved_channels(int /*channels*/) {}
    virtual void record_capture_start() = 0;
    // Asks the camera again for what the log tells of it (the camera must still be open).
    virtual void update_camera_facts() {}
    virtual void write_log_file(int frames, double average_rate, int integration_count) = 0;
    // A frame of the run was saved: the filter it carried is one of the run's.
    virtual void note_frame_filter() {}
    // The record of the run's saved frame `frame_number` (counted from 1): the log names the
    // exposure the frames had, each change from the frame it began with, and the sums.
    virtual void note_frame_record(const Frame_Record& /*record*/, int32_t /*frame_number*/) {}
    // The main window's control-support flags and range table, when they change after set-up.
    virtual void set_control_tables(const uint8_t* /*support*/, const int32_t* /*ranges*/) {}
};

// Everything a writer of the chosen output format is constructed from.
struct Writer_Request {
    int32_t output_format = 0;
    Main_Settings* settings = nullptr;
    Capture_State* state = nullptr;
    int width = 0, height = 0, channels = 1, ser_colour = 0, bit_depth = 8;
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    int64_t frame_estimate = 0;           // AVI sizing hint
    const void* fits_source_a = nullptr;  // FITS keyword sources, passed through
    const void* fits_source_b = nullptr;
    bool single_tiff = false;             // the one-frame TIFF of a plate-solver image
    bool single_png = false;              // the histogram picture: replaces its file, takes no index
    std::string* error_text = nullptr;
};
// Returns null for a format it cannot build.
using Writer_Factory = std::function<std::unique_ptr<Output_Engine>(const Writer_Request&)>;

class Engine_Clock {
public:
    virtual ~Engine_Clock() = default;
    virtual int64_t now_ns() = 0;                     // steady clock
    virtual void sleep_us(int64_t microseconds) = 0;
};
Engine_Clock& system_engine_clock();

struct Engine_Services {
    std::function<std::unique_ptr<Preview_Port>(const Preview_Request&, wxGLCanvas*)> make_preview;
    std::function<std::unique_ptr<Capture_Log_Port>(Capture_State*, Main_Settings*, Cam_Processor*, void*)>
        make_capture_log;
    std::function<std::unique_ptr<Stacker_Port>(wxEvtHandler* panel, int width, int height, int bit_depth,
                                                int channels, Main_Settings* settings)>
        make_stacker;
    Writer_Factory make_writer;
    // Software white balance of an RGB frame in place (algorithm, width, height, option).
    std::function<void(uint8_t*, int32_t, uint32_t, uint32_t, bool)> white_balance;
    Engine_Clock* clock = nullptr;
    // Container formats are written by a writer thread through a ring of frame buffers that
    // holds write_ring_seconds of frames at the camera's rate, bounded by a share of the
    // memory available when the run starts; write_ring_bytes, when set, sizes it instead. A
    // frame that finds the ring full is counted as dropped. Both zero: frames are written on
    // the capture thread.
    double write_ring_seconds = 0;
    size_t write_ring_bytes = 0;
    // Per-frame notices (frame time, frames saved) are posted by a thread of their own from
    // counters the capture thread keeps, so the capture thread allocates nothing per frame;
    // frame times may then be coalesced. False: the capture thread posts each one itself.
    bool notice_pump = false;
};

} // namespace Orvantel
