/*
 * Moves camera settings between stored profiles and the running program. The apply methods read a
 * flat list of nullable numbers from the store, walk it in fixed-size groups that start with value
 * and control id, and pass them to two shared helpers which decide whether a value may be applied,
 * hand it to the main window or the camera, and then store it in Capture_State. The context has to
 * be set first. Auto flags block the manual values they govern, so applying the auto values
 * earlier or later changes the result. A control that fails inside a helper is logged and the rest
 * continue, while a failed read is logged and rethrown.
 */
#include "camera/profile_ctrl.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"

namespace Orvantel {

using C = Control_Id;

namespace {

// Groups read from the store are indexed as the file lays them out; a profile with missing
// values (no row, or a NULL that a step cannot do without) ends the step like an index past
// the end of the list.
int64_t at(const Profile_Values& values, size_t index) {
    // The bounds test comes first, so an index past the end is not used to read an element. Both
    // cases throw the same exception, which the apply methods catch, log and pass on.
    if (index >= values.size() || !values[index]) throw std::out_of_range("vector");
    return *values[index];
}

bool present(const Profile_Values& values, size_t index) { return index < values.size() && values[index]; }

// Stream formatting keeps up to six significant digits and drops trailing zeros, so 1.5 gives
// "1.5" and 2.0 gives "2", where std::to_string would give "1.500000" and "2.000000".
std::string default_format(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// A group whose value or id is NULL (a column added after the profile was stored) is skipped.
bool group_missing(const Profile_Values& values, size_t i, size_t group) {
    // A cut-off last group is an error, not a gap. With 7 values in groups of 3, the groups at 0
    // and 3 are handled, then 6 + 3 exceeds 7 and this throws.
    if (i + group > values.size()) throw std::out_of_range("vector");
    // Just the first two columns decide. A NULL further along in the group does not cause a skip.
    if (present(values, i) && present(values, i + 1)) return false;
    log_line("[PROFILES] Not applying a value missing from the profile (column " + std::to_string(i) + ")",
             Log_Level::warning);
    return true;
}

} // namespace

// Translates what a profile stores into a position in a main window choice. Values outside the
// known set get a fixed fallback entry instead of an error, and ids without a case come back
// unchanged.
int64_t profile_function_index(Control_Id id, int64_t value) {
    switch (id) {
        case C::profile_bin16_bright: {
            // The factors in the order of the choice, after its first entry (any other factor).
            constexpr int64_t factors[] = {2, 4, 6, 8, 12, 16, 24, 32, 64};
            const auto* found = std::find(std::begin(factors), std::end(factors), value);
            // The added 1 leaves entry 0 for a factor that is not in the table: 8 sits at offset 3
            // and gives 4, 64 gives 9, and 5 gives 0.
            return found == std::end(factors) ? 0 : found - std::begin(factors) + 1;
        }
        case C::profile_debayer_algorithm:
            // Counts from the first algorithm id, so this relies on the ids being consecutive and
            // in the same order as the choice. A value outside the range selects entry 3.
            return value >= Ids::debayer_nearest && value <= Ids::debayer_hq_linear ? value - Ids::debayer_nearest : 3;
        case C::profile_debayer_mode:
            return value == Ids::debayer_output_raw ? 1 : value == Ids::debayer_output_rgb ? 0 : 2;
        case C::profile_bayer_pattern:
            // Pattern ids serve as choice positions without an offset, so renumbering them would
            // shift the selection. Other values select entry 3.
            return value >= Ids::bayer_rggb && value <= Ids::bayer_gbrg ? value : 3;
        default:
            return value;
    }
}

profile_ctrl::profile_ctrl(Profile_Owner& owner_window) : owner(owner_window), store(std::make_unique<profiles_db>()) {}

profile_ctrl::~profile_ctrl() {
    // Closed explicitly while the object still exists; the unique_ptr member is destroyed after
    // this body has run.
    if (store) store->close();
}

// State and camera are kept by address, so both must outlive their use here. The camera may be
// null: the methods that need one then fail through connected_camera instead of dereferencing it.
// Calling this again replaces the whole context.
void profile_ctrl::set_context(Capture_State& state, Cam_Processor* connected, Support_Flags supported_flags,
                               const Control_Ranges& ranges, const Exposure_Limits& exposure_limits, bool percent) {
    capture_state = &state;
    camera = connected;
    control_supported = supported_flags;
    control_ranges = ranges;
    exposure_range = &exposure_limits;
    percent_units = percent;
}

// Guards the order of calls: using the controller before set_context raises a logic_error here
// instead of following a null pointer.
Capture_State& profile_ctrl::state() {
    if (!capture_state) throw std::logic_error("Profile controller used without its context");
    return *capture_state;
}

Cam_Processor& profile_ctrl::connected_camera() {
    if (!camera) throw std::runtime_error("No camera is connected");
    return *camera;
}

bool profile_ctrl::supported(Control_Id id) const {
    // A negative number marks an id that cannot be looked up, so it is ruled out before the index
    // is formed. An index beyond the flags counts as unsupported.
    return control_number(id) >= 0 && control_index(id) < control_supported.size() &&
           control_supported[control_index(id)] != 0;
}

// Returns the number of stored names, which is 0 for an empty store. When the current profile is
// not among the entries, nothing is selected here and that is not treated as an error.
int profile_ctrl::populate_profile_choice(Profile_Choice& choice) {
    log_line("[PROFILES] Populating choice UI component", Log_Level::info);
    try {
        std::vector<std::string> names;
        store->list_profile_names(names);
        // Cleared after the names have been read, so a failing read leaves the old entries in
        // place.
        choice.clear();
        for (const auto& n : names) choice.append(n);
        const std::string current = store->get_current_profile();
        for (unsigned i = 0; i < choice.count(); ++i)
            if (choice.text_at(i) == current) {
                choice.select(i);
                break;
            }
        log_line("[PROFILES] Successfully populated the choice UI component", Log_Level::info);
        return static_cast<int>(names.size());
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error populating the choice UI component: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Records which profile is current and nothing more; no camera or capture setting changes until
// the apply methods are called.
void profile_ctrl::set_current_profile(const std::string& name) {
    log_line("[PROFILES] Setting current profile: " + name, Log_Level::info);
    try {
        store->set_current_profile(name);
        log_line("[PROFILES] Successfully set current profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error setting current profile: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Overwrites the named profile with the settings now in use. Declining the question returns
// normally, just as success does, so a caller cannot tell the two apart from the call itself.
void profile_ctrl::store_profile_values(const std::string& name, bool skip_confirmation) {
    log_line("[PROFILES] Setting profile values for profile: " + name, Log_Level::info);
    if (!skip_confirmation &&
        !owner.ask_yes_no("Update Profile", "This function will update the " + name +
                                                " profile with camera values currently set. All old values will "
                                                "be lost.\n\nDo you want to continue?")) {
        log_line("[PROFILES] Not applying values, user cancelled: " + name, Log_Level::info);
        return;
    }
    try {
        // Fetched before the first write, so without a camera this throws while the stored profile
        // is still unchanged.
        Cam_Processor& cam = connected_camera();
        uint16_t width = 0, height = 0;
        cam.get_resolution(width, height);
        store->write_primary_values(cam.get_camera_name(), cam.get_current_format_name(), width, height, name);
        // Reads the live values from Capture_State, not from the window. Without exposure limits
        // in the context, default-constructed ones are passed.
        store->write_camera_values(state(), control_supported, control_ranges,
                                   exposure_range ? *exposure_range : Exposure_Limits{}, name);
        store->write_function_values(state(), control_supported, cam.is_16bit_mode(), name);
        log_line("[PROFILES] Successfully set profile values for profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error setting profile values: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Compares the stored camera name, pixel format and resolution with the connected camera and
// reports the first mismatch to the user. False means the profile does not fit; a missing camera
// or a store failure is thrown instead, so callers must handle both outcomes.
bool profile_ctrl::validate_profile(const std::string& name) {
    log_line("[PROFILES] Validating profile: " + name, Log_Level::info);
    try {
        Cam_Processor& cam = connected_camera();
        uint16_t width = 0, height = 0;
        cam.get_resolution(width, height);
        const std::string connected = cam.get_camera_name();
        const std::string format = cam.get_current_format_name();
        std::string stored_camera, stored_format;
        int stored_width = 0, stored_height = 0;
        store->read_primary_values(stored_camera, stored_format, stored_width, stored_height, name);

        // The camera has to be compared first, because the messages of the next two checks state
        // that the profile is valid for the connected camera.
        if (stored_camera != connected) {
            owner.show_message("Invalid Configuration",
                               "This profile is invalid and has NOT been applied. \n\nThis profile has been "
                               "created for the " +
                                   stored_camera + " and you are connected to " + connected +
                                   ".\n\nThis configuration is invalid. Please select a valid profile or create "
                                   "a new one for the currently connected camera.");
            log_line("[PROFILES] Invalid Profile: Profile is configured for " + stored_camera + " camera but " +
                         connected + " is connected",
                     Log_Level::warning);
            return false;
        }
        if (stored_format != format) {
            owner.show_message("Invalid Configuration",
                               "This profile is valid for the connected camera but uses a different Pixel "
                               "Format.\n\nThe Pixel Format supported by this profile is " +
                                   stored_format + " but Orvantel is configured for the " + format +
                                   " Pixel Format.\n\nChange the Pixel Format to " + stored_format +
                                   " to use this profile.");
            log_line("[PROFILES] Invalid Profile: Profile is configured for " + stored_format +
                         " pixel format but " + format + " is in use",
                     Log_Level::warning);
            return false;
        }
        // The 16-bit camera sizes are widened to int for the comparison, so an out-of-range stored
        // number such as -1 or 70000 cannot match by wrapping round.
        if (stored_width != width || stored_height != height) {
            const std::string stored_size = std::to_string(stored_width) + "x" + std::to_string(stored_height);
            const std::string current_size = std::to_string(width) + "x" + std::to_string(height);
            owner.show_message("Invalid Configuration",
                               "This profile is valid for the connected camera but uses a different "
                               "resolution.\n\nThe resolution supported by this profile is " +
                                   stored_size + " but Orvantel is configured for " + current_size +
                                   "\n\nChange the Resolution to " + stored_size + " to use this profile.");
            log_line("[PROFILES] Invalid Profile: Profile is configured for " + stored_size + "  but " +
                         current_size + " is in use",
                     Log_Level::warning);
            return false;
        }
        log_line("[PROFILES] Successfully validated profile: " + name, Log_Level::info);
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error validating profile: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Tells whether an automatic mode currently owns a control, judged by the live flags in
// Capture_State. The white balance controls share one flag. Without a context the answer is false,
// whereas state() would throw.
bool profile_ctrl::is_auto_enabled(Control_Id id) const {
    if (!capture_state) return false;
    if (is_white_balance(id)) return capture_state->auto_wb.load();
    if (id == Control_Id::gain) return capture_state->auto_gain.load();
    if (id == Control_Id::exposure) return capture_state->auto_exposure.load();
    return false;
}

// Applies one value that has no slider. An active auto mode is tested first, then camera support,
// then any condition of the control itself; after that the main window is told and the target
// atomic written. The force argument bypasses the support test alone, not the auto test.
// Exceptions end here in the log, so one bad control does not stop the caller's loop.
void profile_ctrl::apply_control(Control_Id id, int64_t value, const std::string& label, Target target, bool force) {
    if (is_auto_enabled(id)) {
        log_line("[PROFILES] Not applying " + label + " auto is enabled", Log_Level::info);
        return;
    }
    if (!force && !supported(id)) {
        log_line("[PROFILES] Not applying profile control: " + label + " (not supported in configuration)",
                 Log_Level::info);
        return;
    }
    try {
        switch (id) {
            case C::greyscale: case C::sixteen_bit_mapping: case C::flip:
            case C::auto_gain: case C::auto_exposure: case C::auto_wb:
            case C::profile_sw_active: case C::profile_preview_performance:
                // The window is told before the atomic is written below, so if its handler throws,
                // the target keeps its old value.
                owner.apply_profile_function(id, value);
                break;
            case C::profile_sw_save:
                // Reads the live flag, which the row for the active switch sets in the same pass.
                // A profile that turns software controls on therefore needs that row ahead of this
                // one, or this value is skipped.
                if (!state().sw_controls_active.load()) {
                    log_line("[PROFILES] Not applying profile control: " + label + " (software controls inactive)",
                             Log_Level::info);
                    return;
                }
                owner.apply_profile_function(id, value);
                break;
            case C::profile_bin16_transform: case C::profile_bin16_bright: case C::profile_bin16_coef:
            case C::profile_debayer_algorithm: case C::profile_debayer_mode: case C::profile_bayer_pattern: {
                // The comparison depends on the enumerator order: the 16-bit ids must stay at or
                // below profile_bin16_coef and the debayer ids above it. A new id placed on the
                // wrong side would be tested against the wrong condition.
                const bool possible = id <= C::profile_bin16_coef ? connected_camera().is_16bit_mode()
                                                               : state().debayer_enabled.load();
                if (!possible) {
                    log_line("[PROFILES] Not applying profile control: " + label + " (not supported in configuration)",
                             Log_Level::info);
                    return;
                }
                // The window receives a choice position while the target below receives the stored
                // value. For a 16-bit brightness of 8 the window gets 4 and the atomic gets 8.
                owner.apply_profile_function(id, profile_function_index(id, value));
                break;
            }
            default:
                break;
        }
        // The variant picks the kind of store: the number itself for an integer target, or true
        // for any nonzero value for a flag. An empty target returns without the "Applied" message.
        if (auto* number = std::get_if<std::atomic<int32_t>*>(&target)) {
            (*number)->store(static_cast<int32_t>(value));
        } else if (auto* on = std::get_if<std::atomic<bool>*>(&target)) {
            (*on)->store(value != 0);
        } else {
            return;
        }
        log_line_value("[PROFILES] Applied profile value " + label + " = ", static_cast<int>(value), Log_Level::info);
    } catch (const std::exception& e) {
        log_line("[PROFILES] Error setting control " + label + "\n\n" + e.what(), Log_Level::error);
    }
}

// Applies one value that is shown by a slider with a text field. Software gains and the 16-bit
// coefficient change program state, other ids go to the camera, and each route prepares its own
// text. The window and the optional target are updated once that has worked, so an early return or
// an exception leaves them as they were.
void profile_ctrl::apply_slider_control(Control_Id id, int64_t value, Profile_Slider_Pair* pair,
                                        const std::string& label, bool force, std::atomic<int32_t>* target) {
    // A null pair comes from pair_at when the caller's span is too short. It is tested before
    // anything else, so the camera is not changed without its slider following.
    if (!pair) {
        log_line("[PROFILES] Internal error setting control " + label, Log_Level::error);
        return;
    }
    if (is_auto_enabled(id)) {
        log_line("[PROFILES] Not applying " + label + " auto is enabled", Log_Level::info);
        return;
    }
    if (!force && !supported(id)) {
        log_line("[PROFILES] Not applying profile control: " + label + " (not supported in configuration)",
                 Log_Level::info);
        return;
    }
    try {
        std::string text;
        // A range test on the enumerators: gain, gamma, brightness and contrast of the software
        // controls have to stay between these two ends, with no unrelated id among them.
        if (id >= C::profile_sw_gain && id <= C::profile_sw_contrast) {
            if (!state().sw_controls_active.load()) {
                log_line("[PROFILES] Not applying profile control: " + label + " (software controls inactive)",
                         Log_Level::info);
                return;
            }
            if (id == C::profile_sw_gain) {
                // The slider works in hundredths, so 150 becomes a gain of 1.5. The factor is a
                // float and cannot go through the integer target, so it is stored and logged here;
                // the shared log line at the end runs just when a target is given.
                const float gain = static_cast<float>(value) / 100.0f;
                text = default_format(gain);
                state().software_gain.store(gain);
                log_line("[PROFILES] Applied profile value " + label + " = " + text, Log_Level::info);
            } else if (id == C::profile_sw_gamma) {
                // Tenths in the text alone: 22 is shown as "2.2", while slider and target keep 22.
                text = default_format(static_cast<float>(value) / 10.0f);
            } else {
                // Shifts the row number so that the middle reads as zero: 255 is shown as "0", 0
                // as "-255" and 300 as "45". Slider and target keep the unshifted row.
                text = std::to_string(value - 255);
            }
        } else if (id == C::profile_bin16_coef) {
            if (!connected_camera().is_16bit_mode()) {
                log_line("[PROFILES] Not applying profile control: " + label + " (not supported in configuration)",
                         Log_Level::info);
                return;
            }
            // Stored in hundredths like the software gain, so 250 becomes 2.5. It too goes
            // straight into its own floating-point state, which is why the caller passes no
            // target.
            const double coefficient = static_cast<double>(value) / 100.0;
            text = default_format(coefficient);
            state().asinh_factor.store(coefficient);
            log_line("[PROFILES] Applied profile value " + label + " = " + text, Log_Level::info);
        } else {
            // Percentages are for the text; the camera, the slider and the target still get the
            // raw value. USB settings, white balance and ids without a known range are shown as
            // plain numbers, and the index tests keep the range lookup inside the array.
            if (id != Control_Id::usb_bandwidth && id != Control_Id::usb_speed && percent_units &&
                !is_white_balance(id) && control_number(id) >= 0 && control_index(id) < control_ranges.size()) {
                const auto& range = control_ranges[control_index(id)];
                text = std::to_string(percent_of_range(static_cast<float>(range.minimum),
                                                       static_cast<float>(range.maximum),
                                                       static_cast<float>(value))) +
                       " %";
            } else {
                text = std::to_string(value);
            }
            Cam_Processor& cam = connected_camera();
            // The camera comes before the window and the target, so an exception here leaves both
            // showing the previous value.
            cam.set_control(cam.map_control_id(id), static_cast<int32_t>(value), label);
        }
        // Setting the text raises the field's changed event as typing would. The slider and the
        // target are written after it, from the stored number and not from the rounded or rescaled
        // text.
        pair->set_text(text);
        pair->set_slider(static_cast<int32_t>(value));
        if (target) {
            target->store(static_cast<int32_t>(value));
            log_line_value("[PROFILES] Applied profile value " + label + " = ", static_cast<int>(value),
                           Log_Level::info);
        }
    } catch (const std::exception& e) {
        log_line("[PROFILES] Error setting control " + label + "\n\n" + e.what(), Log_Level::error);
    }
}

namespace {
// Turns a position the caller did not supply into null, which apply_slider_control logs as an
// internal error before giving up on that control.
Profile_Slider_Pair* pair_at(Slider_Pairs pairs, size_t index) { return index < pairs.size() ? pairs[index] : nullptr; }
} // namespace

// Sets the auto flags that is_auto_enabled reads. Run before the camera and exposure values, it
// makes them respect the modes of the new profile; run afterwards, they are judged by the modes
// that were active before.
void profile_ctrl::apply_auto_values(const std::string& name) {
    log_line("[PROFILES] Applying auto values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_auto_values(values, name);
        Capture_State& s = state();
        for (size_t i = 0; i < values.size(); i += 3) {
            // Steps over the gap and carries on with the next group, so one NULL does not cost the
            // rest of the profile.
            if (group_missing(values, i, 3)) continue;
            const int64_t value = at(values, i);
            switch (const Control_Id id = stored_control_id(at(values, i + 1))) {
                case C::auto_gain: apply_control(id, value, "Auto Control (Gain)", &s.auto_gain, false); break;
                case C::auto_exposure:
                    apply_control(id, value, "Auto Control (Exposure)", &s.auto_exposure, false);
                    break;
                case C::auto_wb: apply_control(id, value, "Auto Control (White Balance)", &s.auto_wb, false); break;
                default: break;
            }
        }
        log_line("[PROFILES] Finished applying auto values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying automatic controls: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Sends the stored camera settings to their sliders, the camera and Capture_State. The switch only
// looks up where a value belongs; the work is done by one shared call after it. Support is not
// forced, so controls the connected camera lacks are logged and skipped.
void profile_ctrl::apply_camera_values(Slider_Pairs pairs, const std::string& name) {
    log_line("[PROFILES] Applying camera values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_camera_values(values, name);
        Capture_State& s = state();
        // Where one control goes: its name in the log, its position in the caller's pairs, and the
        // state it updates.
        struct Entry {
            const char* label;
            size_t pair;
            std::atomic<int32_t>* target;
        };
        // Groups are five wide here, of which the value and the id are used. The step must match
        // the width the store writes, or later values would be read as ids.
        for (size_t i = 0; i < values.size(); i += 5) {
            if (group_missing(values, i, 5)) continue;
            const int64_t value = at(values, i);
            const auto id = static_cast<Control_Id>(static_cast<int32_t>(at(values, i + 1)));
            Entry e{};
            switch (id) {
                case C::gain: e = {"Gain", 0, &s.gain}; break;
                case C::gamma: e = {"Gamma", 1, &s.gamma}; break;
                case C::brightness: e = {"Brightness", 2, &s.brightness}; break;
                // The pair positions follow the order documented in the header, not the order of
                // these cases: contrast is 4 and sharpness is 3.
                case C::contrast: e = {"Contrast", 4, &s.contrast}; break;
                case C::sharpness: e = {"Sharpness", 3, &s.sharpness}; break;
                case C::hue: e = {"Hue", 5, &s.hue}; break;
                case C::saturation: e = {"Saturation", 6, &s.saturation}; break;
                case C::wb_red: e = {"WB: Red", 7, &s.wb_red}; break;
                case C::wb_green: e = {"WB: Green", 8, &s.wb_green}; break;
                case C::wb_blue: e = {"WB: Blue", 9, &s.wb_blue}; break;
                case C::white_balance: e = {"WB: General", 10, &s.white_balance}; break;
                case C::black_level: e = {"Black Level", 11, &s.black_level}; break;
                // This continues the loop, not the switch, so an unknown id does not reach the
                // call below with an empty entry and a null target.
                default: continue;
            }
            apply_slider_control(id, value, pair_at(pairs, e.pair), e.label, false, e.target);
        }
        log_line("[PROFILES] Finished applying camera values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying camera controls: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Applies the USB, image transform and debayer settings. Entries with a choice or switch go
// through apply_control, those with a slider through apply_slider_control.
void profile_ctrl::apply_function_values(Slider_Pairs pairs, const std::string& name) {
    log_line("[PROFILES] Applying function values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_function_values(values, name);
        Capture_State& s = state();
        for (size_t i = 0; i < values.size(); i += 3) {
            if (group_missing(values, i, 3)) continue;
            const int64_t value = at(values, i);
            const auto id = static_cast<Control_Id>(static_cast<int32_t>(at(values, i + 1)));
            switch (id) {
                // Bandwidth uses pair 1 and speed pair 0, the reverse of the order of these two
                // cases.
                case C::usb_bandwidth: apply_slider_control(id, value, pair_at(pairs, 1), "USB Bandwidth", false, &s.usb_bandwidth); break;
                case C::usb_speed: apply_slider_control(id, value, pair_at(pairs, 0), "USB Speed", false, &s.usb_speed); break;
                case C::greyscale: apply_control(id, value, "Greyscale Transform", &s.greyscale, false); break;
                case C::sixteen_bit_mapping: apply_control(id, value, "16-bit mapping", &s.sixteen_bit_mapping, false); break;
                // From here down the support flags are bypassed. The 16-bit and debayer entries
                // are still held back by the helpers unless the camera is in 16-bit mode or
                // debayering is on.
                case C::flip: apply_control(id, value, "Flip Position", &s.flip_mode, true); break;
                case C::profile_bin16_transform: apply_control(id, value, "16-bit Transform", &s.stretch_mode, true); break;
                case C::profile_bin16_bright: apply_control(id, value, "16-bit Brightness", &s.stretch_gain, true); break;
                case C::profile_bin16_coef: apply_slider_control(id, value, pair_at(pairs, 2), "16-bit Coefficient", true, nullptr); break;
                case C::profile_debayer_algorithm: apply_control(id, value, "Debayer Algorithm", &s.debayer_algorithm, true); break;
                case C::profile_debayer_mode: apply_control(id, value, "Debayer Mode", &s.debayer_output, true); break;
                case C::profile_bayer_pattern: apply_control(id, value, "Debayer Pattern", &s.bayer_pattern, true); break;
                default: break;
            }
        }
        log_line("[PROFILES] Finished applying function values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying function controls: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Applies the software controls in the order the store returns them. That order matters, because
// the save, gain, gamma, brightness and contrast rows are skipped while the active flag is off,
// and the active row is what changes it.
void profile_ctrl::apply_software_values(Slider_Pairs pairs, const std::string& name) {
    log_line("[PROFILES] Applying software control values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_software_values(values, name);
        Capture_State& s = state();
        for (size_t i = 0; i < values.size(); i += 2) {
            if (group_missing(values, i, 2)) continue;
            const int64_t value = at(values, i);
            const auto id = static_cast<Control_Id>(static_cast<int32_t>(at(values, i + 1)));
            switch (id) {
                case C::profile_sw_active: apply_control(id, value, "Software Control: Active", &s.sw_controls_active, true); break;
                case C::profile_sw_save: apply_control(id, value, "Software Control: Save", &s.sw_controls_in_data, true); break;
                // No target, because the helper stores the gain itself as a fraction; the three
                // rows below pass integer atomics that take the stored number.
                case C::profile_sw_gain: apply_slider_control(id, value, pair_at(pairs, 0), "Software Control: Gain", true, nullptr); break;
                case C::profile_sw_gamma: apply_slider_control(id, value, pair_at(pairs, 1), "Software Control: Gamma", true, &s.sw_gamma_curve); break;
                case C::profile_sw_brightness: apply_slider_control(id, value, pair_at(pairs, 2), "Software Control: Brightness", true, &s.sw_brightness_row); break;
                case C::profile_sw_contrast: apply_slider_control(id, value, pair_at(pairs, 3), "Software Control: Contrast", true, &s.sw_contrast_row); break;
                default: break;
            }
        }
        log_line("[PROFILES] Finished applying software control values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying software control values: ") + e.what(), Log_Level::error);
        throw;
    }
}

void profile_ctrl::apply_preview_values(const std::string& name) {
    log_line("[PROFILES] Applying preview controls values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_preview_values(values, name);
        Capture_State& s = state();
        for (size_t i = 0; i < values.size(); i += 2) {
            if (group_missing(values, i, 2)) continue;
            // Rows with another id are passed over without a message.
            if (stored_control_id(at(values, i + 1)) == C::profile_preview_performance)
                apply_control(C::profile_preview_performance, at(values, i), "Preview Performance",
                              &s.preview_downsample, true);
        }
        log_line("[PROFILES] Finished applying preview controls values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying preview controls: ") + e.what(), Log_Level::error);
        throw;
    }
}

// Expects a single row of value, id and support flag, so there is no loop. Unlike the grouped
// values, a missing row or a NULL in any of the three is not skipped: at() throws, and the error
// is logged and rethrown.
void profile_ctrl::apply_exposure_values(const std::string& name) {
    log_line("[PROFILES] Applying exposure values from profile: " + name, Log_Level::info);
    try {
        Profile_Values values;
        store->read_exposure_values(values, name);
        const int64_t value = at(values, 0);
        const auto id = static_cast<Control_Id>(static_cast<int32_t>(at(values, 1)));
        // The profile's own third column decides support here, not the flags given to set_context.
        if (at(values, 2) == 0) {
            log_line("[PROFILES] Not applying profile control: Exposure (not supported in configuration)",
                     Log_Level::info);
            return;
        }
        if (is_auto_enabled(id)) {
            log_line("[PROFILES] Not applying Exposure (auto is enabled)", Log_Level::info);
            return;
        }
        // Fetched before the state is touched, so without a camera the exposure in use stays as it
        // was.
        Cam_Processor& cam = connected_camera();
        // Stored at full width before the window is told, so a handler that reads the state
        // already finds the new exposure.
        state().exposure.store(value);
        owner.apply_profile_function(id, value);
        const int64_t units = cam.get_exposure_units_per_ms();
        // The conversion serves the log alone and rounds down: with 1000 units per millisecond,
        // 2500 is logged as 2 ms. A unit count of zero or less is replaced by 1 to avoid dividing
        // by zero.
        log_line("[PROFILES] Applied profile value: Exposure = " + std::to_string(value / (units > 0 ? units : 1)) +
                 " ms", Log_Level::info);
        log_line("[PROFILES] Finished applying exposure values from profile: " + name, Log_Level::info);
    } catch (const std::exception& e) {
        log_line(std::string("[PROFILES] Error applying exposure control: ") + e.what(), Log_Level::error);
        throw;
    }
}

} // namespace Orvantel
