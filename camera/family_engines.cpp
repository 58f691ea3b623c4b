#include "camera/family_engine_steps.h"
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

#include <iterator>
#include <utility>
#include <new>
#include <stdexcept>

namespace Orvantel {

namespace {
const char* const pixel_format_unknown = "Unable to determine the camera's pixel format";
}

// ---- shared helpers -----------------------------------------------------------------------------

void Native_Engine::take_family(Camera_Family family)
{
    description = &describe(family);
    family_tag = description->traits.tag;
    traits = description->traits;
    formats = family_formats(family);
    init_from_driver();
}

void Native_Engine::log_constructed()
{
    if (description->constructed_level)
        log_line(family_tag + " Constructed Engine", *description->constructed_level);
}

void Native_Engine::log_destroyed()
{
    if (description->destroyed_level)
        log_line(family_tag + " Destroyed Engine", *description->destroyed_level);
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
    log_line(family_tag + " Integration not supported in this mode", Log_Level::warning);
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

namespace {
bool sixteen_bit(Family_Buffer buffer)
{
    return buffer == Family_Buffer::raw16 || buffer == Family_Buffer::rgb48 || buffer == Family_Buffer::mono16;
}
} // namespace

std::vector<uint8_t>& Native_Engine::buffer_8(Buffer buffer)
{
    switch (buffer) {
    case Buffer::rgb24: return rgb24;
    case Buffer::grey8: return grey8;
    case Buffer::mono8: return mono8;
    default: return raw8;
    }
}

std::vector<uint16_t>& Native_Engine::buffer_16(Buffer buffer)
{
    switch (buffer) {
    case Buffer::rgb48: return rgb48;
    case Buffer::mono16: return mono16;
    default: return raw16;
    }
}

void Native_Engine::read_into(Buffer buffer)
{
    if (sixteen_bit(buffer))
        driver->get_frame_16(buffer_16(buffer).data());
    else
        driver->get_frame_8(buffer_8(buffer).data());
}

bool Native_Engine::read_by_table(std::initializer_list<Format_Buffer> table)
{
    const int32_t fmt = format_code;
    for (const Format_Buffer& entry : table) {
        if (entry.code != fmt)
            continue;
        read_into(entry.buffer);
        return true;
    }
    return false;
}

// ---- the table of formats -----------------------------------------------------------------------

const Family_Format* Native_Engine::current_format() const
{
    for (const Family_Format& row : formats)
        if (row.code == format_code)
            return &row;
    return nullptr;
}

void Native_Engine::allocate_by_table(const char* bad_alloc_text)
{
    const Family_Format* row = current_format();
    if (row == nullptr) {
        log_unallocated_format();
        return;
    }
    const size_t samples = size_t(width) * height * row->samples;
    const bool wide = sixteen_bit(row->buffer);
    if (wide) {
        prepare_driver_16(row->driver_buffer_16);
        allocate(buffer_16(row->buffer), samples, bad_alloc_text);
    } else {
        allocate(buffer_8(row->buffer), samples, bad_alloc_text);
    }
    set_layout(row->bytes, wide ? 16 : 8, row->channels != 0 ? row->channels : uint16_t(channels_by_mode()));
}

bool Native_Engine::read_by_table()
{
    const Family_Format* row = current_format();
    if (row == nullptr)
        return false;
    read_into(row->buffer);
    return true;
}

bool Native_Engine::save_by_table()
{
    const Family_Format* row = current_format();
    if (row == nullptr) {
        report_unsupported_save_format(traits.unsupported_tag);
        return false;
    }
    const bool wide = sixteen_bit(row->buffer);
    if (row->colour == Family_Format::Colour::rgb && state->greyscale.load()) {
        // One channel is what the colour mode told the writer: the grey picture, not the colour one.
        if (wide)
            save_handler->save_frame_16bit(data_or_null(mono16), frames_saved);
        else
            save_handler->save_frame_8bit(data_or_null(buffer_8(description->grey)), frames_saved);
        return true;
    }
    if (row->kept == Family_Format::Kept::raw) {
        if (wide)
            save_raw_16();
        else
            save_raw_8();
    } else if (wide) {
        save_handler->save_frame_16bit(buffer_16(row->buffer).data(), frames_saved);
    } else {
        save_handler->save_frame_8bit(buffer_8(row->buffer).data(), frames_saved);
    }
    return true;
}

uint8_t* Native_Engine::serve_8_by_table(bool for_saving)
{
    const Family_Format* row = current_format();
    if (row == nullptr || sixteen_bit(row->buffer))
        return nullptr;
    return serve_frame<uint8_t>([&] {
        if (row->kept == Family_Format::Kept::raw)
            return pick_raw_or_rgb(for_saving, raw8, rgb24);
        return data_or_null(buffer_8(row->buffer));
    });
}

uint16_t* Native_Engine::serve_16_by_table(bool for_saving)
{
    const Family_Format* row = current_format();
    if (row == nullptr || !sixteen_bit(row->buffer))
        return nullptr;
    return serve_frame<uint16_t>([&] {
        if (row->kept == Family_Format::Kept::raw)
            return pick_raw_or_rgb(for_saving, raw16, rgb48);
        return data_or_null(buffer_16(row->buffer));
    });
}

void Native_Engine::colour_mode_by_table()
{
    log_calculating_colour_mode();
    const Family_Format* row = current_format();
    if (row == nullptr)
        unknown_pixel_format(description->records_unknown_format);
    const int depth = row->colour_depth != 0 ? row->colour_depth : integration_depth();
    switch (row->colour) {
    case Family_Format::Colour::raw: colour_mode_raw(depth); break;
    case Family_Format::Colour::rgb: colour_mode_fixed(Ids::ser_rgb, 3, depth); break;
    case Family_Format::Colour::mono: colour_mode_fixed(Ids::ser_mono, 1, depth); break;
    }
    // A raw frame saved as read from a buffer of one sample a pixel is never demosaiced (SVBONY's
    // mono 16 of a colour camera): its file holds the mosaic, so it must not claim three planes,
    // which the writer would read past the buffer's end.
    const bool one_plane = row->buffer != Family_Buffer::rgb24 && row->buffer != Family_Buffer::rgb48;
    if (row->colour == Family_Format::Colour::raw && row->kept == Family_Format::Kept::as_read && one_plane &&
        channels == 3)
        colour_mode_fixed(bayer_colour_id(), 1, depth);
    greyscale_override();
}

void Native_Engine::integrate_by_table()
{
    using I = Family_Format::Integration;
    const Family_Format* row = current_format();
    switch (row != nullptr ? row->integration : I::none) {
    case I::raw:
        if (!colour_stream)
            integrator->add_frame(raw8.data());
        break;
    case I::bgr: integrate_bgr_24(buffer_8(description->grey)); break;
    case I::as_read: integrator->add_frame(buffer_8(row->buffer).data()); break;
    case I::none: integration_not_supported(); break;
    }
}

// ---- the tables of families and formats ---------------------------------------------------------

namespace {
using Description = Native_Engine::Family_Description;

// One row a family, each naming its family, in the order of Camera_Family.
constexpr Description family_table[] = {
    {Camera_Family::zwo, Ids::engine_zwo,
     {.tag = "[ZWO_ENGINE]", .snapshot_log = "[ZWO_ENGINE] Taking snapshot after delaying", .pending_41_first = true,
      .reset_failures_each_pass = true, .save_tag = "ZWO_ENGINE", .unsupported_tag = "ZWO_ENGINE"},
     "Bad alloc in the ZWO engine constructor", true, Log_Level::constructed, Log_Level::destroyed},
    {Camera_Family::qhy, Ids::engine_qhy,
     {.tag = "[QHY_ENGINE]", .snapshot_log = "[QHY_ENGINE] Taking snapshot after delaying", .save_tag = "QHY_ENGINE",
      .unsupported_tag = "QHY_ENGINE"},
     "Bad alloc in the QHY engine constructor", false, Log_Level::constructed, Log_Level::constructed},
    {Camera_Family::atik, Ids::engine_atik,
     {.tag = "[ATIK_ENGINE]", .snapshot_log = {}, .code_41_updates_bayer = false, .has_delay = false,
      .has_integration = false, .reset_failures_each_pass = true, .save_tag = "ATIK_ENGINE",
      .unsupported_tag = "ATIK_ENGINE"},
     "Bad alloc in the ATIK engine constructor", true, Log_Level::constructed, Log_Level::constructed},
    {Camera_Family::svbony, Ids::engine_svbony,
     {.tag = "[SVB_ENGINE]", .snapshot_log = "[SVB_ENGINE] Taking snapshot after delaying", .wait_before_first = true,
      .save_tag = "SVB_ENGINE", .unsupported_tag = "SVB_ENGINE"},
     "Bad alloc in the SVBony engine constructor", false, Log_Level::constructed, Log_Level::constructed,
     Family_Buffer::mono8},
    {Camera_Family::lumenera, Ids::engine_lumenera,
     {.tag = "[LUCAM_ENGINE]", .snapshot_log = "[LUCAM_ENGINE] Taking snapshot after delaying",
      .save_when_cancelled = true, .save_tag = "LUCAM_ENGINE", .unsupported_tag = "LUCAM_ENGINE"},
     "Bad alloc in the Lumenera engine constructor", false, std::nullopt, std::nullopt},
    {Camera_Family::touptek, Ids::engine_touptek,
     {.tag = "[TOUPTEK_ENGINE]", .snapshot_log = {}, .has_delay = false, .has_integration = false,
      .save_tag = "Touptek_ENGINE", .unsupported_tag = "[Touptek_ENGINE]"},
     "Bad alloc in the Touptek engine constructor", true, Log_Level::constructed, Log_Level::destroyed},
    {Camera_Family::player_one, Ids::engine_player_one,
     {.tag = "[P1_ENGINE]", .snapshot_log = {}, .pending_41_first = true, .has_delay = false, .save_tag = "P1_ENGINE",
      .unsupported_tag = "P1_ENGINE"},
     "Bad alloc in the P1 engine constructor", true, Log_Level::constructed, Log_Level::destroyed},
    // Frame done with every frame time, as the other families: it re-arms the main window's
    // connection monitor.
    {Camera_Family::simulator, Ids::engine_simulator,
     {.tag = "[SIMULATOR]", .snapshot_log = {}, .pending_41_first = true, .code_41_updates_bayer = false,
      .has_delay = false, .has_integration = false, .post_frame_done = true, .quiet_frame_time = true,
      .clear_cancelled = false, .unsupported_goes_on = true, .save_tag = "SIMULATOR", .unsupported_tag = "[SIMULATOR]",
      .clear_cancelled_at_run_start = true},
     "[SIMULATOR] Unable to allocate buffer memory", false, Log_Level::constructed, std::nullopt},
};

constexpr size_t family_count = size_t(Camera_Family::simulator) + 1;

// Row i is the row of family i, every family has its row, and no two families share an engine mode.
consteval bool family_table_in_order()
{
    if (std::size(family_table) != family_count)
        return false;
    for (size_t i = 0; i < family_count; ++i) {
        if (family_table[i].family != Camera_Family(i))
            return false;
        for (size_t j = 0; j < i; ++j)
            if (family_table[j].engine_mode == family_table[i].engine_mode)
                return false;
    }
    return true;
}
static_assert(family_table_in_order(), "one row a family, naming its family, in the order of Camera_Family");
} // namespace

const Native_Engine::Family_Description& Native_Engine::describe(Camera_Family family)
{
    return family_table[size_t(family)];
}

namespace {
using B = Family_Buffer;
using K = Family_Format::Kept;
using C = Family_Format::Colour;
using I = Family_Format::Integration;

// Each family's formats, the rows of a family together. Depth 0 is the integration depth; channels
// 0 follow the debayer mode.
constexpr Family_Format format_table[] = {
    //                          code              buffer     kept        colour   depth samples bytes channels integration
    {Camera_Family::zwo,        Ids::zwo_raw8,    B::raw8,   K::raw,     C::raw,  0,    1,      1,    0,       I::raw},
    {Camera_Family::zwo,        Ids::zwo_rgb24,   B::rgb24,  K::as_read, C::rgb,  0,    3,      3,    3,       I::bgr},
    {Camera_Family::zwo,        Ids::zwo_raw16,   B::raw16,  K::raw,     C::raw,  16,   1,      2,    0,       I::none},
    {Camera_Family::zwo,        Ids::zwo_y800,    B::grey8,  K::as_read, C::mono, 0,    1,      1,    1,       I::as_read},
    // Codes of no other format are taken as RGB24: the QHY engine allocates their buffer itself.
    {Camera_Family::qhy,        Ids::qhy_8bit,    B::raw8,   K::raw,     C::raw,  0,    1,      1,    0,       I::raw},
    {Camera_Family::qhy,        Ids::qhy_16bit,   B::raw16,  K::raw,     C::raw,  16,   1,      2,    0,       I::none},
    {Camera_Family::qhy,        Ids::qhy_rgb24,   B::rgb24,  K::as_read, C::rgb,  0,    3,      3,    3,       I::bgr},
    // SVBony's 16-bit buffers are allocated twice the size; its mono 16 is a raw colour mode.
    {Camera_Family::svbony,     Ids::svb_rgb24,   B::rgb24,  K::as_read, C::rgb,  0,    3,      3,    3,       I::bgr},
    {Camera_Family::svbony,     Ids::svb_raw8,    B::raw8,   K::raw,     C::raw,  0,    1,      1,    0,       I::none},
    {Camera_Family::svbony,     Ids::svb_raw16,   B::raw16,  K::raw,     C::raw,  16,   2,      2,    0,       I::none},
    {Camera_Family::svbony,     Ids::svb_mono8,   B::mono8,  K::as_read, C::mono, 0,    1,      1,    1,       I::as_read},
    {Camera_Family::svbony,     Ids::svb_mono16,  B::mono16, K::as_read, C::raw,  16,   2,      2,    1,       I::none},
    // Touptek's mono formats share the raw buffers, and their channels follow the debayer mode;
    // the driver keeps no 16-bit buffer of its own for the raw and mono 16-bit formats.
    {Camera_Family::touptek,    Ids::toup_raw8,   B::raw8,   K::raw,     C::raw,  8,    1,      1,    0,       I::none},
    {Camera_Family::touptek,    Ids::toup_mono8,  B::raw8,   K::as_read, C::mono, 0,    1,      1,    0,       I::none},
    {Camera_Family::touptek,    Ids::toup_raw16,  B::raw16,  K::raw,     C::raw,  16,   1,      2,    0,       I::none,    false},
    {Camera_Family::touptek,    Ids::toup_mono16, B::raw16,  K::as_read, C::mono, 16,   1,      2,    0,       I::none,    false},
    {Camera_Family::touptek,    Ids::toup_rgb24,  B::rgb24,  K::as_read, C::rgb,  0,    3,      0,    3,       I::none},
    {Camera_Family::touptek,    Ids::toup_rgb48,  B::rgb48,  K::as_read, C::rgb,  16,   3,      2,    3,       I::none},
    {Camera_Family::player_one, Ids::p1_8bit,     B::raw8,   K::raw,     C::raw,  0,    1,      1,    0,       I::raw},
    {Camera_Family::player_one, Ids::p1_16bit,    B::raw16,  K::raw,     C::raw,  16,   1,      2,    0,       I::none},
    {Camera_Family::player_one, Ids::p1_rgb24,    B::rgb24,  K::as_read, C::rgb,  0,    3,      0,    3,       I::bgr},
    {Camera_Family::player_one, Ids::p1_mono8,    B::raw8,   K::as_read, C::mono, 0,    1,      1,    1,       I::as_read},
};

// A family's rows stand together (a family's formats are the run of its rows), and no family
// lists a code twice.
consteval bool format_table_grouped()
{
    const size_t n = std::size(format_table);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) {
            if (format_table[j].family != format_table[i].family)
                continue;
            if (format_table[j].code == format_table[i].code)
                return false;
            for (size_t k = j + 1; k < i; ++k)
                if (format_table[k].family != format_table[i].family)
                    return false;
        }
    return true;
}
static_assert(format_table_grouped(), "each family's formats together, each code once");
} // namespace

std::span<const Family_Format> Native_Engine::format_rows()
{
    return format_table;
}

std::span<const Family_Format> Native_Engine::family_formats(Camera_Family family)
{
    const Family_Format* first = std::begin(format_table);
    while (first != std::end(format_table) && first->family != family)
        ++first;
    const Family_Format* last = first;
    while (last != std::end(format_table) && last->family == family)
        ++last;
    return {first, last};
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
    if (process_grey_of_rgb_8(grey))
        return;
    if (swap_before_flip && output_takes_rgb())
        swap_red_blue_8(rgb24.data());
    if (const int flip = state->flip_mode.load())
        flip_frame_8(rgb24.data(), 3, 3, flip);
    if (!swap_before_flip && output_takes_rgb())
        swap_red_blue_8(rgb24.data());
    process_colour_8(rgb24.data(), rgb24, 8, false);
}

template <typename T>
bool Native_Engine::process_grey_of_rgb(std::vector<T>& colour, std::vector<T>& grey)
{
    if (!state->greyscale.load())
        return false;
    rgb_to_grey(colour.data(), grey);
    const int flip = state->flip_mode.load();
    if constexpr (sizeof(T) == 2) {
        if (flip)
            flip_frame_16(grey.data(), 1, 2, flip);
        process_mono_16(grey.data(), 16);
    } else {
        if (flip)
            flip_frame_8(grey.data(), 1, 1, flip);
        process_mono_8(grey.data(), 8);
    }
    return true;
}

bool Native_Engine::process_grey_of_rgb_8(std::vector<uint8_t>& grey) { return process_grey_of_rgb(rgb24, grey); }

bool Native_Engine::process_grey_of_rgb_16(std::vector<uint16_t>& grey) { return process_grey_of_rgb(rgb48, grey); }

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
    log_line(family_tag + " Calculating the colour mode", Log_Level::info);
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
    log_line_value(family_tag + " Unable to allocate buffer memory", format_code, Log_Level::error);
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
    log_line(family_tag + " Exposure Cancelled", Log_Level::info);
    return true;
}

// ===== factory ========================================================================================

std::optional<Camera_Family> family_of_engine_mode(Ids::Engine_Mode engine_mode)
{
    for (const Native_Engine::Family_Description& row : family_table)
        if (row.engine_mode == engine_mode)
            return row.family;
    return std::nullopt;
}

namespace {
struct Engine_Arguments {
    wxEvtHandler* main;
    Main_Settings* settings;
    Capture_State* state;
    Cam_Processor* driver;
    void* log_source;
    Answer_Queue* answers;
};

template <class Engine>
std::unique_ptr<Video_Engine> make_with(const Engine_Arguments& a, Answer_Queue* answers)
{
    return std::make_unique<Engine>(a.main, a.settings, a.state, a.driver, a.log_source, answers);
}

// The engine of family I is Family_Engine<Camera_Family(I)>: the family picks the class itself.
template <size_t... I>
std::unique_ptr<Video_Engine> make_family_engine(Camera_Family family, const Engine_Arguments& a,
                                                 std::index_sequence<I...>)
{
    std::unique_ptr<Video_Engine> engine;
    ((family == Camera_Family(I)
          ? void(engine = make_with<Family_Engine<Camera_Family(I)>>(
                     a, Camera_Family(I) == Camera_Family::simulator ? nullptr : a.answers))
          : void()),
     ...);
    return engine;
}
} // namespace

std::unique_ptr<Video_Engine> make_native_engine(Ids::Engine_Mode engine_mode, wxEvtHandler* main,
                                                 Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
                                                 void* log_source, Answer_Queue* answers)
{
    const Engine_Arguments a{main, settings, state, driver, log_source, answers};
    if (const std::optional<Camera_Family> family = family_of_engine_mode(engine_mode))
        return make_family_engine(*family, a, std::make_index_sequence<family_count>{});
    switch (engine_mode) {
    case Ids::engine_uvc: return make_with<uvc_Engine>(a, answers);
    case Ids::engine_dslr: return make_with<dslr_Engine>(a, answers);
    case Ids::engine_placeholder: return make_with<piCam_Engine>(a, nullptr);
    case Ids::engine_framework: return make_with<nonnative_Engine>(a, answers);
    default: return nullptr;
    }
}

} // namespace Orvantel
