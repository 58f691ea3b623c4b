// Timed and bulb exposures: the shutter, the wait for the camera's file, its download and the
// RAW frame decoded from it.
#include "drivers/dslr_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/orv_timer.h"
#include "drivers/detail/dslr_internal.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr int event_timeout_ms = 15000;
// The camera is asked for events in short slices so that a cancel is seen within a second; it
// counts as silent (the event time-out) after event_timeout_ms without any event.
constexpr int event_slice_ms = 1000;
// However busy the camera keeps the event stream, the wait for its picture ends this long after
// it began (plus the exposure, which long-exposure noise reduction may repeat in the camera).
constexpr int64_t event_wait_limit_ms = 120000;

// The camera names its files. The extension runs from the first dot; it ends at the first
// character that is not a letter, digit or dot, so that a name can never move the saved RAW file
// out of its folder. A name without a dot gives no extension.
std::string safe_extension(const std::string& file_name)
{
    // "IMG_0001.CR2" gives ".CR2"; "IMG.CR2/../x" also gives ".CR2", because the slash ends the
    // scan.
    const auto dot = file_name.find('.');
    if (dot == std::string::npos)
        return {};
    std::string out;
    for (char ch : file_name.substr(dot)) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.')
            break;
        out += ch;
    }
    // Trailing dots go, but the first one stays: ".CR2." becomes ".CR2" and ".." becomes ".".
    while (out.size() > 1 && out.back() == '.')
        out.pop_back();
    return out;
}

} // namespace

using namespace dslr_detail;

// ---- pictures -------------------------------------------------------------------------------------
void dslr_Processor::read_battery_level()
{
    // Many cameras (and mains-powered ones) have no battery setting: that is no reason to refuse
    // the picture.
    if (!battery_absent) {
        try {
            query_dslr_param(dslr_battery);
        } catch (const std::exception& e) {
            log_line(std::string("[DSLR] No battery level from the camera: ") + e.what(), Log_Level::info);
            // A camera without the setting is not asked again before every frame.
            battery_absent = widget_missing;
        }
    }
    // Sent even when the query failed or was skipped; the listener then gets the level params
    // already held.
    notify_value(Ids::msg_dslr_progress, params.battery_level);
}

// Opens every RAW capture: takes the exposure lock, checks the camera under it and refreshes the
// battery level. The lock is returned, so the caller must keep the result alive until its frame is
// finished. A camera marked not ready is only logged, not refused.
std::unique_lock<std::mutex> dslr_Processor::begin_frame()
{
    if (not_ready.load())
        log_line("[DSLR] Not ready", Log_Level::info);
    std::unique_lock frame(exposure_lock);
    if (!handle_ok)
        raise_simple_error("The DSLR camera is not open");
    read_battery_level();
    return frame;
}

void dslr_Processor::free_file(CameraFile*& file)
{
    if (file)
        gp.file_unref(file);
    // The caller's own pointer is cleared, so a second call does nothing.
    file = nullptr;
}

// Fires the shutter, waits for the camera to finish, fetches the picture and deletes it from the
// camera. The caller owns `file` and must release it, also when an error is raised after it was
// created. `data` points into that file object and is valid only as long as the file is held.
void dslr_Processor::take_photograph(CameraFile*& file, const char*& data, unsigned long& size)
{
    log_line("[DSLR] Taking photograph", Log_Level::info);
    warn_battery_level();
    const int64_t exposure_ms = capture_state ? capture_state->exposure.load() : 0;
    const bool fits = capture_state && capture_state->output_format.load() == Ids::output_fits;
    CameraFilePath path{};
    // Cleared before the shutter opens; a cancel left over from the previous picture would
    // otherwise end this one at once.
    event_wait_cancelled = false;
    bulb_cancel_requested = false;
    // A new exposure: a cancel that came before it was for the one before it.
    if (capture_state)
        capture_state->exposure_cancelled = false;
    if (bulb_mode.load()) {
        // In bulb mode the program times the exposure itself: press, wait, release. The other
        // branch leaves the timing to the camera.
        write_camera_widget(dslr_bulb_press, 0, true);
        notify_exposure_started();
        if (fits)
            stamp_exposure_start();
        // Waited in short steps: a cancel that came before the timer's wait began is not lost.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(exposure_ms / get_exposure_units_per_ms());
        bool cancelled = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            // Each wait lasts at most 200 ms, after which the cancel flag is looked at again: with
            // 450 ms left the steps are about 200, 200 and 50. The flag is tested before the time,
            // so a cancel seen on the last pass still counts as one.
            if (bulb_cancel_requested.load() ||
                (left > 0 && bulb_timer->wait_release(int(std::min<int64_t>(left, 200))))) {
                cancelled = true;
                break;
            }
            if (left <= 0)
                break;
        }
        if (cancelled)
            log_line("[DSLR] Exposure cancelled, processing data", Log_Level::warning);
        // Runs after a full exposure as well as a cancelled one; it is the counterpart of
        // notify_exposure_started.
        notify_exposure_cancelled();
        // Reached after a cancel too, since the shutter stays open until the release is written.
        write_camera_widget(dslr_bulb_release, 0, true);
        notify_value(Ids::msg_dslr_exposure_over, 0);
        event_wait_cancelled = false;   // that cancel ended the exposure; the picture is still fetched
        const int event = wait_for_capture_event(path, true);
        // 1 is GP_EVENT_TIMEOUT, returned both for a silent camera and for one that stayed busy up
        // to the overall limit.
        if (event == 1)
            raise_simple_error("Unable to get image from the camera.\n\nCheck that the 'Zivizuv Target' parameter is set "
                               "correctly. If it is set to 'Memory Card' then there must be a memory card installed in "
                               "the camera.\n\nError = event timeout");
        if (event != GP_EVENT_CAPTURE_COMPLETE)
            raise_simple_error("Unable to get image from the camera, an unknown event error occurred");
        // The name is empty when the exposure completed without a file-added event; there would be
        // nothing to ask the camera for.
        if (path.name[0] == '\0')
            raise_simple_error("Unable to get image from the camera, the camera finished the exposure without "
                               "reporting a new file");
    } else {
        // Only exposures above 1000 are announced. The same test guards the closing notice below,
        // so the two must change together.
        if (exposure_ms > 1000)
            notify_exposure_started();
        if (fits)
            stamp_exposure_start();
        // This call fills in the path itself, which is why the wait that follows is told not to
        // take one from the events.
        const int rc = gp.capture(camera, GP_CAPTURE_IMAGE, &path, context);
        if (rc != GP_OK)
            raise_capture_error(rc);
        if (exposure_ms > 1000)
            notify_exposure_cancelled();
        notify_value(Ids::msg_dslr_exposure_over, 0);
        const int event = wait_for_capture_event(path, false);
        if (event == 1)
            raise_simple_error("Unable to get image from the camera, event timeout");
        if (event != GP_EVENT_CAPTURE_COMPLETE)
            raise_simple_error("Unable to get image from the camera, an unknown event error occurred");
    }
    log_line("[DSLR] Got camera event, waiting", Log_Level::info);
    // Must come before the path goes out of scope: capture_raw_frame builds the name of the saved
    // file from this extension.
    keep_raw_extension(path.name);
    int rc = gp.file_new(&file);
    if (rc != GP_OK) {
        // Keeps the caller's holder from releasing a pointer that was never made valid.
        file = nullptr;
        raise_gphoto_error(gphoto_result_text(rc), "Unable to create the camera file object.", true);
    }
    rc = gp.file_get(camera, path.folder, path.name, GP_FILE_TYPE_NORMAL, file, context);
    if (rc != GP_OK)
        raise_gphoto_error(gphoto_result_text(rc), "Unable to get the image file from the camera.", true);
    rc = gp.file_data(file, &data, &size);
    if (rc != GP_OK)
        raise_gphoto_error(gphoto_result_text(rc), "Unable to process the image for internal memory usage.", true);
    // Deleted only once the data is in memory, so a failed download leaves the picture on the
    // camera. A failed delete is minor, as the frame itself is already here.
    rc = gp.file_delete(camera, path.folder, path.name, context);
    if (rc != GP_OK)
        report_minor_error(rc, minor_delete, "Deleting file from camera");
    // Capped so that the signed 32-bit field cannot turn negative; `size` itself stays uncut for
    // the decoder.
    buffer_size = int32_t(std::min<unsigned long>(size, 0x7fffffff));
    log_line("[DSLR] Got photo, waiting for download", Log_Level::info);
}

// Polls the camera until its capture is complete and returns the event that ended the wait:
// complete, time-out or an unexpected type. A cancel raises an error instead. For a bulb exposure
// `path` is filled from the file-added event; otherwise it is left as the capture call set it.
int dslr_Processor::wait_for_capture_event(CameraFilePath& path, bool bulb)
{
    log_line("[DSLR] Waiting for the camera", Log_Level::info);
    const int64_t exposure_ms = capture_state ? std::max<int64_t>(0, capture_state->exposure.load()) : 0;
    const int64_t start = gp.now_ms();
    // A bulb exposure of 60000 gives a limit 180000 ms after the start; any other exposure gets
    // 120000.
    const int64_t limit = start + event_wait_limit_ms + (bulb ? exposure_ms : 0);
    int64_t last_event = start;
    CameraFilePath added{};
    bool have_added = false;
    for (;;) {
        // exchange uses the cancel up, so one request ends one wait. exposure_cancelled is set
        // before the error is raised, so that it can be told from a camera fault.
        if (event_wait_cancelled.exchange(false)) {
            log_line("[DSLR] Stopped waiting for the camera's picture", Log_Level::warning);
            if (capture_state)
                capture_state->exposure_cancelled = true;
            raise_simple_error("The exposure was cancelled while waiting for the camera's picture");
        }
        const int64_t now = gp.now_ms();
        if (now >= limit) {
            log_line("[DSLR] The camera kept busy without delivering the picture", Log_Level::error);
            return GP_EVENT_TIMEOUT;
        }
        // The shortest of three times: the normal slice, the silence still allowed and the time to
        // the limit. After 14600 ms of silence the slice is 400 ms. The floor of 1 covers a
        // silence allowance that has just run out.
        const int slice = int(std::max<int64_t>(1, std::min<int64_t>({event_slice_ms, event_timeout_ms - (now - last_event),
                                                                       limit - now})));
        CameraEventType type = GP_EVENT_UNKNOWN;
        void* data = nullptr;
        const int rc = gp.wait_for_event(camera, slice, &type, &data, context);
        if (rc != GP_OK) {
            report_minor_error(rc, minor_event, "DSLR event error");
            // A failed call reports nothing of use; treat it as a quiet slice.
            type = GP_EVENT_TIMEOUT;
        }
        const int64_t after = gp.now_ms();
        // Event types are not negative, so -1 can stand for "keep waiting".
        int result = -1;
        switch (type) {
        case GP_EVENT_TIMEOUT:
            // Failed calls land here as well and do not move last_event, so a camera that only
            // returns errors times out like a silent one.
            if (after - last_event >= event_timeout_ms) {
                log_line("[DSLR] Event Timeout, unable to get image from camera", Log_Level::info);
                result = GP_EVENT_TIMEOUT;
            }
            break;
        case GP_EVENT_UNKNOWN:
            // Any real event restarts the silence count; only the overall limit ends the wait for
            // a camera that keeps sending them.
            last_event = after;
            log_line("[DSLR] Camera processing frame, waiting...", Log_Level::info);
            break;
        case GP_EVENT_FILE_ADDED:
            last_event = after;
            if (bulb && data) {
                // Copied because the event data is freed below. When one exposure adds several
                // files, the last one reported wins.
                added = *static_cast<CameraFilePath*>(data);
                have_added = true;
            }
            log_line("[DSLR] File added to camera memory", Log_Level::info);
            break;
        case GP_EVENT_FOLDER_ADDED:
            last_event = after;
            log_line("[DSLR] Folder added to camera memory", Log_Level::info);
            break;
        case GP_EVENT_CAPTURE_COMPLETE:
            if (bulb) {
                // Zeroed first and copied one byte short, so both strings are terminated. Without
                // a reported file the name stays empty, which take_photograph checks.
                path = CameraFilePath{};
                if (have_added) {
                    std::memcpy(path.folder, added.folder, sizeof path.folder - 1);
                    std::memcpy(path.name, added.name, sizeof path.name - 1);
                }
                log_line(std::string("[DSLR] Exposure Cycle Complete, internal file name is: ") + path.folder + path.name,
                         Log_Level::info);
            } else {
                log_line("[DSLR] Exposure Cycle Complete, image file ready", Log_Level::info);
            }
            result = GP_EVENT_CAPTURE_COMPLETE;
            break;
        default:
            log_line("[DSLR] Event Error", Log_Level::info);
            result = int(type);
            break;
        }
        // libgphoto2 hands the event data over to the caller, so it is freed on each pass; free
        // accepts the null of events without data.
        std::free(data);
        if (result >= 0)
            return result;
    }
}

void dslr_Processor::keep_raw_extension(const std::string& file_name)
{
    // For other formats the extension kept from earlier stays as it is.
    if (format_code != Ids::dslr_raw)
        return;
    raw_file_extension = safe_extension(file_name);
}

// Compares the frame just decoded with the one before and returns true on a change, which tells
// decode_raw_frame to replace its buffer. width and height must be set before the call.
// size_changed_on_last_frame follows each frame, while frame_size_changed is only raised here, not
// lowered.
bool dslr_Processor::note_frame_size()
{
    if (width == last_width.load() && height == last_height.load()) {
        size_changed_on_last_frame = false;
        return false;
    }
    last_width = width;
    last_height = height;
    frame_size_changed = true;
    frames_started = true;
    size_changed_on_last_frame = true;
    if (capture_state)
        capture_state->dslr_size_handled = false;
    log_line("[DSLR] Triggered frame resize event because width or height of the dslr data has changed",
             Log_Level::info);
    return true;
}

// Decodes one RAW file into `buffer`, allocating it when it is null or the frame size changed. The
// array comes from new[] and the caller's pointer is updated, so copies of the old pointer are
// invalid after a size change.
void dslr_Processor::decode_raw_frame(uint16_t*& buffer, const char* data, unsigned long size)
{
    try {
        raw_decoder.open(data, size);
    } catch (const Dslr_Decode_Error& e) {
        if (e.mismatch)
            raise_plain_error("JPEG / RAW Mismatch.\n\nMake sure that the DSLR is configured to use RAW. This value can be "
                              "changed from the 'Camera Setup' control group.\n\nThis message could also indiate an "
                              "unsupported raw format.");
        raise_gphoto_error(e.what(), e.context, true);
    }
    const int w = raw_decoder.width(), h = raw_decoder.height();
    // Both sizes are stored in 16 bits: a width of 70000 would wrap to 4464 and the buffer would
    // no longer match the frame.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) {
        raw_decoder.recycle();
        raise_gphoto_error("frame size " + std::to_string(w) + " x " + std::to_string(h),
                           "An error occurred while unpacking the raw buffer.", true);
    }
    width = uint16_t(w);
    height = uint16_t(h);
    const bool changed = note_frame_size();
    const size_t samples = size_t(w) * size_t(h);
    if (!buffer || changed) {
        delete[] buffer;
        // Nulled before the allocation: if new throws, the caller is not left with a freed
        // pointer, and the next frame allocates again even though its size is already recorded.
        buffer = nullptr;
        buffer = new uint16_t[samples];
    }
    const bool processed = !capture_state || capture_state->dslr_processing.load();
    try {
        raw_decoder.copy_frame(buffer, processed);
    } catch (const Dslr_Decode_Error& e) {
        raw_decoder.recycle();
        raise_gphoto_error(e.what(), e.context, true);
    }
    // -1 means not yet determined, so the pattern is read from one frame and then kept. It has to
    // happen before recycle, which drops the file the letters come from.
    if (bayer_pattern == -1) {
        const std::string letters = raw_decoder.pattern_letters();
        for (char letter : letters)
            log_line(std::string("[DSLR] Bayer Pattern: ") +
                         (letter == 'R' ? "Red" : letter == 'G' ? "Green" : "Blue"),
                     Log_Level::info);
        log_line("[DSLR] Bayer pattern is: " + letters, Log_Level::info);
        bayer_pattern = raw_decoder.bayer_pattern();
    }
    const bool track = capture_state && capture_state->track_peak_sample.load();
    // Without tracking, the full range 0 to 65535 is reported. With it the two start reversed, so
    // the first sample replaces both: 900, 4000, 120 ends as 4000 and 120.
    uint16_t largest = 65535, smallest = 0;
    if (track) {
        largest = 0;
        smallest = 65535;
        for (size_t i = 0; i < samples; ++i) {
            largest = std::max(largest, buffer[i]);
            smallest = std::min(smallest, buffer[i]);
        }
    }
    if (maximum_target)
        *maximum_target = largest;
    if (minimum_target)
        *minimum_target = smallest;
    raw_decoder.recycle();
}

// Takes one picture, saves the camera's file if asked and decodes it into *buffer. The lock is
// declared before the file holder, so the file is released while the lock is still held, on errors
// too. The result is the frame_size_changed flag, which may still be set from an earlier frame.
bool dslr_Processor::capture_raw_frame(uint16_t** buffer)
{
    const auto frame = begin_frame();
    File_Holder holder{gp};
    const char* data = nullptr;
    unsigned long size = 0;
    const bool saving = save_raw;
    save_raw = false;   // every saved file needs its own set_raw_file_name
    take_photograph(holder.file, data, size);
    if (saving) {
        // The extension is known only after take_photograph. Saving comes before decoding, so a
        // file that cannot be decoded is still kept on disk.
        const std::string target = raw_file_path + raw_file_extension;
        // The RAW folder of a run may not exist yet; a folder that cannot be made fails the save.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
        const int rc = gp.file_save(holder.file, target.c_str());
        if (rc != GP_OK) {
            // With save target 0 a failed save ends the capture with an error; with other targets
            // it is a minor error and the frame is still decoded.
            if (capture_state && capture_state->dslr_save_target.load() == 0)
                raise_simple_error("Unable to save the camera RAW file. \n\nError = " + gphoto_result_text(rc), true);
            report_minor_error(rc, minor_save_raw, "Saving raw file");
        }
    }
    decode_raw_frame(*buffer, data, size);
    return frame_size_changed.load();
}

} // namespace Orvantel
