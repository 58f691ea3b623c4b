#include "astro/equipment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    for (const auto& field : flat) {
        content += '"';
        for (const char c : field) {
            if (c == '"') content += '"';
            content += c;
        }
        content += "\",";
    }
    return content;
}

namespace {

// Every field quoted and followed by its comma. None when the content is not of this form.
std::optional<std::vector<std::string>> quoted_fields(const std::string& content) {
    std::vector<std::string> fields;
    size_t i = 0;
    for (;;) {
        // Blanks between profiles (one a line, as an editor may leave them) are no field.
        i = content.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos) return fields;
        if (content[i] != '"') return std::nullopt;
        std::string field;
        for (++i;; ++i) {
            if (i >= content.size()) return std::nullopt;
            if (content[i] == '"') {
                if (i + 1 < content.size() && content[i + 1] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
            field += content[i];
        }
        if (++i >= content.size() || content[i] != ',') return std::nullopt;
        ++i;
        fields.push_back(std::move(field));
    }
}

}  // namespace

std::vector<std::string> parse_equipment_export(const std::string& content) {
    if (auto quoted = quoted_fields(content)) return *quoted;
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

std::vector<Equipment_Row> equipment_rows(const std::vector<std::string>& fields) {
    std::vector<Equipment_Row> rows;
    for (size_t i = 0; i < fields.size(); i += 5) {
        Equipment_Row row;
        row.number = i / 5 + 1;
        row.fields.assign(fields.begin() + long(i), fields.begin() + long(std::min(fields.size(), i + 5)));
        if (row.fields.size() < 5) {
            bool blank = true;
            for (const auto& f : row.fields)
                blank = blank && f.find_first_not_of(" \t\r\n") == std::string::npos;
            if (blank) break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void write_equipment_file(const std::string& path, const std::string& content) {
    // Never waiting in the open: a named pipe without a reader (or with one) is refused by name,
    // before anything is written to it; a folder fails its open.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode)))
        throw std::runtime_error("The path " + path + " is a named pipe or socket, not a file.");
    errno = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(system_error_text());
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) {
        ::close(fd);
        throw std::runtime_error("The path " + path + " is a named pipe or socket, not a file.");
    }
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throw std::runtime_error(system_error_text());
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int write_errno = errno;
    // A full disk may only show at the flush that fclose does.
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = write_errno;
    if (!written || !closed) throw std::runtime_error(system_error_text());
}

std::string read_equipment_file(const std::string& path) {
    // Not blocking on a FIFO, and looking at what the path is before reading any of it.
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(system_error_text());
    struct File {
        int fd;
        ~File() { ::close(fd); }
    } file{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw std::runtime_error(system_error_text());
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("The path is not a regular file.");
    if (static_cast<unsigned long long>(info.st_size) > max_equipment_file_bytes)
        throw std::runtime_error("The file holds " + std::to_string(info.st_size) +
                                 " bytes; an equipment file is at most " +
                                 std::to_string(max_equipment_file_bytes / (1024 * 1024)) + " MB.");
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(system_error_text());
        if (got == 0) break;
        content.append(buffer, size_t(got));
        // A file that grows while it is read is held to the same bound.
        if (content.size() > max_equipment_file_bytes)
            throw std::runtime_error("The file grew beyond " + std::to_string(max_equipment_file_bytes / (1024 * 1024)) +
                                     " MB while it was read.");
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

std::optional<std::string> profile_refusal(const Equipment_Profile& f) {
    const auto no_number = [](const std::string& text) {
        const auto value = leading_number(text);
        return !value || !(*value > 0);
    };
    if (f[0].empty() || f[1].empty() || f[2].empty() || no_number(f[1]) || no_number(f[2]))
        return std::string("Please enter a value for the profile name, focal length and aperture.");
    // The fields of the form take digits and a decimal point only ("NONE" where it offers it).
    const auto digits = [](const std::string& text) { return text.find_first_not_of("0123456789.") == std::string::npos; };
    if (!digits(f[1]) || !digits(f[2]) || (f[3] != "NONE" && !digits(f[3])) || (f[4] != "NONE" && !digits(f[4])))
        return std::string("Focal length, aperture, reducer and barlow take digits and a decimal point only.");
    if (auto refusal = check_factor(f[3], true)) return refusal;
    if (auto refusal = check_factor(f[4], false)) return refusal;
    return std::nullopt;
}

std::vector<std::string> equipment_info_lines(const Equipment_Profile& p, const std::optional<Camera_Figures>& camera) {
    // A text with no leading number (stored unchecked by an import) counts as 0 mm.
    const double focal = leading_number(p[1]).value_or(0.0);
    const double aperture = leading_number(p[2]).value_or(0.0);
    const double reducer = p[3] != "NONE" ? leading_number(p[3]).value_or(1.0) : 1.0;
    const double barlow = p[4] != "NONE" ? leading_number(p[4]).value_or(1.0) : 1.0;
    Maths_Orv maths;
    auto optics = [&](int kind) { return maths.optics_value(kind, focal, aperture, barlow, reducer); };
    const double effective = optics(Maths_Orv::optics_effective_focal_length);
    std::vector<std::string> lines = {
        "Equipment          : " + p[0],
        "FL (Native)        : " + p[1] + " ( mm )",
        "FL (Effective)     : " + format_g(effective) + " ( mm )",
        "Ratio (Native)     : " + format_g(optics(Maths_Orv::optics_focal_ratio)) + " ( ratio )",
        "Ratio (Effective)  : " + format_g(optics(Maths_Orv::optics_effective_focal_ratio)) + " ( ratio )",
        "Aperture           : " + p[2] + " ( mm )",
    };
    if (p[3] != "NONE") lines.push_back("Reducer            : " + p[3]);
    if (p[4] != "NONE") lines.push_back("Barlow             : " + p[4]);
    lines.push_back("Dawes Limit        : " + format_g(optics(Maths_Orv::optics_dawes_limit)) +
                    " ( arc seconds )");
    lines.push_back("Rayleigh Limit     : " + format_g(optics(Maths_Orv::optics_rayleigh_limit)) +
                    " ( arc seconds )");
    lines.push_back("Limiting Magnitude : " + format_g(optics(Maths_Orv::optics_limiting_magnitude)) +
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
        // Newest first; appended and turned round, as inserting each at the front takes
        // seconds for the tens of thousands of profiles an import may leave.
        list_rows.clear();
        list_rows.reserve(flat.size() / 5);
        for (size_t i = 0; i < flat.size(); i += 5)
            list_rows.push_back({std::move(flat[i]), std::move(flat[i + 1]), std::move(flat[i + 2]),
                                 std::move(flat[i + 3]), std::move(flat[i + 4])});
        std::reverse(list_rows.begin(), list_rows.end());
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
    if (auto refusal = profile_refusal(f)) return Equipment_Notice{"Invalid Entry", *refusal, true};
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

Import_Result Equipment_Editor::import_rows(const std::string& path, Import_Progress* progress) {
    Import_Result result;
    if (!database) {
        result.read_failure = "The equipment database is not open.";
        return result;
    }
    std::vector<Equipment_Row> rows;
    try {
        rows = equipment_rows(parse_equipment_export(read_equipment_file(path)));
    } catch (const std::exception& e) {
        result.read_failure = e.what();
        return result;
    }
    if (progress) progress->total = rows.size();
    for (const auto& row : rows) {
        if (progress && progress->cancel.load()) {
            result.cancelled = true;
            break;
        }
        const std::string name = row.fields.empty() ? std::string() : row.fields[0];
        std::optional<std::string> refusal;
        if (row.fields.size() < 5) {
            refusal = "The file ends with an incomplete profile (" + std::to_string(row.fields.size()) + " of 5 fields).";
        } else {
            const Equipment_Profile p{row.fields[0], row.fields[1], row.fields[2], row.fields[3], row.fields[4]};
            refusal = profile_refusal(p);
            if (!refusal) {
                try {
                    database->add_equipment_profile(p[0], p[1], p[2], p[3], p[4]);
                    ++result.added;
                } catch (const std::exception& e) {
                    refusal = e.what();
                }
            }
        }
        if (refusal) result.refused.push_back({row.number, name, *refusal});
        if (progress) ++progress->done;
    }
    return result;
}

Equipment_Notice Equipment_Editor::finish_import(const Import_Result& result) {
    if (result.read_failure)
        return {"Import Data", "Unable to read the equipment file.\n\n" + *result.read_failure, true};
    refresh();
    std::string text = "Imported " + std::to_string(result.added) + " equipment profile(s).";
    if (result.cancelled) text += " The import was cancelled before the end of the file.";
    if (!result.refused.empty()) {
        text += "\n\n" + std::to_string(result.refused.size()) + " profile(s) were not imported:";
        const size_t shown = std::min<size_t>(result.refused.size(), 20);
        for (size_t i = 0; i < shown; ++i) {
            const auto& r = result.refused[i];
            text += "\nProfile " + std::to_string(r.row) + (r.name.empty() ? "" : " (" + r.name + ")") + ": " + r.reason;
        }
        if (result.refused.size() > shown)
            text += "\n... and " + std::to_string(result.refused.size() - shown) + " more.";
    }
    return {"Import Data", text, result.added == 0 && !result.refused.empty()};
}

Equipment_Notice Equipment_Editor::import_from(const std::string& path) { return finish_import(import_rows(path)); }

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
