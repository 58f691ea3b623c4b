#pragma once
// Decoders of what a DSLR delivers: its RAW files through LibRaw, into one 16-bit sample per
// pixel in the sensor's colour-filter mosaic, and its JPEG stills and live-view images through
// TurboJPEG, into three bytes per pixel. Both run on the capture thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class LibRaw;

namespace Orvantel {

// A decoder failure. what() is the library's own text; context says what was being done.
// `mismatch` marks data of the other kind (a JPEG given to the RAW decoder or the reverse).
struct Dslr_Decode_Error : std::runtime_error {
    Dslr_Decode_Error(const std::string& library_text, std::string what_was_done, bool wrong_kind)
        : std::runtime_error(library_text), context(std::move(what_was_done)), mismatch(wrong_kind)
    {
    }
    std::string context;
    bool mismatch;
};

class Dslr_Raw_Decoder {
public:
    Dslr_Raw_Decoder();
    ~Dslr_Raw_Decoder();
    Dslr_Raw_Decoder(const Dslr_Raw_Decoder&) = delete;
    Dslr_Raw_Decoder& operator=(const Dslr_Raw_Decoder&) = delete;

    // Opens and unpacks one file held in memory (the memory must outlive the frame). A file LibRaw
    // does not know as RAW drops the LibRaw object, so the next file starts with a fresh one.
    void open(const void* data, size_t size);
    int width() const;
    int height() const;
    // Writes width() x height() samples. processed: white-balanced, demosaiced by LibRaw and then
    // put back as a mosaic (each cell keeps its own filter colour); otherwise the visible area of
    // the sensor exactly as read.
    void copy_frame(uint16_t* destination, bool processed);
    // The colour of the top-left 2x2 cells as letters ("RGGB"), empty without a filter pattern.
    std::string pattern_letters() const;
    // The program's pattern index of those letters: 0 RGGB, 1 BGGR, 2 GBRG, 3 GRBG; 2 otherwise.
    int bayer_pattern() const;
    // Frees the frame's memory inside LibRaw; the object is kept for the next file.
    void recycle();
    bool has_processor() const { return bool(raw); }

private:
    int cell_colour(int row, int column) const;
    std::unique_ptr<LibRaw> raw;
};

// The program's pattern index of four filter letters (top-left, top-right, then the next row).
int bayer_index_of_letters(const std::string& letters);

class Dslr_Jpeg_Decoder {
public:
    // Reads the size from the header; throws Dslr_Decode_Error (mismatch for data that is not
    // a JPEG at all).
    static void read_size(const uint8_t* data, size_t size, int& width, int& height);
    // Decodes into width x height x 3 bytes, B-G-R when bgr, else R-G-B. The decoder handle is
    // released on every path; false when releasing it failed (the caller warns once).
    static bool decode(const uint8_t* data, size_t size, uint8_t* destination, int width, int height, bool bgr,
                       std::string& release_error);
};

} // namespace Orvantel
