/*
 * Plays the FITS files of a folder as a camera stream, with no hardware behind it. set_folder
 * fills the file list, and open_camera takes frame size, planes and Bayer pattern from one file;
 * the format, resolution and depth queries answer from those stored values. Each get_frame_16 then
 * waits out the exposure and hands over the next file that matches that size, starting again at
 * the end of the list. The waiting thread and its callers meet through stop, release_count and the
 * timer: cancel_exposure sets them, and set_exposure or open_camera lets the stream run again.
 */
#include "drivers/cam_simulator.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_timer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Orvantel {

namespace {

constexpr int32_t exposure_control_id = 1001;
constexpr int32_t sample_mapping_control_id = 1000;
constexpr int32_t colour_query_id = Cam_Processor::colour_query;
// A wait is split into slices of this many milliseconds, so a stop that slipped in
// before the timer's own wait flag was set still ends it soon.
constexpr int64_t wait_slice_ms = 50;

// "trash", "sftp", "smb": the scheme of a location GIO names that is no local folder.
bool is_scheme(const std::string& text)
{
    // The empty test comes first because text[0] is read next. The cast to unsigned char is needed
    // since isalpha is undefined for negative values, which the bytes of a UTF-8 name can be where
    // char is signed.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Whether `folder` names a place of another kind than a folder of this computer: a location
// ("trash:///", "sftp://host/path"), or a missing path whose first missing part is such a
// scheme ("trash:" put after the chooser's current folder when the location is taken as a
// name).
bool is_other_place(const std::filesystem::path& folder)
{
    const std::string text = folder.string();
    const size_t colon = text.find(':');
    if (colon != std::string::npos && colon < text.find('/') && is_scheme(text.substr(0, colon)))
        return true;
    std::filesystem::path walked;
    for (const std::filesystem::path& part : folder) {
        walked /= part;
        std::error_code ec;
        if (std::filesystem::exists(walked, ec))
            continue;
        // Reached at the first part that does not exist, and that part alone decides. With
        // "/home/user/trash:" the parts up to "user" exist and "trash:" is a scheme, so the answer
        // is true; with "/home/nobody/trash:" the walk ends at "nobody" and the path counts as an
        // ordinary missing folder.
        const std::string name = part.string();
        return name.size() > 1 && name.back() == ':' && is_scheme(name.substr(0, name.size() - 1));
    }
    return false;
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The link gives the program's real location whatever the working directory is. An empty path
// stands for failure, which built_in_sample_folder turns into "no samples".
std::filesystem::path executable_folder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

cam_Simulator::cam_Simulator()
{
    const std::string samples = built_in_sample_folder();
    if (!samples.empty()) {
        // A sample folder that cannot be listed must not keep the object from being built; the
        // user can still choose another folder through set_folder.
        try {
            set_folder(samples);
        } catch (const std::exception& e) {
            log_line(log_tag + "Unable to list the sample frames: " + e.what(), Log_Level::error);
        }
    }
}

cam_Simulator::~cam_Simulator() = default;

std::string cam_Simulator::built_in_sample_folder(const std::string& set, const std::string& program_folder)
{
    const std::filesystem::path exe = program_folder.empty() ? executable_folder() : std::filesystem::path(program_folder);
    if (exe.empty())
        return {};
    // The folder beside the program is tried before the installed one. For a program in /usr/bin
    // that means /usr/bin/samples, then the share folder under /usr, as parent_path drops "bin".
    for (const std::filesystem::path& root : {exe / "samples", exe.parent_path() / "share/orvantel-zivizuv/samples"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(root / set, ec))
            return (root / set).string();
    }
    return {};
}

void cam_Simulator::set_folder(const std::string& folder)
{
    // The list is replaced after the listing has succeeded, so an exception leaves the former one
    // in place. next_file is not moved; serve_next_file checks it against the new length.
    files = list_fits_files(folder);
}

std::vector<std::string> cam_Simulator::list_fits_files(const std::string& folder)
{
    return Sim::list_fits_files(folder);
}

// Returns an empty string for a usable layout, otherwise the end of a sentence that folder_problem
// and open_camera each complete in their own words.
std::string cam_Simulator::first_file_problem(const Sim::Fits_Layout& layout)
{
    if (layout.naxis != 2 && layout.naxis != 3)
        return "NAXIS " + std::to_string(layout.naxis) + " is not 2 or 3";
    if (layout.naxis == 3 && layout.depth != 3)
        return "NAXIS3 " + std::to_string(layout.depth) + " is not 3";
    // open_camera narrows both sides to 16 bits for max_width and max_height, so 65535 is the
    // largest size that survives the cast.
    if (layout.width < 1 || layout.width > 65535 || layout.height < 1 || layout.height > 65535)
        return "image size " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
               " is not supported";
    return {};
}

// Returns the message to show the user, or an empty string when the folder can be played. The
// tests run from the general to the particular, since each relies on the ones before it. Only the
// first image is opened here; the others are checked when their turn comes.
std::string cam_Simulator::folder_problem(const std::string& folder)
{
    if (folder.empty())
        return "No folder was chosen.";
    const std::filesystem::path path(folder);
    const std::string where = quoted(folder);
    const std::string local_only = "\n\nThe simulated camera plays the images of a folder on this computer.";
    if (is_other_place(path))
        return "The location " + where + " is not a folder on this computer." + local_only;
    if (!path.is_absolute())
        return where + " is not the full path of a folder on this computer." + local_only;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Looked at before ec, because a missing path may set the error code as well and would then be
    // reported as unreachable.
    if (status.type() == std::filesystem::file_type::not_found)
        return "The folder " + where + " does not exist.";
    if (ec)
        return "The folder " + where + " cannot be reached (" + ec.message() + ").";
    if (status.type() != std::filesystem::file_type::directory)
        return where + " is not a folder.";
    std::vector<std::string> files;
    try {
        files = list_fits_files(folder);
    } catch (const std::filesystem::filesystem_error& e) {
        return "The folder " + where + " cannot be read (" + e.code().message() + ").";
    }
    if (files.empty())
        return "The folder " + where +
               " holds no image the simulated camera can play.\n\nIt plays FITS files whose names end in "
               "\".fit\" or \".fits\".";
    const std::string first = std::filesystem::path(files.front()).filename().string();
    const std::string unusable = "The first image of the folder " + where + ", " + quoted(first) +
                                 ", cannot be played by the simulated camera: ";
    Sim::Fits_Layout layout;
    try {
        Sim::open_fits(files.front(), layout, "[OrvCAM_SIM] ");
    } catch (const Sim::Fits_Error& e) {
        return unusable + "it cannot be read as a FITS image (" + e.what() + ").";
    }
    if (const std::string problem = first_file_problem(layout); !problem.empty())
        return unusable + problem + ".";
    return {};
}

std::string cam_Simulator::read_fits_text_key(fitsfile* file, const char* name)
{
    return Sim::read_text_key(file, name);
}

int cam_Simulator::scan_cameras()
{
    return camera_count;
}

std::string cam_Simulator::get_camera_entry(int index)
{
    return index == 0 ? simulator_name : std::string("Error");
}

void cam_Simulator::get_white_balance_values(int32_t&, int32_t&, int32_t&, int32_t&) {}

void cam_Simulator::open_camera(int index)
{
    // A reopened camera (loop reset, connection recovery) streams again at its exposure.
    stop = false;
    // Made once and kept across reopening. It is created before the checks that can throw, so
    // cancel_exposure finds a timer even after a failed opening.
    if (!wait_timer) {
        wait_timer = std::make_unique<OrvTimer>();
        wait_timer->reset();
    }
    // The index selects a file of the list, so camera 0 is described by the first file. An empty
    // list fails here for every index.
    if (index < 0 || static_cast<size_t>(index) >= files.size())
        throw std::out_of_range("vector");

    const std::string& path = files[static_cast<size_t>(index)];
    Sim::Fits_Layout layout;
    Sim::Fits_Handle file = Sim::open_fits(path, layout, log_tag);

    // The layout CFITSIO parsed: a second read of the keywords could find other cards (a
    // later duplicate) than the ones that describe the data.
    const long naxis1 = layout.width;
    const long naxis2 = layout.height;
    const std::string colortyp = read_fits_text_key(file.get(), "COLORTYP");
    const std::string bayerpat = read_fits_text_key(file.get(), "BAYERPAT");

    // The first file fixes the frame for the whole stream; refuse one that no frame
    // buffer could describe rather than fail on every read.
    const std::string problem = first_file_problem(layout);
    if (!problem.empty()) {
        log_line(log_tag + "Unable to use the first fits file " + path + ": " + problem, Log_Level::error);
        throw std::runtime_error("The first FITS file of the folder cannot be used as a camera frame: " + problem);
    }

    // The classification is built in local variables and stored at the end, so an exception
    // further up leaves the former values untouched. The pattern starts from the stored one and
    // stays so unless BAYERPAT names another.
    int32_t planes = 1;
    bool is_colour = false;
    bool is_bayer = false;
    int32_t pattern = bayer_index;
    if (bayerpat.size() == 4) {
        static const char* const patterns[] = {"RGGB", "BGGR", "GBRG", "GRBG"};
        for (int32_t i = 0; i < 4; ++i)
            if (bayerpat == patterns[i]) {
                // The position in the table is the number get_bayer_pattern hands out: "GBRG"
                // gives 2.
                pattern = i;
                is_colour = true;
                is_bayer = true;
            }
    } else if (bayerpat == "INVALID") {
        // No pattern keyword: the earlier classification stands.
        is_colour = colour;
        is_bayer = debayer;
        planes = sample_planes;
    }
    // Separate colour planes win over a Bayer keyword. A file with three axes and BAYERPAT "RGGB"
    // ends with 3 planes, colour set and debayer cleared, and list_pixel_formats then offers
    // RGB-16 rather than RAW-16.
    if (layout.naxis == 3 || colortyp == "RGB") {
        planes = 3;
        is_colour = true;
        is_bayer = false;
    }

    sample_planes = planes;
    colour = is_colour;
    debayer = is_bayer;
    bayer_index = pattern;
    bitpix = layout.bitpix;
    image_width = static_cast<int32_t>(naxis1);
    image_height = static_cast<int32_t>(naxis2);
    max_width = static_cast<uint16_t>(naxis1);
    max_height = static_cast<uint16_t>(naxis2);
    camera_name = simulator_name;
}

// Needs the classification made by open_camera. The stream has one format, and assign replaces the
// list, so repeated calls do not add entries.
void cam_Simulator::list_pixel_formats()
{
    Pixel_Format_Entry entry;
    entry.compression = "Uncompressed";
    if (sample_planes == 3) {
        entry.name = "Simulator RGB-16";
        entry.code = format_rgb16;
    } else if (colour && debayer) {
        entry.name = "Simulator RAW-16";
        entry.code = format_raw16;
    } else {
        entry.name = "Simulator MONO-16";
        entry.code = format_mono16;
    }
    pixel_formats.assign(1, entry);
    pixel_format_count = 1;
}

void cam_Simulator::list_resolutions()
{
    resolutions.assign(1, {max_width, max_height});
    resolution_count = 1;
}

void cam_Simulator::set_control(int32_t, int32_t, const std::string&) {}

void cam_Simulator::set_exposure(int64_t exposure_ms)
{
    // A wait already running keeps the end it worked out at its start; the new exposure counts
    // from the next frame.
    exposure = exposure_ms;
    stop.exchange(false);
}

void cam_Simulator::close_camera()
{
    // Closing just stops the stream. The file list, next_file and the timer remain, so a reopened
    // camera goes on with the file that was due.
    cancel_exposure(1);
}

void cam_Simulator::cleanup() {}
void cam_Simulator::force_connection_reset() {}

int32_t cam_Simulator::get_bayer_pattern()
{
    return bayer_index;
}

int32_t cam_Simulator::get_exposure_units_per_ms()
{
    return 1;
}

int32_t cam_Simulator::get_colour_layout()
{
    return is_colour_stream() ? 0 : 2;
}

int32_t cam_Simulator::map_control_id(Control_Id common_id)
{
    if (common_id == Control_Id::exposure)
        return exposure_control_id;
    if (common_id == Control_Id::sixteen_bit_mapping)
        return sample_mapping_control_id;
    return no_control;
}

bool cam_Simulator::has_control(int32_t sdk_id)
{
    if (sdk_id == sample_mapping_control_id)
        return true;
    // A question about the stream rather than a control, so the answer can change with each
    // open_camera.
    if (sdk_id == colour_query_id)
        return is_colour_stream();
    return false;
}

bool cam_Simulator::is_colour_stream()
{
    return colour;
}

// Ends the running wait. A non-zero value also keeps later get_frame_16 calls from serving until
// set_exposure or open_camera clears stop; zero ends the wait and lets the stream go on. Returns 0
// if no camera was opened yet, as there is no timer to release.
int64_t cam_Simulator::cancel_exposure(int32_t how)
{
    if (!wait_timer)
        return 0;
    stop.exchange(how != 0);
    // Raised before the timer is released, so a wait that misses the release sees the new count at
    // its next slice. The count is needed beside stop, which stays false for a zero argument and
    // may be cleared by set_exposure before the waiting thread looks.
    release_count.fetch_add(1);
    wait_timer->release_wait();
    return 1;
}

bool cam_Simulator::needs_debayer()
{
    return debayer;
}

std::string cam_Simulator::get_sdk_version()
{
    return "Orv Simulator: " + std::string("1.0");
}

void cam_Simulator::get_frame_8(uint8_t*)
{
    throw std::runtime_error("8-bit not implemented");
}

void cam_Simulator::set_long_exposure_mode(int32_t) {}

int64_t cam_Simulator::end_camera_loop(int32_t)
{
    return cancel_exposure(1);
}

bool cam_Simulator::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    default_value = 1000;
    // Any exposure can be served: the scale's millisecond ranges and a typed "20ms" hold too.
    minimum = 1;
    maximum = 36000000; // ten hours
    flag = 1;
    return true;
}

bool cam_Simulator::is_exposure_linear()
{
    return true;
}

void cam_Simulator::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    if (bitpix > 8)
        sixteen_bit = true;
    adc_depth = 14;
}

bool cam_Simulator::is_native_control(Control_Id)
{
    return false;
}

void cam_Simulator::wait_exposure()
{
    if (!wait_timer)
        return;
    using namespace std::chrono;
    const uint64_t releases = release_count.load();
    // The end is fixed once on the steady clock, so neither the slices' rounding nor a change of
    // the system time adds up. A negative exposure counts as zero and returns at once.
    const auto end = steady_clock::now() + milliseconds(std::max<int64_t>(exposure.load(), 0));
    for (;;) {
        if (stop.load() || release_count.load() != releases)
            return;
        const int64_t left_us = duration_cast<microseconds>(end - steady_clock::now()).count();
        if (left_us <= 0)
            return;
        // Rounded up to whole milliseconds: 200 µs left gives (200 + 999) / 1000 = 1, where plain
        // division would give a wait of 0 and a busy loop. An exposure of 120 ms runs as slices of
        // about 50, 50 and 20.
        const int64_t slice = std::min(wait_slice_ms, (left_us + 999) / 1000);
        if (wait_timer->wait_release(static_cast<int>(slice)))
            return;
    }
}

void cam_Simulator::get_frame_16(uint16_t* destination)
{
    // Stopped until the next set_exposure: the buffer keeps the last frame, which the
    // engine must neither show nor save again.
    if (stop.load()) {
        mark_no_new_frame();
        return;
    }
    notify_exposure_started();
    // DATE-OBS of the frame's FITS file: the simulated exposure begins now.
    stamp_exposure_start();
    wait_exposure();
    // Runs however the wait ended: a cancelled exposure still delivers its file, and the stop
    // takes effect at the next call.
    serve_next_file(destination);
}

void cam_Simulator::serve_next_file(uint16_t* destination)
{
    // The wrap is done here because a served last file leaves next_file equal to the length. An
    // empty list also gives 0 and is caught by the next test, as is a position beyond a list that
    // has become shorter.
    if (next_file == files.size())
        next_file = 0;
    if (next_file >= files.size())
        throw std::runtime_error("No FITS file left to serve: the simulator's folder list has changed");

    // The engine's buffer is sized from the current frame size (three samples a pixel
    // for the colour-plane format); nothing beyond it is ever written.
    const size_t capacity = static_cast<size_t>(width) * height * (sample_planes == 3 ? 3 : 1);
    // At most one round through the list, so a folder without a matching file ends in the
    // exception below instead of looping forever. With files A, B and C where B has another size,
    // A is served, then B is skipped with a warning and C served in the same call, then A again.
    for (size_t tried = 0; tried < files.size(); ++tried) {
        const std::string& path = files[next_file];
        Sim::Fits_Layout layout;
        Sim::Fits_Handle file;
        // A file of the wrong size is skipped, but one that cannot be opened ends the stream.
        // next_file stays on it, so another call would try the same file again.
        try {
            file = Sim::open_fits(path, layout, log_tag);
        } catch (const Sim::Fits_Error& e) {
            log_line_value(log_tag + "Unable to open fits file, the status code was: " + e.what() + " | Code is: ",
                           e.status(), Log_Level::error);
            throw std::runtime_error(e.what());
        }
        const std::string mismatch = Sim::layout_mismatch(layout, image_width, image_height, sample_planes, capacity);
        if (!mismatch.empty()) {
            log_line(log_tag + "Skipping fits file " + path + ": " + mismatch, Log_Level::warning);
            next_file = next_file + 1 == files.size() ? 0 : next_file + 1;
            continue;
        }
        // A failed pixel read leaves the buffer half written: it ends the stream with
        // CFITSIO's text rather than being served as a frame.
        Sim::read_pixels(file.get(), layout, destination, cube_scratch, path, log_tag);
        file.reset();
        ++next_file;
        report_range(destination);
        return;
    }
    throw std::runtime_error("None of the FITS files in the simulator's folder matches the frame size of the first file");
}

// Reports the frame's largest and smallest sample to whichever targets are set. Without peak
// tracking the samples are not read and the full range, 65535 and 0, is reported.
void cam_Simulator::report_range(const uint16_t* frame)
{
    uint16_t largest = 65535;
    uint16_t smallest = 0;
    if (capture_state && capture_state->track_peak_sample.load()) {
        // The start values are reversed so that the first sample replaces both.
        largest = 0;
        smallest = 65535;
        const size_t count = static_cast<size_t>(width) * height * (sample_planes == 3 ? 3 : 1);
        // Blocks of a fixed length, so the compiler turns the inner loop into vector code.
        constexpr size_t block = 32;
        size_t i = 0;
        for (; i + block <= count; i += block) {
            uint16_t hi = 0, lo = 65535;
            for (size_t k = 0; k < block; ++k) {
                hi = std::max(hi, frame[i + k]);
                lo = std::min(lo, frame[i + k]);
            }
            largest = std::max(largest, hi);
            smallest = std::min(smallest, lo);
        }
        // Takes the samples left after the last whole block: of 100 samples, three blocks cover 96
        // and this loop the last 4.
        for (; i < count; ++i) {
            largest = std::max(largest, frame[i]);
            smallest = std::min(smallest, frame[i]);
        }
    }
    if (maximum_target)
        *maximum_target = largest;
    if (minimum_target)
        *minimum_target = smallest;
}

} // namespace Orvantel
