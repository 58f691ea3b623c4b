#include "equipment/filter_wheel_engine.h"

#include "app/log.h"
#include "app/settings_files.h"
#include "app/stored_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* file_marker = "Do not manually edit this file";
// The file holds no slot count: this many lines cover wheels of up to 12 slots; a larger
// wheel reads as many as its names and ratios need.
constexpr size_t least_lines_read = 25;

std::string without_line_breaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r')
            out += c;
    return out;
}

// An exposure ratio line: one decimal number greater than 0 and finite (spaces around it
// allowed), else nothing. A ratio scales the camera's exposure.
std::optional<double> exposure_ratio_line(const std::string& line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    const size_t last = line.find_last_not_of(" \t");
    const char* first = line.data() + start + (line[start] == '+' ? 1 : 0);
    const char* stop = line.data() + last + 1;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, stop, value, std::chars_format::general);
    if (error != std::errc() || end != stop || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

// The files held as they were because a ratio in them could not be used, this run: the user's
// own change of a filter writes them again.
std::mutex held_files_lock;
std::set<std::string>& ratio_held_files()
{
    static std::set<std::string> files;
    return files;
}

} // namespace

FilterWheel_Engine::FilterWheel_Engine(int slots, std::string path) : filter_file(std::move(path))
{
    reset_slots(slots);
}

void FilterWheel_Engine::reset_slots(int n)
{
    names.clear();
    ratios.clear();
    for (int i = 0; i < n; ++i) {
        names.push_back("Filter " + std::to_string(i + 1));
        ratios.push_back(1.0);
    }
}

int FilterWheel_Engine::scan_wheels()
{
    return wheel_count();
}

void FilterWheel_Engine::connect_wheel(int) {}

void FilterWheel_Engine::close_wheel() {}

int FilterWheel_Engine::move_to_position(int index)
{
    if (index < 0 || index >= slot_count())
        throw std::runtime_error("Attempt to move the filter wheel to an invalid position.");
    position = index + 1;
    return position;
}

int FilterWheel_Engine::get_position()
{
    return position;
}

std::string FilterWheel_Engine::wheel_name(int index) const
{
    if (index < 0 || index >= wheel_count())
        throw std::runtime_error("Some of your filter wheels have not been initialised. The wheels listed have been "
                                 "correctly setup and should be OK to use.");
    return wheel_names[size_t(index)];
}

int FilterWheel_Engine::slot_count() const
{
    return int(names.size());
}

void FilterWheel_Engine::check_index(int index) const
{
    if (index < 0 || index >= slot_count())
        throw std::runtime_error("Invalid Filter Index");
}

std::string FilterWheel_Engine::filter_name(int index) const
{
    check_index(index);
    return names[size_t(index)];
}

double FilterWheel_Engine::exposure_ratio(int index) const
{
    check_index(index);
    return ratios[size_t(index)];
}

void FilterWheel_Engine::set_filter(const std::string& name, double ratio, int index)
{
    check_index(index);
    names[size_t(index)] = without_line_breaks(name);
    ratios[size_t(index)] = ratio;
    changed_by_user = true;
}

void FilterWheel_Engine::save_filter_file()
{
    {
        // A file kept for a ratio that could not be used stays as it was until the user
        // changes a filter; then the user's names and ratios replace it.
        std::lock_guard hold(held_files_lock);
        if (ratio_held_files().count(filter_file)) {
            if (!changed_by_user) {
                log_line("[FW] Filter file left as it is, nothing was changed: " + filter_file, Log_Level::warning);
                return;
            }
            ratio_held_files().erase(filter_file);
            Orvantel::forget_unreadable_file(filter_file);
        }
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());   // a point as decimal separator, whatever the user's locale
    text << file_marker << '\n';
    for (const auto& name : names)
        text << without_line_breaks(name) << '\n';
    for (double ratio : ratios)
        text << ratio << '\n';
    try {
        if (!Orvantel::write_settings_text(text.str(), filter_file, false))
            last_file_error = filter_file + " could not be read and is left as it is";
        else
            return;
    } catch (const std::exception&) {
        const int saved = errno;
        last_file_error = std::strerror(saved);
    }
    throw std::runtime_error(last_file_error);
}

void FilterWheel_Engine::load_filter_file()
{
    const Orvantel::Stored_File file = Orvantel::read_stored_file(filter_file);
    switch (file.state) {
    case Orvantel::Stored_File::State::readable: {
        std::vector<std::string> replaced;
        const std::string problem = read_filter_text(file.bytes, names, ratios, &replaced);
        if (problem.empty() && replaced.empty())
            return;
        if (problem.empty()) {
            // Names and the good ratios are used; the file is kept as it is and named in the
            // box of files that could not be read.
            std::string text = "could be read only in part: ";
            for (size_t i = 0; i < replaced.size(); ++i)
                text += (i ? "; " : "") + replaced[i];
            text += "; 1 is used for each, and the file is written again only once you change a filter in the "
                    "configuration";
            {
                std::lock_guard hold(held_files_lock);
                ratio_held_files().insert(filter_file);
            }
            Orvantel::note_unreadable_file(filter_file, text);
            log_line("[FW] " + filter_file + " " + text, Log_Level::error);
            last_file_error = filter_file + " " + text;
            changed_by_user = false;
            return;
        }
        // Kept as it is, like every settings file that cannot be read: the defaults stand.
        Orvantel::note_unreadable_file(filter_file, problem);
        last_file_error = filter_file + " " + problem;
        break;
    }
    case Orvantel::Stored_File::State::absent:
        last_file_error = std::strerror(file.error);
        break;
    case Orvantel::Stored_File::State::unusable:
        Orvantel::note_unreadable_file(filter_file, file.problem);
        last_file_error = filter_file + " " + file.problem;
        break;
    }
    throw std::runtime_error(last_file_error);
}

std::string FilterWheel_Engine::read_filter_text(const std::string& text, std::vector<std::string>& names,
                                                 std::vector<double>& ratios, std::vector<std::string>* replaced)
{
    const size_t slots = std::min(names.size(), ratios.size());
    const size_t wanted = std::max(least_lines_read, 1 + 2 * slots);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < wanted) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')   // written on a system with CR LF line ends
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    auto line = [&](size_t number) -> const std::string& {   // 1-based; absent lines are empty
        static const std::string none;
        return number >= 1 && number <= lines.size() ? lines[number - 1] : none;
    };
    const size_t k = std::min(lines.size(), slots);
    for (size_t i = 0; i < k; ++i)
        for (size_t number : {i + 2, slots + i + 2})
            if (!Orvantel::is_text_line(line(number)))
                return "line " + std::to_string(number) + " is not text";
    for (size_t i = 0; i < k; ++i) {
        names[i] = line(i + 2);
        const size_t number = slots + i + 2;
        const std::optional<double> ratio = exposure_ratio_line(line(number));
        ratios[i] = ratio.value_or(1.0);
        if (!ratio && replaced) {
            std::string shown = line(number).substr(0, 20);
            if (shown.size() < line(number).size())
                shown += "...";
            replaced->push_back("line " + std::to_string(number) + " (\"" + shown +
                                "\") is not an exposure ratio greater than 0");
        }
    }
    return {};
}

int generic_FilterWheel::scan_wheels()
{
    throw std::runtime_error("*** Driver not yet supported ***");
}
