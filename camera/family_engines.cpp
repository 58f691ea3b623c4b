#include "camera/family_engines.h"
#include "camera/dslr_engine.h"
#include "camera/framework_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"
#include "camera/uvc_engine.h"

#include <new>
#include <stdexcept>

namespace Orvantel {

namespace {
const char* const pixel_format_unknown = "Unable to determine the camera's pixel format";
}

// ---- shared helpers -----------------------------------------------------------------------------

void Native_Engine::set_family(Family_Traits family)
{
    family_tag = family.tag;
    traits = std::move(family);
}

void Native_Engine::mean_and_flip_8(uint8_t* frame, int samples)
{
    if (state->measure_mean.load())
        measure_mean_8(frame, samples);
    if (const int flip = state->flip_mode.load())
        flip_frame_8(frame, samples, samples, flip);
}

void Native_Engine::mean_and_flip_16(uint16_t* frame, int samples)
{
    if (state->measure_mean.load())
        measure_mean_16(frame, samples);
    if (const int flip = state->flip_mode.load())
        flip_frame_16(frame, samples, samples * 2, flip);
}

void Native_Engine::flip_then_mean_8(uint8_t* frame, int samples)
{
    if (const int flip = state->flip_mode.load())
        flip_frame_8(frame, samples, samples, flip);
    if (state->measure_mean.load())
        measure_mean_8(frame, samples);
}

void Native_Engine::flip_then_mean_16(uint16_t* frame, int samples)
{
    if (const int flip = state->flip_mode.load())
        flip_frame_16(frame, samples, samples * 2, flip);
    if (state->measure_mean.load())
        measure_mean_16(frame, samples);
}

bool Native_Engine::output_takes_rgb() const
{
    const int out = state->output_format.load();
    return out >= Ids::output_ser && out <= Ids::output_png;
}

void Native_Engine::greyscale_override()
{
    if (state->greyscale.load()) {
        ser_colour_id = Ids::ser_mono;
        channels = 1;
    }
}

void Native_Engine::integration_not_supported()
{
    log_line(family_tag + " Integration not supported in this mode", 35);
}

std::vector<uint8_t>* Native_Engine::owned_buffer(const uint8_t* frame)
{
    for (std::vector<uint8_t>* v : {&raw8, &rgb24, &grey8, &mono8})
        if (!v->empty() && frame == v->data())
            return v;
    return nullptr;
}

std::vector<uint16_t>* Native_Engine::owned_buffer(const uint16_t* frame)
{
    for (std::vector<uint16_t>* v : {&raw16, &rgb48, &mono16})
        if (!v->empty() && frame == v->data())
            return v;
    return nullptr;
}

size_t Native_Engine::frame_samples(const void* frame)
{
    if (frame == nullptr)
        return 0;
    std::lock_guard guard(buffer_lock);
    if (frame == handed_over.frame)
        return handed_over.samples;
    for (const std::vector<uint8_t>* v : {&raw8, &rgb24, &grey8, &mono8})
        if (!v->empty() && frame == v->data())
            return v->size();
    for (const std::vector<uint16_t>* v : {&raw16, &rgb48, &mono16})
        if (!v->empty() && frame == v->data())
            return v->size();
    return Video_Engine::frame_samples(frame);
}

bool Native_Engine::read_by_table(std::initializer_list<Format_Buffer> table)
{
    const int32_t fmt = format_code;
    for (const Format_Buffer& entry : table) {
        if (entry.code != fmt)
            continue;
        switch (entry.buffer) {
        case Buffer::raw8: driver->get_frame_8(raw8.data()); break;
        case Buffer::rgb24: driver->get_frame_8(rgb24.data()); break;
        case Buffer::grey8: driver->get_frame_8(grey8.data()); break;
        case Buffer::mono8: driver->get_frame_8(mono8.data()); break;
        case Buffer::raw16: driver->get_frame_16(raw16.data()); break;
        case Buffer::rgb48: driver->get_frame_16(rgb48.data()); break;
        case Buffer::mono16: driver->get_frame_16(mono16.data()); break;
        }
        return true;
    }
    return false;
}

void Native_Engine::process_raw_8(uint8_t* frame, Flip_Order order, bool mono_path)
{
    if (order == Flip_Order::mean_first)
        mean_and_flip_8(frame, 1);
    else
        flip_then_mean_8(frame, 1);
    if (colour_stream)
        process_colour_8(frame, rgb24, 8, true);
    else if (mono_path)
        process_mono_8(frame, 8);
}

void Native_Engine::process_raw_16(uint16_t* frame, Flip_Order order, bool mono_path)
{
    if (order == Flip_Order::mean_first)
        mean_and_flip_16(frame, 1);
    else
        flip_then_mean_16(frame, 1);
    if (colour_stream)
        process_colour_16(frame, rgb48, 16, true);
    else if (mono_path)
        process_mono_16(frame, 16);
}

void Native_Engine::process_bgr_24(std::vector<uint8_t>& grey, bool swap_before_flip)
{
    if (state->measure_mean.load())
        measure_mean_8(rgb24.data(), 3);
    if (state->greyscale.load()) {
        rgb_to_grey(rgb24.data(), grey);
        if (const int flip = state->flip_mode.load())
            flip_frame_8(grey.data(), 1, 1, flip);
        process_mono_8(grey.data(), 8);
        return;
    }
    if (swap_before_flip && output_takes_rgb())
        swap_red_blue_8(rgb24.data());
    if (const int flip = state->flip_mode.load())
        flip_frame_8(rgb24.data(), 3, 3, flip);
    if (!swap_before_flip && output_takes_rgb())
        swap_red_blue_8(rgb24.data());
    process_colour_8(rgb24.data(), rgb24, 8, false);
}

void Native_Engine::save_raw_8()
{
    save_handler->save_frame_8bit(channels == 3 ? rgb24.data() : raw8.data(), frames_saved);
}

void Native_Engine::save_raw_16()
{
    save_handler->save_frame_16bit(channels == 3 ? rgb48.data() : raw16.data(), frames_saved);
}

void Native_Engine::integrate_bgr_24(std::vector<uint8_t>& grey)
{
    if (state->greyscale.load())
        integrator->add_frame(data_or_null(grey), 1);
    else
        integrator->add_frame(rgb24.data(), 3);
}

void Native_Engine::log_calculating_colour_mode()
{
    log_line(family_tag + " Calculating the colour mode", 37);
}

void Native_Engine::colour_mode_raw(int depth)
{
    bit_depth = uint16_t(depth);
    compute_colour_mode();
}

void Native_Engine::colour_mode_fixed(uint16_t colour_id, uint16_t frame_channels, int depth)
{
    ser_colour_id = colour_id;
    channels = frame_channels;
    bit_depth = uint16_t(depth);
}

void Native_Engine::unknown_pixel_format(bool record_error)
{
    if (record_error) {
        last_error = pixel_format_unknown;
        throw std::runtime_error(last_error);
    }
    throw std::runtime_error(pixel_format_unknown);
}

void Native_Engine::set_layout(int bytes, uint16_t depth, uint16_t frame_channels)
{
    if (bytes > 0)
        set_bytes_per_pixel(bytes);
    bit_depth = depth;
    channels = frame_channels;
}

void Native_Engine::log_unallocated_format()
{
    log_line_value(family_tag + " Unable to allocate buffer memory", format_code, 31);
}

Video_Engine::Read_Outcome Native_Engine::end_on_read_failure(const Read_Failure& f, int& end_code,
                                                              std::unique_lock<std::mutex>& frame)
{
    frame.unlock();
    last_error = f.kind == Read_Failure::exception ? f.text : std::string("Unknown error during exposing");
    end_code = Ids::loop_failed;
    return Read_Outcome::end_loop;
}

bool Native_Engine::exposure_cancelled_logged()
{
    if (!state->exposure_cancelled.load())
        return false;
    log_line(family_tag + " Exposure Cancelled", 37);
    return true;
}

// ===== factory ========================================================================================

std::unique_ptr<Video_Engine> make_native_engine(int mode, wxEvtHandler* main, Main_Settings* settings,
                                                 Capture_State* state, Cam_Processor* driver, void* log_source,
                                                 Answer_Queue* answers)
{
    switch (mode) {
    case Ids::engine_uvc: return std::make_unique<uvc_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_zwo: return std::make_unique<zwo_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_qhy: return std::make_unique<qhy_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_atik: return std::make_unique<atik_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_svbony: return std::make_unique<svBony_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_lumenera: return std::make_unique<lum_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_placeholder:
        return std::make_unique<piCam_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_touptek: return std::make_unique<touptek_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_player_one: return std::make_unique<p1_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_simulator: return std::make_unique<simulator_Engine>(main, settings, state, driver, log_source);
    case Ids::engine_framework: return std::make_unique<nonnative_Engine>(main, settings, state, driver, log_source, answers);
    case Ids::engine_dslr: return std::make_unique<dslr_Engine>(main, settings, state, driver, log_source, answers);
    default: return nullptr;
    }
}

} // namespace Orvantel
