#pragma once
// The software-control tables (gamma, contrast, brightness), built once by the main frame
// and only read afterwards by the transforms, the drivers and the capture engine.
#include <cstdint>
#include <vector>

namespace Orvantel {

struct Display_Lookup_Tables {
    const int32_t* gamma_table = nullptr;       // 71 curves of 256 entries; curve k at 256*k, gamma 0.1*(k+1)
    const int32_t* contrast_table = nullptr;    // 512 rows of 512 entries; row r at 512*r, contrast r-256
    const int32_t* brightness_table = nullptr;  // 512 rows of 512 entries; row r at 512*r, offset r-256
};

// One meaning of the software-control rows for the tables, the sliders and the capture log.
inline constexpr int32_t neutral_table_row = 256;     // brightness and contrast rows: offset 0
inline constexpr int32_t neutral_gamma_curve = 9;     // gamma 1.0
inline constexpr int32_t row_offset(int32_t row) { return row - neutral_table_row; }
inline constexpr double gamma_of_curve(int32_t curve) { return 0.1 * (curve + 1); }

// Owns the storage of the three tables (1 MiB each) and hands out the record.
class Lookup_Table_Storage {
public:
    static constexpr int entries = 262144;      // 1 MiB of 32-bit entries

    Lookup_Table_Storage();
    const Display_Lookup_Tables& tables() const { return record; }

private:
    std::vector<int32_t> gamma;
    std::vector<int32_t> contrast;
    std::vector<int32_t> brightness;
    Display_Lookup_Tables record;
};

} // namespace Orvantel
