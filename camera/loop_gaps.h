#pragma once
// The capture loop's gaps: the capture thread's time from the end of one frame read to the
// start of the next. A camera that does not wait for its reader loses a frame whenever a gap
// runs longer than its frame period, so the longest gap and how the gaps spread are what a
// stall on the capture thread shows as. Counting allocates nothing; the summary is made once,
// at the end of a run or a stream.
#include <array>
#include <cstdint>
#include <string>

namespace Orvantel {

class Loop_Gaps {
public:
    static constexpr size_t bin_count = 10;
    // Upper bounds of the bins in microseconds; the last bin holds every longer gap.
    static constexpr std::array<int64_t, bin_count - 1> bounds_us{250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};

    void add(int64_t gap_ns)
    {
        if (gap_ns < 0)
            gap_ns = 0;
        size_t bin = 0;
        while (bin < bounds_us.size() && gap_ns >= bounds_us[bin] * 1000)
            ++bin;
        ++bins[bin];
        ++gaps;
        if (gap_ns > longest)
            longest = gap_ns;
    }
    void merge(const Loop_Gaps& other)
    {
        for (size_t i = 0; i < bin_count; ++i)
            bins[i] += other.bins[i];
        gaps += other.gaps;
        if (other.longest > longest)
            longest = other.longest;
    }
    void reset() { *this = Loop_Gaps{}; }

    int64_t count() const { return gaps; }
    int64_t longest_ns() const { return longest; }
    int64_t in_bin(size_t bin) const { return bin < bin_count ? bins[bin] : 0; }

    // "<what>: 812 gaps, longest 3.27 ms; under 0.25 ms 790, 0.25-0.5 ms 20, ..., 100 ms and over 0"
    std::string summary(const std::string& what) const
    {
        std::string out = what + ": " + std::to_string(gaps) + " gaps, longest " + ms_text(longest) + " ms;";
        for (size_t i = 0; i < bin_count; ++i) {
            if (i == 0)
                out += " under " + ms_text(bounds_us[0] * 1000) + " ms ";
            else if (i == bin_count - 1)
                out += ", " + ms_text(bounds_us[i - 1] * 1000) + " ms and over ";
            else
                out += ", " + ms_text(bounds_us[i - 1] * 1000) + "-" + ms_text(bounds_us[i] * 1000) + " ms ";
            out += std::to_string(bins[i]);
        }
        return out;
    }

private:
    // Milliseconds with two decimals, trailing zeros left out ("0.25", "2", "3.27").
    static std::string ms_text(int64_t ns)
    {
        const int64_t hundredths = (ns + 5000) / 10000;
        std::string text = std::to_string(hundredths / 100);
        const int64_t rest = hundredths % 100;
        if (rest != 0) {
            text += '.';
            text += char('0' + rest / 10);
            if (rest % 10 != 0)
                text += char('0' + rest % 10);
        }
        return text;
    }

    std::array<int64_t, bin_count> bins{};
    int64_t gaps = 0;
    int64_t longest = 0;
};

} // namespace Orvantel
