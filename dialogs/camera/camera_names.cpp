#include "dialogs/camera/camera_names.h"

namespace Orvantel {

namespace {

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when the bytes
// there are not one well-formed sequence.
size_t utf8_sequence(const std::string& text, size_t i, uint32_t& code)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string sanitise_camera_name(const std::string& name)
{
    std::string clean;
    clean.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F)
                clean.push_back(char(c));
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t length = utf8_sequence(name, i, code);
        if (length == 0) {
            clean.push_back('?');
            ++i;
            continue;
        }
        if (code > 0x9F)   // U+0080..U+009F are the C1 controls
            clean.append(name, i, length);
        i += length;
    }
    return clean;
}

std::string camera_list_label(const std::string& name, const std::string& label)
{
    return name + " ( " + label + " )";
}

std::string resolution_label(uint16_t width, uint16_t height, Ids::Engine_Mode engine_mode)
{
    if ((width == 1 && height == 1) || (width == 640 && height == 480 && engine_mode == Ids::engine_dslr))
        return "Camera Native";
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string frame_rate_text(int16_t frame_rate_index, Ids::Engine_Mode engine_mode)
{
    const uint16_t fps = static_cast<uint16_t>(frame_rate_index);
    if (engine_mode == Ids::engine_dslr || (fps == 0xFFFF && engine_mode == Ids::engine_atik))
        return "N/A fps";
    if (fps == 0xFFFF)
        return "Undefined";
    if (fps == 9999)
        return "Unknown fps";
    return std::to_string(fps) + " fps";
}

} // namespace Orvantel
