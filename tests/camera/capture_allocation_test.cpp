// The capture thread allocates nothing per frame once a run streams: every malloc of this
// binary is counted (operator new and the C library both end there), and those made on the
// capture thread between two frame numbers must be none. Built without the sanitizers,
// whose own allocators stand where this one does.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "windowless_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> capture_allocations{0};
std::atomic<size_t> first_size{0};
thread_local bool on_capture_thread = false;

inline void count(size_t bytes)
{
    if (on_capture_thread && counting.load(std::memory_order_relaxed)) {
        if (capture_allocations.fetch_add(1) == 0)
            first_size = bytes;
    }
}

} // namespace

extern "C" {
void* malloc(size_t n) noexcept
{
    count(n);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) noexcept
{
    count(a * b);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) noexcept
{
    count(n);
    return __libc_realloc(p, n);
}
void free(void* p) noexcept { __libc_free(p); }
void* memalign(size_t align, size_t n) noexcept
{
    count(n);
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) noexcept
{
    count(n);
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) noexcept
{
    count(n);
    void* p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

// A run saved to a real SER file with the program's own services, without a preview and with
// the preview taking each frame (swapped in at full size, copied in when zoomed out) while a
// thread renders at 60 Hz: after a warm-up, 200 frames read, processed, handed to the writer
// thread and noticed.
TEST(CaptureAllocations, NoneOnTheCaptureThreadPerSavedFrame)
{
    struct Case { const char* what; bool preview; double zoom; };
    for (const Case c : {Case{"no preview", false, 1.0}, Case{"preview at full size", true, 1.0},
                         Case{"preview zoomed out", true, 0.5}}) {
        SCOPED_TRACE(c.what);
        capture_allocations = 0;
        const fs::path folder = fs::temp_directory_path() / ("orv_alloc_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        Capture_State state;
        Main_Settings settings;
        settings.Filename_Parameters.path = folder.string();
        settings.Filename_Parameters.prefix = "Sky";
        settings.Filename_Parameters.extension = ".ser";
        settings.Metadata_SER.ser_time_stamps = true;
        state.output_format = Ids::output_ser;
        state.capture_kind = Ids::capture_frames;
        Recording_Sink sink;
        Fake_Camera cam(320, 240, Ids::sim_mono16);
        cam.colour = false;
        cam.set_capture_state(&state);
        // A gentle rate so the writer keeps up. Should the disk stall all the same (other tests
        // writing beside this one), the ring fills and a frame is dropped: its report posts an
        // event, which allocates, and the pass it falls in is left out of the count.
        constexpr int warm_up = 30, measured = 200;
        std::atomic<int> drops{0};
        sink.on_notice = [&](const Notice& n) {
            if (n.id == Ids::msg_dropped_saving)
                ++drops;
        };
        long allocations_at_read = 0, kept_allocations = 0;
        int drops_at_read = 0, kept_passes = 0;
        cam.on_read = [&] {
            const int n = cam.reads_16.load();
            const long now = capture_allocations.load();
            if (n > warm_up && n <= warm_up + measured && drops.load() == drops_at_read) {
                kept_allocations += now - allocations_at_read;
                ++kept_passes;
            }
            allocations_at_read = now;
            drops_at_read = drops.load();
            if (n == warm_up)
                counting = true;
            if (n == warm_up + measured) {
                counting = false;
                state.stream_active = false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // The camera keeps pace with the disk (a loaded machine's writer falls behind, and
            // frames still queued at the stop are saved after the run's notices end).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (n - sink.count(Ids::msg_frames_saved) > 8 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        Lookup_Table_Storage tables;
        state.preview_zoom = c.zoom;
        simulator_Engine engine(&sink, &settings, &state, &cam, nullptr);
        Engine_Services services = default_engine_services_core(&tables.tables(), &state);
        Windowless_Preview* preview = nullptr;
        if (c.preview)
            services.make_preview = windowless_preview_maker(&tables.tables(), preview);
        engine.set_services(std::move(services));
        engine.set_event_handler(&sink);
        engine.setup(nullptr);
        ASSERT_EQ(preview != nullptr, c.preview);
        std::atomic<bool> rendering{true};
        std::atomic<int> renders{0};
        std::thread render([&] {
            // A 60 Hz display whose first render comes once the frames are counted: the slot
            // that render gives back comes round to the capture thread in the counted frames.
            while (preview != nullptr && rendering.load() && !counting.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (preview != nullptr && rendering.load()) {
                if (preview->pass())
                    ++renders;
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
        state.capture_running = true;
        std::thread thread([&] {
            on_capture_thread = true;
            engine.video_engine_thread_main();
        });
        thread.join();
        rendering = false;
        render.join();
        if (c.preview) {
            EXPECT_GT(renders.load(), 0);
        }

        ASSERT_EQ(sink.count(Ids::msg_save_error), 0) << sink.with_id(Ids::msg_save_error)[0].text;
        ASSERT_GE(cam.reads_16.load(), warm_up + measured);
        EXPECT_GT(sink.count(Ids::msg_frames_saved), measured / 2);
        EXPECT_GT(kept_passes, measured / 2) << drops.load() << " frames dropped";
        EXPECT_EQ(kept_allocations, 0) << "the first was " << first_size.load() << " bytes";
        fs::remove_all(folder);
    }
}
