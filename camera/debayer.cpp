#include "camera/debayer.h"

#include "app/log.h"
#include "app/orv_ids.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Orvantel {

namespace {

// Colour of each position of the top-left 2x2 block, in reading order: 0 red, 1 green, 2 blue.
constexpr int block_colour[4][4] = {
    {0, 1, 1, 2},   // RGGB
    {2, 1, 1, 0},   // BGGR
    {1, 2, 0, 1},   // GBRG
    {1, 0, 2, 1},   // GRBG
};

#if defined(__x86_64__) || defined(__i386__)
// Nearest neighbour with byte shuffles: every output byte of a row is one byte of this row
// or of the next, at an offset fixed by the pattern and the row's parity. 16 output bytes
// are two shuffles (this row, next row) and an or. SSSE3, chosen at run time.
struct Shuffle_Plan {
    // Per output vector v of a 48-byte group: load offset (bytes) and the two masks.
    int load[3];
    alignas(16) int8_t this_row[3][16];
    alignas(16) int8_t next_row[3][16];
};

// offsets: for the even and odd pixel, the site offsets of R, G, B as (row 0/1, column 0..2).
template <int Bytes>
Shuffle_Plan make_plan(const int row_of[2][3], const int col_of[2][3])
{
    constexpr int pixels = 48 / (3 * Bytes);    // pixels per 48-byte group (16 or 8)
    Shuffle_Plan plan{};
    for (int v = 0; v < 3; ++v) {
        int lo = 1 << 30;
        for (int b = 16 * v; b < 16 * v + 16; ++b) {
            const int i = b / (3 * Bytes), c = (b / Bytes) % 3;
            const int col = (i & ~1) + col_of[i & 1][c] + (i & 1);
            lo = std::min(lo, col * Bytes);
        }
        lo &= ~1;
        plan.load[v] = lo;
        for (int b = 16 * v; b < 16 * v + 16; ++b) {
            const int i = b / (3 * Bytes), c = (b / Bytes) % 3;
            const int col = (i & ~1) + col_of[i & 1][c] + (i & 1);
            const int byte = col * Bytes + (b % Bytes) - lo;
            const bool next = row_of[i & 1][c] != 0;
            plan.this_row[v][b - 16 * v] = next ? int8_t(-128) : int8_t(byte);
            plan.next_row[v][b - 16 * v] = next ? int8_t(byte) : int8_t(-128);
        }
        (void)pixels;
    }
    return plan;
}

__attribute__((target("ssse3"))) inline __m128i shuffle_part(const uint8_t* p, const uint8_t* n, __m128i mp,
                                                              __m128i mn)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
    return _mm_or_si128(_mm_shuffle_epi8(a, mp), _mm_shuffle_epi8(b, mn));
}

__attribute__((target("ssse3"))) void shuffle_row(const uint8_t* p, const uint8_t* n, uint8_t* out, int groups,
                                                  int group_columns, const Shuffle_Plan& plan)
{
    const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.this_row[0]));
    const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.this_row[1]));
    const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.this_row[2]));
    const __m128i k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.next_row[0]));
    const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.next_row[1]));
    const __m128i k2 = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.next_row[2]));
    const int l0 = plan.load[0], l1 = plan.load[1], l2 = plan.load[2];
    for (int g = 0; g < groups; ++g, p += group_columns, n += group_columns, out += 48) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), shuffle_part(p + l0, n + l0, m0, k0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), shuffle_part(p + l1, n + l1, m1, k1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), shuffle_part(p + l2, n + l2, m2, k2));
    }
}

// Returns the number of pixels of row y it wrote (a multiple of the group size), 0 when the
// processor lacks SSSE3.
template <typename T>
int nearest_row_simd(const T* row, const T* next, T* out, int w, const long off_r[4], const long off_g[4],
                     const long off_b[4], long stride, int q0)
{
    static const bool available = __builtin_cpu_supports("ssse3");
    if (!available)
        return 0;
    constexpr int Bytes = int(sizeof(T));
    constexpr int pixels = 48 / (3 * Bytes);
    int row_of[2][3], col_of[2][3];
    const long* offs[3] = {off_r, off_g, off_b};
    for (int par = 0; par < 2; ++par)
        for (int c = 0; c < 3; ++c) {
            const long o = offs[c][q0 | par];
            row_of[par][c] = o >= stride ? 1 : 0;
            col_of[par][c] = int(o - (o >= stride ? stride : 0));
        }
    const Shuffle_Plan plan = make_plan<Bytes>(row_of, col_of);
    // A group reads up to its load offset + 16 bytes of both rows: keep within the row.
    const int max_load = std::max({plan.load[0], plan.load[1], plan.load[2]}) + 16;
    int groups = 0;
    while ((groups + 1) * pixels * Bytes + max_load - pixels * Bytes <= (w - 1) * Bytes && (groups + 1) * pixels <= w - 1)
        ++groups;
    if (groups == 0)
        return 0;
    shuffle_row(reinterpret_cast<const uint8_t*>(row), reinterpret_cast<const uint8_t*>(next),
                reinterpret_cast<uint8_t*>(out), groups, pixels * Bytes, plan);
    return groups * pixels;
}
#endif

template <typename T>
void nearest(const T* __restrict s, T* __restrict d, int pattern, int w, int h)
{
    if (w < 1 || h < 1)
        return;
    const int* colour = block_colour[pattern];
    // Per parity of the block's top-left site: where R, G and B lie within the block.
    const long offset[4] = {0, 1, long(w), long(w) + 1};
    long off_r[4], off_g[4], off_b[4];
    for (int q = 0; q < 4; ++q) {
        for (int k = 0; k < 4; ++k) {
            if (colour[q ^ k] == 0) off_r[q] = offset[k];
            if (colour[q ^ k] == 2) off_b[q] = offset[k];
        }
        off_g[q] = colour[q] == 1 ? offset[3] : offset[1];
    }
    auto rows = [&](int first, int end) {
    for (int y = first; y < end; ++y) {
        const T* __restrict p = s + long(y) * w;
        T* __restrict out = d + long(y) * w * 3;
        const int q0 = (y & 1) << 1;
        const int q1 = q0 | 1;
        // The pattern's offsets for the even and the odd pixel of this row, fixed for the row.
        const long r0 = off_r[q0], g0 = off_g[q0], b0 = off_b[q0];
        const long r1 = off_r[q1] + 1, g1 = off_g[q1] + 1, b1 = off_b[q1] + 1;
        int done = 0;
#if defined(__x86_64__) || defined(__i386__)
        done = nearest_row_simd<T>(p, p + w, out, w, off_r, off_g, off_b, long(w), q0);
        p += done;
        out += long(done) * 3;
#endif
        const int pairs = (w - 1 - done) / 2;
        for (int k = 0; k < pairs; ++k, p += 2, out += 6) {
            const T a = p[r0], b = p[g0], c = p[b0];
            const T e = p[r1], f = p[g1], g = p[b1];
            out[0] = a; out[1] = b; out[2] = c;
            out[3] = e; out[4] = f; out[5] = g;
        }
        if ((w - 1 - done) & 1) {
            out[0] = p[r0]; out[1] = p[g0]; out[2] = p[b0];
            out += 3;
        }
        out[0] = out[1] = out[2] = 0;   // last column
    }
    };
    // Large frames are split by rows over OpenCV's worker pool, as its own conversions are.
    if (long(w) * h >= (1L << 19))
        cv::parallel_for_(cv::Range(0, h - 1), [&](const cv::Range& r) { rows(r.start, r.end); });
    else
        rows(0, h - 1);
    T* last = d + long(h - 1) * w * 3;
    for (long i = 0; i < long(w) * 3; ++i)
        last[i] = 0;
}

template <typename T>
void bilinear(const T* s, T* d, int pattern, int w, int h)
{
    if (w < 3 || h < 3)
        return;
    const int* colour = block_colour[pattern];
    const long W = w;
    for (int y = 1; y < h - 1; ++y) {
        const T* row = s + y * W;
        T* out = d + (y * W + 1) * 3;
        for (int x = 1; x < w - 1; ++x, out += 3) {
            const T* p = row + x;
            const int q = ((y & 1) << 1) | (x & 1);
            const int c = colour[q];
            if (c != 1) {
                const uint32_t cross = uint32_t(p[-W]) + uint32_t(p[W]) + uint32_t(p[-1]) + uint32_t(p[1]);
                const uint32_t diag = uint32_t(p[-W - 1]) + uint32_t(p[-W + 1]) + uint32_t(p[W - 1]) + uint32_t(p[W + 1]);
                out[c] = p[0];
                out[1] = T((cross + 2) >> 2);
                out[2 - c] = T((diag + 2) >> 2);
            } else {
                out[1] = p[0];
                out[colour[q ^ 1]] = T((uint32_t(p[-1]) + uint32_t(p[1]) + 1) >> 1);
                out[colour[q ^ 2]] = T((uint32_t(p[-W]) + uint32_t(p[W]) + 1) >> 1);
            }
        }
    }
}

// OpenCV names a Bayer pattern by the two sites at row 1, columns 1 and 2.
int opencv_bilinear_code(int pattern)
{
    static constexpr int codes[4] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerRG2RGB, cv::COLOR_BayerGR2RGB,
                                     cv::COLOR_BayerGB2RGB};
    return codes[pattern];
}

int opencv_code(int pattern, bool vng)
{
    static constexpr int ea[4] = {cv::COLOR_BayerBG2RGB_EA, cv::COLOR_BayerRG2RGB_EA, cv::COLOR_BayerGR2RGB_EA,
                                  cv::COLOR_BayerGB2RGB_EA};
    static constexpr int ng[4] = {cv::COLOR_BayerBG2RGB_VNG, cv::COLOR_BayerRG2RGB_VNG, cv::COLOR_BayerGR2RGB_VNG,
                                  cv::COLOR_BayerGB2RGB_VNG};
    return vng ? ng[pattern] : ea[pattern];
}

template <typename T>
void opencv_convert(const T* s, T* d, int pattern, int w, int h, int code)
{
    if (w < 2 || h < 2)
        return;
    constexpr int in_type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    constexpr int out_type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
    const cv::Mat in(h, w, in_type, const_cast<T*>(s));
    cv::Mat out(h, w, out_type, d);   // wraps the caller's buffer: cvtColor writes into it
    cv::cvtColor(in, out, code);
    (void)pattern;
}

// OpenCV's bilinear conversion rounds exactly as our kernel does ((a+b+1)>>1, (a+b+c+d+2)>>2)
// and is vectorised; it also fills the one-pixel border (from the nearest interior values),
// which our own kernel leaves alone.
template <typename T>
void bilinear_fast(const T* s, T* d, int pattern, int w, int h)
{
    if (w < 3 || h < 3)
        return;
    opencv_convert(s, d, pattern, w, h, opencv_bilinear_code(pattern));
}

bool rejected(int32_t pattern, int32_t enabled)
{
    return static_cast<uint32_t>(pattern) > 3u || enabled == 0;
}

void invalid_algorithm()
{
    log_line("[BAYER] Invalid bayer algorithm", Log_Level::error);
}

} // namespace

void Debayer::debayer_nearest_8(const uint8_t* s, uint8_t* d, int32_t p, int w, int h) { nearest(s, d, p, w, h); }
void Debayer::debayer_nearest_16(const uint16_t* s, uint16_t* d, int32_t p, int w, int h) { nearest(s, d, p, w, h); }
void Debayer::debayer_nearest_32(const uint32_t* s, uint32_t* d, int32_t p, int w, int h) { nearest(s, d, p, w, h); }
void Debayer::debayer_bilinear_8(const uint8_t* s, uint8_t* d, int32_t p, int w, int h) { bilinear(s, d, p, w, h); }
void Debayer::debayer_bilinear_16(const uint16_t* s, uint16_t* d, int32_t p, int w, int h) { bilinear(s, d, p, w, h); }
void Debayer::debayer_bilinear_32(const uint32_t* s, uint32_t* d, int32_t p, int w, int h) { bilinear(s, d, p, w, h); }
void Debayer::debayer_edge_aware_8(const uint8_t* s, uint8_t* d, int32_t p, int w, int h)
{
    opencv_convert(s, d, p, w, h, opencv_code(p, false));
}
void Debayer::debayer_edge_aware_16(const uint16_t* s, uint16_t* d, int32_t p, int w, int h)
{
    opencv_convert(s, d, p, w, h, opencv_code(p, false));
}
void Debayer::debayer_vng_8(const uint8_t* s, uint8_t* d, int32_t p, int w, int h)
{
    opencv_convert(s, d, p, w, h, opencv_code(p, true));
}

void Debayer::debayer_8(const uint8_t* s, uint8_t* d, int32_t pattern, int32_t enabled, int32_t algorithm, int w,
                        int h)
{
    if (rejected(pattern, enabled))
        return;
    switch (algorithm) {
    case Ids::debayer_nearest: nearest(s, d, pattern, w, h); break;
    case Ids::debayer_bilinear: bilinear_fast(s, d, pattern, w, h); break;
    case Ids::debayer_hq_linear: opencv_convert(s, d, pattern, w, h, opencv_code(pattern, false)); break;
    case Ids::debayer_ahd: opencv_convert(s, d, pattern, w, h, opencv_code(pattern, true)); break;
    default: invalid_algorithm();
    }
}

void Debayer::debayer_16(const uint16_t* s, uint16_t* d, int32_t pattern, int32_t enabled, int32_t algorithm, int w,
                         int h)
{
    if (rejected(pattern, enabled))
        return;
    switch (algorithm) {
    case Ids::debayer_nearest: nearest(s, d, pattern, w, h); break;
    case Ids::debayer_bilinear: bilinear_fast(s, d, pattern, w, h); break;
    case Ids::debayer_hq_linear:
    case Ids::debayer_ahd: opencv_convert(s, d, pattern, w, h, opencv_code(pattern, false)); break;
    default: invalid_algorithm();
    }
}

void Debayer::debayer_32(const uint32_t* s, uint32_t* d, int32_t pattern, int32_t enabled, int32_t algorithm, int w,
                         int h)
{
    if (rejected(pattern, enabled))
        return;
    switch (algorithm) {
    case Ids::debayer_nearest: nearest(s, d, pattern, w, h); break;
    case Ids::debayer_bilinear: bilinear(s, d, pattern, w, h); break;
    default: invalid_algorithm();
    }
}

} // namespace Orvantel
