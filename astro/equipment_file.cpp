#include "astro/equipment_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "astro/maths_orv.h"
#include "astro/orv_database.h"

namespace Orvantel_ADV {

namespace {

std::string system_error_text() { return std::strerror(errno); }

std::string format_g(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

constexpr const char* database_error_title = "Database Error";
constexpr const char* update_failure_lead = "Unable to update the database.\n\n";

}  // namespace

std::string equipment_export_path(const std::string& chosen) {
    const auto dot = chosen.rfind('.');
    const std::string extension = dot == std::string::npos ? chosen : chosen.substr(dot + 1);
    return extension == "orv" ? chosen : chosen + ".orv";
}

std::string format_equipment_export(const std::vector<std::string>& flat) {
    if (flat.size() % 5 != 0) throw std::out_of_range("The equipment list holds an incomplete profile");
    std::string content;
    for (const auto& field : flat) content += field + ",";
    return content;
}

std::vector<std::string> parse_equipment_export(const std::string& content) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < content.size()) {
        const auto comma = content.find(',', start);
        if (comma == std::string::npos) {
            fields.push_back(content.substr(start));
            break;
        }
        fields.push_back(content.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

void write_equipment_file(const std::string& path, const std::string& content) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error(system_error_text());
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int write_errno = errno;
    // A full disk may only show at the flush that fclose does.
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = write_errno;
    if (!written || !closed) throw std::runtime_error(system_error_text());
}

std::string read_equipment_file(const std::string& path) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error(system_error_text());
    std::string content;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    std::fclose(file);
    if (failed) {
        errno = read_errno;
        throw std::runtime_error(system_error_text());
    }
    return content;
}

std::optional<double> leading_number(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    return value;
}

std::optional<std::string> check_factor(const std::string& text, bool reducer) {
    if (text == "NONE") return std::nullopt;
    // A field with no number in it (empty, or only dots) is refused like an out-of-range value.
    const auto value = leading_number(text);
    if (reducer) {
        if (value && *value <= 1.01) return std::nullopt;
        return std::string("Focal reducer values must be less than 1.0.");
    }
    if (value && *value >= 1.01) return std::nullopt;
    return std::string("Barlow values much be greater than 1.0.");
}

std::vector<std::string> equipment_info_lines(const Equipment_Profile& p, const std::optional<Camera_Figures>& camera) {
    // A text with no leading number (stored unchecked by an import) counts as 0 mm.
    const double focal = leading_number(p[1]).value_or(0.0);
    const double aperture = leading_number(p[2]).value_or(0.0);
    const double reducer = p[3] != "NONE" ? leading_number(p[3]).value_or(1.0) : 1.0;
    const double barlow = p[4] != "NONE" ? leading_number(p[4]).value_or(1.0) : 1.0;
    Maths_Orv maths;
    const double effective = maths.optics_value(5, focal, aperture, barlow, reducer);
    std::vector<std::string> lines = {
        "Equipment          : " + p[0],
        "FL (Native)        : " + p[1] + " ( mm )",
        "FL (Effective)     : " + format_g(effective) + " ( mm )",
        "Ratio (Native)     : " + format_g(maths.optics_value(4, focal, aperture, barlow, reducer)) + " ( ratio )",
        "Ratio (Effective)  : " + format_g(maths.optics_value(6, focal, aperture, barlow, reducer)) + " ( ratio )",
        "Aperture           : " + p[2] + " ( mm )",
    };
    if (p[3] != "NONE") lines.push_back("Reducer            : " + p[3]);
    if (p[4] != "NONE") lines.push_back("Barlow             : " + p[4]);
    lines.push_back("Dawes Limit        : " + format_g(maths.optics_value(0, focal, aperture, barlow, reducer)) +
                    " ( arc seconds )");
    lines.push_back("Rayleigh Limit     : " + format_g(maths.optics_value(1, focal, aperture, barlow, reducer)) +
                    " ( arc seconds )");
    lines.push_back("Limiting Magnitude : " + format_g(maths.optics_value(2, focal, aperture, barlow, reducer)) +
                    " ( magnitude )");
    if (camera) {
        lines.push_back("FOV Width          : " +
                        format_g(maths.field_of_view_degrees(camera->width, effective, camera->pixel_width_um)) +
                        " ( degrees )");
        lines.push_back("FOV Height         : " +
                        format_g(maths.field_of_view_degrees(camera->height, effective, camera->pixel_height_um)) +
                        " ( degrees )");
    }
    return lines;
}

// ---------------------------------------------------------------------------------------

Equipment_Editor::Equipment_Editor() {
    try {
        database = std::make_unique<Orv_Database>(database_equipment);
    } catch (const std::exception& e) {
        opening_failure = Equipment_Notice{database_error_title,
                                           std::string("A critical error occurred while accessing the equipment "
                                                       "databases. The exact error is detailed below:\n\n") +
                                               e.what(),
                                           true};
        return;
    }
    if (auto failure = refresh()) opening_failure = failure;
}

Equipment_Editor::Equipment_Editor(std::unique_ptr<Orv_Database> db) : database(std::move(db)) {
    if (database) refresh();
}

Equipment_Editor::~Equipment_Editor() = default;

std::optional<Equipment_Notice> Equipment_Editor::refresh() {
    row_actions = set_action = false;
    active.reset();
    if (!database) return std::nullopt;
    try {
        std::vector<std::string> flat;
        database->list_equipment_profiles(flat);
        if (flat.size() % 5 != 0) throw std::out_of_range("The equipment list holds an incomplete profile");
        std::string active_name;
        database->get_active_equipment_name(active_name);
        list_rows.clear();
        for (size_t i = 0; i < flat.size(); i += 5)
            list_rows.insert(list_rows.begin(), {flat[i], flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4]});
        for (size_t r = 0; r < list_rows.size(); ++r)
            if (list_rows[r][0] == active_name) {
                active = r;
                current = active_name;  // the list reports the program's selection like the user's
            }
    } catch (const std::exception& e) {
        return Equipment_Notice{database_error_title, std::string("Unable to process the equipment database.\n\n") + e.what(), true};
    }
    row_actions = set_action = false;
    return std::nullopt;
}

std::vector<std::string> Equipment_Editor::select_row(size_t row, const std::optional<Camera_Figures>& camera) {
    if (row >= list_rows.size()) return {};
    current = list_rows[row][0];
    row_actions = set_action = true;
    return equipment_info_lines(list_rows[row], camera);
}

std::optional<Equipment_Profile> Equipment_Editor::edit_current(std::optional<Equipment_Notice>& failure) {
    failure.reset();
    if (!database || current.empty()) return std::nullopt;
    try {
        std::vector<std::string> values;
        database->get_equipment_profile(current, values);
        if (values.size() < 5) throw std::out_of_range("The equipment profile " + current + " is incomplete");
        return Equipment_Profile{values[0], values[1], values[2], values[3], values[4]};
    } catch (const std::exception& e) {
        failure = Equipment_Notice{database_error_title, update_failure_lead + std::string(e.what()), true};
        return std::nullopt;
    }
}

std::optional<Equipment_Notice> Equipment_Editor::add(const Equipment_Profile& f) {
    if (!database) return std::nullopt;
    if (f[0].empty() || f[1].empty() || f[2].empty())
        return Equipment_Notice{"Invalid Entry", "Please enter a value for the profile name, focal length and aperture.", true};
    if (auto refusal = check_factor(f[3], true)) return Equipment_Notice{"Invalid Entry", *refusal, true};
    if (auto refusal = check_factor(f[4], false)) return Equipment_Notice{"Invalid Entry", *refusal, true};
    try {
        database->add_equipment_profile(f[0], f[1], f[2], f[3], f[4]);
    } catch (const std::exception& e) {
        return Equipment_Notice{database_error_title, update_failure_lead + std::string(e.what()), true};
    }
    return refresh();
}

std::optional<Equipment_Notice> Equipment_Editor::update(const Equipment_Profile& f) {
    if (!database || current.empty()) return std::nullopt;
    if (auto refusal = check_factor(f[3], true)) return Equipment_Notice{"Invalid Entry", *refusal, true};
    if (auto refusal = check_factor(f[4], false)) return Equipment_Notice{"Invalid Entry", *refusal, true};
    try {
        database->update_equipment_profile(current, f[0], f[1], f[2], f[3], f[4]);
    } catch (const std::exception& e) {
        return Equipment_Notice{database_error_title, update_failure_lead + std::string(e.what()), true};
    }
    return refresh();
}

std::optional<Equipment_Notice> Equipment_Editor::remove_current() {
    if (!database || current.empty()) return std::nullopt;
    try {
        database->delete_equipment_profile(current);
        // After any delete no equipment is active, whichever profile went.
        database->set_active_equipment("");
    } catch (const std::exception& e) {
        return Equipment_Notice{database_error_title, update_failure_lead + std::string(e.what()), true};
    }
    current.clear();
    return refresh();
}

std::optional<Equipment_Notice> Equipment_Editor::set_current_active() {
    std::optional<Equipment_Notice> failure;
    if (database && !current.empty()) {
        try {
            database->set_active_equipment(current);
        } catch (const std::exception& e) {
            failure = Equipment_Notice{database_error_title, update_failure_lead + std::string(e.what()), true};
        }
    }
    set_action = false;
    return failure;
}

Equipment_Notice Equipment_Editor::export_to(const std::string& chosen_path) {
    if (!database) return {database_error_title, "The equipment database is not open.", true};
    std::string content;
    try {
        std::vector<std::string> flat;
        database->list_equipment_profiles(flat);
        content = format_equipment_export(flat);
    } catch (const std::exception& e) {
        return {database_error_title,
                std::string("Unable to export the equipment database. The exact error is detailed below:\n\n") + e.what(),
                true};
    }
    try {
        write_equipment_file(equipment_export_path(chosen_path), content);
    } catch (const std::exception& e) {
        return {"Export Data",
                std::string("Error while exporting the equipment database. The exact error is detailed below:\n\n") +
                    e.what(),
                true};
    }
    return {"Export Data", "Successfully exported the equipment database.", false};
}

Equipment_Notice Equipment_Editor::import_from(const std::string& path) {
    if (!database) return {database_error_title, "The equipment database is not open.", true};
    std::vector<std::string> fields;
    try {
        fields = parse_equipment_export(read_equipment_file(path));
    } catch (const std::exception& e) {
        return {"Import Data", std::string("Unable to read the equipment file.\n\n") + e.what(), true};
    }
    size_t added = 0;
    std::optional<Equipment_Notice> failure;
    try {
        for (size_t i = 0; i < fields.size(); i += 5) {
            if (i + 5 > fields.size())
                throw std::out_of_range("The file ends with an incomplete profile (" +
                                        std::to_string(fields.size() - i) + " of 5 fields)");
            database->add_equipment_profile(fields[i], fields[i + 1], fields[i + 2], fields[i + 3], fields[i + 4]);
            ++added;
        }
    } catch (const std::exception& e) {
        failure = Equipment_Notice{database_error_title,
                                   "Unable to import the equipment file; " + std::to_string(added) +
                                       " profile(s) were added before the failure. The exact error is detailed "
                                       "below:\n\n" +
                                       e.what(),
                                   true};
    }
    refresh();
    if (failure) return *failure;
    return {"Import Data", "Imported " + std::to_string(added) + " equipment profile(s).", false};
}

// ---------------------------------------------------------------------------------------

namespace {
bool same_without_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

Equipment_Notice selector_failure(const std::exception& e) {
    return {database_error_title,
            std::string("A critical error occurred while accessing the equipment databases. The exact error is "
                        "detailed below:\n\n") +
                e.what(),
            true};
}
}  // namespace

Telescope_Choice fill_telescope_choice(Orv_Database& database) {
    Telescope_Choice choice;
    database.list_equipment_names(choice.names);
    std::string active;
    database.get_active_equipment_name(active);
    for (size_t i = 0; i < choice.names.size(); ++i)
        if (same_without_case(choice.names[i], active)) {
            choice.selected = i;
            break;
        }
    return choice;
}

Telescope_Outcome confirm_telescope(Orv_Database& database, const std::string& name) {
    Telescope_Outcome outcome;
    try {
        database.set_active_equipment(name);
    } catch (const std::exception& e) {
        outcome.failure = selector_failure(e);
        outcome.ends_dialog = true;
        return outcome;
    }
    try {
        std::string active;
        database.get_active_equipment_name(active);
        std::vector<std::string> profile;
        database.get_equipment_profile(active, profile);
        if (profile.size() < 3) throw std::out_of_range("The equipment profile " + active + " is incomplete");
        outcome.chosen = Chosen_Telescope{active, profile[1], profile[2]};
        outcome.ends_dialog = true;
    } catch (const std::exception& e) {
        outcome.failure = selector_failure(e);
    }
    return outcome;
}

}  // namespace Orvantel_ADV
