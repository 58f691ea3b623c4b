/*
 * Connects the capture engine's ports to the program's log, stacker, preview and file writers.
 * default_engine_services_core fills an Engine_Services with factories and settings; the engine
 * calls the factories and from then on sees only the port interfaces. Most adapter methods pass
 * straight through. The log adapter adds a helper thread that must be joined before the log is
 * written or destroyed, and the stacker adapter adds a list of exposure times kept in step with
 * the stack. The stacker crosses to the preview as an untyped pointer, so both adapters have to
 * agree on its real type.
 */
#include "preview/engine_services_default.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "output/avi_processor.h"
#include "output/bmp_processor.h"
#include "camera/capture_log.h"
#include "output/fits_processor.h"
#include "output/png_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"
#include "preview/image_transforms.h"
#include "preview/preview_base.h"
#include "stacking/stacking_engine_v2.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvantel {

namespace {

// Owns the log and the thread that fills in its sky data. record_capture_start begins that work,
// and write_log_file and the destructor wait for it.
class Capture_Log_Adapter final : public Capture_Log_Port {
public:
    // A missing source, or one without paths or target, is replaced by the adapter's own empty
    // members, so the log gets a valid pointer for both. Tables and sky source are handed on only
    // when present.
    Capture_Log_Adapter(Capture_State* state, Main_Settings* settings, Cam_Processor* camera, Capture_Log_Source* src)
        : log(state, settings, src && src->calibration ? src->calibration : &no_paths, camera,
              src && src->target ? src->target : &no_target)
    {
        if (src && src->control_support)
            log.set_control_support(src->control_support);
        if (src && src->control_ranges)
            log.set_control_ranges(src->control_ranges);
        if (src && src->sky)
            log.set_sky_source(src->sky);
    }
    // The thread uses log through this, so it must end before the members go. Destroying a
    // std::thread that is still joinable would also end the program.
    ~Capture_Log_Adapter() override { wait_for_start(); }
    // A copy could not work: the log holds addresses inside this object, and so does the running
    // thread.
    Capture_Log_Adapter(const Capture_Log_Adapter&) = delete;
    Capture_Log_Adapter& operator=(const Capture_Log_Adapter&) = delete;
    void set_fits_keyword_source(int, const void*) override {}
    void set_frame_size(uint16_t width, uint16_t height) override { log.set_frame_size(width, height); }
    void set_master_frames(int32_t frames) override { log.set_master_frames(frames); }
    void set_saved_channels(int channels) override { log.set_saved_channels(channels); }
    void set_control_tables(const uint8_t* support, const int32_t* ranges) override
    {
        if (support)
            log.set_control_support(support);
        if (ranges)
            log.set_control_ranges(ranges);
    }
    // The camera's answers are taken here, on the capture thread that drives the camera. The
    // Sun and Moon need the observing site from its database, which takes tens of milliseconds
    // while the disk writes back the previous run: they are read beside the capture thread,
    // which meanwhile goes on reading frames. The log file waits for them.
    void record_capture_start() override
    {
        // Waits for the thread of an earlier start, since assigning to a std::thread that is still
        // joinable ends the program.
        wait_for_start();
        log.record_camera_at_start();
        starting = std::thread([this] {
            // An exception leaving a thread function would end the program. Here it costs only the
            // sky data: the failure is logged and the capture goes on.
            try {
                log.record_sky_at_start();
            } catch (...) {
                log_line("[LOG] The capture start record failed", Log_Level::error);
            }
        });
    }
    void update_camera_facts() override { log.update_camera_facts(); }
    void note_frame_filter() override { log.note_frame_filter(); }
    void note_frame_record(const Frame_Record& record, int32_t frame_number) override
    {
        log.note_frame_record(record, frame_number);
    }
    void write_log_file(int frames, double rate, int integration) override
    {
        // The file is written only after the sky record has finished or failed, so the two never
        // work on the log at the same time.
        wait_for_start();
        log.write_log_file(frames, rate, integration);
    }

private:
    // Declared before log, because members are built in this order and the log's constructor is
    // given the addresses of these two.
    Calibration_Master_Paths no_paths;
    Target_Object no_target;
    Capture_Log log;
    std::thread starting;

    void wait_for_start()
    {
        // False before the first start and again after a join, so calling this repeatedly does no
        // harm.
        if (starting.joinable())
            starting.join();
    }
};

// Wraps the stacking engine and keeps one exposure time per stacked frame, which save_stack_32bit
// turns into the stack's start and total exposure.
class Stacker_Adapter final : public Stacker_Port {
public:
    // settings is dereferenced here and must not be null. state may be null: then no times are
    // kept and the stack is saved without the extra keywords.
    Stacker_Adapter(wxEvtHandler* panel, int w, int h, int bits, int channels, Main_Settings* settings,
                    Capture_State* state)
        : settings(settings), state(state), channels(channels), stacker(panel, w, h, bits, channels, *settings)
    {
    }
    // The pointer is really a Stacking_Engine_V2, the type Preview_Adapter::set_stacking_engine
    // casts it back to. This adapter keeps ownership, so the pointer is good only as long as the
    // adapter lives.
    void* native() override { return &stacker; }
    void set_status_target(Preview_Port* preview) override
    {
        // The callback keeps the bare pointer, so the target has to be reset with null before that
        // preview is destroyed.
        if (preview)
            stacker.set_status_callback([preview](const std::string& text) { preview->on_stacking_status(text); });
        else
            stacker.set_status_callback(Live_Stacking::Stacking_Engine_V2::Status_Callback{});
    }
    void set_active(bool on) override { stacker.set_active(on); }
    void clear_stack() override
    {
        // The stack changes first and the times follow, because follow_frames reads the engine's
        // new frame count.
        stacker.clear_stack();
        follow_frames(false);
    }
    void remove_frame() override
    {
        stacker.remove_frame();
        follow_frames(false);
    }
    void set_ransac(int t, int i, double c) override { stacker.set_ransac(t, i, c); }
    void set_stack_mode(int a, int m, int r, double s) override { stacker.set_stack_mode(a, m, r, s); }
    std::string get_output_folder() override { return stacker.get_output_folder(); }
    void save_stack_32bit(const std::string& folder) override
    {
        if (!state) {
            stacker.save_stack_32bit(folder);
            return;
        }
        // The stack carries the keywords of the frames it was made of, as they stand at the end
        // of the run.
        std::string error;
        // This writer gets no image size; it serves only to write keywords through the handle the
        // stacker passes to the callback. It must outlive the save call, as the callback refers to
        // it.
        FITS_Processor header(*settings, *state, nullptr, channels, &error);
        // Its times are its own: it began with its first frame and holds all their exposures.
        std::vector<Frame_Time> times;
        {
            // The list is copied under the lock, so frames can still be recorded while the file is
            // being written.
            std::lock_guard hold(times_lock);
            times = stacked_times;
        }
        stacker.save_stack_32bit(folder, [&](void* fits) {
            header.write_frame_keywords(fits);
            // Without times there is no first frame to take a start from, and only the frame
            // keywords are written.
            if (times.empty())
                return;
            // Ten frames of 30 seconds give 300, paired with the start of the first frame still
            // listed.
            double total = 0;
            for (const Frame_Time& t : times)
                total += t.seconds;
            header.write_stack_times(fits, times.front().start_us, total);
        });
        // Read only after the save has returned: a keyword error is reported in the log and does
        // not undo the save.
        if (!error.empty())
            log_line("[STACKING] The stack's keywords are incomplete: " + error, Log_Level::error);
    }
    void log_capture_run(bool started) override { stacker.log_capture_run(started); }
    void add_frame_8bit(const uint8_t* f) override
    {
        // The engine decides whether to take the frame. If it rejects it, the count stays the same
        // and follow_frames adds no time.
        stacker.add_frame_8bit(f);
        follow_frames(true);
    }
    void add_frame_16bit(const uint16_t* f) override
    {
        stacker.add_frame_16bit(f);
        follow_frames(true);
    }

private:
    struct Frame_Time {
        int64_t start_us = 0;   // start of the frame's exposure, since the epoch
        double seconds = 0;     // its exposure
    };
    // One time for every frame in the stack: a frame the stacker took adds the times of the
    // frame just delivered, a removal or a clear drops the last ones or all.
    void follow_frames(bool added)
    {
        // A negative count is treated as 0, since converted to size_t it would become a huge
        // number.
        const size_t count = size_t(std::max(0, stacker.get_frame_count()));
        std::lock_guard hold(times_lock);
        // Cuts from the end: from 10 to 9 frames the newest time goes, and at 0 the list is empty.
        // This runs before the check on added, so a shrunken stack is followed on every call.
        if (stacked_times.size() > count)
            stacked_times.resize(count);
        if (!added || !state)
            return;
        // With 1000 units per millisecond an exposure of 2000000 is 2000 ms, or 2 seconds. An
        // unset unit of 0 gives 0 seconds instead of a division by zero.
        const int32_t units = state->exposure_units_per_ms.load();
        const double seconds = units > 0 ? double(state->exposure.load()) / units / 1000.0 : 0.0;
        // Normally adds one entry. If the count has run ahead by more, each missing frame gets the
        // current exposure's times, so that list and stack match again.
        while (stacked_times.size() < count)
            stacked_times.push_back({state->exposure_start_time_us, seconds});
    }

    // Guards stacked_times, which follow_frames changes and save_stack_32bit copies.
    std::mutex times_lock;
    std::vector<Frame_Time> stacked_times;
    Main_Settings* settings;
    Capture_State* state;
    int channels;
    Live_Stacking::Stacking_Engine_V2 stacker;
};

// Owns the preview and forwards to it unchecked, so it must be built with a real one. The capture
// state is only borrowed and may be null.
class Preview_Adapter final : public Preview_Port {
public:
    Preview_Adapter(std::unique_ptr<PreviewBase> p, Capture_State* s) : state(s), preview(std::move(p)) {}
    PreviewBase* preview_base() override { return preview.get(); }
    void upload_frame_8(const uint8_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                        bool raw) override
    {
        preview->upload_frame_8(d, ch, bits, white, black, calibrated, raw);
    }
    void upload_frame_16(const uint16_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                         bool raw) override
    {
        preview->upload_frame_16(d, ch, bits, white, black, calibrated, raw);
    }
    // The caller's vector itself is passed on, not a copy, so its contents may differ after the
    // call. The result is the preview's own answer.
    bool swap_frame_8(std::vector<uint8_t>& f, int32_t ch, int32_t bits, int32_t white, int32_t black,
                      bool calibrated, bool raw) override
    {
        return preview->swap_frame_8(f, ch, bits, white, black, calibrated, raw);
    }
    bool swap_frame_16(std::vector<uint16_t>& f, int32_t ch, int32_t bits, int32_t white, int32_t black,
                       bool calibrated, bool raw) override
    {
        return preview->swap_frame_16(f, ch, bits, white, black, calibrated, raw);
    }
    bool wants_frame() const override { return preview->wants_frame(); }
    void show_message(const std::string& text, int32_t kind, int32_t duration) override
    {
        preview->show_message(text, kind, duration);
    }
    void clear_message(bool force) override { preview->clear_message(force); }
    // Clears the flag in the shared capture state; the preview itself is not told.
    void acknowledge_first_frame() override
    {
        if (state)
            state->first_frame = false;
    }
    uint8_t* get_frame_buffer_8(int32_t bits) override { return preview->get_frame_buffer_8(bits); }
    uint16_t* get_frame_buffer_16(int32_t bits) override { return preview->get_frame_buffer_16(bits); }
    // Valid only for a pointer from Stacker_Adapter::native() or null, because the cast cannot
    // check the type.
    void set_stacking_engine(void* stacker) override
    {
        preview->set_stacking_engine_ptr(static_cast<Live_Stacking::Stacking_Engine_V2*>(stacker));
    }
    void set_stacking_active(bool on) override { preview->set_stacking_active(on); }
    void set_stack_view_option(int32_t option) override { preview->set_stack_view_option(option); }
    void request_view_save(int32_t number, const std::string& folder, const std::string& name) override
    {
        preview->request_view_save(number, folder, name);
    }
    void on_stacking_status(const std::string& text) override { preview->on_stacking_status(text); }
    void resize(unsigned w, unsigned h) override { preview->resize_video_handler(w, h); }
    // Stopping keeps the preview object, so start() resumes the same one.
    void stop() override { preview->hold_stopped(); }
    void start() override { preview->resume(); }

private:
    Capture_State* state;
    std::unique_ptr<PreviewBase> preview;
};

} // namespace

// The writer is chosen per request. The single-image flags are tested before the output format,
// and single_tiff comes before single_png. settings must be set in every request.
Writer_Factory default_writer_factory()
{
    return [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
        Main_Settings& s = *r.settings;
        if (r.single_tiff || r.output_format == Ids::output_tiff) {
            // The single-image form has no capture state of its own: the writer reads an idle one.
            static Capture_State idle_state;
            // The idle state is built once, on first use, and shared by all later requests that
            // bring no state.
            return std::make_unique<TIFF_Processor>(s, r.state ? *r.state : idle_state, r.width, r.height,
                                                    r.bit_depth, r.channels, r.error_text);
        }
        if (r.single_png)
            return std::make_unique<PNG_Processor>(s, r.width, r.height, r.error_text);
        switch (r.output_format) {
        case Ids::output_avi:
            return std::make_unique<AVI_Processor>(s, r.width, r.height, r.frame_estimate, r.channels, r.error_text);
        case Ids::output_bmp: return std::make_unique<BMP_Processor>(s, r.width, r.height, r.channels, r.error_text);
        case Ids::output_ser:
            return std::make_unique<SER_Processor>(s, r.width, r.height, r.ser_colour, r.bit_depth, r.error_text);
        // Unlike TIFF there is no idle state to fall back on, so a FITS request must carry one.
        // fits_source_a has to point to int32_t values, as its type is lost on the way.
        case Ids::output_fits:
            return std::make_unique<FITS_Processor>(s, *r.state, static_cast<const int32_t*>(r.fits_source_a), r.width,
                                                    r.height, r.channels, r.bit_depth, r.error_text);
        case Ids::output_png:
            return std::make_unique<PNG_Processor>(s, r.width, r.height, r.bit_depth, r.channels, r.error_text);
        // An unknown format gives an empty pointer, which the caller has to test for.
        default: return nullptr;
        }
    };
}

// Copies the request field by field into the form the preview takes. The pointers are passed on as
// they are, so what they refer to must stay alive while the preview uses it.
Preview_Parameters preview_parameters(const Preview_Request& r)
{
    Preview_Parameters p;
    p.integrator_slot = r.integrator_slot;
    p.lookup_tables = r.lookup_tables;
    p.calibration_slot = r.calibration_slot;
    p.capture_state = r.state;
    // Points into the settings object rather than copying the reticle; without settings there is
    // none.
    p.custom_reticle = r.settings ? &r.settings->Reticle_Custom : nullptr;
    p.event_target = r.main_handler;
    // The queue order is fixed: index 0 holds 8-bit frames, 1 holds 16-bit and 2 holds 32-bit.
    p.frame_queue_8 = r.queues[0];
    p.frame_queue_16 = r.queues[1];
    p.frame_queue_32 = r.queues[2];
    p.width = r.width;
    p.height = r.height;
    p.bit_depth = r.bit_depth;
    p.channels = r.channels;
    p.adc_bit_depth = r.adc_bit_depth;
    p.bayer_slot = r.bayer_slot;
    return p;
}

// Takes over the preview, which is destroyed together with the returned port.
std::unique_ptr<Preview_Port> make_preview_port(std::unique_ptr<PreviewBase> preview, Capture_State* state)
{
    return std::make_unique<Preview_Adapter>(std::move(preview), state);
}

Engine_Services default_engine_services_core(const Display_Lookup_Tables* tables, Capture_State* state)
{
    Engine_Services s;
    s.make_writer = default_writer_factory();
    // source must be a Capture_Log_Source or null; the adapter's constructor handles null.
    s.make_capture_log = [](Capture_State* st, Main_Settings* settings, Cam_Processor* camera, void* source) {
        return std::unique_ptr<Capture_Log_Port>(
            new Capture_Log_Adapter(st, settings, camera, static_cast<Capture_Log_Source*>(source)));
    };
    // The stacker uses the state given when the services were built, whereas the log factory above
    // receives its state with each call.
    s.make_stacker = [state](wxEvtHandler* panel, int w, int h, int bits, int channels, Main_Settings* settings) {
        return std::unique_ptr<Stacker_Port>(new Stacker_Adapter(panel, w, h, bits, channels, settings, state));
    };
    // Shared ownership keeps the transforms alive as long as the white balance function or any
    // copy of it exists, beyond the end of this function.
    auto transforms = std::make_shared<Image_Transforms>(tables, state);
    s.white_balance = [transforms](uint8_t* frame, int32_t algorithm, uint32_t w, uint32_t h, bool option) {
        // The last argument is false here, while convert_to_display passes true for the preview
        // image.
        transforms->apply_white_balance(frame, algorithm, w, h, option, false);
    };
    s.clock = &system_engine_clock();
    // Several seconds of frames: the page cache's write-back stalls a disk for that long.
    s.write_ring_seconds = 5;
    s.notice_pump = true;
    return s;
}

} // namespace Orvantel
