/*
 * Builds the plain-text log that goes with a capture run: observing site, session, telescope,
 * camera, capture settings, cooling, software controls and calibration. At the start of a run
 * record_capture_start clears the previous run's notes, asks the driver its questions once and
 * stores the answers in facts, along with the moon and sun positions. While frames are saved,
 * note_frame_filter and note_frame_record collect filter names and exposure changes. At the end
 * write_log_file has one method per section append to a single text buffer and then replaces the
 * file in one go. The section writers read the stored facts, the collected notes, the settings and
 * the live Capture_State, and do not call the driver themselves. An answer that could not be had
 * stays an empty optional and is printed as "unknown".
 */
#include "camera/capture_log.h"

#include "app/common_helpers.h"
#include "app/orv_ids.h"
#include "app/lookup_tables.h"
#include "app/log.h"
#include "app/settings_files.h"
#include "app/version_info.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"
#include "camera/cam_processor.h"
#include "output/file_sink.h"
#include "output/output_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <ctime>
#include <limits>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Orvantel {

using C = Control_Id;

namespace {

// Also ends the rule built in the constructor, so a change here reaches both the rows and the
// headings.
constexpr const char* line_end = "\n";
// Printed wherever a fact's optional is empty, which keeps a failed driver query apart from a real
// value such as 0 or "Inactive".
constexpr const char* unknown = "unknown";

// The steady clock is used because a run's duration is a difference of two readings, and setting
// the system clock during the run must not change it. The value has no meaning as a time of day.
int64_t monotonic_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stream's default notation: six significant digits, no trailing zeros.
std::string num(double value)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a point and adds no thousands separators,
    // whatever locale the program has set globally.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// Writes one "label = value" line with the label padded to 25 characters, so the equals signs line
// up in a fixed width font.
void row(std::ostream& out, const std::string& label, const std::string& value)
{
    std::string padded = label;
    // Without this test resize would cut a label longer than 25 characters; such a label is kept
    // whole and just pushes its own equals sign to the right.
    if (padded.size() < 25)
        padded.resize(25, ' ');
    out << padded << " = " << value << line_end;
}

// The rule must bring its own line end, as the one made in the constructor does; nothing is added
// after it here.
void heading(std::ostream& out, const std::string& title, const std::string& rule)
{
    out << title << line_end << rule;
}

// "51:28:37.92" -> {"51d", "28m ", "37.92s "}.
std::vector<std::string> dms_parts(const std::string& plain)
{
    // Splits at each colon. After the last one find gives npos, and substr clamps the huge length
    // to the end of the text, so the final part is added before the loop stops.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = plain.find(':', start);
        parts.push_back(plain.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // The callers index parts 0 to 2, so a text with any other number of parts is refused here.
    // The section writers catch the exception and put its message in the log.
    if (parts.size() != 3)
        throw std::runtime_error("Unexpected coordinate text: " + plain);
    parts[0] += "d";
    parts[1] += "m ";
    parts[2] += "s ";
    return parts;
}

// Joins the three parts with further spaces, and the minutes already carry one: the parts of
// "51:28:37.92" become "51d 28m  37.92s " with two spaces before the seconds and one at the end.
std::string degrees_text(double degrees)
{
    Orvantel_ADV::Maths_Orv maths;
    std::vector<std::string> p = dms_parts(maths.format_sexagesimal(degrees, 1, false).utf8_string());
    return p[0] + " " + p[1] + " " + p[2];
}

// The whole text must be a number.
double equipment_number(const std::string& text)
{
    // An empty optional means the text did not convert. Throwing gives up the whole telescope
    // section, so no optics are worked out from a bad number.
    const std::optional<double> value = number_text_value(text);
    if (!value)
        throw std::runtime_error("The equipment value \"" + text + "\" is not a number.");
    return *value;
}

// Returns what follows the last slash or backslash, so "masters/dark.fit" gives "dark.fit" and a
// path that ends in a separator gives an empty name. A path with no separator gives "ERROR", which
// then appears in the log as it is.
std::string file_part(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return "ERROR";
    return path.substr(cut + 1);
}

// Turns the Bayer pattern id into its four letters. The pointers are to string literals, so
// callers may keep them.
const char* pattern_text(int32_t pattern)
{
    switch (pattern) {
    case Ids::bayer_rggb: return "RGGB";
    case Ids::bayer_bggr: return "BGGR";
    case Ids::bayer_gbrg: return "GBRG";
    case Ids::bayer_grbg: return "GRBG";
    default: return "GBRG";
    }
}

// The sky source used when none has been set with set_sky_source. Each query opens its own
// database object and drops it on return, so no connection is held between calls and a site or
// profile changed during the run is seen at the next query.
class Database_Sky : public Capture_Log_Sky {
public:
    std::string active_site_name() override
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
        std::string name;
        db.get_active_location_name(name);
        return name;
    }
    Site site(const std::string& name) override
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
        Site s;
        // The database call fills these through references; elevation and the units flag are
        // copied into the Site afterwards, where a non-zero flag makes the log say feet instead of
        // metres.
        int elevation = 0, units = 0, found = 0;
        db.get_location(name, s.latitude, s.longitude, elevation, units, found);
        s.elevation = elevation;
        s.units_feet = units;
        return s;
    }
    std::string active_equipment_name() override
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_equipment);
        std::string name;
        db.get_active_equipment_name(name);
        return name;
    }
    Equipment equipment(const std::string& name) override
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_equipment);
        std::vector<std::string> values;
        db.get_equipment_profile(name, values);
        // The five values below are taken by position, so a shorter profile must be refused before
        // it is indexed. The order of the values has to match the member order of Equipment.
        if (values.size() < 5)
            throw std::runtime_error("The equipment profile \"" + name + "\" is incomplete.");
        return {values[0], values[1], values[2], values[3], values[4]};
    }
    // Phase and position come from the same library call and differ in the last argument. The
    // phase is asked with zero coordinates, so it can be had without a site.
    std::string moon_phase_text() override { return Orvantel_ADV::Maths_Orv().moon_phase_text(0.0, 0.0, 6); }
    std::string moon_position_text(double latitude, double longitude) override
    {
        return Orvantel_ADV::Maths_Orv().moon_phase_text(latitude, longitude, 7);
    }
    std::string sun_position_text(double latitude, double longitude) override
    {
        return Orvantel_ADV::Maths_Orv().twilight_state_text(latitude, longitude);
    }
};

Capture_Log_Sky& database_sky()
{
    // Built at the first call and kept until the program ends; the language makes this first
    // construction safe when two threads arrive together.
    static Database_Sky sky;
    return sky;
}

} // namespace

// Stores the pointers without taking ownership, so the objects must outlive the log. The rule is
// made once: 67 dashes and a line end.
Capture_Log::Capture_Log(Capture_State* capture_state, Main_Settings* settings_record,
                         Calibration_Master_Paths* masters, Cam_Processor* driver, Target_Object* object)
    : state(capture_state), settings(settings_record), calibration(masters), camera(driver), target(object),
      rule(std::string(67, '-') + line_end)
{
    log_line("[LOG] Constructed Log Object", Log_Level::constructed);
}

Capture_Log::~Capture_Log() { log_line("[LOG] Destroyed Log Object", Log_Level::destroyed); }

// Keeps the pointer and not a copy: the table must stay alive while the log is in use. It holds
// one byte per control, found through control_index, and non-zero means supported.
void Capture_Log::set_control_support(const uint8_t* support) { control_support = support; }

// Keeps the pointer to a table of three integers per control. Without it the image controls are
// logged as plain native values.
void Capture_Log::set_control_ranges(const int32_t* ranges) { control_ranges = ranges; }

// Replaces the database as the source of site, equipment, moon and sun texts; a null pointer goes
// back to the database. The source is not owned.
void Capture_Log::set_sky_source(Capture_Log_Sky* source) { sky_source = source; }

Capture_Log_Sky& Capture_Log::sky() { return sky_source ? *sky_source : database_sky(); }

// With no support table every control counts as unsupported, so its row is left out and the driver
// is not asked for it.
bool Capture_Log::supported(Control_Id id) const { return control_support && control_support[control_index(id)] != 0; }

// Converts the exposure from the driver's units to whole milliseconds, rounding down. With 1000
// units per millisecond an exposure of 2500000 gives 2500, and one of 500 gives 0, which the
// settings section then shows in microseconds.
std::optional<int64_t> Capture_Log::exposure_ms() const
{
    // Needs the driver's unit, so update_camera_facts has to have fetched it first; until then the
    // exposure counts as unknown.
    if (!facts.units_per_ms)
        return std::nullopt;
    const int64_t units = *facts.units_per_ms;
    // A unit of zero or less is taken as 1, which avoids a division by zero.
    return state->exposure.load() / (units > 0 ? units : 1);
}

// An engine mode that could not be read compares unequal, so the camera is then treated as not
// being a DSLR.
bool Capture_Log::dslr_mode() const { return facts.engine_mode == Ids::engine_dslr; }

// Runs one driver query and stores its answer. If the query throws, the slot keeps what it held,
// the failure is logged under the given name and the remaining questions are still asked, so one
// bad answer cannot stop a run or lose the log.
template <typename T, typename Query>
void Capture_Log::ask(std::optional<T>& slot, const char* what, Query query)
{
    try {
        slot = query();
    } catch (const std::exception& e) {
        log_line(std::string("[LOG] Unable to read the ") + what + " for the capture log: " + e.what(),
                 Log_Level::error);
    } catch (...) {
        // Needed beside the handler above because drivers also throw plain integers, such as
        // Cam_Processor::skip_frame, which are not derived from std::exception.
        log_line(std::string("[LOG] Unable to read the ") + what + " for the capture log", Log_Level::error);
    }
}

// Records the size of the saved frames, which the Resolution row prefers to the size the camera
// reports. A size with a zero side is ignored and the earlier one stays.
void Capture_Log::set_frame_size(uint16_t width, uint16_t height)
{
    if (width > 0 && height > 0)
        frame_size = std::pair(width, height);
}

double Capture_Log::zone_hours() const
{
    // The zone the frames' LOCALTIM is in: the program's offset, once the site's time settings
    // have given one.
    if (!settings)
        return std::numeric_limits<double>::quiet_NaN();
    // The offset shares its record with the rest of the FITS metadata, so it is read under that
    // record's lock. NaN, returned above when there are no settings, stands for no offset.
    std::lock_guard hold(settings->metadata_lock);
    return settings->fits_metadata.local_utc_offset_hours;
}

// Once given, the channel count decides whether the log calls the saved data debayered: 3 means it
// was, anything else that it was not. Until then the debayer_saved_data setting decides.
void Capture_Log::set_saved_channels(int channels)
{
    saved_channels = channels;
}

// Asks the driver for what the log will need, each question through ask so that they fail one by
// one. The order matters: the engine mode, exposure units and exposure scale come first because
// later steps test them. Without a camera the facts stay as they are.
void Capture_Log::update_camera_facts()
{
    if (!camera)
        return;
    Cam_Processor& c = *camera;
    ask(facts.engine_mode, "engine mode", [&] { return c.get_engine_mode(); });
    ask(facts.name, "camera name", [&] { return c.get_camera_name(); });
    ask(facts.format_name, "pixel format", [&] { return c.get_current_format_name(); });
    ask(facts.pixel_size, "pixel size", [&] {
        // Starting from -1 lets a driver that leaves both values untouched be recognised later:
        // the camera section prints "No Data" for the pair -1, -1.
        double x = -1.0, y = -1.0;
        c.get_pixel_size(x, y);
        // Infinity and NaN are turned into a failed query, so the pixel size stays empty and the
        // field of view is not worked out from it.
        if (!std::isfinite(x) || !std::isfinite(y))
            throw std::runtime_error("the camera reports no usable pixel size");
        return std::pair(x, y);
    });
    ask(facts.resolution, "resolution", [&] {
        uint16_t w = 0, h = 0;
        c.get_resolution(w, h);
        return std::pair(w, h);
    });
    ask(facts.colour, "colour mode", [&] { return c.is_colour_stream(); });
    ask(facts.sixteen_bit, "bit depth", [&] { return c.is_16bit_mode(); });
    ask(facts.adc_depth, "ADC depth", [&] { return c.get_adc_bit_depth(); });
    ask(facts.units_per_ms, "exposure units", [&] { return c.get_exposure_units_per_ms(); });
    ask(facts.exposure_linear, "exposure scale", [&] { return c.is_exposure_linear(); });
    // Compares an optional with false, so this holds for a scale known to be non-linear and not
    // for one that could not be read. For such a scale the driver has to supply the text of the
    // exposure.
    if (facts.exposure_linear == false) {
        // Uses the units fetched a few lines earlier; if they are missing there is no exposure to
        // show and the text stays empty.
        if (const std::optional<int64_t> ms = exposure_ms())
            ask(facts.exposure_text, "exposure", [&] {
                std::string unit;
                const double shown = c.exposure_display(*ms, unit);
                return num(shown) + unit;
            });
    }
    if (supported(C::binning))
        // The binning the frames were delivered at, as their headers carry it.
        ask(facts.bin_level, "binning", [&] {
            // Both branches must have the same type, hence the conversion of the state's value;
            // without a state the driver's own level is used.
            return state ? uint16_t(state->binning.load()) : c.get_bin_level();
        });
    if (supported(C::roi)) {
        // The largest size at the current binning. The camera section compares the resolution with
        // it to tell whether a region of interest was in use.
        ask(facts.binned_max, "maximum resolution", [&] {
            uint16_t w = 0, h = 0;
            c.get_binned_max_resolution(w, h);
            return std::pair(w, h);
        });
        ask(facts.roi, "ROI position", [&] {
            int32_t x = 0, y = 0;
            c.get_roi_position(x, y);
            return std::pair(x, y);
        });
    }
    if (supported(C::sensor_temperature))
        ask(facts.sensor_temperature, "sensor temperature", [&] { return c.get_sensor_temperature(); });
    // Translates the program's control id into the driver's before asking. It is called inside ask
    // below, so an exception from either call is caught there.
    const auto current = [&](Control_Id id) { return c.get_control_current(c.map_control_id(id)); };
    // Support is tested on the cooler switch, but the value is read from the separate status
    // control.
    if (supported(C::cooler_on))
        ask(facts.cooler_state, "cooler state", [&] { return current(C::cooler_status); });
    if (supported(C::cooler_target))
        ask(facts.target_temperature, "target temperature", [&] { return current(C::cooler_target); });
    if (supported(C::fan))
        ask(facts.fan, "fan", [&] { return current(C::fan); });
    if (supported(C::dew_heater))
        ask(facts.dew_heater, "dew heater", [&] { return current(C::dew_heater); });
    // The setting ids run without gaps from Dslr_Lists::shutter, so 11500 + i reaches each of the
    // nine, and slot i of facts.dslr holds the text of that list. write_dslr_section relies on
    // this order.
    if (dslr_mode())
        for (int i = 0; i < Dslr_Lists::count; ++i)
            ask(facts.dslr[i], "DSLR setting", [&] { return c.get_dslr_value_text(Dslr_Lists::shutter + i); });
}

// Gives the moon's position for kind 1 and the sun's for any other kind, as seen from the active
// site. With no active site it returns a fixed sentence instead of using made-up coordinates.
// Exceptions from the sky source pass on to the caller.
std::string Capture_Log::sky_position_text(int kind)
{
    const std::string name = sky().active_site_name();
    if (name.empty())
        return "Geographical coordinates not set";
    const Capture_Log_Sky::Site site = sky().site(name);
    return kind == 1 ? sky().moon_position_text(site.latitude, site.longitude)
                     : sky().sun_position_text(site.latitude, site.longitude);
}

// Must run before the first frame of the run is noted, because the camera half clears the notes of
// the previous run.
void Capture_Log::record_capture_start()
{
    record_camera_at_start();
    record_sky_at_start();
}

// Adds the current filter to the run's list if it is not there yet, keeping the order of first
// use: frames through L, R and L again leave "L, R". Nothing is noted when no filter keyword is
// set.
void Capture_Log::note_frame_filter()
{
    if (!settings)
        return;
    std::string name;
    {
        // The lock covers just the test and the copy of the name; the list is searched after it is
        // released, so other users of the file names do not wait for that.
        std::lock_guard names(settings->file_names_lock);
        if (!settings->filter_keyword_set)
            return;
        name = settings->filter_keyword;
    }
    if (name.empty())
        name = "Not Set";   // the wheel was moving: the frame's header has no filter either
    // The same name may come with thousands of frames, so it is added once and the list stays as
    // short as the number of filters.
    if (std::find(run_filters.begin(), run_filters.end(), name) == run_filters.end())
        run_filters.push_back(name);
}

// Follows the exposure of the saved frames as a list of steps, each with the first frame it
// applies to. Frames 1 to 100 at 10000 microseconds and frame 101 at 20000 leave two steps,
// starting at 1 and 101.
void Capture_Log::note_frame_record(const Frame_Record& record, int32_t /*frame_number*/)
{
    // Counted here: a time-lapse group's new file numbers its frames from 1 again.
    ++last_frame_noted;
    // A count of zero or less is read as one frame, which also keeps the division below valid.
    const int32_t summed = std::max<int32_t>(1, record.frames_summed);
    frames_summed = std::max(frames_summed, summed);
    // The record holds the exposure of the whole sum, so it is divided back to one frame: 40000
    // microseconds over 4 frames gives 10000. A negative value means unknown and is stored as -1,
    // so that unknown frames in a row share one step.
    const int64_t each = record.exposure_us >= 0 ? record.exposure_us / summed : -1;
    if (exposure_steps.empty() || exposure_steps.back().exposure_us != each)
        exposure_steps.push_back({last_frame_noted, each});
}

// Picks the unit by size: below 1000 microseconds as they are, below one second as milliseconds,
// and from there on as a duration. A negative value is the mark for unknown.
std::string Capture_Log::exposure_us_text(int64_t us) const
{
    if (us < 0)
        return unknown;
    if (us < 1000)
        return std::to_string(us) + " Microseconds";
    const int64_t ms = us / 1000;
    // Adding 1000 and dropping the first digit keeps the leading zeros of the fraction: 2050
    // microseconds leave a remainder of 50, "1050" becomes "050", and the text is "2.050
    // Milliseconds". Whole milliseconds get no fraction.
    if (ms < 1000)
        return std::to_string(ms) + (us % 1000 ? "." + std::to_string(1000 + us % 1000).substr(1) : std::string()) +
               " Milliseconds";
    // What is left below a millisecond is dropped here: 1500300 microseconds are passed on as 1500
    // milliseconds.
    return format_duration(static_cast<int32_t>(ms), true);
}

// Resets what is collected per frame, takes the start time twice (monotonic for the duration, as
// text for the log) and then questions the driver.
void Capture_Log::record_camera_at_start()
{
    exposure_steps.clear();
    last_frame_noted = 0;
    frames_summed = 1;
    start_time = monotonic_ns();
    start_time_text = format_time_from_now(0, zone_hours());
    // Has to come before update_camera_facts: a failed query leaves its slot alone, so without
    // this reset an old answer would be printed as if it belonged to this run.
    facts = {};   // another run on the same camera: nothing of the last one's answers is kept
    run_filters.clear();
    update_camera_facts();
}

// The positions are taken now because the log also shows them for the end of the run, when they
// will have moved. A failure is logged and does not stop the capture.
void Capture_Log::record_sky_at_start()
{
    try {
        moon_at_start = sky_position_text(1);
        sun_at_start = sky_position_text(2);
    } catch (const std::exception& e) {
        log_line(std::string("Unable to get object position for value: ") + e.what(), Log_Level::error);
    }
}

// Returns the part of the file name that holds the time, or nothing when time stamps are switched
// off. With timestamp_std set it is the time alone, such as "__21-30-05"; otherwise the date goes
// in front, with its own two underscores.
std::string Capture_Log::make_file_time_stamp(const std::tm& local) const
{
    if (!settings->Capture_Parameters.timestamp_toggle)
        return {};
    // Large enough for either of the two fixed patterns; strftime leaves the contents undefined
    // when the text does not fit, so a longer pattern needs a check on this size.
    char text[64];
    std::string stamp;
    if (!settings->Capture_Parameters.timestamp_std) {
        std::strftime(text, sizeof text, "__%Y-%m-%d", &local);
        stamp += text;
    }
    std::strftime(text, sizeof text, "__%H-%M-%S", &local);
    return stamp + text;
}

// Puts together folder, prefix, file number, time stamp and the ending "__log.txt". No separator
// is added between path and run_folder, so one of them has to bring it.
std::string Capture_Log::log_file_name(const std::tm& local) const
{
    const int32_t next = settings->Filename_Parameters.index;
    char index[16];
    // The settings hold the number the next file will take, so the log uses the one before it and
    // sorts with the files just saved: a next number of 12 gives "000011".
    std::snprintf(index, sizeof index, "%06d", next == 0 ? 99999 : next - 1);
    return settings->Filename_Parameters.path + settings->run_folder + "/" +
           file_name_component(settings->Filename_Parameters.prefix, "prefix") + "-" + index +
           make_file_time_stamp(local) + "__log.txt";
}

// Writes the log for a finished run and returns its file name. Throws std::runtime_error with the
// system's reason when the file cannot be written. The settings record and the capture state must
// be present, as the sections read them directly.
std::string Capture_Log::write_log_file(int frames, double average_rate, int integration_count)
{
    log_line("[LOG] Writing camera settings file", Log_Level::info);
    // Uses the program's own time zone, the same one as the start and end times inside the log, so
    // the name and the contents agree.
    const std::tm local = program_local_time(std::time(nullptr), zone_hours());
    const std::string name = log_file_name(local);

    // Built in memory, then written to a private temporary and renamed over the name: a link
    // planted at the name is replaced, never written through, and a short write (a full disk)
    // leaves no half log behind.
    std::ostringstream out;
    out << "Orvantel Zivizuv Log" << line_end
        << "IMPORTANT: This file should be viewed using a fixed width font or the formatting will be lost"
        << line_end << line_end << "Connection Monitor resets: " << state->monitor_reset_count.load() << " events"
        << line_end << line_end;

    // The order of these calls is the order of the sections in the file. The site, session and
    // telescope writers catch their own errors, so trouble with the database costs one section and
    // not the log.
    write_application_section(out);
    write_site_section(out);
    write_session_section(out);
    write_telescope_section(out);
    write_camera_section(out, integration_count);
    write_capture_section(out, frames, average_rate);
    write_camera_settings_section(out);
    write_dslr_section(out);
    write_thermal_section(out);
    write_software_controls_section(out);
    write_calibration_section(out);
    const std::string text = out.str();
    if (!replace_file(name, text.data(), text.size())) {
        // Fetched before anything is logged, because writing to the log makes system calls that
        // may change errno.
        const std::string reason = errno_text();
        log_line("[LOG] Unable to write the camera log settings file " + name + ": " + reason, Log_Level::error);
        throw std::runtime_error(reason);
    }
    log_line("[LOG] Written log file " + name, Log_Level::error);
    return name;
}

void Capture_Log::write_application_section(std::ostream& out)
{
    out << line_end;
    heading(out, "Application Information", rule);
    Version_Record record;
    row(out, "Application", "Orvantel Zivizuv");
    row(out, "Version", get_software_version(record));
    row(out, "Platform", platform_name);
    row(out, "Mode", "Software Acceleration");
    out << line_end;
}

// Prints the active site, or "Not Defined" when there is none. An error is written under the
// heading in place of the rows and is not passed on.
void Capture_Log::write_site_section(std::ostream& out)
{
    heading(out, "Observing Site", rule);
    try {
        const std::string name = sky().active_site_name();
        if (name.empty()) {
            row(out, "Site Name", "Not Defined");
        } else {
            const Capture_Log_Sky::Site site = sky().site(name);
            // The texts are made before the first row is written, so a coordinate that cannot be
            // formatted gives an error line and not half a site.
            const std::string latitude = degrees_text(site.latitude);
            const std::string longitude = degrees_text(site.longitude);
            const std::string elevation =
                std::to_string(site.elevation) + (site.units_feet ? " ( feet )" : " ( metres )");
            row(out, "Site Name", name);
            row(out, "Latitude", latitude);
            row(out, "Longitude", longitude);
            row(out, "Elevation", elevation);
        }
    } catch (const std::exception& e) {
        out << "Error: " << e.what() << line_end;
        log_line(std::string("[LOG] Observing Site Log Error: ") + e.what(), Log_Level::destroyed);
        return;
    }
    out << line_end;
}

// Prints the target with its coordinates, the moon's phase, and the moon and sun at the start and
// end of the run.
void Capture_Log::write_session_section(std::ostream& out)
{
    heading(out, "Observing Session", rule);
    try {
        // Works on a copy taken under the target's lock, so name and coordinates belong together
        // even if the target is changed meanwhile, and the lock is not held during the formatting
        // and the database queries.
        Target_Object chosen;
        if (target) {
            std::lock_guard<Target_Object::Lock> hold(target->lock);
            chosen = *target;
        }
        const std::string& name = chosen.name;
        // A name without a position in the sky (a typed name whose GOTO never went, the
        // unset 1000 degrees) is no target: the log says so, as the FITS header does.
        const bool placed = std::isfinite(chosen.ra) && std::isfinite(chosen.dec) && chosen.ra >= 0.0 &&
                            chosen.ra < 360.0 && chosen.dec >= -90.0 && chosen.dec <= 90.0;
        if (name.empty() || name == "NONE" || !placed) {
            row(out, "Object", "Not Defined");
            row(out, "Object RA", "Not Defined");
            row(out, "Object DEC", "Not Defined");
        } else {
            Orvantel_ADV::Maths_Orv maths;
            // Right ascension is printed as the library formats it, while the declination below is
            // split into its parts to get the d, m and s marks.
            const std::string ra = maths.format_sexagesimal(chosen.ra, 0, true).utf8_string();
            std::vector<std::string> dec = dms_parts(maths.format_sexagesimal(chosen.dec, 1, false).utf8_string());
            row(out, "Object", name);
            row(out, "Object RA", ra + "( J2000 )");
            row(out, "Object DEC", dec[0] + " " + dec[1] + dec[2] + "( J2000 )");
        }
        const std::string phase = sky().moon_phase_text();
        // Asked while the log is being written, so these are the positions at the end of the run;
        // the start positions were kept by record_sky_at_start.
        const std::string moon_now = sky_position_text(1);
        const std::string sun_now = sky_position_text(2);
        row(out, "Lunar Phase", phase);
        row(out, "Lunar Position (Start)", moon_at_start);
        row(out, "Lunar Position (End)", moon_now);
        row(out, "Sun Position (Start)", sun_at_start);
        row(out, "Sun Position (End)", sun_now);
    } catch (const std::exception& e) {
        out << "Error: " << e.what() << line_end;
        log_line(std::string("[LOG] Observing Information Log Error: ") + e.what(), Log_Level::destroyed);
        return;
    }
    out << line_end;
}

// Works out the optics of the active equipment profile. All values are computed before the first
// row, so a bad number in the profile gives one error line and no partial table.
void Capture_Log::write_telescope_section(std::ostream& out)
{
    heading(out, "Telescope Information", rule);
    try {
        const std::string name = sky().active_equipment_name();
        if (name.empty()) {
            row(out, "Equipment", "Not Defined");
        } else {
            const Capture_Log_Sky::Equipment e = sky().equipment(name);
            const double focal = equipment_number(e.focal_length);
            const double aperture = equipment_number(e.aperture);
            // "NONE" means that no reducer is fitted and counts as a factor of 1, which leaves the
            // focal length alone; the Barlow below is treated the same way.
            const double reducer = e.reducer == "NONE" ? 1.0 : equipment_number(e.reducer);
            const double barlow = e.barlow == "NONE" ? 1.0 : equipment_number(e.barlow);
            using Orvantel_ADV::Maths_Orv;
            Maths_Orv maths;
            // Mind the order: optics_value takes the Barlow before the reducer, and both are plain
            // doubles, so the compiler would not notice a swap.
            auto optics = [&](int kind) { return maths.optics_value(kind, focal, aperture, barlow, reducer); };
            const double ratio = optics(Maths_Orv::optics_focal_ratio);
            const double effective_focal = optics(Maths_Orv::optics_effective_focal_length);
            const double effective_ratio = optics(Maths_Orv::optics_effective_focal_ratio);
            const double dawes = optics(Maths_Orv::optics_dawes_limit);
            const double rayleigh = optics(Maths_Orv::optics_rayleigh_limit);
            const double magnitude = optics(Maths_Orv::optics_limiting_magnitude);
            // The field of view needs what the camera told of its pixels and frame.
            std::optional<double> fov_w, fov_h, area;
            // Pixel size and resolution come from separate queries and either may have failed. The
            // three field of view rows then say "unknown" while the rest of the section is still
            // printed.
            if (facts.pixel_size && facts.resolution) {
                fov_w = maths.field_of_view_degrees(facts.resolution->first, effective_focal, facts.pixel_size->first);
                fov_h = maths.field_of_view_degrees(facts.resolution->second, effective_focal, facts.pixel_size->second);
                area = maths.field_of_view_area(*fov_w, *fov_h);
            }
            const auto fov_text = [](const std::optional<double>& v, const char* unit) {
                return v ? num(*v) + unit : std::string(unknown);
            };

            row(out, "Equipment", e.name);
            row(out, "Focal Length", e.focal_length + " ( mm )");
            row(out, "Focal Ratio", "f/" + num(ratio));
            row(out, "Aperture", e.aperture + " ( mm )");
            row(out, "Focal Reducer", e.reducer);
            row(out, "Barlow", e.barlow);
            row(out, "Focal Length (Effective)", num(effective_focal) + " ( mm )");
            row(out, "Focal Ratio (Effective)", "f/" + num(effective_ratio));
            row(out, "Dawes Limit", num(dawes) + " ( arc seconds )");
            row(out, "Rayleigh Limit", num(rayleigh) + " ( arc seconds )");
            row(out, "Limiting Magnitude", num(magnitude) + " ( magnitude )");
            row(out, "FOV - Width", fov_text(fov_w, " ( Degrees )"));
            row(out, "FOV - Height", fov_text(fov_h, " ( Degrees )"));
            row(out, "FOV", fov_text(area, " ( Square Degrees )"));
        }
    } catch (const std::exception& e) {
        out << "Error: " << e.what() << line_end;
        log_line(std::string("[LOG] Telescope Log Error: ") + e.what(), Log_Level::destroyed);
        return;
    }
    out << line_end;
}

std::string Capture_Log::colour_order_text() const
{
    // The order the files keep, whatever order the camera delivers (each writer turns the
    // frames into its own format's): blue first in AVI and BMP, red first in the others.
    const int32_t format = state->output_format.load();
    return format == output_avi || format == output_bmp ? "BGR" : "RGB";
}

// Prints the camera's own data from facts. Rows for USB, binning and region of interest appear
// when the camera supports the control. integration_count is used for the bit depth when the frame
// records show no summing.
void Capture_Log::write_camera_section(std::ostream& out, int integration_count)
{
    heading(out, "Camera Information", rule);
    const auto& f = facts;
    std::string pixel_text = unknown;
    if (f.pixel_size)
        pixel_text = (f.pixel_size->first != -1.0 || f.pixel_size->second != -1.0)
                         ? num(f.pixel_size->first) + " x " + num(f.pixel_size->second) + " ( micrometres )"
                         : "No Data";
    row(out, "Camera Name", f.name.value_or(unknown));
    row(out, "Pixel Size", pixel_text);
    row(out, "Pixel Format", f.format_name.value_or(unknown));
    const auto& size = frame_size ? frame_size : f.resolution;   // the frames' own size first
    row(out, "Resolution", size ? std::to_string(size->first) + " x " + std::to_string(size->second)
                                : std::string(unknown));
    row(out, "Camera Type", !f.colour ? unknown : *f.colour ? "Colour Camera" : "Mono Camera");
    write_debayer_rows(out);

    std::string depth = unknown;
    // The depth is an optional bool: this branch needs a known false, the next one any value,
    // which by then can only be true, and an empty one leaves "unknown".
    if (f.sixteen_bit == false) {
        depth = "8-Bit";
    } else if (f.sixteen_bit) {
        // Tells whether 12-bit and 14-bit samples are placed in the upper or the lower part of the
        // 16-bit value; it is not mentioned for other depths.
        const bool upper = state->sixteen_bit_mapping.load() != 0;
        // Summing is tested before the ADC depth because summed 8-bit frames are 16-bit data
        // without a 16-bit converter. The count seen in the frame records wins over the argument:
        // records with 4 frames give "x4" whatever the argument is.
        if (integration_count >= 1 || frames_summed > 1)
            depth = "16-Bit (Integrating 8-bit Streams x" +
                    std::to_string(frames_summed > 1 ? frames_summed : integration_count) + ")";
        else if (!f.adc_depth)
            depth = unknown;
        else if (*f.adc_depth == 14)
            depth = upper ? "14-Bit ADC (Mapped to UPPER)" : "14-Bit ADC (Mapped to LOWER)";
        else if (*f.adc_depth == 12)
            depth = upper ? "12-Bit ADC (Mapped to UPPER)" : "12-Bit ADC (Mapped to LOWER)";
        else
            depth = "16-Bit";
    }
    row(out, "Bit Depth", depth);
    if (supported(C::usb_bandwidth))
        row(out, "USB Bandwidth", std::to_string(state->usb_bandwidth.load()));
    if (supported(C::usb_speed)) {
        // Above 1000 milliseconds the row says "Long Exposure Mode" in place of the speed value;
        // exactly 1000 still shows the value.
        const std::optional<int64_t> ms = exposure_ms();
        row(out, "USB Speed", !ms ? std::string(unknown)
                              : *ms > 1000 ? std::string("Long Exposure Mode")
                                           : std::to_string(state->usb_speed.load()));
    }
    if (supported(C::binning)) {
        const std::optional<uint16_t> bin = f.bin_level;
        row(out, "Binning", !bin ? unknown : *bin == 1 ? "1x1" : *bin == 2 ? "2x2" : *bin == 3 ? "3x3" : "4x4");
    }
    if (supported(C::roi)) {
        std::string roi = unknown;
        if (f.resolution && f.binned_max) {
            // One side smaller than the largest binned size is enough to count as a region of
            // interest: 1920 x 800 on a 1920 x 1080 sensor prints its start position. If that
            // position could not be read, the row stays "unknown".
            if (f.resolution->first < f.binned_max->first || f.resolution->second < f.binned_max->second) {
                if (f.roi)
                    roi = "X = " + std::to_string(f.roi->first) + " Y = " + std::to_string(f.roi->second);
            } else {
                roi = "Not Used";
            }
        }
        row(out, "ROI Position", roi);
    }
    out << line_end;
}

// Chooses between three cases: debayered by the program (with algorithm and pattern), saved as raw
// mosaic (pattern alone), or no debayering, where the camera's stream is described as it is.
void Capture_Log::write_debayer_rows(std::ostream& out)
{
    const std::string order = colour_order_text();
    // Tested in this order: an unknown camera type, a mono camera, a colour stream turned to grey
    // by the program, and last a plain colour stream, which shows its channel order.
    const std::string colour_text = !facts.colour             ? unknown
                                    : !*facts.colour          ? "Greyscale"
                                    : state->greyscale.load() ? "Greyscale (RGB Transform)"
                                                              : order;
    const bool debayer = state->debayer_enabled.load();
    const std::string pattern = debayer ? pattern_text(state->bayer_pattern.load()) : "";
    // The channel count of the files goes before the setting, so the log describes what was saved
    // even if the setting says otherwise.
    const bool debayered = saved_channels ? *saved_channels == 3 : state->debayer_saved_data.load();
    if (debayer && debayered) {
        std::string algorithm;
        // For a DSLR the algorithm setting is not consulted and a fixed name is printed.
        if (dslr_mode()) {
            algorithm = "LibRaw Internal";
        } else {
            switch (state->debayer_algorithm.load()) {
            case Ids::debayer_nearest: algorithm = "Nearest Neighbour"; break;
            case Ids::debayer_bilinear: algorithm = "Bilinear"; break;
            case Ids::debayer_hq_linear: algorithm = "HQ Linear Interpolation"; break;
            case Ids::debayer_ahd: algorithm = "Adaptive Homogeneity Directed (AHD)"; break;
            default: algorithm = "Error"; break;
            }
        }
        row(out, "Colour Mode", order + " (Debayered in Application)");
        row(out, "Debayer Algorithm", algorithm);
        row(out, "Bayer Pattern", pattern);
    } else if (debayer) {
        row(out, "Colour Mode", "RAW (Undebayered Output)");
        row(out, "Bayer Pattern", pattern);
    } else {
        row(out, "Colour Mode", colour_text);
    }
}

// Describes the run itself: file format, mode and limits, times, frame count and filters.
void Capture_Log::write_capture_section(std::ostream& out, int frames, double average_rate)
{
    heading(out, "Zivizuv Settings", rule);
    std::string format_text;
    // A DSLR that has no save target set here has no output format of the program to name, so the
    // row says "Camera RAW". Otherwise the format gets its bit depth, or the row is "unknown" if
    // the depth could not be read.
    if (state->dslr_save_target.load() != 0 || !dslr_mode())
        format_text = !facts.sixteen_bit ? std::string(unknown)
                                         : save_format_name(state->output_format.load()) +
                                               (*facts.sixteen_bit ? " (16-Bit)" : " (8-Bit)");
    else
        format_text = "Camera RAW";

    const uint32_t flip = static_cast<uint32_t>(state->flip_mode.load());
    const char* flip_text = flip == 0 ? "NOT ACTIVE" : flip == 1 ? "HORIZONTAL" : flip == 2 ? "VERTICAL"
                                                                                            : "HORIZONTAL and VERTICAL";
    const auto& c = settings->Capture_Parameters;
    std::string requested;
    // Adds the limit the user asked for behind the mode's name. A run type without a limit falls
    // to the default and adds nothing.
    switch (c.run_duration_opt) {
    case Ids::capture_frames:
        requested = " (Frames Requested " + std::to_string(c.run_duration_frames) + ")";
        break;
    case Ids::capture_time:
        requested = " (Requested Duration: " + std::to_string(c.run_duration_min) + "m " +
                    std::to_string(c.run_duration_sec) + "s)";
        break;
    case Ids::capture_timelapse:
        requested = " (Frames Requested: " + std::to_string(c.run_duration_tlaps_intervals) + " 1 every " +
                    std::to_string(c.run_duration_tlaps_min) + "m " + num(c.run_duration_tlaps_sec) + "s)";
        break;
    default:
        break;
    }
    // An exposure not known adds nothing to the end time and duration.
    const int64_t ms = exposure_ms().value_or(0);
    // Measured from record_camera_at_start up to this point, in whole milliseconds.
    const int64_t elapsed_ms = (monotonic_ns() - start_time) / 1000000;
    row(out, "Object Name", settings->Filename_Parameters.prefix);
    row(out, "Output Format", format_text);
    // A master run is a run of its own number of frames, whatever the main capture is set to.
    if (master_frames > 0)
        row(out, "Zivizuv Mode",
            run_limit_name(Ids::capture_frames) + " (Frames Requested " + std::to_string(master_frames) + ")");
    else
        row(out, "Zivizuv Mode", run_limit_name(state->capture_kind.load()) + requested);
    row(out, "Flip Position", flip_text);
    // Fewer than two frames, or no time between them, give no rate.
    row(out, "Average Frame Rate", average_rate >= 0 ? num(average_rate)
                                   : frames == 1    ? std::string("Not Measured (Single Frame)")
                                                    : std::string("Not Measured"));
    row(out, "Zivizuv Started", start_time_text);
    // The end is the present moment plus one exposure, counted in whole seconds: an exposure of
    // 2500 milliseconds moves it by 2 seconds.
    row(out, "Zivizuv Ended", format_time_from_now(static_cast<int32_t>(ms) / 1000, zone_hours()));
    // Also adds one exposure, but to the millisecond: 60000 elapsed and an exposure of 2500 give
    // 62500 milliseconds.
    row(out, "Zivizuv Duration", format_duration(static_cast<int32_t>(ms + elapsed_ms), true));
    row(out, "Frames Captured", std::to_string(frames));
    // The wheel's own names, as the frames' FILTER keywords carry them: one, or the run's
    // several in the order they came.
    if (!run_filters.empty()) {
        // One filter is printed by its name alone, several as "various (L, R)". If no frame noted
        // a filter, the name from the settings is used, and with neither the row is left out.
        std::string names;
        for (const std::string& n : run_filters)
            names += (names.empty() ? "" : ", ") + n;
        row(out, "Filter", run_filters.size() == 1 ? names : "various (" + names + ")");
    } else if (!settings->filter_name.empty()) {
        row(out, "Filter", settings->filter_name);
    }
    out << line_end;
}

// Prints the exposure, with one row per step if it changed during the run, and then the image
// controls the camera supports.
void Capture_Log::write_camera_settings_section(std::ostream& out)
{
    heading(out, "Camera Settings", rule);
    // Left out for a DSLR, whose shutter speed is printed in its own section.
    if (!dslr_mode() && supported(C::exposure)) {
        std::string text;
        const std::optional<int64_t> known_ms = exposure_ms();
        const int64_t ms = known_ms.value_or(0);
        // Builds the text for a run without frame records. Automatic exposure is tested first, as
        // it needs no value; a non-linear scale uses the text the driver supplied. Below 1
        // millisecond the exposure is printed as stored, since the rounded value would be 0.
        if (state->auto_exposure.load()) {
            text = "AUTO";
        } else if (!known_ms || !facts.exposure_linear) {
            text = unknown;
        } else if (!*facts.exposure_linear) {
            text = facts.exposure_text.value_or(unknown);
        } else if (static_cast<int32_t>(ms) < 1) {
            text = std::to_string(state->exposure.load()) + " Microseconds";
        } else if (ms < 1000) {
            text = std::to_string(ms) + " Milliseconds";
        } else {
            text = format_duration(ms, true);
        }
        // The frames' own exposures, each from the frame it began with, when the run saved any.
        const bool own = !state->auto_exposure.load() && !exposure_steps.empty() && facts.exposure_linear.value_or(true);
        if (own && exposure_steps.size() == 1) {
            row(out, "Exposure", exposure_us_text(exposure_steps.front().exposure_us));
        } else if (own) {
            // A step ends one frame before the next begins, and the last one at the last frame
            // noted. Steps starting at 1 and 101 with 150 frames print "Frames 1 to 100" and
            // "Frames 101 to 150"; a step of one frame prints "Frame 7".
            for (size_t i = 0; i < exposure_steps.size(); ++i) {
                const int32_t first = exposure_steps[i].from_frame;
                const int32_t last = i + 1 < exposure_steps.size() ? exposure_steps[i + 1].from_frame - 1
                                                                   : last_frame_noted;
                const std::string frames_text = first == last ? "Frame " + std::to_string(first)
                                                              : "Frames " + std::to_string(first) + " to " +
                                                                    std::to_string(last);
                row(out, "Exposure", exposure_us_text(exposure_steps[i].exposure_us) + " (" + frames_text + ")");
            }
        } else {
            row(out, "Exposure", text);
        }
        // The total is given when the run had one known exposure: 4 frames of 10000 microseconds
        // give "Total Exposure 40 Milliseconds". With several steps no single total would be true,
        // so it is left out.
        if (frames_summed > 1) {
            const int64_t each = exposure_steps.empty() ? -1 : exposure_steps.front().exposure_us;
            row(out, "Frame Integration",
                "x" + std::to_string(frames_summed) + " (each frame saved is the sum of " +
                    std::to_string(frames_summed) + " frames" +
                    (each >= 0 && exposure_steps.size() == 1
                         ? ", Total Exposure " + exposure_us_text(each * frames_summed) : std::string()) +
                    ")");
        }
    }
    // One row of the table below, whose order is the order in the log. The pointers lead into the
    // capture state, so values are read when the row is printed. automatic is null for a control
    // without an automatic mode; the white balance rows share one flag.
    struct Image_Control {
        Control_Id id;
        const char* label;
        const std::atomic<int32_t>* value;
        const std::atomic<bool>* automatic;
    } controls[] = {
        {C::gain, "Gain", &state->gain, &state->auto_gain},
        {C::gamma, "Gamma", &state->gamma, nullptr},
        {C::brightness, "Brightness", &state->brightness, nullptr},
        {C::contrast, "Contrast", &state->contrast, nullptr},
        {C::sharpness, "Sharpness", &state->sharpness, nullptr},
        {C::hue, "Hue", &state->hue, nullptr},
        {C::saturation, "Saturation", &state->saturation, nullptr},
        {C::wb_red, "WB RED", &state->wb_red, &state->auto_wb},
        {C::wb_green, "WB GREEN", &state->wb_green, &state->auto_wb},
        {C::wb_blue, "WB BLUE", &state->wb_blue, &state->auto_wb},
        {C::white_balance, "WB", &state->white_balance, &state->auto_wb},
        {C::black_level, "Offset", &state->black_level, nullptr},
        {C::colour_temp, "Colour Temperature", &state->colour_temp, nullptr},
        {C::colour_tint, "Colour Tint", &state->colour_tint, nullptr},
    };
    for (const Image_Control& control : controls) {
        if (!supported(control.id))
            continue;
        // Read once, so that the percentage and the native value in the same row agree even if the
        // control is moved meanwhile.
        const int32_t value = control.value->load();
        std::string text;
        if (control.automatic && control.automatic->load()) {
            text = "AUTO";
        } else if (settings->General.display_units && control_ranges) {
            // Each control has three integers in the table, so the entry of index 4 starts at 12;
            // the first two are the limits handed to percent_of_range.
            const int32_t* range = control_ranges + 3 * control_index(control.id);
            text = std::to_string(percent_of_range(static_cast<float>(range[0]), static_cast<float>(range[1]),
                                                   static_cast<float>(value))) +
                   " % (native: " + std::to_string(value) + ")";
        } else {
            text = std::to_string(value);
        }
        row(out, control.label, text);
    }
    out << line_end;
}

// Prints the setting texts that update_camera_facts stored. It writes nothing, not even a heading,
// for other cameras.
void Capture_Log::write_dslr_section(std::ostream& out)
{
    if (!dslr_mode())
        return;
    // Indexed in the order of Dslr_Lists, which differs from the order of the rows: 0 is the
    // shutter, 5 the bulb and 8 the power setting. A change to that order has to be repeated in
    // the indices below.
    std::string texts[9];
    for (int i = 0; i < 9; ++i)
        texts[i] = facts.dslr[i].value_or(unknown);
    heading(out, "DSLR Settings", rule);
    row(out, "Bulb", texts[5]);
    // In bulb mode the program times the exposure, so the shutter row comes from the capture
    // state, in milliseconds: 90000 prints "( 90 seconds )". The test depends on the exact text
    // the driver returns for the bulb setting.
    if (texts[5] == "Active") {
        const int64_t exposure = state->exposure.load();
        row(out, "Shutter Speed",
            format_duration(exposure, true) + "( " + std::to_string(exposure / 1000) + " seconds )");
    } else {
        row(out, "Shutter Speed", texts[0]);
    }
    row(out, "F-Stop", texts[1]);
    row(out, "ISO", texts[2]);
    row(out, "White Balance", texts[4]);
    row(out, "Quality", texts[3]);
    row(out, "Colour Mode", texts[7]);
    row(out, "Image Target", texts[6]);
    row(out, "Power Saving", texts[8]);
    out << line_end;
}

void Capture_Log::write_thermal_section(std::ostream& out)
{
    // Remembers whether a row was written, so that a camera without thermal controls leaves no
    // stray blank line in the log.
    bool any = false;
    const auto integer = [](const std::optional<int32_t>& v, const char* unit) {
        return v ? std::to_string(*v) + unit : std::string(unknown);
    };
    const auto& f = facts;
    if (supported(C::sensor_temperature)) {
        heading(out, "Thermal Controls", rule);
        // A reading that is NaN or infinite is treated like a missing one and printed as
        // "unknown".
        row(out, "Sensor Temperature",
            f.sensor_temperature && std::isfinite(*f.sensor_temperature) ? num(*f.sensor_temperature) + " \u00B0C"
                                                                          : std::string(unknown));
        any = true;
    }
    if (supported(C::cooler_on)) {
        // Any status above zero counts as active; a status that could not be read is kept apart
        // from an inactive cooler.
        row(out, "Cooler State", !f.cooler_state ? unknown : *f.cooler_state > 0 ? "Active" : "Inactive");
        any = true;
    }
    if (supported(C::cooler_target)) {
        row(out, "Target Temperature", integer(f.target_temperature, " \u00B0C"));
        any = true;
    }
    if (supported(C::fan)) {
        row(out, "Fan", integer(f.fan, ""));
        any = true;
    }
    if (supported(C::dew_heater)) {
        row(out, "Dew Heater", integer(f.dew_heater, ""));
        any = true;
    }
    if (any)
        out << line_end;
}

// Appears when the software controls or the software white balance is in use. Each part prints its
// own rows, so either can stand alone.
void Capture_Log::write_software_controls_section(std::ostream& out)
{
    const bool controls = state->sw_controls_active.load();
    const int32_t wb_mode = state->software_wb_mode.load();
    if (!controls && wb_mode <= 0)
        return;
    heading(out, "Software Controls", rule);
    if (controls) {
        row(out, "Save", state->sw_controls_in_data.load() ? "ACTIVE (Applied to Saved Data)"
                                                           : "INACTIVE (Not Applied to Saved Data)");
        // Compares an optional with true, so the gain is left out for data known to be 16-bit and
        // still printed when the depth could not be read.
        if (facts.sixteen_bit != true)
            row(out, "Gain", num(state->software_gain.load()));
        // The state keeps the gamma as a curve number and the next two as table rows; these
        // helpers turn them back into the values to show.
        row(out, "Gamma", num(gamma_of_curve(state->sw_gamma_curve.load())));
        row(out, "Contrast", std::to_string(row_offset(state->sw_contrast_row.load())));
        row(out, "Brightness", std::to_string(row_offset(state->sw_brightness_row.load())));
    }
    // Mode 1 affects the display alone and mode 2 the saved data as well; other values print no
    // row.
    if (wb_mode == 1)
        row(out, "Orvantel White Balance", "ACTIVE (Not Applied to Saved Data)");
    else if (wb_mode == 2)
        row(out, "Orvantel White Balance", "ACTIVE (Applied to Saved Data)");
    out << line_end;
}

// Names the calibration mode and the master files it used. A master that the mode does not use is
// shown as "NOT ACTIVE", even if a path for it is set.
void Capture_Log::write_calibration_section(std::ostream& out)
{
    heading(out, "Frame Calibration Settings", rule);
    const std::string flat = file_part(calibration ? calibration->flat_path : "");
    const std::string dark = file_part(calibration ? calibration->dark_path : "");
    switch (state->calibration_mode.load()) {
    case Ids::calibration_dark_flat:
        row(out, "Realtime Calibration", "Realtime FLATS, Realtime DARKS");
        row(out, "Calibration FLAT", flat);
        row(out, "Calibration DARK", dark);
        break;
    case Ids::calibration_dark:
        row(out, "Realtime Calibration", "Realtime DARKS");
        row(out, "Calibration FLAT", "NOT ACTIVE");
        row(out, "Calibration DARK", dark);
        break;
    case Ids::calibration_flat:
        row(out, "Realtime Calibration", "Realtime FLATS");
        row(out, "Calibration FLAT", flat);
        row(out, "Calibration DARK", "NOT ACTIVE");
        break;
    default:
        row(out, "Realtime Calibration", "NOT ACTIVE");
        break;
    }
    out << line_end;
}

} // namespace Orvantel
