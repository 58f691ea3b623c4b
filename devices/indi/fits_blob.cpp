#include "devices/indi/fits_blob.h"
#include "output/fits_signature.h"

#include <fitsio.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Orvantel_INDI {

namespace {

// The frame reads report sides as 16-bit numbers.
constexpr long long max_side = 65535;
// The largest image taken at all (two sides of 16384): a 16-bit frame of 512 MB. A header
// that claims more is refused before anything is allocated for it.
constexpr unsigned long long max_pixels = 1ULL << 28;

std::string status_text(int status)
{
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    return text;
}

unsigned long long big_endian(const unsigned char* p, int bytes)
{
    unsigned long long v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// Bytes of `count` values of a binary-table type letter (X counts bits).
unsigned long long type_bytes(char type, unsigned long long count)
{
    switch (type) {
    case 'L':
    case 'B':
    case 'A':
    case 'S': return count;
    case 'X': return (count + 7) / 8;
    case 'I':
    case 'U': return count * 2;
    case 'J':
    case 'V':
    case 'E': return count * 4;
    case 'K':
    case 'W':
    case 'D':
    case 'C': return count * 8;
    case 'M': return count * 16;
    default: return 0;
    }
}

// A card's value as a whole number: blanks, an optional sign, digits, blanks, then the end
// or a comment.
std::optional<long long> integer_value(const std::string& value)
{
    size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    const size_t start = i;
    if (value[i] == '+' || value[i] == '-')
        ++i;
    const size_t digits = i;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
        ++i;
    if (i == digits || i - digits > 18)
        return std::nullopt;
    const size_t rest = value.find_first_not_of(' ', i);
    if (rest != std::string::npos && value[rest] != '/')
        return std::nullopt;
    return std::stoll(value.substr(start, i - start));
}

// A card's value as a decimal number: blanks, the number, blanks, then the end or a comment.
std::optional<double> decimal_value(const std::string& value)
{
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    const size_t rest = value.find_first_not_of(' ', size_t(end - begin));
    if (rest != std::string::npos && value[rest] != '/')
        return std::nullopt;
    return number;
}

// CFITSIO's message for a value it cannot read as a long integer overruns its buffer (a
// fortified build aborts) once the value text is 29 characters or longer. No number a camera
// or a server writes is that long; a text in quotes is not read as a number.
void check_value_length(const std::string& key, const std::string& value)
{
    const size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos || value[start] == '\'')
        return;
    size_t end = value.find('/', start);
    end = value.find_last_not_of(' ', end == std::string::npos ? std::string::npos : end - 1);
    if (end != std::string::npos && end >= start && end - start + 1 >= 29)
        throw std::runtime_error("The FITS header's " + key + " has a value longer than any number.");
}

// A table column's texts go into CFITSIO's fixed buffers (TFORM 10 characters, TTYPE 70, a
// null text 20), unchecked: a value written without quotes, or longer, overruns them.
void check_column_text(const std::string& key, const std::string& value)
{
    struct Limit {
        const char* prefix;
        size_t characters;
        bool number_too;
    };
    static const Limit limits[] = {{"TFORM", 9, false}, {"TTYPE", 68, false}, {"TUNIT", 68, false},
                                   {"TDISP", 68, false}, {"TDIM", 68, false},  {"TNULL", 19, true}};
    for (const auto& l : limits) {
        if (key.rfind(l.prefix, 0) != 0)
            continue;
        const size_t open = value.find_first_not_of(' ');
        if (l.number_too && integer_value(value))
            return;
        size_t length = 0;
        bool closed = false;
        if (open != std::string::npos && value[open] == '\'') {
            for (size_t i = open + 1; i < value.size(); ++i) {
                if (value[i] == '\'') {
                    if (i + 1 < value.size() && value[i + 1] == '\'') {
                        ++i;
                        ++length;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++length;
            }
        }
        if (!closed || length > l.characters)
            throw std::runtime_error("The FITS header's " + key + " is not a text of at most " +
                                     std::to_string(l.characters) + " characters.");
        return;
    }
}

// The keywords CFITSIO sizes an HDU's data and its own buffers by.
bool sizes_the_data(const std::string& key)
{
    static const char* prefixes[] = {"NAXIS", "ZNAXIS", "ZTILE"};
    for (const char* p : prefixes)
        if (key.rfind(p, 0) == 0)
            return true;
    return key == "BITPIX" || key == "PCOUNT" || key == "GCOUNT" || key == "TFIELDS" || key == "THEAP" ||
           key == "ZBITPIX";
}

// Walks the raw headers of the HDUs before CFITSIO interprets them. CFITSIO trusts them more
// than a server deserves: while it opens a tile-compressed image it divides by the tile size
// (a ZTILEn of 0 ends the program with SIGFPE) and sizes its tile buffers from it.
void check_raw_headers(const unsigned char* data, size_t length)
{
    size_t at = 0;
    for (int hdu = 0; hdu < 64 && at < length; ++hdu) {
        std::map<std::string, long long> numbers;
        bool ended = false, compressed = false, table = false;
        std::map<std::string, std::string> parameter_names;   // ZNAMEn: n -> its value field
        std::set<std::string> texts_seen;
        for (; at + 80 <= length; at += 80) {
            const char* card = reinterpret_cast<const char*>(data + at);
            // A header is printable ASCII; CFITSIO overruns its buffers on other bytes in a
            // value (a fortified build aborts).
            for (int i = 0; i < 80; ++i)
                if (card[i] < 0x20 || card[i] > 0x7e)
                    throw std::runtime_error("The FITS header holds bytes that are not text (header " +
                                             std::to_string(hdu + 1) + ", card " + std::to_string(at % 2880 / 80 + 1) +
                                             ").");
            std::string key(card, 8);
            key.erase(key.find_last_not_of(' ') + 1);
            if (key == "END") {
                at += 80;
                ended = true;
                break;
            }
            // CFITSIO reads a value after "=" even without the blank the standard puts there,
            // and after the first "=" further on when column 9 holds none.
            if (key.empty() || key == "COMMENT" || key == "HISTORY" || key == "CONTINUE" || key == "HIERARCH")
                continue;
            const char* equals = card[8] == '=' ? card + 8 : static_cast<const char*>(std::memchr(card + 8, '=', 72));
            if (!equals)
                continue;
            if (key == "ZIMAGE")
                compressed = true;
            const std::string value(equals + 1, card + 80);
            check_value_length(key, value);
            if (key == "XTENSION") {
                // What CFITSIO makes of another kind of extension is not what it reads after.
                const auto open = value.find('\'');
                const auto close = open == std::string::npos ? open : value.find('\'', open + 1);
                std::string kind = close == std::string::npos ? std::string() : value.substr(open + 1, close - open - 1);
                kind.erase(kind.find_last_not_of(' ') + 1);
                if (kind != "IMAGE" && kind != "BINTABLE" && kind != "TABLE")
                    throw std::runtime_error("The FITS file holds an extension of an unknown kind.");
                table = kind != "IMAGE";
            }
            if ((key.rfind("TFORM", 0) == 0 || key.rfind("TTYPE", 0) == 0 || key[0] == 'Z') &&
                !texts_seen.insert(key).second)
                throw std::runtime_error("The FITS header repeats " + key + ".");
            check_column_text(key, value);
            if (key.rfind("ZNAME", 0) == 0)
                parameter_names[key.substr(5)] = value;
            if (key.rfind("ZVAL", 0) == 0) {
                // CFITSIO divides by a Rice block size while it opens the image, read however
                // loosely the card is written.
                const auto name = parameter_names.find(key.substr(4));
                const bool sizes = name != parameter_names.end() &&
                                   (name->second.find("'BLOCKSIZE") != std::string::npos ||
                                    name->second.find("'BYTEPIX") != std::string::npos);
                const auto whole = integer_value(value);
                if (sizes && (!whole || *whole < 1 || *whole > 4096))
                    throw std::runtime_error("The compressed image's " + key + " is not a block or sample size.");
                if (!whole && !decimal_value(value))
                    throw std::runtime_error("The compressed image's " + key + " is not a number.");
            }
            const auto parsed = integer_value(value);
            if (!parsed) {
                if (sizes_the_data(key))
                    throw std::runtime_error("The FITS header's " + key + " is not a whole number.");
                continue;
            }
            const long long number = *parsed;
            // Which card of a repeated keyword CFITSIO finds depends on where it last read:
            // the keywords it sizes an image by must be there once.
            if (!numbers.try_emplace(key, number).second) {
                if (sizes_the_data(key) || key[0] == 'Z')
                    throw std::runtime_error("The FITS header repeats " + key + ".");
                continue;
            }
            if (key.rfind("ZTILE", 0) == 0 && (number < 1 || number > max_side))
                throw std::runtime_error("The compressed image's tile size " + key + " = " + std::to_string(number) +
                                         " is not 1 to 65535.");
        }
        if (!ended)
            return;
        if (compressed) {
            // CFITSIO divides by every side the image claims.
            const auto axes = numbers.find("ZNAXIS");
            if (axes == numbers.end() || axes->second < 1 || axes->second > 999)
                throw std::runtime_error("The compressed image's ZNAXIS is missing or out of range.");
            for (long long n = 1; n <= axes->second; ++n) {
                const auto side = numbers.find("ZNAXIS" + std::to_string(n));
                if (side == numbers.end() || side->second < 1)
                    throw std::runtime_error("The compressed image's ZNAXIS" + std::to_string(n) +
                                             " is missing or below 1.");
            }
        }
        unsigned long long tile = 1;
        for (int n = 1; n <= 9; ++n)
            if (auto it = numbers.find("ZTILE" + std::to_string(n)); it != numbers.end())
                tile *= static_cast<unsigned long long>(it->second);
        if (tile > max_pixels)
            throw std::runtime_error("The compressed image's tiles are larger than an image may be.");
        // An image has no heap and one group (random groups are no camera's image).
        if (!table && ((numbers.count("PCOUNT") && numbers["PCOUNT"] != 0) ||
                       (numbers.count("GCOUNT") && numbers["GCOUNT"] != 1)))
            throw std::runtime_error("The FITS file's image has a PCOUNT or GCOUNT no image has.");
        // The image the reader takes ends the walk: what follows it is never read.
        if (compressed || (!table && numbers.count("NAXIS") && numbers["NAXIS"] >= 2))
            return;
        at = (at + 2879) / 2880 * 2880;
        // Skip the data: |BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn).
        const long long naxis = numbers.count("NAXIS") ? numbers["NAXIS"] : 0;
        if (naxis < 0 || naxis > 999)
            return;
        unsigned long long elements = naxis > 0 ? 1 : 0;
        for (long long n = 1; n <= naxis; ++n) {
            const long long len = numbers.count("NAXIS" + std::to_string(n)) ? numbers["NAXIS" + std::to_string(n)] : 0;
            if (len < 0 || (len > 0 && elements > length / static_cast<unsigned long long>(len)))
                return;   // more than the BLOB holds: the size checks after opening say so
            elements *= static_cast<unsigned long long>(len);
        }
        const long long pcount = numbers.count("PCOUNT") ? numbers["PCOUNT"] : 0;
        const long long bitpix = numbers.count("BITPIX") ? numbers["BITPIX"] : 8;
        if (pcount < 0 || static_cast<unsigned long long>(pcount) > length)
            return;
        const unsigned long long bytes = (elements + static_cast<unsigned long long>(pcount)) *
                                         static_cast<unsigned long long>(bitpix < 0 ? -bitpix : bitpix) / 8;
        if (bytes > length)
            return;
        at += static_cast<size_t>((bytes + 2879) / 2880 * 2880);
    }
}

// The bytes a gzip (or zlib) stream inflates to, counting no further than limit + 1; none
// when the stream breaks off before its end (CFITSIO then asks for more room without end).
std::optional<unsigned long long> inflated_size(const unsigned char* data, unsigned long long length,
                                                unsigned long long limit)
{
    z_stream z{};
    if (length > (1u << 30) || inflateInit2(&z, 15 + 32) != Z_OK)
        return std::nullopt;
    unsigned char sink[16384];
    unsigned long long out = 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(length);
    bool ended = false;
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out += sizeof sink - z.avail_out;
        if (rc == Z_STREAM_END)
            ended = true;
        if (rc != Z_OK || out > limit)
            break;
    }
    inflateEnd(&z);
    if (!ended && out <= limit)
        return std::nullopt;
    return out;
}

// The tiles of a compressed image, first axis fastest, as CFITSIO reads them: each side
// cut into ZTILEn (ZTILE1 defaults to the whole row, the others to 1); edge tiles are smaller.
struct Tile_Grid {
    std::vector<unsigned long long> sides, tile;

    static Tile_Grid read(fitsfile* f)
    {
        Tile_Grid g;
        int status = 0, axes = 0;
        if (fits_read_key(f, TINT, "ZNAXIS", &axes, nullptr, &status) || axes < 1 || axes > 999)
            return g;
        for (int n = 1; n <= axes; ++n) {
            LONGLONG side = 0, tile = 0;
            status = 0;
            if (fits_read_key_lnglng(f, ("ZNAXIS" + std::to_string(n)).c_str(), &side, nullptr, &status) || side < 1)
                return Tile_Grid{};
            status = 0;
            if (fits_read_key_lnglng(f, ("ZTILE" + std::to_string(n)).c_str(), &tile, nullptr, &status) || tile < 1)
                tile = n == 1 ? side : 1;
            g.sides.push_back(static_cast<unsigned long long>(side));
            g.tile.push_back(static_cast<unsigned long long>(std::min(tile, side)));
        }
        return g;
    }
    unsigned long long count() const
    {
        unsigned long long n = sides.empty() ? 0 : 1;
        for (size_t i = 0; i < sides.size() && n <= (1ULL << 40); ++i)
            n *= (sides[i] + tile[i] - 1) / tile[i];
        return n;
    }
    unsigned long long pixels_of(unsigned long long index) const
    {
        unsigned long long pixels = 1;
        for (size_t i = 0; i < sides.size(); ++i) {
            const unsigned long long across = (sides[i] + tile[i] - 1) / tile[i];
            const unsigned long long at = index % across;
            index /= across;
            pixels *= std::min(tile[i], sides[i] - at * tile[i]);
        }
        return pixels;
    }
};

// Reads bits most significant first; fails once the stream is used up.
class Bit_Reader {
public:
    Bit_Reader(const unsigned char* data, unsigned long long length) : p(data), end(data + length) {}
    bool skip(unsigned long long bits)
    {
        for (; bits > 32; bits -= 32)
            if (!take(32))
                return false;
        return take(int(bits));
    }
    bool take(int bits, unsigned* value = nullptr)
    {
        if (bits == 0)
            return true;
        if (count < bits && !fill(bits))
            return false;
        if (value)
            *value = unsigned(buffer >> (64 - bits));
        buffer = bits == 64 ? 0 : buffer << bits;
        count -= bits;
        return true;
    }
    // Zero bits up to and with the next one bit.
    bool unary()
    {
        for (;;) {
            if (count == 0 && !fill(1))
                return false;
            if (buffer == 0) {   // the bits held are all zero
                count = 0;
                continue;
            }
            const int zeros = __builtin_clzll(buffer);
            buffer = zeros + 1 == 64 ? 0 : buffer << (zeros + 1);
            count -= zeros + 1;
            return true;
        }
    }

private:
    bool fill(int bits)
    {
        while (count <= 56 && p < end) {
            buffer |= uint64_t(*p++) << (56 - count);
            count += 8;
        }
        return count >= bits;
    }
    const unsigned char* p;
    const unsigned char* end;
    uint64_t buffer = 0;   // `count` bits, at the top
    int count = 0;
};

// True when a Rice-coded tile of `pixels` samples decodes within its bytes: the first sample
// as it is, then per block of `block` samples a code of 3, 4 or 5 bits that says whether the
// block's differences are all zero, stored whole, or split (unary high part, `code - 1` low
// bits).
bool rice_stream_fits(const unsigned char* data, unsigned long long length, unsigned long long pixels, int block,
                      int bytes)
{
    const int code_bits = bytes == 1 ? 3 : bytes == 2 ? 4 : 5;
    const int whole = bytes == 1 ? 6 : bytes == 2 ? 14 : 25;
    if (length < static_cast<unsigned long long>(bytes) + 1)
        return false;
    Bit_Reader r(data + bytes, length - static_cast<unsigned long long>(bytes));
    for (unsigned long long i = 0; i < pixels;) {
        unsigned code = 0;
        if (!r.take(code_bits, &code))
            return false;
        const int split = int(code) - 1;
        const unsigned long long n = std::min<unsigned long long>(static_cast<unsigned long long>(block), pixels - i);
        if (split == whole) {
            if (!r.skip(n * 8 * static_cast<unsigned long long>(bytes)))
                return false;
        } else if (split >= 0) {
            for (unsigned long long k = 0; k < n; ++k)
                if (!r.unary() || !r.take(split))
                    return false;
        }
        i += n;
    }
    return true;
}

} // namespace

void Fits_Memory_Image::fail(int status, const char* what)
{
    // CFITSIO's text only when CFITSIO failed: a refusal of ours has status 0, which CFITSIO
    // calls "OK - no error".
    std::string text = status ? status_text(status) : std::string();
    if (text.empty())
        text = what;
    if (file) {
        int ignored = 0;
        fits_close_file(static_cast<fitsfile*>(file), &ignored);
        file = nullptr;
    }
    throw std::runtime_error(text);
}

// The bytes the header of a tile-compressed image claims: its binary table, and every tile
// the table points to in its heap. CFITSIO reads them where the descriptors say, unchecked.
void Fits_Memory_Image::check_compressed_table(long long data_start)
{
    auto* f = static_cast<fitsfile*>(file);
    int status = 0;
    LONGLONG row_bytes = 0, rows = 0, heap_bytes = 0, fields = 0;
    if (fits_read_key_lnglng(f, "NAXIS1", &row_bytes, nullptr, &status) ||
        fits_read_key_lnglng(f, "NAXIS2", &rows, nullptr, &status) ||
        fits_read_key_lnglng(f, "PCOUNT", &heap_bytes, nullptr, &status) ||
        fits_read_key_lnglng(f, "TFIELDS", &fields, nullptr, &status))
        fail(status, "The compressed image's table header is incomplete.");
    LONGLONG heap_start = 0;
    int keystatus = 0;
    if (fits_read_key_lnglng(f, "THEAP", &heap_start, nullptr, &keystatus))
        heap_start = row_bytes * rows;
    const auto available = static_cast<unsigned long long>(blob_length) - static_cast<unsigned long long>(data_start);
    if (row_bytes < 0 || rows < 0 || heap_bytes < 0 || fields < 0 || fields > 999 || heap_start < 0 ||
        static_cast<unsigned long long>(row_bytes) > available || static_cast<unsigned long long>(rows) > available ||
        static_cast<unsigned long long>(heap_bytes) > available ||
        static_cast<unsigned long long>(row_bytes) * static_cast<unsigned long long>(rows) +
                static_cast<unsigned long long>(heap_bytes) >
            available)
        fail(0, ("The compressed image claims " + std::to_string(row_bytes) + " x " + std::to_string(rows) + " + " +
                 std::to_string(heap_bytes) + " bytes of table data, but the BLOB holds " + std::to_string(available) +
                 " bytes after its header.")
                    .c_str());
    const unsigned long long table_end = static_cast<unsigned long long>(row_bytes) * rows + heap_bytes;

    // What the tiles hold. CFITSIO's Rice, H-compress and PLIO decoders read past the end of a
    // corrupt tile, and its gzip reader asks for more room without end on a stream that breaks
    // off: Rice and gzip tiles are walked here first, H-compress and PLIO are not taken.
    char text[FLEN_VALUE] = {0};
    keystatus = 0;
    fits_read_key(f, TSTRING, "ZCMPTYPE", text, nullptr, &keystatus);
    const std::string algorithm = text;
    enum class Tiles { rice, gzip, raw };
    Tiles compressed_kind = Tiles::raw;
    if (algorithm == "RICE_1" || algorithm == "RICE_ONE")
        compressed_kind = Tiles::rice;
    else if (algorithm == "GZIP_1" || algorithm == "GZIP_2")
        compressed_kind = Tiles::gzip;
    else if (algorithm != "NOCOMPRESS")
        fail(0, ("Images compressed with " + (algorithm.empty() ? std::string("no named method") : algorithm) +
                 " are not read; RICE_1 and GZIP are.")
                    .c_str());
    int rice_block = 32, rice_bytes = 0;
    for (int n = 1; n <= 9; ++n) {
        char name[FLEN_VALUE] = {0};
        keystatus = 0;
        if (fits_read_key(f, TSTRING, ("ZNAME" + std::to_string(n)).c_str(), name, nullptr, &keystatus))
            break;
        int value = 0;
        keystatus = 0;
        if (fits_read_key(f, TINT, ("ZVAL" + std::to_string(n)).c_str(), &value, nullptr, &keystatus))
            continue;
        if (std::string(name) == "BLOCKSIZE")
            rice_block = value;
        else if (std::string(name) == "BYTEPIX")
            rice_bytes = value;
    }
    // Without BYTEPIX, CFITSIO's sample size depends on the image's own: only for 32-bit and
    // floating-point images is it certain (4 bytes).
    int image_bits = 0;
    keystatus = 0;
    fits_read_key(f, TINT, "ZBITPIX", &image_bits, nullptr, &keystatus);
    if (compressed_kind == Tiles::rice && rice_bytes == 0) {
        if (image_bits != 32 && image_bits >= 0)
            fail(0, "The compressed image does not say the sample size of its Rice tiles.");
        rice_bytes = 4;
    }
    if (compressed_kind == Tiles::rice && (rice_block < 1 || rice_block > 4096 ||
                                           (rice_bytes != 1 && rice_bytes != 2 && rice_bytes != 4)))
        fail(0, "The compressed image's Rice parameters are out of range.");
    // The bytes a gzip tile of n pixels inflates to: the samples as stored, or, for a
    // floating-point image, the 4-byte integers it was quantized to.
    const unsigned long long sample_bytes = static_cast<unsigned long long>(image_bits < 0 ? -image_bits : image_bits) / 8;
    const Tile_Grid grid = Tile_Grid::read(f);
    // CFITSIO reads the row of every tile the image's size makes, also past the table's end.
    if (grid.count() > static_cast<unsigned long long>(rows))
        fail(0, ("The compressed image's table holds " + std::to_string(rows) + " tiles of the " +
                 std::to_string(grid.count()) + " its tile size makes.")
                    .c_str());

    // The columns: fixed ones are skipped over, variable-length ones ("1PB(8640)", "1QI")
    // hold a count and a heap offset per row.
    struct Descriptor_Column {
        unsigned long long offset;
        int width;   // 4 (P) or 8 (Q) bytes for each of count and offset
        char type;
        Tiles kind;
    };
    std::vector<Descriptor_Column> descriptors;
    unsigned long long column = 0;
    for (int n = 1; n <= fields; ++n) {
        char form[FLEN_VALUE] = {0}, name[FLEN_VALUE] = {0};
        keystatus = 0;
        const std::string key = "TFORM" + std::to_string(n);
        if (fits_read_key(f, TSTRING, key.c_str(), form, nullptr, &keystatus))
            fail(0, ("The compressed image's table has no " + key + ".").c_str());
        keystatus = 0;
        fits_read_key(f, TSTRING, ("TTYPE" + std::to_string(n)).c_str(), name, nullptr, &keystatus);
        const char* p = form;
        unsigned long long repeat = 0;
        bool digits = false;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            repeat = repeat * 10 + unsigned(*p++ - '0');
            digits = true;
            if (repeat > available)
                break;
        }
        if (!digits)
            repeat = 1;
        const char type = char(std::toupper(static_cast<unsigned char>(*p)));
        if (std::strchr("LXBIJKAEDCMPQ", type) == nullptr || type == 0)
            fail(0, ("The compressed image's table column " + std::to_string(n) + " has no known format.").c_str());
        if (type == 'P' || type == 'Q') {
            const int width = type == 'P' ? 4 : 8;
            const char element = char(std::toupper(static_cast<unsigned char>(p[1])));
            const std::string column_name = name;
            // CFITSIO finds the tiles by more than the column's name: any variable-length
            // column holds tiles of the image's method unless it is named otherwise.
            const Tiles kind = column_name == "GZIP_COMPRESSED_DATA" ? Tiles::gzip
                               : column_name == "UNCOMPRESSED_DATA"  ? Tiles::raw
                                                                     : compressed_kind;
            if (repeat > 0)
                descriptors.push_back({column, width, element, kind});
            column += repeat * 2 * width;
        } else {
            column += type_bytes(type, repeat);
        }
        if (column > static_cast<unsigned long long>(row_bytes))
            fail(0, "The compressed image's table columns are wider than its rows.");
    }

    const auto* table = static_cast<const unsigned char*>(memory) + data_start;
    const auto refuse_tile = [&](unsigned long long row, const char* why) {
        fail(0, ("The compressed image's tile " + std::to_string(row + 1) + " " + why + ".").c_str());
    };
    for (unsigned long long row = 0; row < static_cast<unsigned long long>(rows); ++row)
        for (const auto& d : descriptors) {
            const unsigned char* at = table + row * row_bytes + d.offset;
            const unsigned long long count = big_endian(at, d.width);
            const unsigned long long offset = big_endian(at + d.width, d.width);
            const unsigned long long bytes = type_bytes(d.type, count);
            if (count > table_end || offset > table_end || (count && bytes == 0) ||
                static_cast<unsigned long long>(heap_start) + offset + bytes > table_end)
                refuse_tile(row, "lies outside the data the BLOB holds");
            // Rows past the last tile are never decoded.
            if (bytes == 0 || row >= grid.count())
                continue;
            const unsigned char* stream = table + heap_start + offset;
            const unsigned long long pixels = grid.pixels_of(row);
            if (d.kind == Tiles::rice && !rice_stream_fits(stream, bytes, pixels, rice_block, rice_bytes))
                refuse_tile(row, "is a broken Rice stream");
            if (d.kind == Tiles::gzip) {
                const auto out = inflated_size(stream, bytes, pixels * 8);
                if (!out)
                    refuse_tile(row, "is a broken gzip stream");
                // CFITSIO takes a whole tile from the stream, however much it holds.
                if (*out != pixels * sample_bytes && !(image_bits < 0 && *out == pixels * 4))
                    refuse_tile(row, "does not inflate to its tile's pixels");
                // CFITSIO sizes its buffer by the length the stream's last four bytes claim.
                if (bytes >= 4) {
                    const unsigned char* t = stream + bytes - 4;
                    const unsigned long long claimed = t[0] | t[1] << 8 | t[2] << 16 | (unsigned long long)t[3] << 24;
                    if (claimed != (*out & 0xffffffffULL))
                        refuse_tile(row, "claims another length than it inflates to");
                }
            }
        }
}

Fits_Memory_Image::Fits_Memory_Image(const void* data, size_t length)
    : memory(const_cast<void*>(data)), memory_size(length), blob_length(length)
{
    // CFITSIO reads whole 2880-byte records: the last one of a BLOB cut short of the FITS
    // padding would be read past its end. Such a BLOB is read from a padded copy.
    if (length % 2880 != 0) {
        padded.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
        padded.resize((length / 2880 + 1) * 2880, 0);
        memory = padded.data();
        memory_size = padded.size();
    }
    if (const std::string problem = Orvantel::fits_signature_problem(static_cast<const unsigned char*>(memory), blob_length);
        !problem.empty())
        throw std::runtime_error(problem);
    check_raw_headers(static_cast<const unsigned char*>(memory), blob_length);
    int status = 0;
    fitsfile* f = nullptr;
    // Read-only and without a reallocation function: CFITSIO reads the bytes where they are.
    if (fits_open_memfile(&f, "", READONLY, &memory, &memory_size, 0, nullptr, &status))
        fail(status, "not a FITS file");
    file = f;
    // The first HDU with a two-dimensional image; a tile-compressed image is an extension
    // after an empty primary HDU, which CFITSIO presents as an image HDU.
    int naxis = 0;
    for (;;) {
        int type = 0;
        if (fits_get_hdu_type(f, &type, &status))
            fail(status, "unreadable HDU");
        if (type == IMAGE_HDU && !fits_get_img_dim(f, &naxis, &status) && naxis >= 2)
            break;
        if (status)
            fail(status, "unreadable image header");
        if (fits_movrel_hdu(f, 1, nullptr, &status))
            fail(status, "The FITS file holds no image.");
    }
    std::vector<LONGLONG> naxes(size_t(std::min(naxis, 999)), 0);
    if (fits_get_img_type(f, &bits, &status) ||
        fits_get_img_sizell(f, int(naxes.size()), naxes.data(), &status))
        fail(status, "unreadable image size");
    if (naxes[0] <= 0 || naxes[1] <= 0 || naxes[0] > max_side || naxes[1] > max_side)
        fail(0, ("The image is " + std::to_string(naxes[0]) + " x " + std::to_string(naxes[1]) +
                 " pixels; each side must be 1 to 65535 pixels.")
                    .c_str());
    const unsigned long long plane = static_cast<unsigned long long>(naxes[0]) * static_cast<unsigned long long>(naxes[1]);
    if (plane > max_pixels)
        fail(0, ("The image is " + std::to_string(naxes[0]) + " x " + std::to_string(naxes[1]) +
                 " pixels; at most " + std::to_string(max_pixels) + " pixels are read.")
                    .c_str());
    w = int(naxes[0]);
    h = int(naxes[1]);
    axes = int(naxes.size());
    for (size_t n = 2; n < naxes.size(); ++n)
        plane_count = naxes[n] > 0 && plane_count <= (1LL << 40) / naxes[n] ? plane_count * naxes[n] : 0;

    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    if (fits_get_hduaddrll(f, &header_start, &data_start, &data_end, &status))
        fail(status, "unreadable HDU address");
    if (data_start < 0 || static_cast<unsigned long long>(data_start) > blob_length)
        fail(0, "The BLOB ends inside the image header.");
    if (fits_is_compressed_image(f, &status)) {
        check_compressed_table(data_start);
    } else {
        // Every plane the header claims, not only the first one read.
        unsigned long long claimed = static_cast<unsigned long long>(bits < 0 ? -bits : bits) / 8;
        const unsigned long long available = blob_length - static_cast<unsigned long long>(data_start);
        for (LONGLONG n : naxes) {
            if (n < 0 || (n > 0 && claimed > available / static_cast<unsigned long long>(n))) {
                claimed = available + 1;
                break;
            }
            claimed *= static_cast<unsigned long long>(n);
        }
        if (claimed > available)
            fail(0, ("The image header claims more pixel data than the BLOB holds (" + std::to_string(naxes[0]) + " x " +
                     std::to_string(naxes[1]) + " pixels of " + std::to_string(bits < 0 ? -bits : bits) +
                     " bits, " + std::to_string(available) + " bytes after the header).")
                        .c_str());
    }

    int keystatus = 0;
    if (fits_read_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &keystatus))
        scale = 1.0;
    keystatus = 0;
    if (fits_read_key(f, TDOUBLE, "BZERO", &zero, nullptr, &keystatus))
        zero = 0.0;
}

Fits_Memory_Image::~Fits_Memory_Image()
{
    if (file) {
        int status = 0;
        fits_close_file(static_cast<fitsfile*>(file), &status);
    }
}

void Fits_Memory_Image::read(uint16_t* out)
{
    int status = 0, any_null = 0;
    // One coordinate per axis: CFITSIO reads as many as the image has.
    std::vector<long> first(size_t(axes), 1);
    // Samples outside 0..65535 (32-bit or floating-point images) are clipped, not an error.
    if (fits_read_pix(static_cast<fitsfile*>(file), TUSHORT, first.data(), long(pixels()), nullptr, out, &any_null, &status) &&
        status != NUM_OVERFLOW)
        fail(status, "pixel read failed");
}

void Fits_Memory_Image::read(uint8_t* out)
{
    auto* f = static_cast<fitsfile*>(file);
    int status = 0, any_null = 0;
    if (bits != BYTE_IMG) {
        // Physical value / 256: the same scaling, applied by CFITSIO while it reads.
        if (fits_set_bscale(f, scale / 256.0, zero / 256.0, &status))
            fail(status, "scaling failed");
    }
    std::vector<long> first(size_t(axes), 1);
    const int rc = fits_read_pix(f, TBYTE, first.data(), long(pixels()), nullptr, out, &any_null, &status) &&
                   status != NUM_OVERFLOW;
    if (bits != BYTE_IMG) {
        int ignored = 0;
        fits_set_bscale(f, scale, zero, &ignored);
    }
    if (rc)
        fail(status, "pixel read failed");
}

} // namespace Orvantel_INDI
