#pragma once
// Writes one image of the live stacker as FITS (CFITSIO) or PNG (libpng). One object per
// save; it runs on its caller's thread. File: folder/subfolder/name-NNNNNN.fits|.png.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Live_Stacking {

// Writes further header keywords into an open CFITSIO file (a fitsfile*): the keywords of the
// frames a stack was made of.
using Header_Keywords = std::function<void(void* fits)>;

class Stacking_Engine_Save {
public:
    // bit_depth: 8, 16 or 32 (FITS), 8 or 16 (PNG); channels: 1, 3 or (PNG only) 4.
    Stacking_Engine_Save(int width, int height, int bit_depth, int channels);
    ~Stacking_Engine_Save();

    Stacking_Engine_Save(const Stacking_Engine_Save&) = delete;
    Stacking_Engine_Save& operator=(const Stacking_Engine_Save&) = delete;

    // RGB images become three planes (red, green, blue). A saver of 32 bits writes floats from
    // samples of any width; otherwise the samples must have the saver's bit depth.
    void save_fits_8bit(const uint8_t* samples, const std::string& name, const std::string& folder,
                        const std::string& subfolder, int number);
    void save_fits_16bit(const uint16_t* samples, const std::string& name, const std::string& folder,
                         const std::string& subfolder, int number);
    // The stack: with the frames' keywords when given, and NCOMBINE, the number of frames
    // stacked, when it is 0 or more.
    void save_fits_32bit(const uint32_t* samples, const std::string& name, const std::string& folder,
                         const std::string& subfolder, int number, const Header_Keywords& keywords = {},
                         int frames_stacked = -1);
    // Uncompressed PNG; null samples write nothing.
    void save_png(const uint8_t* samples, const std::string& name, const std::string& folder,
                  const std::string& subfolder, int number);
    void save_png_16bit(const uint16_t* samples, const std::string& name, const std::string& folder,
                        const std::string& subfolder, int number);

    static void ensure_directory(const std::string& path);
    static std::string frame_number_text(int number);
    [[noreturn]] static void throw_fits_error(int status, const std::string& context);

private:
    template <class Sample>
    void save_fits(const Sample* samples, const std::string& file, const Header_Keywords& keywords = {},
                   int frames_stacked = -1);
    template <class Sample> void save_png_rows(const Sample* samples, const std::string& file, int sample_bytes);
    std::string file_name(const std::string& name, const std::string& folder, const std::string& subfolder,
                          int number, const char* extension) const;

    const std::string log_tag = "[STACKING_ENGINE_SAVE] ";
    int width;
    int height;
    int bit_depth;
    int channels;
    const std::string separator = "/";
    std::vector<std::unique_ptr<unsigned char[]>> row_table;
};

} // namespace Live_Stacking
