/*
 * Turns numbers reported by the camera, the drive and the processor into the entries, slider
 * ranges and texts that the window shows. The list builders return entries in index order, so a
 * selection index can be turned back into a value. The rest are independent calculations on their
 * arguments, except detect_cpu_extensions, which queries the processor and whose result
 * cpu_notice_due judges.
 */
#include "mainwindow/discovery_logic.h"

#include "app/capture_state.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace Orvantel {

// The index of an entry equals its level, because "Off" takes index 0. A maximum of 0 therefore
// still gives the single entry "Off".
std::vector<std::string> level_entries(int32_t maximum)
{
    std::vector<std::string> out;
    if (maximum < 0)
        return out;
    out.push_back("Off");
    for (int32_t i = 1; i <= maximum; ++i)
        out.push_back(std::to_string(i));
    return out;
}

std::vector<std::string> sensor_entries(int32_t count)
{
    if (count == -9999)
        return {"0"};
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(std::to_string(i));
    return out;
}

std::vector<std::string> binning_entries(int32_t count)
{
    std::vector<std::string> out;
    for (int32_t k = 1; k <= count; ++k)
        out.push_back(std::to_string(k) + "x" + std::to_string(k));
    return out;
}

int cooler_refresh_interval_ms(int selection)
{
    // The choice's entries: 1, 5 and 10 seconds, then 30 seconds.
    constexpr int intervals_ms[] = {1000, 5000, 10000};
    // No selection (-1) falls to 30 seconds as well, the slowest refresh.
    return selection >= 0 && selection < int(std::size(intervals_ms)) ? intervals_ms[selection] : 30000;
}

std::vector<std::string> gain_conversion_entries(int32_t maximum)
{
    std::vector<std::string> out{"LCG", "HCG"};
    if (maximum >= 3)
        out.push_back("HDR");
    return out;
}

Roi_Sliders roi_sliders(uint16_t max_w, uint16_t max_h, uint16_t w, uint16_t h)
{
    // In int: a region wider than the reported maximum must not wrap to a huge range.
    Roi_Sliders r;
    // A 1920 x 1080 region in a 3840 x 2160 frame gives ranges of 1920 and 1080 and centred
    // positions of 960 and 540. Room on one axis alone does not make the region active.
    r.x_range = std::max(0, int(max_w) - int(w));
    r.y_range = std::max(0, int(max_h) - int(h));
    r.x = r.x_range / 2;
    r.y = r.y_range / 2;
    r.active = r.x_range > 0 && r.y_range > 0;
    return r;
}

std::string resolution_entry(uint16_t w, uint16_t h)
{
    if (w == 1 || h == 1)
        return "Camera Native";
    return std::to_string(w) + " x " + std::to_string(h);
}

std::string resolution_entry(uint16_t w, uint16_t h, uint16_t bin)
{
    // The native marker has to be tested before dividing, since 1 / 2 would be 0 and the marker
    // lost. At bin 2, 3840 x 2160 becomes "1920 x 1080"; odd sizes round down.
    if (w == 1 || h == 1 || bin < 2)
        return resolution_entry(w, h);
    return resolution_entry(uint16_t(w / bin), uint16_t(h / bin));
}

std::string pixel_format_entry(const std::string& name)
{
    return name.substr(0, 18);
}

namespace {
// Stricter than the strtol style of reading: blanks, a lone sign or any trailing character refuse
// the whole text.
std::optional<int32_t> whole_number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    size_t i = 0;
    if (text[0] == '-' || text[0] == '+')
        i = 1;
    if (i == text.size())
        return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // Testing after each digit keeps v far below the 64-bit limit however long the text is.
        // The magnitude is what is limited, so the lowest accepted number is -2147483647.
        if (v > INT32_MAX)
            return std::nullopt;
    }
    return int32_t(text[0] == '-' ? -v : v);
}
} // namespace

std::optional<std::pair<int32_t, int32_t>> parse_telescope_optics(const std::string& focal_length,
                                                                  const std::string& aperture)
{
    const auto f = whole_number(focal_length);
    const auto a = whole_number(aperture);
    if (!f || !a)
        return std::nullopt;
    return std::make_pair(*f, *a);
}

Display_Performance display_performance_for(uint16_t w, uint16_t h)
{
    Display_Performance p;
    p.megapixels = double(w) * double(h) / 1000000.0;
    // The thresholds run from high to low, so the first match wins: 3840 x 2160 is 8.29
    // megapixels, giving level 2 and a large sensor; 1920 x 1080 is 2.07, giving level 1.
    if (p.megapixels >= 10)
        p.level = 3;
    else if (p.megapixels >= 6)
        p.level = 2;
    else if (p.megapixels >= 2)
        p.level = 1;
    p.large_sensor = p.megapixels >= 6;
    return p;
}

const char* display_performance_name(int position)
{
    static const char* const names[] = {"Max Quality", "Favour Quality", "Favour Speed", "Faster Update",
                                        "Faster Update / Lower Quality"};
    // Negative positions also get the last name, not the first.
    return position >= 0 && position < int(std::size(names)) ? names[position] : "Max Speed / Lower Quality";
}

namespace {
std::string printf_text(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
// Rounds to three decimals, halves upward: 1.23456 becomes 1235 / 1000 = 1.235.
double round3(double x) { return std::floor(x * 1000 + 0.5) / 1000; }
} // namespace

Drive_Status drive_status(bool query_ok, uintmax_t capacity, uintmax_t available)
{
    Drive_Status s;
    // A zero capacity is treated like a failed query, and the empty summary and low_space tell the
    // caller there is nothing to log.
    if (!query_ok || capacity == 0) {
        s.field = "DRIVE: N/A";
        return s;
    }
    const double g = 1024.0 * 1024.0 * 1024.0;
    const double a = double(available) / g, c = double(capacity) / g;
    // With 500 GB in total and 40 available, used is 460 and the share below is (500 - 460) / 500
    // x 100 = 8 %, which fills low_space. A tiny volume can round to a total of 0, hence the guard
    // on the division.
    const double free = round3(a), total = round3(c), used = round3(c - a);
    // (1 - used / total) x 100, in the form that keeps an exact tenth exact.
    const double percent = total > 0 ? (total - used) / total * 100 : 0;
    s.field = "DRIVE: " + printf_text("%.2f", free) + " GB Free";
    s.summary = " Zivizuv Drive: " + printf_text("%.2f", free) + " GB Free ( Total Space " +
                printf_text("%.3f", total) + " GB - Used " + printf_text("%.3f", used) + " GB ) " +
                printf_text("%.1f", percent) + " % Free";
    // The unrounded share decides, so 9.6 % raises the message even though its text then reads 10
    // %.
    if (percent < 10)
        s.low_space = " Drive space is running low ( " + printf_text("%.0f", percent) + " % remaining )";
    return s;
}

Cpu_Extensions detect_cpu_extensions()
{
    Cpu_Extensions cpu;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    cpu.sse3 = __builtin_cpu_supports("sse3");
    cpu.ssse3 = __builtin_cpu_supports("ssse3");
    cpu.avx = __builtin_cpu_supports("avx");
    cpu.avx2 = __builtin_cpu_supports("avx2");
#endif
    // On other architectures all flags are still false here, which is why cpu_notice_due has its
    // own branch for them.
    return cpu;
}

bool cpu_notice_due(const Cpu_Extensions& cpu)
{
#if defined(__x86_64__) || defined(__i386__)
    return !(cpu.sse3 || cpu.ssse3 || cpu.avx || cpu.avx2);
#else
    (void)cpu;
    return false;   // the notice speaks of x86 extensions only
#endif
}

} // namespace Orvantel
