#include "equipment/filter_wheel_engine.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
constexpr const char* file_marker = "Do not manually edit this file";

std::string ratio_text(double ratio)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, ratio);
    return std::string(buffer, result.ptr);
}
} // namespace

FilterWheel_Engine::FilterWheel_Engine(int slots, std::string path) : filter_file(std::move(path))
{
    const int n = slots > 0 ? slots : 0;
    for (int i = 0; i < n; ++i) {
        names.push_back("Filter " + std::to_string(i + 1));
        ratios.push_back(1.0);
    }
}

int FilterWheel_Engine::slot_count() const
{
    return int(names.size());
}

void FilterWheel_Engine::check_index(int index) const
{
    if (index < 0 || index >= slot_count()) throw std::runtime_error("Invalid Filter Index");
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
    names[size_t(index)] = name;
    ratios[size_t(index)] = ratio;
}

int FilterWheel_Engine::move(int index)
{
    if (index < 0 || index >= slot_count())
        throw std::runtime_error("Attempt to move the filter wheel to an invalid position.");
    position = index + 1;
    return position;
}

void FilterWheel_Engine::save_filter_file() const
{
    std::ofstream out(filter_file, std::ios::trunc);
    if (!out) throw std::runtime_error(std::strerror(errno));
    out << file_marker << '\n';
    for (const auto& name : names) out << name << '\n';
    for (double ratio : ratios) out << ratio_text(ratio) << '\n';
    out.close();
    if (!out) throw std::runtime_error(std::strerror(errno));
}
