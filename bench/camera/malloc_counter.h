#pragma once
// Every allocation of the benchmark binary is counted where it lands: malloc and its
// relatives (operator new, the C++ library and C libraries all end there). Counted only on
// a thread that sets count_this_thread. Include in one source file per executable.
#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace Orvantel::Bench {
inline thread_local bool count_this_thread = false;
inline std::atomic<long> allocations{0};
inline void count_allocation()
{
    if (count_this_thread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace Orvantel::Bench

extern "C" {
void* malloc(size_t n) noexcept
{
    Orvantel::Bench::count_allocation();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) noexcept
{
    Orvantel::Bench::count_allocation();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) noexcept
{
    Orvantel::Bench::count_allocation();
    return __libc_realloc(p, n);
}
void free(void* p) noexcept { __libc_free(p); }
void* memalign(size_t align, size_t n) noexcept
{
    Orvantel::Bench::count_allocation();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) noexcept
{
    Orvantel::Bench::count_allocation();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) noexcept
{
    Orvantel::Bench::count_allocation();
    void* p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
