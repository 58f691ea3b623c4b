/*
 * Turns a stored profile into labelled text rows and carries out add, default, rename and delete
 * on a profiles_db. profile_grid_rows reads the profile in groups and decodes the flat value lists
 * by position, so it depends on the column order the store's read methods use. Profile_Manager
 * keeps a copy of the name list and an index into it, so populate has to run before an action that
 * works on a selection. Exceptions from the store are caught here and handed back as
 * Profile_Notice values.
 */
#include "astro/profile_manager.h"

#include <cstdio>
#include <stdexcept>

#include "app/common_helpers.h"
#include "astro/profiles_db.h"

namespace Orvantel {

using C = Control_Id;

namespace {

const std::string failed_lead = "The requested operation has failed.\n\n";
const std::string load_lead = "Unable to load values.\n\n";

Profile_Notice database_error(const std::exception& e) { return {"Database Error", failed_lead + e.what(), true}; }

std::string format_g(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string active_text(int64_t v) { return v == 1 ? "ACTIVE" : "INACTIVE"; }

// A NULL column reads as 0, while an index past the end throws; inside profile_grid_rows that
// exception becomes a notice for the group being read.
int64_t value_at(const Profile_Values& values, size_t i) {
    if (i >= values.size()) throw std::out_of_range("vector");
    return values[i].value_or(0);
}

// Unlike value_at this does not throw: a missing or NULL support flag counts as unsupported. Rows
// older than a column added by ensure_column hold NULL there, so such a control is left out of the
// grid.
bool supported_at(const Profile_Values& values, size_t i) { return i < values.size() && values[i].value_or(0) != 0; }

std::string function_text(Control_Id id, int64_t v) {
    switch (id) {
        case C::usb_bandwidth: case C::usb_speed: case C::profile_bin16_bright: return std::to_string(v);
        case C::greyscale: return active_text(v);
        case C::sixteen_bit_mapping: return v != 0 ? "Map to Upper" : "Map to Lower";
        case C::flip: return v == 0 ? "NONE" : v == 1 ? "HORIZONTAL" : v == 2 ? "VERTICAL" : "HORIZONTAL & VERTICAL";
        case C::profile_bin16_transform: {
            static const char* const names[] = {"CLIPPING", "LINEAR", "ERROR", "ArcSinH", "ArcSinH of the ArcSinH"};
            return v >= 0 && v <= 4 ? names[v] : "ERROR";
        }
        // write_function_values stores the coefficient times 100, so 250 comes back as "2.5".
        case C::profile_bin16_coef: return format_g(static_cast<double>(v) / 100.0);
        case C::profile_debayer_algorithm:
            return v == 1024 ? "Nearest Neighbour" : v == 1025 ? "Bilinear Interpolation"
                                                   : v == 1026 ? "HQ Linear Interpolation" : "AHD";
        case C::profile_debayer_mode: return v == 0 ? "NONE" : v == 1 ? "Display / RAW Out" : "FULL";
        case C::profile_bayer_pattern: return v == 0 ? "RGGB" : v == 1 ? "BGGR" : v == 2 ? "GBRG" : "GRBG";
        default: return "Error";
    }
}

std::string function_name(Control_Id id) {
    switch (id) {
        case C::usb_bandwidth: return "USB Bandwidth";
        case C::usb_speed: return "USB Speed";
        case C::greyscale: return "Greyscale Transform";
        case C::sixteen_bit_mapping: return "16-bit Mapping";
        case C::flip: return "FLIP State";
        case C::profile_bin16_transform: return "16-BIT Display Transform";
        case C::profile_bin16_bright: return "16-BIT Brightness";
        case C::profile_bin16_coef: return "16-BIT Coefficient";
        case C::profile_debayer_algorithm: return "Debayer Algorithm";
        case C::profile_debayer_mode: return "Debayer Mode";
        case C::profile_bayer_pattern: return "Debayer Pattern";
        default: return "Error";
    }
}

// nullptr means the id has no row in the camera group, and the caller skips it.
const char* camera_name(Control_Id id) {
    switch (id) {
        case C::exposure: return "Exposure";
        case C::gain: return "Gain";
        case C::gamma: return "Gamma";
        case C::brightness: return "Brightness";
        case C::contrast: return "Contrast";
        case C::sharpness: return "Sharpness";
        case C::hue: return "Hue";
        case C::saturation: return "Saturation";
        case C::wb_red: return "White Balance: RED";
        case C::wb_green: return "White Balance: GREEN";
        case C::wb_blue: return "White Balance: BLUE";
        case C::white_balance: return "White Balance";
        case C::black_level: return "Black Level";
        default: return nullptr;
    }
}

}  // namespace

std::string profile_exposure_text(int64_t v, std::optional<int32_t> units_per_ms) {
    // The divisions below need a positive unit count; without one the raw number is returned with
    // no unit.
    if (!units_per_ms || *units_per_ms <= 0) return std::to_string(v);
    const int64_t u = *units_per_ms;
    const int64_t m = v / u;
    // At 1000 units per ms, 90000000 gives m = 90000 and takes this path without its
    // sub-millisecond remainder, while 1000000 gives exactly 1000 and stays "1000 ms".
    if (m > 1000) return format_duration(m, true);
    if (v % u == 0) return std::to_string(m) + " ms";
    char text[64];
    // 31250 units at 1000 per ms leave a remainder of 250, so the text is "31.250" and is trimmed
    // to "31.25". The trimming stops at the point, which %.3f always writes, so zeros of the whole
    // part are kept.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v) / static_cast<double>(u));
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + " ms";
}

std::string profile_control_text(int64_t value, int64_t minimum, int64_t maximum, bool show_percent) {
    if (!show_percent) return std::to_string(value);
    const int percent = percent_of_range(static_cast<float>(minimum), static_cast<float>(maximum), static_cast<float>(value));
    return std::to_string(percent) + "% (native: " + std::to_string(value) + ")";
}

// The four identity rows are added even if their read fails; the groups then follow in call order.
// A profile that was created but never written holds NULLs, so it shows just those four rows, with
// an empty camera and format and "0 x 0".
std::vector<Profile_Grid_Row> profile_grid_rows(profiles_db& store, const std::string& name,
                                                std::optional<int32_t> units_per_ms, bool show_percent,
                                                std::vector<Profile_Notice>& notices) {
    std::vector<Profile_Grid_Row> rows;
    std::string camera, format;
    int width = 0, height = 0;
    try {
        store.read_primary_values(camera, format, width, height, name);
    } catch (const std::exception& e) {
        notices.push_back({"Critical Error", load_lead + e.what(), true});
    }
    rows.push_back({"PROFILE NAME", name});
    rows.push_back({"Camera Name", camera});
    rows.push_back({"Pixel Format", format});
    rows.push_back({"Resolution", std::to_string(width) + " x " + std::to_string(height)});

    // Each group on its own: a failing group adds no rows and the next one goes on.
    auto group = [&](auto read, auto add) {
        // A fresh list for each group, because the read methods append and a failed read may leave
        // some values behind.
        Profile_Values values;
        try {
            (store.*read)(values, name);
            add(values);
        } catch (const std::exception& e) {
            notices.push_back(database_error(e));
        }
    };
    group(&profiles_db::read_exposure_values, [&](const Profile_Values& v) {
        if (!v.empty() && supported_at(v, 2)) rows.push_back({"Exposure", profile_exposure_text(value_at(v, 0), units_per_ms)});
    });
    group(&profiles_db::read_camera_values, [&](const Profile_Values& v) {
        // Five columns per control: value, id, support, minimum, maximum. An incomplete last group
        // is ignored, and the label comes from the stored id, not from the position.
        for (size_t i = 0; i + 5 <= v.size(); i += 5) {
            if (!supported_at(v, i + 2)) continue;
            const Control_Id id = stored_control_id(value_at(v, i + 1));
            const char* label = camera_name(id);
            if (!label) continue;
            rows.push_back({label, id == Control_Id::exposure ? profile_exposure_text(value_at(v, i), units_per_ms)
                                           : profile_control_text(value_at(v, i), value_at(v, i + 3),
                                                                  value_at(v, i + 4), show_percent)});
        }
    });
    group(&profiles_db::read_auto_values, [&](const Profile_Values& v) {
        for (size_t i = 0; i + 3 <= v.size(); i += 3) {
            if (!supported_at(v, i + 2)) continue;
            const Control_Id id = stored_control_id(value_at(v, i + 1));
            const char* label = id == Control_Id::auto_gain       ? "Auto Gain"
                                : id == Control_Id::auto_exposure ? "Auto Exposure"
                                : id == Control_Id::auto_wb       ? "Auto White Balance"
                                                                  : nullptr;
            // A supported entry with an unknown id becomes an error row here, whereas the camera
            // group drops it.
            rows.push_back(label ? Profile_Grid_Row{label, active_text(value_at(v, i))} : Profile_Grid_Row{"Error", "Error"});
        }
    });
    group(&profiles_db::read_function_values, [&](const Profile_Values& v) {
        for (size_t i = 0; i + 3 <= v.size(); i += 3) {
            if (!supported_at(v, i + 2)) continue;
            const Control_Id id = stored_control_id(value_at(v, i + 1));
            rows.push_back({function_name(id), function_text(id, value_at(v, i))});
        }
    });
    group(&profiles_db::read_preview_values, [&](const Profile_Values& v) {
        // A NULL level gives no row, but a stored number outside 1 to 6 gives one that reads
        // "Error".
        if (v.empty() || !v[0]) return;
        static const char* const levels[] = {"Max Quality", "Favour Quality", "Favour Speed", "Faster Update",
                                             "Faster Update / Lower Quality", "Max Speed / Lower Quality"};
        const int64_t level = *v[0];
        rows.push_back({"Preview Performance", level >= 1 && level <= 6 ? levels[level - 1] : "Error"});
    });
    group(&profiles_db::read_software_values, [&](const Profile_Values& v) {
        for (size_t i = 0; i + 2 <= v.size(); i += 2) {
            if (!v[i] || !v[i + 1]) continue;
            const int64_t value = *v[i];
            switch (stored_control_id(*v[i + 1])) {
                // The early return relies on read_software_values listing SOFTWARE_CTRL_ACTIVE
                // first; a row added before it would stay in the grid.
                case C::profile_sw_active:
                    rows.push_back({"SOFTWARE CONTROLS", active_text(value)});
                    if (value == 0) return;  // nothing more to list while they are off
                    break;
                case C::profile_sw_save: rows.push_back({"SOFTWARE CONTROLS: SAVE", active_text(value)}); break;
                case C::profile_sw_gain: rows.push_back({"SOFTWARE CONTROLS: GAIN", format_g(value / 100.0)}); break;
                case C::profile_sw_gamma: rows.push_back({"SOFTWARE CONTROLS: GAMMA", std::to_string(value)}); break;
                case C::profile_sw_brightness: rows.push_back({"SOFTWARE CONTROLS: BRIGHTNESS", std::to_string(value)}); break;
                case C::profile_sw_contrast: rows.push_back({"SOFTWARE CONTROLS: CONTRAST", std::to_string(value)}); break;
                default: break;
            }
        }
    });
    return rows;
}

// ---------------------------------------------------------------------------------------

Profile_Manager::Profile_Manager(profiles_db& profile_store, bool camera_connected)
    : store(profile_store), camera(camera_connected) {}

// Both are cleared first because list_profile_names appends and an old index must not point into a
// new list. If the store fails, nothing is selected.
std::optional<Profile_Notice> Profile_Manager::populate() {
    entries.clear();
    selection.reset();
    try {
        store.list_profile_names(entries);
        const std::string current = store.get_current_profile();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == current) {
                selection = i;
                break;
            }
    } catch (const std::exception& e) {
        return Profile_Notice{"Critical Error", load_lead + e.what(), true};
    }
    return std::nullopt;
}

// Ignoring an index past the end keeps selection valid for entries. This is also the only place
// that turns the selection actions back on after a deletion.
void Profile_Manager::select(size_t index) {
    if (index >= entries.size()) return;
    selection = index;
    selection_actions = true;
}

// Without a camera this writes nothing and gives no notice. The name list is not refreshed here;
// populate does that.
std::optional<Profile_Notice> Profile_Manager::add(const std::string& name) {
    if (!camera) return std::nullopt;
    if (name.empty()) return Profile_Notice{"Data Error", "You must enter a name", false};
    try {
        // Creating comes first, so a duplicate name throws before the current profile is touched.
        store.create_profile(name);
        store.set_current_profile(name);
    } catch (const std::exception& e) {
        return database_error(e);
    }
    return std::nullopt;
}

std::optional<Profile_Notice> Profile_Manager::set_default() {
    if (!selection_actions_enabled() || !selection) return std::nullopt;
    try {
        store.set_current_profile(entries[*selection]);
    } catch (const std::exception& e) {
        return database_error(e);
    }
    closable = true;
    return std::nullopt;
}

// The renamed profile also becomes the current one, whichever was current before, and populate
// then rereads the list and selects it. If the store throws, list and selection stay as they were.
std::optional<Profile_Notice> Profile_Manager::rename(const std::string& new_name) {
    if (!selection_actions_enabled() || !selection || new_name.empty()) return std::nullopt;
    try {
        store.rename_profile(entries[*selection], new_name);
        store.set_current_profile(new_name);
    } catch (const std::exception& e) {
        return database_error(e);
    }
    return populate();
}

std::optional<Profile_Notice> Profile_Manager::delete_profiles(
    bool all, const std::function<bool(const std::string&, const std::string&)>& confirm) {
    if (!camera) return std::nullopt;
    if (!all && (!selection_actions || !selection)) return std::nullopt;
    if (all && !delete_all) return std::nullopt;
    const std::string name = selection ? entries[*selection] : std::string();
    const bool go = all ? confirm("This option will delete all profiles.\n\nDo you want to continue?", "Delete All Profiles")
                        : confirm("Delete:" + name + "\n\nDo you want to delete this profile and its associated data?",
                                  "Delete Profile");
    if (!go) return std::nullopt;
    selection_actions = false;
    std::vector<std::string> remaining;
    try {
        if (all) {
            // remaining stays empty on this path, so the assignment at the end clears the list.
            for (const auto& n : entries) store.delete_profile(n);
            delete_all = false;
            closable = true;
        } else {
            store.delete_profile(name);
            store.list_profile_names(remaining);
            // entries still holds the list from before the deletion. With 1 name the last profile
            // has gone and closing is allowed; with 3, two remain and a new default has to be
            // chosen first.
            if (entries.size() < 2) {
                delete_all = false;
                closable = true;
            } else {
                closable = false;
            }
        }
    } catch (const std::exception& e) {
        return database_error(e);
    }
    // Reached only after the store calls succeeded. The index is reset along with the list,
    // because positions may have shifted.
    entries = remaining;
    selection.reset();
    return std::nullopt;
}

// closable becomes true again through set_default or a deletion that leaves no profile.
std::optional<Profile_Notice> Profile_Manager::request_close() const {
    if (closable) return std::nullopt;
    return Profile_Notice{"Information", "You have deleted a profile, please select a new default", false};
}

}  // namespace Orvantel
