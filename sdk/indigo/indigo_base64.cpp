#include "sdk/indigo/detail/indigo_base64.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace indigo_detail {

namespace {

constexpr int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// One table per position in a quartet: each puts its six bits where they land in the three
// output bytes (little-endian word), so a quartet is four lookups ORed together. A character
// that is no base64 digit sets bit 24 and up, which no valid quartet reaches.
constexpr uint32_t bad = 0x01FFFFFFu;
using Table = std::array<uint32_t, 256>;

constexpr Table make_table(int position)
{
    Table t{};
    for (int c = 0; c < 256; ++c) {
        const int v = sextet(static_cast<unsigned char>(c));
        if (v < 0) {
            t[size_t(c)] = bad;
            continue;
        }
        const uint32_t u = uint32_t(v);
        if (position == 0)
            t[size_t(c)] = u << 2;
        else if (position == 1)
            t[size_t(c)] = (u >> 4) | ((u & 0x0F) << 12);
        else if (position == 2)
            t[size_t(c)] = ((u >> 2) << 8) | ((u & 0x03) << 22);
        else
            t[size_t(c)] = u << 16;
    }
    return t;
}

constexpr Table d0 = make_table(0), d1 = make_table(1), d2 = make_table(2), d3 = make_table(3);

inline uint32_t quartet_word(const unsigned char* p)
{
    return d0[p[0]] | d1[p[1]] | d2[p[2]] | d3[p[3]];
}

bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

} // namespace

// ---- Blob_Buffer ------------------------------------------------------------------------------

Blob_Buffer::~Blob_Buffer() { std::free(data_); }

Blob_Buffer::Blob_Buffer(Blob_Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), limit_(other.limit_)
{
}

Blob_Buffer& Blob_Buffer::operator=(Blob_Buffer&& other) noexcept
{
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        limit_ = other.limit_;
    }
    return *this;
}

Blob_Buffer Blob_Buffer::adopt(void* data, size_t capacity, size_t limit)
{
    Blob_Buffer b(limit);
    b.data_ = static_cast<uint8_t*>(data);
    // The scratch byte reserve_more keeps is not known to be there.
    b.capacity_ = capacity ? capacity - 1 : 0;
    return b;
}

bool Blob_Buffer::reserve_more(size_t more)
{
    if (more > limit_ || size_ > limit_ - more)
        return false;
    const size_t wanted = size_ + more;
    if (wanted <= capacity_)
        return true;
    size_t capacity = capacity_ ? capacity_ : 64 * 1024;
    while (capacity < wanted)
        capacity = capacity > limit_ / 2 ? limit_ : capacity * 2;
    if (capacity < wanted)
        capacity = wanted;
    // One byte of scratch: the quartet decoder stores four bytes for every three it keeps.
    void* grown = std::realloc(data_, capacity + 1);
    if (!grown)
        return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

void Blob_Buffer::reserve_total(size_t total)
{
    // Only a hint from the sender: never more than a modest first step, the rest as data
    // really arrives (a lying size attribute must not cost memory).
    constexpr size_t first_step = 16u << 20;
    const size_t target = std::min(total, first_step);
    if (total <= limit_ && target > size_)
        reserve_more(target - size_);
}

void* Blob_Buffer::release()
{
    void* out = data_;
    if (out && capacity_ > size_ + size_ / 4 + 4096) {
        if (void* shrunk = std::realloc(out, size_ ? size_ : 1))
            out = shrunk;
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
}

void Blob_Buffer::clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// ---- decoding ---------------------------------------------------------------------------------

size_t base64_decode_run(const char* in, size_t n, uint8_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    size_t done = 0;
    // Two quartets a step; the first bad one ends the run.
    while (done + 8 <= n) {
        const uint32_t a = quartet_word(p + done);
        const uint32_t b = quartet_word(p + done + 4);
        if ((a | b) & 0xFF000000u)
            break;
        std::memcpy(out, &a, 4);
        std::memcpy(out + 3, &b, 4);
        out += 6;
        done += 8;
    }
    while (done + 4 <= n) {
        const uint32_t a = quartet_word(p + done);
        if (a & 0xFF000000u)
            break;
        std::memcpy(out, &a, 4);
        out += 3;
        done += 4;
    }
    return done;
}

bool Base64_Decoder::take_slow(unsigned char c, Blob_Buffer& out)
{
    if (is_space(c))
        return true;
    if (c == '=') {
        // Padding closes a quartet of two or three digits.
        if (pending_ + padding_ < 2) {
            failed_ = true;
            return false;
        }
        ++padding_;
        if (pending_ + padding_ == 4) {
            if (!out.reserve_more(3)) {
                failed_ = true;
                return false;
            }
            const uint32_t v = (quartet_[0] << 18) | (quartet_[1] << 12) | (pending_ > 2 ? quartet_[2] << 6 : 0);
            uint8_t* o = out.end();
            o[0] = uint8_t(v >> 16);
            if (pending_ > 2)
                o[1] = uint8_t(v >> 8);
            out.grow(size_t(pending_ - 1));
            pending_ = 0;
        }
        return true;
    }
    const int v = sextet(c);
    if (v < 0 || padding_ > 0) {
        // A digit after padding, or no digit at all.
        failed_ = true;
        return false;
    }
    quartet_[pending_++] = uint32_t(v);
    if (pending_ == 4) {
        if (!out.reserve_more(3)) {
            failed_ = true;
            return false;
        }
        const uint32_t w = (quartet_[0] << 18) | (quartet_[1] << 12) | (quartet_[2] << 6) | quartet_[3];
        uint8_t* o = out.end();
        o[0] = uint8_t(w >> 16);
        o[1] = uint8_t(w >> 8);
        o[2] = uint8_t(w);
        out.grow(3);
        pending_ = 0;
    }
    return true;
}

bool Base64_Decoder::feed(const char* text, size_t n, Blob_Buffer& out)
{
    if (failed_)
        return false;
    size_t i = 0;
    while (i < n) {
        if (pending_ == 0 && padding_ == 0 && n - i >= 4) {
            // Whole quartets straight into the buffer, as many as the limit leaves room for;
            // whatever stops the run (a line break, padding, the limit) goes the slow way.
            size_t quartets = std::min((n - i) / 4, (out.limit() - out.size()) / 3);
            if (quartets > 0 && out.reserve_more(quartets * 3)) {
                const size_t used = base64_decode_run(text + i, quartets * 4, out.end());
                out.grow(used / 4 * 3);
                i += used;
                if (i >= n)
                    break;
            }
        }
        if (!take_slow(static_cast<unsigned char>(text[i]), out))
            return false;
        ++i;
    }
    return true;
}

bool Base64_Decoder::finish(Blob_Buffer& out)
{
    if (failed_)
        return false;
    if (pending_ == 1) {
        failed_ = true;
        return false;
    }
    // The last quartet without its padding.
    while (pending_ > 1)
        if (!take_slow('=', out))
            return false;
    return true;
}

} // namespace indigo_detail
