#pragma once
// Saving of a capture run: the folder tree, one writer of the chosen output format, the
// motion gate, the plate-solver image, the time-lapse pause, closing the container.
// One handler per run, used by the capture thread only; no lock of its own.
#include "camera/engine_ports.h"
#include "output/frame_record.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvantel {

struct Capture_State;
struct Main_Settings;
class Motion_Detector;
class Output_Engine;
class Frame_Writer;

class Save_Handler {
public:
    // Capture form.
    Save_Handler(Main_Settings* settings, Capture_State* state, Ids::Engine_Mode engine_mode, int pixel_format,
                 int width, int height, int channels, int ser_colour, int bit_depth, double frame_rate,
                 Writer_Factory factory);
    // Single-image form: a PNG (png true) or TIFF writer for one 8-bit picture.
    Save_Handler(Main_Settings* settings, int width, int height, bool png, Writer_Factory factory);
    ~Save_Handler();
    Save_Handler(const Save_Handler&) = delete;
    Save_Handler& operator=(const Save_Handler&) = delete;

    // Throws std::runtime_error with the texts of a failed folder creation.
    void create_directories(Ids::Engine_Mode engine_mode);
    void open_output(const void* fits_source_a, const void* fits_source_b);
    // counter is the run's saved-frame count, incremented after each counted write. With the
    // write ring it counts the frames taken for writing; finish_writing settles it to the
    // frames in the file.
    void save_frame_8bit(const uint8_t* frame, int32_t& counter);
    void save_frame_16bit(const uint16_t* frame, int32_t& counter);
    // The record of the frame the next save_frame call writes (the engine's, or an integrated
    // sum's). A frame saved without one is given what the capture state says as it is saved.
    void set_frame_record(const Frame_Record& record)
    {
        next_record = record;
        next_record_set = true;
    }
    // The record of the last frame taken for the file.
    const Frame_Record& last_saved_record() const { return saved_record; }
    // Closes the container; with the write ring, after writing what it holds (at most the
    // frames in the file are counted, whatever `frames` says).
    void close_output(int frames);

    // Container formats (SER, AVI) are written by a thread of their own through a ring of
    // frame buffers, made by open_output: `seconds` of frames at `frame_rate` (the camera's),
    // bounded by a share of the memory available then, or about `budget_bytes` when that is
    // set. `progress` (may be null) receives progress_base + the frames written, from the
    // writer thread. Both sizes zero: every frame is written on the calling thread. Call
    // before open_output.
    void set_write_ring(size_t budget_bytes, double seconds, double frame_rate, std::atomic<int32_t>* progress,
                        int32_t progress_base);
    // Writes what the ring holds and ends its thread; counter becomes the frames in the file.
    // Throws std::runtime_error (the save error text) when a write failed. No ring: nothing.
    void finish_writing(int32_t& counter);
    // Frames the ring refused since the last call (it was full: the disk fell behind).
    int32_t take_dropped();
    bool writes_overlap() const { return ring != nullptr; }
    // The frames of the run in the file so far, for a run count of `counter`.
    int32_t frames_in_file(int32_t counter) const;
    void append_to_prefix(const std::string& text);
    const char* dslr_raw_path();
    void write_image(const uint8_t* pixels);

    // The detector stays owned by the engine; null switches the gate off.
    void set_motion_detector(Motion_Detector* detector);
    // Bits per sample of 16-bit frames (the ADC depth), for their 8-bit copy at the motion gate.
    void set_sample_bits(int bits) { sample_bits = bits; }
    // The colour frames of the run hold blue, green, red (else red, green, blue): the writer is
    // told, and keeps its format's own order. Before open_output.
    void set_colour_order(bool bgr) { frames_bgr = bgr; }
    void set_instance_number(int number) { instance_number = number; }

    // The expected frame count the AVI writer is given.
    int64_t expected_frame_count() const;
    // The save folder of this run: the settings' folder, with "_N" in further instances.
    const std::string& save_folder() const { return folder; }
    const std::string& error() const { return error_text; }
    int get_channels() const { return channels; }
    Output_Engine* writer() const { return output.get(); }
    // True between a successful open_output and close_output.
    bool container_open() const { return output && opened; }

private:
    template <typename T> bool pass_motion_gate(const T* frame);
    template <typename T> void save_frame(const T* frame, int32_t& counter);
    // Ends the ring's thread; counter becomes the frames in the file. True when a write failed.
    bool stop_ring(int32_t* counter);
    [[noreturn]] void throw_ring_failure();
    template <typename T> void write_solver_image(const T* frame);
    std::string run_path() const;

    Main_Settings* settings;
    Capture_State* state;
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    int pixel_format = 0, width, height, channels = 1, ser_colour = 0, bit_depth = 8;
    double frame_rate = 0;
    Writer_Factory factory;
    std::unique_ptr<Output_Engine> output;
    bool opened = false;
    std::string journal_path;   // the open container the capture journal names
    void forget_journal();
    Motion_Detector* detector = nullptr;
    bool motion_gate = false;
    int sample_bits = 16;
    bool frames_bgr = false;
    int instance_number = 0;
    std::string folder;
    std::string error_text;
    std::vector<uint8_t> motion_copy;     // 8-bit copy of a 16-bit frame for the motion gate
    std::vector<uint8_t> grey_8;          // plate-solver image planes
    std::vector<uint16_t> grey_16;
    // The record the next frame is written with; the last one written.
    Frame_Record take_record();
    Frame_Record next_record, saved_record;
    bool next_record_set = false;
    size_t ring_budget = 0;
    double ring_seconds = 0, ring_rate = 0;
    std::atomic<int32_t>* ring_progress = nullptr;
    int32_t ring_base = 0;            // the run's count before this handler's first frame
    int32_t ring_accepted = 0;        // frames the ring took
    int32_t ring_dropped = 0;
    bool ring_failed = false;
    std::unique_ptr<Frame_Writer> ring;   // after `output`: ends before the writer goes
};

// Checks the save-folder texts that become single path components (prefix, filter name).
void check_file_name_component(const std::string& text, const char* what);

} // namespace Orvantel
