/*
 * Turns captured frames into files on disk: it builds the folder tree, opens one writer through
 * the factory, passes frames to it and closes it. A capture run calls create_directories, then
 * open_output, then saves its frames, then close_output. Frames reach the writer directly or
 * through a ring with its own thread, which has to end before the writer is written to from here.
 * Writers report their reasons through a pointer to error_text, which the handler extends and
 * throws as std::runtime_error. The single-image form needs just its constructor and write_image.
 */
#include "camera/save_handler.h"

#include "output/capture_journal.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/motion_detector.h"
#include "camera/motion_settings.h"
#include "output/frame_writer.h"
#include "output/output_engine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Orvantel {

namespace fs = std::filesystem;

namespace {

bool present(const std::string& path)
{
    // The error_code form does not throw. A path that cannot be examined counts as absent, so the
    // caller tries to create it and a real obstacle shows up as a creation error.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

std::string quoted_path(const std::string& path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&')
            out += '&';
        out += c;
    }
    return out + "\"";
}

std::string two_digits(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

} // namespace

void check_file_name_component(const std::string& text, const char* what)
{
    // Both separators are refused on every platform, while the dot names are refused only as the
    // whole text: a..b passes, and so does an empty text.
    if (text == "." || text == ".." || text.find('/') != std::string::npos || text.find('\\') != std::string::npos)
        throw std::runtime_error(std::string("The ") + what + " \"" + text +
                                 "\" cannot be used in a file name: it must not contain \"/\" or \"\\\" and must "
                                 "not be \".\" or \"..\".");
}

Save_Handler::Save_Handler(Main_Settings* s, Capture_State* st, Ids::Engine_Mode mode, int format, int w, int h, int ch,
                           int ser, int depth, double rate, Writer_Factory f)
    : settings(s), state(st), engine_mode(mode), pixel_format(format), width(w), height(h), channels(ch),
      ser_colour(ser), bit_depth(depth), frame_rate(rate), factory(std::move(f))
{
    folder = settings ? settings->Filename_Parameters.path : std::string();
    log_line("[SAVE_HANDLER] Constructed Save Handler, constructor 1", Log_Level::constructed);
}

Save_Handler::Save_Handler(Main_Settings* s, int w, int h, bool png, Writer_Factory f)
    : settings(s), state(nullptr), width(w), height(h), factory(std::move(f))
{
    folder = settings ? settings->Filename_Parameters.path : std::string();
    Writer_Request request;
    request.output_format = png ? Ids::output_png : Ids::output_tiff;
    request.settings = settings;
    request.width = w;
    request.height = h;
    request.bit_depth = 8;
    request.channels = 3;
    request.single_tiff = !png;
    request.single_png = png;
    // Points into this object, so the writer must not outlive the handler; with copying deleted
    // the address stays fixed.
    request.error_text = &error_text;
    if (factory)
        output = factory(request);
    log_line("[SAVE_HANDLER] Constructed Save Handler, constructor 3", Log_Level::constructed);
}

Save_Handler::~Save_Handler()
{
    // The writer thread uses the container: it ends (writing what it holds) first.
    ring.reset();
    output.reset();
    // The writer leaves a container it was not asked to close readable (its header counts the
    // frames on the disk): not cut short.
    forget_journal();
    log_line("[SAVE_HANDLER] Destroyed Save Handler", Log_Level::destroyed);
}

void Save_Handler::set_motion_detector(Motion_Detector* d)
{
    detector = d;
    motion_gate = d != nullptr;
}

std::string Save_Handler::run_path() const
{
    return (settings ? settings->Filename_Parameters.path + settings->run_folder : std::string());
}

// Builds the tree level by level, making the levels that are missing, and publishes the result in
// settings->run_folder, where run_path picks it up. settings must not be null. A failure throws
// before run_folder is changed, so its earlier value stays.
void Save_Handler::create_directories(Ids::Engine_Mode mode)
{
    log_line("[SAVE_HANDLER] Creating directories", Log_Level::info);
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm local = program_zone_time(settings, now);
    const std::string date = std::to_string(local.tm_year + 1900) + "-" + two_digits(local.tm_mon + 1) + "-" +
                             two_digits(local.tm_mday);
    const std::string time = two_digits(local.tm_hour) + "h" + two_digits(local.tm_min) + "m" +
                             two_digits(local.tm_sec) + "s";

    // A further running instance saves beside the first one. The record keeps the user's
    // folder; the suffix travels in the run's sub-folder text, which the writers append to it.
    const std::string suffix = instance_number > 0 ? "_" + std::to_string(instance_number + 1) : std::string();
    std::string prefix;
    {
        // Copies path and prefix under one lock, so they belong together; the checks and the slow
        // disk work then use the copies without holding it.
        std::lock_guard names(settings->file_names_lock);
        folder = settings->Filename_Parameters.path + suffix;
        prefix = settings->Filename_Parameters.prefix;
    }
    check_file_name_component(prefix, "file prefix");
    if (!settings->filter_name.empty())
        check_file_name_component(settings->filter_name, "filter name");

    std::string sub;
    auto make = [&](const std::string& path) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) {
            log_line("SAVE: Unable to create the subdirectory: " + folder + "/" + sub + " (" + ec.message() + ")",
                     Log_Level::error);
            error_text = "Unable to create directories. The exact error is detailed below:\n\n" + ec.message() +
                         "\n\n" + quoted_path(path);
            throw std::runtime_error(error_text);
        }
    };
    if (!present(folder)) {
        make(folder);
        log_line("[SAVE_HANDLER] Created the top level directory: " + folder, Log_Level::error);
    }
    sub = "/" + date;
    if (!present(folder + sub)) {
        make(folder + sub);
        log_line("[SAVE_HANDLER] Created the date level directory: " + folder + sub, Log_Level::error);
    }
    const int format = state ? state->output_format.load() : 0;
    const bool per_frame = format == Ids::output_bmp || format == Ids::output_tiff || format == Ids::output_fits ||
                           format == Ids::output_png;
    if (state && state->save_directory_toggle.load() && per_frame) {
        // Only a run folder lives in the prefix folder: a SER or AVI run, or stills without run
        // folders, go into the date folder and leave no empty prefix folder behind.
        const std::string prefix_folder = folder + sub + "/" + prefix;
        if (!present(prefix_folder)) {
            make(prefix_folder);
            log_line("[SAVE_HANDLER] Created the prefix level directory: " + prefix_folder, Log_Level::error);
        }
        // Style 2 is a fixed name, shared by later runs of the same day and prefix; 1 joins date
        // and time; 0 is the time alone, such as 21h04m09s. Another value leaves the name empty,
        // and the run's folder is then the prefix folder itself.
        const int style = state->save_directory_option.load();
        const std::string run = style == 2 ? "Snapshot" : style == 1 ? date + "T" + time : style == 0 ? time : "";
        sub = "/" + date + "/" + prefix + "/" + run;
        if (!present(folder + sub)) {
            make(folder + sub);
            if (mode == Ids::engine_dslr && pixel_format == 0)
                make(folder + sub + "/DSLR_RAW");
            log_line("[SAVE_HANDLER] Created the date level directory: " + folder + sub, Log_Level::error);
        }
    }
    {
        std::lock_guard names(settings->file_names_lock);
        // With suffix _2 and sub /D/P/T this becomes _2/D/P/T. An instance_number of 1 gives _2,
        // and 0 gives no suffix.
        settings->run_folder = suffix + sub;
    }
    log_line("[SAVE_HANDLER] Full save path is: " + folder + "/" + sub, Log_Level::info);
    log_line("[SAVE_HANDLER] Created all directories", Log_Level::info);
}

// A timed run of 1 min 30 s at 25 frames per second gives 90 * 25 + 200 = 2450. The rate is
// multiplied in before the cast, so a fractional one counts: 90 s at 7.5 gives 675 + 200 = 875.
// Kinds without a planned length give 0.
int64_t Save_Handler::expected_frame_count() const
{
    const auto& p = settings->Capture_Parameters;
    switch (state ? state->capture_kind.load() : -1) {
    case Ids::capture_frames: return int64_t(p.run_duration_frames) + 200;
    case Ids::capture_time:
        return int64_t((int64_t(p.run_duration_min) * 60 + p.run_duration_sec) * frame_rate) + 200;
    case Ids::capture_timelapse: return int64_t(p.run_duration_tlaps_intervals) + 200;
    default: return 0;
    }
}

void Save_Handler::set_write_ring(size_t budget_bytes, double seconds, double frame_rate,
                                  std::atomic<int32_t>* progress, int32_t progress_base)
{
    ring_budget = budget_bytes;
    ring_seconds = seconds;
    ring_rate = frame_rate;
    ring_progress = progress;
    ring_base = progress_base;
}

// Waits for the writer thread through finish and then reads its result; asking for the failure
// first could miss a write still under way. Without a ring it returns false and leaves counter
// alone, so callers need not check first. With ring_base 100 and 40 frames written, counter
// becomes 140, even if more frames had been queued and counted.
bool Save_Handler::stop_ring(int32_t* counter)
{
    if (!ring)
        return false;
    const int32_t written = ring->finish();
    const bool failed = ring->failed();
    if (failed && !ring->thrown_text().empty())
        error_text = ring->thrown_text();
    if (counter)
        *counter = ring_base + written;
    // Remembered after the ring is gone, so that save_frame goes on refusing frames once a write
    // has failed.
    ring_failed = failed;
    ring.reset();
    return failed;
}

// The path goes into the thrown text but not into error_text, so a second throw does not repeat
// it.
void Save_Handler::throw_ring_failure()
{
    throw std::runtime_error(error_text + " while saving to the following path:\n\n" + run_path());
}

void Save_Handler::finish_writing(int32_t& counter)
{
    if (stop_ring(&counter))
        throw_ring_failure();
}

// Frames still waiting in the ring are left out: with a base of 100, 40 written and 10 queued, the
// answer is 140 while counter stands at 150.
int32_t Save_Handler::frames_in_file(int32_t counter) const
{
    return ring ? ring_base + ring->written() : counter;
}

int32_t Save_Handler::take_dropped()
{
    const int32_t n = ring_dropped;
    ring_dropped = 0;
    return n;
}

void Save_Handler::open_output(const void* fits_a, const void* fits_b)
{
    // The old ring's thread writes into the old writer, so it has to end before output is reset.
    stop_ring(nullptr);
    output.reset();
    opened = false;
    const int format = state ? state->output_format.load() : -1;
    if (format < Ids::output_avi || format > Ids::output_png || !factory) {
        error_text = "You have selected an invalid output format. Perhaps this file format has not yet been "
                     "implemented, please contact the software developer for more information.";
        throw std::runtime_error(error_text);
    }
    Writer_Request request;
    request.output_format = format;
    request.settings = settings;
    request.state = state;
    request.width = width;
    request.height = height;
    request.channels = channels;
    request.ser_colour = ser_colour;
    request.bit_depth = bit_depth;
    request.engine_mode = engine_mode;
    request.frame_estimate = format == Ids::output_avi ? expected_frame_count() : 0;
    request.fits_source_a = fits_a;
    request.fits_source_b = fits_b;
    request.error_text = &error_text;
    output = factory(request);
    if (!output) {
        error_text = "You have selected an invalid output format. Perhaps this file format has not yet been "
                     "implemented, please contact the software developer for more information.";
        throw std::runtime_error(error_text);
    }
    output->set_source_bgr(frames_bgr);
    const std::string name = output->container_name();
    if (!output->open_container()) {
        // The writer's reason is read from error_text before the assignment replaces it, so it
        // survives at the end of the new text.
        error_text = "Unable to initialise the " + name + " container object. The exact error is detailed below\n\n" +
                     error_text;
        throw std::runtime_error(error_text);
    }
    opened = true;
    // Named until it is closed: the next start reports a container a crash cut short.
    if (!name.empty() && output->frame_count_offset() >= 0) {
        journal_path = output->current_path();
        Capture_Journal::opened(journal_path, output->frame_count_offset());
    }
    const int kind = state ? state->capture_kind.load() : 0;
    const bool container = format == Ids::output_ser || format == Ids::output_avi;
    const bool overlap = ring_budget > 0 || ring_seconds > 0;
    if (overlap && container && kind != Ids::capture_snapshot && kind != Ids::capture_solver_image) {
        // Bytes in one frame: 1920 by 1080 with 3 channels takes 6,220,800 at 8 bits and twice
        // that for deeper samples, which occupy two bytes each. save_frame queues a frame only if
        // its size equals this. A fixed byte budget wins over the one worked out from seconds and
        // memory.
        const size_t bytes = size_t(width) * height * size_t(channels) * (bit_depth > 8 ? 2 : 1);
        const size_t budget = ring_budget > 0 ? ring_budget
                                              : Frame_Writer::ring_budget(bytes, ring_rate, ring_seconds,
                                                                          Frame_Writer::available_memory());
        ring = std::make_unique<Frame_Writer>(*output, bytes, Frame_Writer::slots_for(bytes, budget), ring_progress,
                                              ring_base);
        log_line("[SAVE_HANDLER] Write ring of " + std::to_string(ring->slots()) + " frames (" +
                     std::to_string((size_t(ring->slots()) * bytes) >> 20) + " MB)",
                 Log_Level::info);
        ring_accepted = 0;
        ring_failed = false;
    }
}

// Answers whether the frame is to be saved; with no detector set, it is.
template <typename T>
bool Save_Handler::pass_motion_gate(const T* frame)
{
    if (!motion_gate || !detector)
        return true;
    const uint8_t* eight = nullptr;
    if constexpr (sizeof(T) == 1) {
        eight = frame;
    } else {
        // The detector compares 8-bit samples: keep the top eight bits of each sample.
        const size_t n = size_t(width) * height * size_t(channels == 3 ? 3 : 1);
        if (motion_copy.size() < n)
            motion_copy.resize(n);
        // 12-bit samples shift by 4, so 4095 becomes 255; 16-bit ones shift by 8, which is also
        // the limit for larger values. A sample above the range sample_bits promises is clamped to
        // 255 below, as the cast alone would wrap it to a darker value.
        const int shift = sample_bits > 8 ? (sample_bits > 16 ? 8 : sample_bits - 8) : 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned v = unsigned(frame[i]) >> shift;
            motion_copy[i] = uint8_t(v > 255 ? 255 : v);
        }
        eight = motion_copy.data();
    }
    detector->prepare_frame(eight, channels);
    const bool motion = detector->detect();
    const Motion_Settings* motion_settings = state ? state->motion_settings.load() : nullptr;
    const bool test = motion_settings && motion_settings->test_mode.load();
    // Test mode turns the answer round: frames without motion are saved and those with motion are
    // skipped.
    return test ? !motion : motion;
}

// Averages the colours into one grey plane and writes it through a separate one-off TIFF writer,
// leaving the run's own output alone. It reads three interleaved samples per pixel, so save_frame
// calls it only when channels is 3. A missing factory, a null writer and a failed write all end in
// the same exception.
template <typename T>
void Save_Handler::write_solver_image(const T* frame)
{
    const size_t pixels = size_t(width) * height;
    Writer_Request request;
    request.output_format = Ids::output_tiff;
    request.settings = settings;
    request.state = state;
    request.width = width;
    request.height = height;
    request.channels = 1;
    request.bit_depth = bit_depth;
    request.single_tiff = true;
    request.error_text = &error_text;
    std::unique_ptr<Output_Engine> tiff = factory ? factory(request) : nullptr;
    bool ok = false;
    if (tiff) {
        if (bit_depth == 16) {
            grey_16.resize(pixels);
            // The sum needs unsigned, since three 16-bit samples can reach 196,605. The division
            // rounds down: 10, 20 and 40 give 23.
            for (size_t p = 0; p < pixels; ++p)
                grey_16[p] = uint16_t((unsigned(frame[p * 3]) + frame[p * 3 + 1] + frame[p * 3 + 2]) / 3);
            ok = tiff->write_frame_16bit(grey_16.data());
        } else {
            grey_8.resize(pixels);
            for (size_t p = 0; p < pixels; ++p) {
                const unsigned v = (unsigned(frame[p * 3]) + frame[p * 3 + 1] + frame[p * 3 + 2]) / 3;
                // The clamp matters when 16-bit samples come with a bit depth of 8: an average of
                // 300 is stored as 255, not as 44.
                grey_8[p] = uint8_t(v > 255 ? 255 : v);
            }
            ok = tiff->write_frame_8bit(grey_8.data());
        }
    }
    if (!ok) {
        error_text += " while saving to the following path:\n\n" + run_path();
        throw std::runtime_error(error_text);
    }
}

// Sends a frame down the first path that fits: stopped by the gate, solver image, paused
// time-lapse, ring, or direct write. The last two raise counter, except for solver images; a frame
// refused by the gate or by a full ring leaves it unchanged. The gate comes before the pause, so
// the detector goes on seeing frames while saving is paused.
template <typename T>
void Save_Handler::save_frame(const T* frame, int32_t& counter)
{
    if (!frame) {
        stop_ring(&counter);   // the writer thread may set the error text too
        // A buffer the stream never filled (for instance colour saving of frames never debayered).
        error_text = "There is no frame data to save for the selected colour setting";
        throw std::runtime_error(error_text + " while saving to the following path:\n\n" + run_path());
    }
    if (!pass_motion_gate(frame))
        return;
    const int kind = state ? state->capture_kind.load() : 0;
    if (kind == Ids::capture_solver_image && channels == 3 && (bit_depth == 8 || bit_depth == 16)) {
        // The solver's writer reports into the same error_text as the ring's side, so the ring's
        // thread must end first.
        stop_ring(&counter);
        write_solver_image(frame);
        return;
    }
    if (kind == Ids::capture_timelapse && state->timelapse_pause.load()) {
        log_line("[SPECIAL] ---->>> Saving is paused", Log_Level::info);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (!output) {
        error_text = "No output file is open";
        throw std::runtime_error(error_text + " while saving to the following path:\n\n" + run_path());
    }
    const Frame_Record record = take_record();
    if (ring) {
        // Measured from the sample type in hand, whereas the ring was sized by bit_depth: a 16-bit
        // sum of 1000 by 1000 mono pixels is 2,000,000 bytes against a ring built for 1,000,000.
        const size_t bytes = size_t(width) * height * size_t(channels) * sizeof(T);
        if (bytes == ring->frame_bytes()) {
            switch (ring->submit(frame, bytes, sizeof(T) == 2, record)) {
            case Frame_Writer::Submit::queued:
                saved_record = record;
                ++ring_accepted;
                if (kind != Ids::capture_solver_image)
                    ++counter;
                return;
            case Frame_Writer::Submit::full:
                // The frame is given up and counted for take_dropped; counter and saved_record go
                // on describing accepted frames.
                ++ring_dropped;
                return;
            case Frame_Writer::Submit::failed:
                stop_ring(&counter);
                throw_ring_failure();
            }
        }
        // A frame of another size than the ring's (an integrated sum): the frames queued go
        // first, then this and the rest are written here, in order.
        if (stop_ring(&counter))
            throw_ring_failure();
    }
    // Reached with no ring left: a ring write that failed earlier stops later frames too, which
    // would otherwise be added after the failed one.
    if (ring_failed)
        throw_ring_failure();
    // The writer names a filter only when the wheel stood still since the exposure began.
    output->set_frame_record(record);
    saved_record = record;
    bool ok;
    if constexpr (sizeof(T) == 1)
        ok = output->write_frame_8bit(frame);
    else
        ok = output->write_frame_16bit(frame);
    if (!ok) {
        error_text += " while saving to the following path:\n\n" + run_path();
        throw std::runtime_error(error_text);
    }
    if (kind != Ids::capture_solver_image)
        ++counter;
}

// Hands out the pending record once, clearing the flag so that the next frame cannot inherit it.
// With neither a record nor a state, a default one comes back.
Frame_Record Save_Handler::take_record()
{
    Frame_Record record;
    if (next_record_set) {
        record = next_record;
        next_record_set = false;
    } else if (state) {
        // No record came with the frame: it arrived just now, its exposure began one exposure
        // earlier, with what the state says.
        const int64_t units = state->exposure_units_per_ms.load();
        // Converts the driver's units to microseconds: an exposure of 20 at 1 unit per ms gives
        // 20,000, and so does 20,000 at 1000 units per ms. Multiplying before dividing keeps
        // fractions of a millisecond. Without a positive unit the value is -1, which the start
        // times below treat as zero length.
        record.exposure_us = units > 0 ? std::max<int64_t>(0, state->exposure.load()) * 1000 / units : -1;
        record.gain = state->gain.load();
        record.offset = state->black_level.load();
        record.binning = state->binning.load();
        record.temperature = state->sensor_temperature.load();
        record.end_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        const int64_t exposure_us = std::max<int64_t>(0, record.exposure_us);
        // A driver that stamps each exposure it begins (a DSLR) gives the start itself.
        const int64_t stamped = state->exposure_start_time_us;
        // A stamp later than the end cannot be this exposure's start, so it is passed over like an
        // unset one and the start is counted back from the end.
        record.start_us = stamped > 0 && stamped <= record.end_us ? stamped : record.end_us - exposure_us;
        record.start_steady_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count() -
                                 exposure_us * 1000;
    }
    return record;
}

void Save_Handler::save_frame_8bit(const uint8_t* frame, int32_t& counter) { save_frame(frame, counter); }
void Save_Handler::save_frame_16bit(const uint16_t* frame, int32_t& counter) { save_frame(frame, counter); }

void Save_Handler::close_output(int frames)
{
    if (!output)
        return;
    if (ring) {
        // A failed write leaves its text for the caller's report; the file keeps what is in it.
        int32_t written = frames;
        stop_ring(&written);
        frames = std::min(frames, written);
    }
    // Cleared before closing, so container_open answers false even when the close fails and
    // throws.
    opened = false;
    const std::string name = output->container_name();
    const std::string hint = name == "AVI" ? "VirtualDUB running under WINE." : "SER Player.";
    if (!output->close_container(frames)) {
        error_text = "Unable to finalise the " + name + " container object. The exact error is detailed below:\n\n" +
                     error_text + "\n\nIt might be possible to fix this by loading the " + name + " file into " + hint;
        throw std::runtime_error(error_text);
    }
    forget_journal();
}

// Clearing the path makes a repeated call harmless: the destructor comes here again after
// close_output has done so.
void Save_Handler::forget_journal()
{
    if (journal_path.empty())
        return;
    Capture_Journal::closed(journal_path);
    journal_path.clear();
}

void Save_Handler::append_to_prefix(const std::string& text)
{
    // The writer's own name only: the settings record belongs to the window (a calibration
    // dialog puts the main capture's prefix back as it closes, maybe while this run ends).
    if (output)
        output->add_to_prefix(text);
}

const char* Save_Handler::dslr_raw_path() { return output ? output->dslr_raw_path() : ""; }

// Goes straight to the writer, with no motion gate, frame record or counter. A missing writer and
// a failed write throw alike, with whatever error_text holds.
void Save_Handler::write_image(const uint8_t* pixels)
{
    if (!output || !output->write_frame_8bit(pixels))
        throw std::runtime_error(error_text);
}

} // namespace Orvantel
