#pragma once
// The first bytes of a FITS file, checked before CFITSIO sees it. CFITSIO unpacks gzip, zip,
// compress, pack and LZH files into memory sized by what the file itself claims, before any
// of our checks of the image's size could run: a 20-byte file can ask for gigabytes, and a
// small one that really unpacks to gigabytes would be taken whole. Files from outside (loaded
// images, calibration masters, the simulated camera's folder, INDI and INDIGO images) are
// therefore read only as plain FITS, whose primary header starts with the SIMPLE card.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Orvantel {

// Why these leading bytes are no plain FITS file, or empty when they are.
inline std::string fits_signature_problem(const unsigned char* bytes, size_t length)
{
    struct Packed {
        const char* magic;
        size_t size;
        const char* name;
    };
    static constexpr Packed packed[] = {
        {"\x1f\x8b", 2, "gzip"},  {"PK", 2, "zip"},   {"\x1f\x9d", 2, "compress (.Z)"},
        {"\x1f\x1e", 2, "pack"},  {"\x1f\xa0", 2, "LZH"}, {"BZh", 3, "bzip2"},
        {"\xfd" "7zXZ", 5, "xz"}, {"\x28\xb5\x2f\xfd", 4, "zstd"},
    };
    for (const Packed& p : packed)
        if (length >= p.size && std::memcmp(bytes, p.magic, p.size) == 0)
            return std::string("The file is ") + p.name +
                   " compressed; only uncompressed FITS files can be read. Unpack it first.";
    static constexpr char simple[] = "SIMPLE  =";
    if (length < sizeof simple - 1 || std::memcmp(bytes, simple, sizeof simple - 1) != 0)
        return "The file is not a FITS file: it does not begin with the SIMPLE keyword.";
    return {};
}

// The same for a file on disk; a file that cannot be opened says why.
inline std::string fits_file_signature_problem(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "Could not open the file: " + std::string(std::strerror(errno)) + ".";
    unsigned char head[16] = {};
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return fits_signature_problem(head, got);
}

} // namespace Orvantel
