/*
 * Runs the dialog that captures flat, dark or bias frames and loads a finished master for
 * calibration, keeping what the window shows in view_state and reaching the window itself through
 * host. The constructor saves the capture settings that a run borrows, and the destructor writes
 * them back. A run goes from start_capture through progress calls to on_capture_end, steered by
 * state.master_build. A loaded master waits in new_flat or new_dark until on_ok passes it to the
 * engine, while can_close drops it. camera_going cuts the links to camera and engine, and
 * camera_gone then tells from the files on disk what a cut run has kept.
 */
#include "dialogs/camera/calibration_frames_logic.h"

#include "app/stored_files.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/debayer.h"
#include "dialogs/camera/capture_dialog_logic.h"
#include "output/fits_processor.h"
#include "output/tiff_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace Orvantel {

namespace {

// General.save_msg among the message switches.
constexpr size_t root_folder_flag = 5;
constexpr const char* match_hint = "Please load a calibration frame to match your intended capture.";

void warning(const std::string& text, const std::string& title = "Warning")
{
    message_box(text, title, wxOK | wxICON_WARNING | wxCENTRE);
}

void error(const std::string& text)
{
    message_box(text, "Error", wxOK | wxICON_ERROR | wxCENTRE);
}

// True only for an explicit Yes; any other way of ending the box counts as no, so callers treat it
// as "leave things as they are".
bool ask(const std::string& text)
{
    return message_box(text, "Warning", wxYES_NO | wxICON_WARNING | wxCENTRE) == wxYES;
}

// Leading digits as a number, 0 when there are none.
int leading_number(const std::string& text)
{
    // strtol skips leading blanks and stops at the first non-digit, so "20 frames" gives 20 and
    // "-5" gives -5.
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An end pointer that has not moved means no digits were read: "abc" gives 0, which
    // validate_capture_fields refuses as fewer than 2.
    if (end == text.c_str())
        return 0;
    // long may be wider than int, so the value is clamped before the cast: "3000000000" becomes
    // 2147483647 instead of wrapping to a negative number.
    return value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : int(value);
}

// Also the start of the default file prefix: the constructor adds "_" to it, giving "dark_" for a
// dark dialog. Bias is the fall-through case here and in the two functions below.
const char* stem(Calibration_Kind kind)
{
    return kind == Calibration_Kind::flat ? "flat" : kind == Calibration_Kind::dark ? "dark" : "bias";
}

const char* radio_word(Calibration_Kind kind)
{
    return kind == Calibration_Kind::flat ? "Flat" : kind == Calibration_Kind::dark ? "Dark" : "Bias";
}

const char* title_suffix(Calibration_Kind kind)
{
    return kind == Calibration_Kind::flat   ? " - Flat Fields"
           : kind == Calibration_Kind::dark ? " - Dark Frames"
                                            : " - Bias Frames";
}

} // namespace

// Judges by the name alone, never opening the file. Only the first two characters after the last
// dot count, so "a.tif" and "a.tiff" are both TIFF and "a.fts" is FITS. Both must have the same
// case: "a.Tif" is invalid.
Master_File_Type master_file_type(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return Master_File_Type::invalid;
    const std::string lead = path.substr(dot + 1, 2);
    if (lead == "ti" || lead == "TI")
        return Master_File_Type::tiff;
    if (lead == "fi" || lead == "FI" || lead == "ft" || lead == "FT")
        return Master_File_Type::fits;
    return Master_File_Type::invalid;
}

// Turns a flat master into one multiplier per sample, median over sample, with each channel of the
// interleaved data handled on its own. Multiplying by it evens out the field: samples 100, 200 and
// 400 have the median 200 and get the factors 2, 1 and 0.5, so each comes to 200.
template <typename T>
std::unique_ptr<double[]> flat_factors_from_master(const T* samples, size_t pixels, int channels)
{
    const size_t planes = channels == 1 ? 1 : 3;
    std::unique_ptr<double[]> factors(new double[pixels * planes]());
    // A scratch copy of one channel, because nth_element reorders what it works on and the samples
    // must keep their pixel positions for the division below. uint16_t holds both sample types the
    // template is instantiated for.
    std::vector<uint16_t> plane(pixels);
    for (size_t c = 0; c < planes; ++c) {
        for (size_t i = 0; i < pixels; ++i)
            plane[i] = samples[i * planes + c];
        // With no pixels there is no median element to read; the result is then an empty array,
        // not null.
        if (pixels == 0)
            continue;
        // The upper middle element of the sorted plane.
        std::nth_element(plane.begin(), plane.begin() + ptrdiff_t(pixels / 2), plane.end());
        const double median = plane[pixels / 2];
        for (size_t i = 0; i < pixels; ++i) {
            const double sample = samples[i * planes + c];
            // A zero sample has no usable ratio, so its factor is 1 and that pixel passes through
            // unchanged.
            factors[i * planes + c] = sample == 0.0 ? 1.0 : median / sample;
        }
    }
    return factors;
}

// The template body lives in this source file, so code elsewhere can link against it only for the
// types instantiated here.
template std::unique_ptr<double[]> flat_factors_from_master<uint8_t>(const uint8_t*, size_t, int);
template std::unique_ptr<double[]> flat_factors_from_master<uint16_t>(const uint16_t*, size_t, int);

// The sample value that counts as 100% for update_average_pixel_value. A 16-bit stream reaches
// 65535 when its mapping is 1; otherwise samples stay in the ADC's own range, so 12 bits end at
// 4095 and 14 bits at 16383. Other depths fall back to 65535.
int32_t mean_full_scale(bool sixteen, int32_t mapping, int32_t adc_depth)
{
    if (!sixteen)
        return 255;
    if (mapping == 1)
        return 65535;
    return adc_depth == 12 ? 4095 : adc_depth == 14 ? 16383 : 65535;
}

// ---- construction ---------------------------------------------------------------------------------

Calibration_Frames_Logic::Calibration_Frames_Logic(Calibration_Frames_Host& h, const Calibration_Frames_Setup& setup)
    : host(h), settings(*setup.settings), status(*setup.status), state(*setup.state), camera(setup.camera),
      calibration(setup.calibration), kind(setup.kind), engine_mode(setup.engine_mode)
{
    // The stream's size, depth and colour are read once here and kept for the life of the dialog;
    // the master checks and the info list compare against these copies.
    if (camera) {
        camera_name = camera->get_camera_name();
        camera->get_resolution(frame_width, frame_height);
        sixteen_bit = camera->is_16bit_mode();
        colour = camera->is_colour_stream();
    }
    // Working copies of the committed flags. Loading or removing a master changes only these, and
    // status follows in on_ok, so a cancelled dialog leaves status as it was.
    flat_loaded = status.flat_in_use;
    dark_loaded = status.dark_in_use;
    // Only the flat dialog shows the brightness reading, so only it starts the timer and has the
    // mean measured. on_ok, can_close and camera_going stop the timer; the destructor ends the
    // measuring.
    if (flat_dialog()) {
        host.start_brightness_timer();
        state.measure_mean = true;
    }

    bool load_page = setup.open_on_load_page;
    // This overrides a request to open on the load page. show_page checks load_radio_enabled
    // again, so the page stays out of reach later as well.
    if (kind == Calibration_Kind::bias || setup.realtime_unavailable) {
        view_state.load_radio_enabled = false;
        view_state.load_radio_tooltip = "Not supported in current configuration";
        load_page = false;
    }
    view_state.title = setup.title + title_suffix(kind);
    view_state.load_radio_label = std::string("Load ") + radio_word(kind) + " Frame";
    view_state.capture_radio_label = std::string("Zivizuv ") + radio_word(kind) + " Frame";
    view_state.load_page_text = std::string("This function is used to load a ") +
                                (flat_dialog() ? "Flat Frame" : "Dark Frame") + " frame into the application.";
    view_state.exposure_panel_shown = flat_dialog();

    // Any stored value other than 1 falls back to 0. start_capture writes FITS for 0 and TIFF for
    // the rest.
    view_state.format_selection = settings.Capture_Parameters.calibration_frame_format == 1 ? 1 : 0;
    view_state.path = settings.Filename_Parameters.path;
    view_state.file_name = std::string(stem(kind)) + "_";
    view_state.frames = "20";

    // A bias dialog's load page and Activate box stand for the dark master.
    if (own_loaded()) {
        // The status fields give the state last confirmed with OK. With a master in place the user
        // can switch or remove it but not locate another; without one only locating is possible.
        view_state.master_path = flat_dialog() ? status.flat_path : status.dark_path;
        view_state.master_tooltip = view_state.master_path;
        view_state.activate_checked = flat_dialog() ? status.flat_active : status.dark_active;
        view_state.activate_enabled = true;
        view_state.deactivate_enabled = true;
        view_state.locate_enabled = false;
    } else {
        view_state.deactivate_enabled = false;
        view_state.activate_enabled = false;
        view_state.locate_enabled = true;
    }
    view_state.mode_selection = status.mode_index;

    view_state.capture_enabled = true;
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;

    // start_capture overwrites these for its run, so they must be saved before any run can start.
    // The destructor puts them back.
    saved_path = settings.Filename_Parameters.path;
    saved_prefix = settings.Filename_Parameters.prefix;
    saved_index = settings.Filename_Parameters.index;
    saved_output_format = state.output_format.load();
    saved_run_mode = state.capture_kind.load();

    if (state.integration_active.load()) {
        view_state.mode_enabled = false;
        view_state.mode_tooltip = "This option is not available using frame integration.";
    } else {
        view_state.mode_enabled = true;
    }
    // Comes after the integration check on purpose: when both apply, this selection and tooltip
    // win. Mode 1 is the one that calibrates the display only.
    if (setup.display_only) {
        view_state.mode_selection = 1;
        view_state.mode_enabled = false;
        view_state.mode_tooltip = "This function will only calibrate the preview display and leave the saved data "
                                  "uncalibrated.\n\nIf you wish to calibrate the saved output, you must select "
                                  "'Debayer FUll' from the debayer settings.";
    }
    // Must stay last: it reads load_radio_enabled and fills the info list from the camera values
    // and state gathered above.
    show_page(!load_page);
}

Calibration_Frames_Logic::~Calibration_Frames_Logic()
{
    // Undoes what a run has borrowed, however the dialog ends. The frame format goes the other
    // way: the user's last choice is stored even when the dialog was cancelled.
    settings.Filename_Parameters.path = saved_path;
    settings.Filename_Parameters.prefix = saved_prefix;
    settings.Filename_Parameters.index = saved_index;
    state.output_format.exchange(saved_output_format);
    state.capture_kind.exchange(saved_run_mode);
    state.measure_mean.exchange(false);
    settings.Capture_Parameters.calibration_frame_format = view_state.format_selection;
}

// ---- pages and the info list ------------------------------------------------------------------------

void Calibration_Frames_Logic::show_page(bool capture)
{
    if (!capture && !view_state.load_radio_enabled)
        capture = true;
    view_state.capture_page = capture;
    // OK belongs to the load page. On the capture page it stays off until report_capture_end
    // enables it after a run.
    view_state.ok_enabled = !capture;
    if (capture)
        show_capture_info();
    else
        show_load_info();
}

// Does more than fill the list: it sets exactly one of raw_flag, rgb_flag and grey_flag, which
// check_master_compatibility relies on later. A change of the debayer state is therefore noticed
// only at the next fill.
void Calibration_Frames_Logic::fill_info(bool capture)
{
    view_state.info_large_font = false;
    std::string description;
    raw_flag = rgb_flag = grey_flag = false;
    const bool bayer = state.debayer_enabled.load();
    const int debayer = state.debayer_output.load();
    // A mono camera is grey whatever the debayer state says. For a colour camera, output 2 gives
    // RGB or transformed grey, output 1 gives RAW, and both count only while debayering is
    // enabled; every other combination is treated as RGB.
    if (!colour) {
        description = "Greyscale";
        grey_flag = true;
    } else if (debayer == 2 && bayer) {
        if (state.greyscale.load()) {
            description = "Greyscale (transformed)";
            grey_flag = true;
        } else {
            description = "RGB";
            rgb_flag = true;
        }
    } else if (debayer == 1 && bayer) {
        description = "RAW";
        raw_flag = true;
    } else {
        description = "RGB";
        rgb_flag = true;
    }
    view_state.info = {
        capture ? "Camera:" + camera_name : std::string("Calibration Frame Requirements"),
        std::string("---> ") + (sixteen_bit ? "16-bit" : "8-bit") + " " + description,
        "---> Resolution:" + std::to_string(frame_width) + " x " + std::to_string(frame_height),
        capture ? "Ready to capture calibration frames" : "Ready to apply calibration frame",
    };
}

void Calibration_Frames_Logic::show_capture_info() { fill_info(true); }
void Calibration_Frames_Logic::show_load_info() { fill_info(false); }

void Calibration_Frames_Logic::change_path()
{
    const std::string chosen = host.choose_folder(settings.Filename_Parameters.path);
    if (int(chosen.size()) > max_path_length) {
        message_box("Warning.\n\nThe file path cannot be longer than 200 characters.", "Warning",
                    wxOK | wxICON_INFORMATION | wxCENTRE);
        return;
    }
    // An empty answer keeps the path already shown. The new one goes only into view_state; the
    // settings take it over in start_capture.
    if (!chosen.empty())
        view_state.path = chosen;
}

void Calibration_Frames_Logic::update_average_pixel_value()
{
    const int32_t mean = host.mean_level();
    // -1 is the host's sign that there is no mean to show, so it must be caught before the
    // division turns it into a percentage.
    if (mean == -1) {
        view_state.average_text = "Error";
        return;
    }
    const int32_t full = mean_full_scale(sixteen_bit, state.sixteen_bit_mapping.load(),
                                         camera ? camera->get_adc_bit_depth() : 8);
    char text[32];
    // Rounding first makes %g print a whole number: a mean of 2048 on a 12-bit scale is 2048 /
    // 4095 * 100 = 50.01 and shows as "50%".
    std::snprintf(text, sizeof text, "%g", std::round(double(mean) / double(full) * 100.0));
    view_state.average_text = std::string(text) + "%";
}

// ---- capture ------------------------------------------------------------------------------------------

void Calibration_Frames_Logic::set_fields_enabled(bool on)
{
    // "on" means no run is going, so Stop and Pause take the opposite value. Pause is never
    // offered for a DSLR.
    view_state.fields_enabled = on;
    view_state.capture_enabled = on;
    view_state.stop_enabled = !on;
    view_state.pause_enabled = !on && !dslr();
}

bool Calibration_Frames_Logic::validate_capture_fields()
{
    // Asked only when files go straight into the data directory and the user has not silenced the
    // question. Cancel here calls off the capture.
    if (!settings.Capture_Parameters.save_directory_toggle && message_show_flags().show[root_folder_flag]) {
        Message_Request request;
        request.title = "Information";
        request.text = "Your files will be saved into the root of your data directory.\n\nIf this is not your "
                       "intended mode, close the Calibration Frames dialog box and go into 'Options / Setup Output "
                       "Format' and then check 'Save Image Sets into Separate directories'";
        request.check_label = "Don't show again";
        request.style = wxOK | wxCANCEL | wxCENTRE;
        const Message_Answer answer = show_message(request);
        if (answer.button == Message_Answer_Button::cancel)
            return false;
        // Stored only after the cancel check, so ticking the box and then cancelling does not
        // silence the question.
        message_show_flags().show[root_folder_flag] = !answer.checked;
    }
    // The first failing check reports and ends the validation, so the user sees one message at a
    // time. Nothing has been changed at that point, which lets start_capture simply return.
    if (view_state.file_name.empty() || view_state.frames.empty() || view_state.path.empty()) {
        message_box("Please complete all fields before capturing calibration frames.", "Error",
                    wxOK | wxICON_WARNING | wxCENTRE);
        return false;
    }
    // The name becomes the prefix of the saved files: the capture dialog's rules apply.
    if (const std::string problem = prefix_problem(view_state.file_name); !problem.empty()) {
        warning(problem);
        return false;
    }
    if (int(view_state.file_name.size()) > Capture_Dialog_Logic::max_prefix_length) {
        warning("Warning.\n\nThe file prefix cannot be longer than 30 characters");
        return false;
    }
    // One frame would end the run before anything is added to the average.
    if (leading_number(view_state.frames) < 2) {
        message_box("Please enter a number of frames of 2 or more: the average is made of at least two frames.",
                    "Error", wxOK | wxICON_WARNING | wxCENTRE);
        return false;
    }
    return true;
}

void Calibration_Frames_Logic::start_capture()
{
    // is_capturing guards against a second start, which would reset the index, target and start
    // time of the run in progress.
    if (is_capturing || !validate_capture_fields())
        return;
    set_fields_enabled(false);
    if (status.flat_active || status.dark_active || view_state.activate_checked) {
        warning("Realtime calibration is currently active, calibration will be disabled for the duration of the "
                "capture.");
        // Calibration must be off while the frames are taken, or they would be corrected by an
        // older master. report_capture_end turns it back on under the same mode condition, so the
        // two tests have to stay alike.
        if (view_state.mode_selection == 0 || view_state.mode_selection == 1)
            state.calibration_mode.exchange(Ids::calibration_off);
    }
    is_capturing = true;
    frame_number = leading_number(view_state.frames);

    apply_capture_timing(Main_Settings(settings), sixteen_bit, state);
    // The main capture's run mode must not steer a calibration run: a time-lapse mode would end
    // it after one frame with no average. Manual lets the frame target alone end it.
    state.capture_kind.exchange(Ids::capture_by_hand);
    settings.Filename_Parameters.path = view_state.path;
    settings.Filename_Parameters.prefix = view_state.file_name;
    settings.Filename_Parameters.index = 0;
    // One less than the number asked for, because progress counts from 0: 20 frames give a target
    // of 19, and show_progress(19) reads "20 of 20". Validation has ensured at least 2, so the
    // target is 1 or more.
    state.master_frame_target.exchange(frame_number - 1);
    if (view_state.format_selection == 0) {
        settings.Filename_Parameters.extension = ".fits";
        state.output_format.exchange(Ids::output_fits);
    } else {
        settings.Filename_Parameters.extension = ".tiff";
        state.output_format.exchange(Ids::output_tiff);
    }
    // A finish request left by an earlier run must not end this one at its first frame.
    state.capture_complete.exchange(false);
    // Folder, prefix and start time are kept apart from the settings so that kept_files can still
    // find this run's files if the camera is lost.
    run_folder = std::filesystem::path(view_state.path);
    run_prefix = view_state.file_name;
    // A second back: a file system keeping whole seconds stamps the first frame no earlier.
    run_started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    log_line_value("[CAL_UI] Calibration capture started, frames: ", frame_number, Log_Level::capture_started);
    show_progress(0);
    view_state.info_large_font = true;
    // Collecting is switched on last, when path, prefix, format, run mode and target are all in
    // place for the code that reads this state.
    state.master_build.exchange(Ids::master_collect);
}

void Calibration_Frames_Logic::show_progress(int count)
{
    view_state.info = {"", "Capturing: " + std::to_string(count + 1) + " of " + std::to_string(frame_number) +
                               " frames"};
    // A DSLR has to be asked for each photo. start_capture's call with 0 requests the first one,
    // and every later progress call that gets through requests the next.
    if (dslr())
        host.post_to_main(Calibration_Messages::dslr_take_photo);
}

void Calibration_Frames_Logic::on_progress(int count)
{
    // Counts still on their way after Stop leave "Cancelling, please wait" on show (a DSLR run
    // still asks for the photo it ends with).
    if (!is_capturing || (stop_requested && !dslr()))
        return;
    show_progress(count);
}

void Calibration_Frames_Logic::toggle_pause()
{
    // master_build itself records the pause, so there is no separate flag: master_abandon is the
    // paused value and master_collect the running one. Stop is unavailable while paused and comes
    // back on resuming.
    if (state.master_build.load() == Ids::master_abandon) {
        view_state.pause_label = "Pause";
        state.master_build.exchange(Ids::master_collect);
        view_state.stop_enabled = true;
    } else {
        state.master_build.exchange(Ids::master_abandon);
        view_state.pause_label = "Unpause";
        view_state.stop_enabled = false;
    }
}

void Calibration_Frames_Logic::stop_capture()
{
    // A Stop that comes once the run has ended (its end notice handled first) stops nothing:
    // the next run would otherwise be reported as cancelled.
    if (!is_capturing)
        return;
    // Set before anything else, so that progress calls no longer overwrite the cancelling text.
    // is_capturing stays true until the end notice arrives, since frames can still be written
    // until then.
    stop_requested = true;
    view_state.info = {"", "Cancelling, please wait"};
    view_state.pause_enabled = false;
    view_state.capture_enabled = false;
    view_state.stop_enabled = false;
    if (camera) {
        // A failed cancel is only logged: the request to finish below still ends the run, just not
        // before the current exposure is over.
        try {
            camera->cancel_exposure(0);
        } catch (const std::exception&) {
            log_line("[CAL_UI]: Unable to cancel the exposure, waiting for it to complete", Log_Level::info);
        }
    }
    // The run ends with the frame in hand: its end notice tells the frames on disk, and only
    // then does realtime calibration come back on (that frame still goes into the average).
    state.master_build.exchange(Ids::master_finish);
}

void Calibration_Frames_Logic::on_capture_end(int count, const std::string& master)
{
    // Once the camera is going, the run is the one its loss cut, whichever comes first of its
    // end notice and the loss's report: camera_gone tells what it kept, from the files on disk.
    if (lost)
        return;
    if (is_capturing) {
        // Copied first because report_capture_end clears stop_requested, and the test after it
        // still needs to know whether the user stopped the run.
        const bool stopped = stop_requested;
        report_capture_end(count, master);
        // A stopped run's average covers fewer frames than were asked for, so it is never adopted
        // by itself; the message leaves that choice to the user.
        if (!stopped && count > 0 && !master.empty())
            adopt_new_master(master);
    }
    // Sent even when no run was marked as going here, so the DSLR side gets its end signal in
    // either case.
    if (dslr())
        host.post_to_main(Calibration_Messages::dslr_run_ended);
}

void Calibration_Frames_Logic::restore_after_run()
{
    set_fields_enabled(true);
    view_state.pause_label = "Pause";
    // Replaces the progress text and returns the list to its normal font. It also refreshes the
    // colour flags that adopt_new_master's compatibility checks depend on.
    show_capture_info();
    pending_changes = false;
    is_capturing = false;
}

// Frees the controls, restores the calibration mode and then tells the user how the run ended. An
// empty master with a positive count means the average failed, which is also logged as an error. A
// count of 0 reports a cancelled run, and a negative count shows no message.
void Calibration_Frames_Logic::report_capture_end(int count, const std::string& master)
{
    restore_after_run();
    // Puts back the calibration that start_capture switched off, following the Activate box and
    // not status, because the user may have changed the box without confirming it.
    if (view_state.mode_selection == 0 || view_state.mode_selection == 1)
        apply_mode(view_state.activate_checked, view_state.mode_selection);
    if (count > 0 && stop_requested) {
        // A stopped run's master is made of the frames it had; it is left for the user to load.
        const std::string made = master.empty() ? "\n\nNo master frame has been made of them."
                                                : "\n\nTheir average has been saved as the master frame " + master +
                                                      ", which has not been loaded: locate it on the load page to "
                                                      "use it.";
        warning("Calibration Zivizuv has been cancelled.\n\n" + std::to_string(count) + " frames have been saved." +
                    made,
                "Cancelled");
    } else if (count > 0 && !master.empty()) {
        warning("Calibration Zivizuv complete.\n\n" + std::to_string(count) +
                    " frames have been saved together with the average into the path specified.",
                "Complete");
    } else if (count > 0) {
        log_line("[CAL_UI] Calibration capture ended without an average frame, frames: " + std::to_string(count),
                 Log_Level::error);
        warning("Calibration Zivizuv complete.\n\n" + std::to_string(count) +
                    " frames have been saved into the path specified, but no average could be made of them: no "
                    "master frame has been saved.\n\nThe log tells why.",
                "Warning");
    } else if (count == 0) {
        warning("Calibration Zivizuv Cancelled, no frames saved.", "Cancelled");
    }
    view_state.ok_enabled = true;
    // Cleared only after the messages, which choose their text by it. Left set, it would let on_ok
    // and can_close pass during the next run.
    stop_requested = false;
}

// The master a finished run has just written is the one the user made it for: it stands
// loaded and switched on, as if located on the load page, so that OK applies it. A bias master
// is never applied, and neither is one where realtime calibration is not available.
void Calibration_Frames_Logic::adopt_new_master(const std::string& path)
{
    // These cases leave the new master on disk only. When loading fails below, load_master_frame
    // has already told the user why, and the controls stay as they were.
    if (kind == Calibration_Kind::bias || !view_state.load_radio_enabled || state.integration_active.load())
        return;
    // The compatibility checks read the stream description of the info fill the run's end made.
    if (!load_master_frame(path, master_file_type(path)))
        return;
    view_state.master_path = path;
    view_state.master_tooltip = path;
    view_state.activate_checked = true;
    if (view_state.mode_selection == 0 || view_state.mode_selection == 1)
        apply_mode(true, view_state.mode_selection);
}

void Calibration_Frames_Logic::on_engine_error(const std::string& text)
{
    error(text);
    restore_after_run();
    // The engine has dropped the run: no end notice follows.
    stop_requested = false;
}

void Calibration_Frames_Logic::on_engine_warning(const std::string& text) { warning(text); }

// ---- masters ---------------------------------------------------------------------------------------------

void Calibration_Frames_Logic::apply_mode(bool own_on, int mode_index)
{
    // Sets the dialog's own correction to the value wanted now and the other one to its confirmed
    // value, so a flat dialog cannot disturb the dark correction or the reverse. It acts on the
    // live state at once; can_close undoes it from status.
    if (flat_dialog())
        set_capture_state_mode(own_on, status.dark_active, mode_index, state);
    else
        set_capture_state_mode(status.flat_active, own_on, mode_index, state);
}

void Calibration_Frames_Logic::locate()
{
    const std::string path = host.choose_master_file();
    if (path.empty()) {
        warning("Warning\n\nPlease select a valid calibration frame before clicking OK");
        return;
    }
    if (!load_master_frame(path, master_file_type(path))) {
        // Only the text changes: Locate stays enabled, so another file can be tried straight away.
        view_state.master_path = "Invalid Calibration Frame";
        return;
    }
    view_state.master_path = path;
    view_state.master_tooltip = path;
}

// Compares a master's header with the current stream and explains the first mismatch to the user.
// It relies on the flags from the last fill_info call, and read_master calls it before loading any
// pixels.
bool Calibration_Frames_Logic::check_master_compatibility(int width, int height, int channels, int depth)
{
    if (width != frame_width || height != frame_height) {
        warning("The resolution of your calibration frame does not match your current settings.\n\nSupplied: " +
                    std::to_string(width) + " x " + std::to_string(height) + " but should be: " +
                    std::to_string(frame_width) + " x " + std::to_string(frame_height) + "\n\n" + match_hint,
                "Notice");
        return false;
    }
    if (channels == 3 && raw_flag) {
        warning(std::string("You are currently configured to capture RAW data but the supplied calibration frame is "
                            "colour.\n\n") + match_hint);
        return false;
    }
    if (channels == 1 && rgb_flag) {
        warning(std::string("You are currently configured to capture RGB data but the supplied calibration frame is "
                            "not RGB.\n\n") + match_hint);
        return false;
    }
    if (channels == 3 && grey_flag) {
        warning(std::string("You are currently configured to capture greyscale data but the supplied calibration "
                            "frame is RGB.\n\n") + match_hint);
        return false;
    }
    // Depths must agree because load_master_frame picks the sample type by the stream: 16-bit
    // streams read uint16_t samples, 8-bit streams uint8_t.
    if (sixteen_bit && depth != 16) {
        std::string text = "You are currently configured to capture 16-bit data but the supplied calibration frame "
                           "is 8-bit.\n\n";
        if (state.integration_active.load())
            text += "Frame integration operates in 16-Bit mode. If you would like to calibrate frame integrated "
                    "data then capture the calibration frames with your required integration level already "
                    "set.\n\n";
        warning(text + match_hint);
        return false;
    }
    if (!sixteen_bit && depth == 16) {
        warning(std::string("You are currently configured to capture 8-bit data but the supplied calibration frame is "
                            "16-bit.\n\n") + match_hint);
        return false;
    }
    // The calibration engine reads a value per sample of its own layout: a master with fewer
    // samples would be read past its end.
    if (calibration) {
        // read_master will debayer a one-channel master in this mode, so it is counted with the
        // three channels it will have. Without that, a 1920 x 1080 RAW master would count
        // 2,073,600 samples against the 6,220,800 a three-channel engine needs and be refused.
        const int loaded_channels = channels == 1 && raw_flag && state.debayer_output.load() == 1 ? 3 : channels;
        const size_t needed = size_t(calibration->get_width()) * calibration->get_height() *
                              (calibration->get_channels() == 1 ? 1u : 3u);
        if (size_t(width) * size_t(height) * size_t(loaded_channels) < needed) {
            warning(std::string("The supplied calibration frame does not have the colour layout of your current "
                                "stream.\n\n") + match_hint);
            return false;
        }
    }
    return true;
}

// Loads a master in two passes, header first and pixels second, so that an unsuitable file is
// refused before its data is read. The samples are then debayered if the stream calls for it and
// passed to take_master. T must match the stream's depth.
template <typename T>
bool Calibration_Frames_Logic::read_master(const std::string& path, Master_File_Type type)
{
    std::unique_ptr<T[]> samples;
    int width = 0, height = 0, channels = 0, depth = 0;
    try {
        if (type == Master_File_Type::fits) {
            FITS_Processor reader;
            int32_t w = 0, h = 0, planes = 0, bitpix = 0;
            T* buffer = nullptr;
            // The choice is made at compile time because each FITS loader takes a pointer to its
            // own sample type; a plain if would not compile for the other T.
            auto load = [&](bool data) {
                if constexpr (sizeof(T) == 2)
                    reader.load_fits_16bit(&buffer, w, h, planes, bitpix, path, data);
                else
                    reader.load_fits_8bit(&buffer, w, h, planes, bitpix, path, data);
            };
            load(false);
            if (!check_master_compatibility(w, h, planes, bitpix))
                return false;
            // The buffer is a raw pointer until samples takes it over. If the loader allocates and
            // then throws, it is freed here before the outer handler shows the message; delete[]
            // on null does nothing.
            try {
                load(true);
            } catch (...) {
                delete[] buffer;
                throw;
            }
            samples.reset(buffer);
            width = w, height = h, channels = planes, depth = bitpix;
        } else {
            TIFF_Processor reader;
            uint8_t* buffer = nullptr;
            uint32_t w = 0, h = 0;
            uint16_t spp = 0, bits = 0;
            auto load = [&](bool data) {
                if constexpr (sizeof(T) == 2)
                    reader.load_tiff_widened(buffer, w, h, spp, bits, path, data);
                else
                    reader.load_tiff(buffer, w, h, spp, bits, path, data);
            };
            load(false);
            if (!check_master_compatibility(int(w), int(h), spp, bits))
                return false;
            load(true);
            // Owns the loader's bytes from here on, so they are freed even if the allocation below
            // throws.
            std::unique_ptr<uint8_t[]> bytes(buffer);
            // A count of samples, not bytes: 4 x 2 pixels with 3 channels make 24 samples, held in
            // 48 bytes when T is 16 bits wide. size_t comes first so the product is not computed
            // in 32 bits.
            const size_t n = size_t(w) * h * spp;
            samples.reset(new T[n]);
            std::copy_n(reinterpret_cast<const T*>(bytes.get()), n, samples.get());
            width = int(w), height = int(h), channels = spp, depth = bits;
        }
    } catch (const std::exception& e) {
        error(e.what());
        return false;
    }
    (void)depth;
    std::unique_ptr<T[]> debayered;
    // The same debayer state for which fill_info describes the stream as RAW. The pattern comes
    // from the host and the algorithm from the live state, so the master is converted with the
    // current settings.
    if (state.debayer_output.load() == 1 && state.debayer_enabled.load() && channels == 1) {
        debayered.reset(new T[size_t(width) * height * 3]());
        Debayer debayer;
        if constexpr (sizeof(T) == 2)
            debayer.debayer_16(samples.get(), debayered.get(), host.bayer_pattern(), 1,
                               state.debayer_algorithm.load(), width, height);
        else
            debayer.debayer_8(samples.get(), debayered.get(), host.bayer_pattern(), 1, state.debayer_algorithm.load(),
                              width, height);
        channels = 3;
    }
    // take_master builds its own arrays from these samples, so both local buffers can be freed on
    // return.
    take_master(debayered ? debayered.get() : samples.get(), width, height, channels);
    return true;
}

bool Calibration_Frames_Logic::load_master_frame(const std::string& path, Master_File_Type type)
{
    // The type and file checks come first because the readers open the path directly. Each failure
    // shows its own message, so callers only need the result.
    if (type == Master_File_Type::invalid) {
        error("Invalid calibration frame");
        return false;
    }
    // A pipe, device or folder under a master's name would hold the window in the reader's open.
    if (const std::string problem = user_file_problem(path); !problem.empty()) {
        error("The calibration frame \"" + path + "\" " + problem + ".");
        return false;
    }
    // The compatibility checks read the stream description of the last info-list fill.
    return sixteen_bit ? read_master<uint16_t>(path, type) : read_master<uint8_t>(path, type);
}

// Converts the samples into the form the engine takes: multipliers for a flat, 32-bit values for a
// dark. The result stays in the dialog as a pending change and does not touch the engine. A bias
// dialog would take the dark branch.
template <typename T>
void Calibration_Frames_Logic::take_master(const T* samples, int width, int height, int channels)
{
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000 and would overflow a 32-bit int.
    const size_t pixels = size_t(width) * height;
    const size_t n = pixels * size_t(channels);
    // Size and channel count describe whichever new array is waiting; hand_over_master needs them
    // to walk it in steps of three.
    new_size = n;
    new_channels = channels;
    if (flat_dialog()) {
        new_flat = flat_factors_from_master(samples, pixels, channels);
        flat_loaded = true;
        master_loaded_controls("Flat Calibration Frame: Loaded");
    } else {
        new_dark.reset(new int32_t[n]);
        for (size_t i = 0; i < n; ++i)
            new_dark[i] = int32_t(samples[i]);
        dark_loaded = true;
        master_loaded_controls("Dark Calibration Frame: Loaded");
    }
    pending_changes = true;
}

void Calibration_Frames_Logic::master_loaded_controls(const std::string& info_line)
{
    view_state.deactivate_enabled = true;
    // One master at a time: the current one has to be removed with deactivate before another can
    // be located.
    view_state.locate_enabled = false;
    view_state.activate_enabled = true;
    view_state.info = {"", info_line};
}

// Removes the dialog's own master from the working state. Correction stops at once through
// apply_mode, but status is untouched until on_ok, so leaving through can_close brings the earlier
// correction back.
void Calibration_Frames_Logic::deactivate()
{
    const char* word = flat_dialog() ? "Flat Field" : "Dark Frame";
    if (!ask(std::string("Do you want to remove your ") + word + " and deactivate " + word + " correction?"))
        return;
    pending_changes = true;
    (flat_dialog() ? flat_loaded : dark_loaded) = false;
    new_flat.reset();
    new_dark.reset();
    apply_mode(false, view_state.mode_selection);
    view_state.master_path.clear();
    view_state.master_tooltip.clear();
    view_state.locate_enabled = true;
    view_state.deactivate_enabled = false;
    view_state.activate_checked = false;
    view_state.activate_enabled = false;
}

void Calibration_Frames_Logic::on_mode_choice(int selection)
{
    // can_close refuses to leave while this is set and asks for OK, because only on_ok stores the
    // new mode in status.
    mode_changed = true;
    view_state.mode_selection = selection;
    if (selection == 1)
        warning("This mode will only calibrated the display.\n\nSaved data will not be affected.");
    else
        state.calibrated_histogram.exchange(true);
    // With no master loaded the choice is only remembered in view_state; there is no correction to
    // switch.
    if (own_loaded())
        apply_mode(view_state.activate_checked, selection);
}

void Calibration_Frames_Logic::on_activate(bool checked)
{
    view_state.activate_checked = checked;
    if (own_loaded())
        apply_mode(checked, view_state.mode_selection);
}

// The new master's arrays go to the engine in the engine's channel order. AVI and BMP take blue
// first: an engine still in red-green-blue order is switched over with both its arrays; one
// already switched gets only the new array turned, so the other keeps its order.
void Calibration_Frames_Logic::hand_over_master()
{
    // Nothing to do when OK confirms only a change of mode or of the Activate box: the engine
    // already has its arrays.
    if (!calibration || (!new_flat && !new_dark))
        return;
    // Channel order matters only when both the master and the engine have three channels; a
    // one-channel array is passed on as it is.
    const bool three = new_channels == 3 && calibration->get_channels() == 3;
    const bool turn_new = three && !calibration->is_rgb_order();
    // Swaps the first and third value of each pixel, so 1, 2, 3 becomes 3, 2, 1. The test on p + 2
    // keeps the last step inside the array.
    auto turn = [&](auto& values) {
        for (size_t p = 0; p + 2 < new_size; p += 3)
            std::swap(values[p], values[p + 2]);
    };
    if (new_flat && turn_new)
        turn(new_flat);
    if (new_dark && turn_new)
        turn(new_dark);
    // turn_new and blue_first exclude each other: either the new array is turned to suit an engine
    // already in blue-first order, or the whole engine is switched below. Doing both would turn
    // the new array twice, back to where it began.
    const int format = settings.Capture_Parameters.save_options_8bit;
    const bool blue_first = three && !turn_new && !sixteen_bit && (format == 0 || format == 1);
    // The capture and preview threads may be calibrating with the arrays being replaced.
    calibration->while_idle([&] {
        if (new_flat)
            calibration->set_flat_factors(std::move(new_flat));
        if (new_dark)
            calibration->set_dark_frame(std::move(new_dark));
        // Has to follow the two set calls, so that the new array is turned together with the one
        // the engine already had.
        if (blue_first)
            calibration->swap_red_blue(false);
    });
}

// Confirms the dialog: working flags go into status, the new master goes to the engine, and the
// engine is released when no master is left in use. False keeps the dialog open. A run that is
// already stopping does not block it.
bool Calibration_Frames_Logic::on_ok()
{
    if (is_capturing && !stop_requested) {
        warning("Calibration frames are currently being captured. Please wait for the operation to complete or click "
                "the 'Stop' button.");
        return false;
    }
    // Each kind writes only its own fields. A master that was removed also clears its active flag
    // and path, and a bias dialog changes neither set.
    if (kind == Calibration_Kind::dark) {
        status.dark_in_use = dark_loaded;
        status.dark_active = dark_loaded && view_state.activate_checked;
        status.dark_path = dark_loaded ? view_state.master_path : std::string();
    } else if (kind == Calibration_Kind::flat) {
        status.flat_in_use = flat_loaded;
        status.flat_active = flat_loaded && view_state.activate_checked;
        status.flat_path = flat_loaded ? view_state.master_path : std::string();
    }
    status.mode_index = view_state.mode_selection;
    if (kind != Calibration_Kind::bias && own_loaded())
        hand_over_master();
    if (flat_dialog())
        host.stop_brightness_timer();
    // With no flat and no dark in use nothing needs the engine. The pointer is cleared with the
    // release, so later code here cannot reach the released object.
    if (!status.flat_in_use && !status.dark_in_use) {
        host.release_calibration_engine();
        calibration = nullptr;
    }
    return true;
}

// Decides whether the dialog may be left without OK and, if so, rolls the live state back. All
// refusals come before the first change, so a refused close leaves everything as it was.
bool Calibration_Frames_Logic::can_close()
{
    // A stopped run still ending goes on without the dialog (its notices then reach nobody).
    if (is_capturing && !stop_requested) {
        warning("Calibration frames are currently being captured. Please wait for the operation to complete or click "
                "the 'Stop' button.");
        return false;
    }
    if (pending_changes && !ask("Change are pending, if you cancel this dialog all operations will be cancelled.\n\n"
                                "Do you want to cancel all operations?"))
        return false;
    if (mode_changed) {
        warning("You have changed the calibration mode, please press OK to confirm.");
        return false;
    }
    if (flat_dialog())
        host.stop_brightness_timer();
    // Activate, deactivate and adopted masters have acted on the live state; this returns it to
    // the flags last confirmed in status.
    set_capture_state_mode(status.flat_active, status.dark_active, view_state.mode_selection, state);
    // A master loaded here never reached the engine: its arrays are as they were.
    new_flat.reset();
    new_dark.reset();
    if (!status.flat_in_use && !status.dark_in_use) {
        host.release_calibration_engine();
        calibration = nullptr;
    }
    return true;
}

void Calibration_Frames_Logic::report_left_run()
{
    if (!is_capturing || !stop_requested)
        return;
    // The stopped run ends without the dialog. Its average is made only while the engine
    // still has its calibration arrays: once can_close has released them, a master is on disk
    // already or never will be.
    const Kept_Files kept = kept_files();
    std::string text = "Calibration Zivizuv has been cancelled while the run was ending.\n\n" +
                       std::to_string(kept.frames) +
                       " frames have been saved so far; they stay in the path specified, with the run's capture log.";
    if (!kept.master.empty())
        text += "\n\nTheir average has been saved as the master frame " + kept.master +
                ", which has not been loaded.";
    else if (calibration)
        text += "\n\nThe run's master frame is made when it ends; it will not be loaded.";
    else
        text += "\n\nNo master frame has been made of them, and none has been loaded.";
    warning(text, "Cancelled");
}

// Finds what the last run wrote by looking at the disk, for cases where no end notice will tell. A
// file counts if its extension, prefix and write time fit the run. With the prefix "dark_", a new
// "dark_1.fits" adds to the frames and a new "dark_master.fits" becomes the master path.
Calibration_Frames_Logic::Kept_Files Calibration_Frames_Logic::kept_files() const
{
    Kept_Files kept;
    // The folder is set only by start_capture, so an empty one means no run was started and there
    // is nothing to search.
    if (run_folder.empty())
        return kept;
    // The error_code overloads keep a missing or unreadable folder from throwing. An error on the
    // way ends the walk, and the files found so far are still reported. The walk is recursive, so
    // files in subfolders are found too.
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(run_folder, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        std::string ext = p.extension().string();
        // The cast to unsigned char is required: tolower is undefined for negative values, which
        // plain char can give for non-ASCII names.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".fits" && ext != ".fit" && ext != ".tiff" && ext != ".tif")
            continue;
        const std::string name = p.filename().string();
        // rfind with position 0 can match only at the start, which makes it a prefix test without
        // scanning the whole name.
        if (name.rfind(run_prefix, 0) != 0)
            continue;
        std::error_code time_error;
        const auto written = std::filesystem::last_write_time(p, time_error);
        // The time test keeps out files of earlier runs that used the same folder and prefix.
        if (time_error || written < run_started || !it->is_regular_file(time_error))
            continue;
        if (name.find("_master") != std::string::npos)
            kept.master = p.string();
        else
            ++kept.frames;
    }
    return kept;
}

void Calibration_Frames_Logic::camera_going()
{
    // camera_gone calls this again, so a second call must change nothing.
    if (lost)
        return;
    // From here on on_capture_end ignores end notices. is_capturing is deliberately left alone,
    // because camera_gone reads it to tell whether a run was cut.
    lost = true;
    camera = nullptr;
    calibration = nullptr;
    new_flat.reset();
    new_dark.reset();
    if (flat_dialog())
        host.stop_brightness_timer();
    view_state.capture_enabled = false;
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
    view_state.locate_enabled = false;
    view_state.activate_enabled = false;
    view_state.deactivate_enabled = false;
    view_state.ok_enabled = false;
}

// Ends a run cut by the loss of the camera and returns the text to show, or an empty string when
// no run was going. It does not show a message itself.
std::string Calibration_Frames_Logic::camera_gone()
{
    camera_going();
    if (!is_capturing)
        return {};
    // Read before it is cleared a few lines down, so the text can mention that the run was already
    // stopping.
    const bool stopped = stop_requested;
    const Kept_Files kept = kept_files();
    restore_after_run();
    stop_requested = false;
    // restore_after_run has just enabled the fields, which must not be usable without a camera.
    // Disabling them turns Stop and possibly Pause on, hence the two lines that follow; the order
    // of these calls matters.
    set_fields_enabled(false);
    view_state.stop_enabled = false;
    view_state.pause_enabled = false;
    view_state.info = {"", "The camera has been disconnected"};
    std::string text = std::string("The camera was lost during the calibration run") +
                       (stopped ? " (it was stopping)" : "") + ".\n\n" + std::to_string(kept.frames) +
                       " frames have been saved; they and the capture log are kept in the path specified.";
    if (!kept.master.empty())
        text += "\n\nTheir average has been saved as the master frame " + kept.master + ", which has not been loaded.";
    else
        text += "\n\nNo master frame has been made, and none has been loaded.";
    log_line("[CAL_UI] " + text, Log_Level::info);
    return text;
}

} // namespace Orvantel
