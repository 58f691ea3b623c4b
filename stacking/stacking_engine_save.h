#pragma once
// Writes one image of the live stacker as FITS (CFITSIO) or PNG (libpng). One object per
// save; it runs on its caller's thread. File: folder/subfolder/name-NNNNNN.fits|.png.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Live_Stacking {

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
    void save_fits_32bit(const uint32_t* samples, const std::string& name, const std::string& folder,
                         const std::string& subfolder, int number);
    // Uncompressed PNG; null samples write nothing.
    void save_png(const uint8_t* samples, const std::string& name, const std::string& folder,
                  const std::string& subfolder, int number);
    void save_png_16bit(const uint16_t* samples, const std::string& name, const std::string& folder,
                        const std::string& subfolder, int number);

    static void ensure_directory(const std::string& path);
    static std::string frame_number_text(int number);
    [[noreturn]] static void throw_fits_error(int status, const std::string& context);

private:
    template <class Sample> void save_fits(const Sample* samples, const std::string& file);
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
