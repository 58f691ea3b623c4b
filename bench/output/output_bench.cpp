// Writer throughput. The container writers are measured against plain write() of the same
// bytes into the same folder, alternating within each iteration so both see the same disk
// and page-cache state; the "ratio" counter is plain time / writer time (1.0 = as fast as
// write()). The one-file-per-frame writers report files per second.
// Folder: $ORV_BENCH_DIR, else the system's temporary folder.
#include "../bench_folder.h"
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "output/avi_processor.h"
#include "output/fits_processor.h"
#include "output/png_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvantel;

namespace {

// Each benchmark function calls this once per run, writes its files there, and removes the folder
// with remove_all at its end.
std::string bench_folder()
{
    return Orvantel::Bench::make_folder("orv-output-bench");
}

// Both benchmark functions take their settings from here, so the writers differ only in folder and
// extension. Filename timestamp and filter name are switched off.
Main_Settings bench_settings(const std::string& folder, const std::string& extension)
{
    Main_Settings s;
    s.Filename_Parameters.path = folder;
    s.Filename_Parameters.prefix = "bench";
    s.Filename_Parameters.extension = extension;
    s.Filename_Parameters.index = 0;
    s.Capture_Parameters.timestamp_toggle = false;
    s.filter_name_enabled = false;
    s.Metadata_SER.ser_time_stamps = true;
    return s;
}

// steady_clock never jumps backwards, so a change of the system time during a run can't spoil an
// interval.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the seconds taken by open, the writes and close together. The writers are timed over the
// same span, from creating the file to closing it, so that the ratio compares like with like.
double plain_write(const std::string& path, const uint8_t* data, size_t bytes, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    // O_EXCL makes open fail if the file already exists, so the path must be free on entry; the
    // unlink below frees it for the next call. A failed open gives -1, and the first write then
    // fails and aborts the program.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    for (int f = 0; f < frames; ++f) {
        // A short write counts as a failure too: timing fewer bytes than the caller adds to its
        // total would falsify the rate.
        if (::write(fd, data, bytes) != static_cast<ssize_t>(bytes))
            std::abort();
    }
    ::close(fd);
    // The time is taken before the unlink, so deleting the file isn't charged to the plain write.
    const double t = seconds_since(start);
    ::unlink(path.c_str());
    return t;
}

// kind 0 SER, 1 AVI; args: width, height, bytes per sample.
void container_vs_write(benchmark::State& st, int kind)
{
    const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
    const int bytes_per_sample = static_cast<int>(st.range(2));
    const int frames = 10;
    // The size_t cast comes first so that the whole product is computed in size_t. For 1920 x 1080
    // at 2 bytes per sample this gives 4,147,200 bytes per frame.
    const size_t frame_bytes = size_t(w) * h * bytes_per_sample;
    std::vector<uint8_t> frame(frame_bytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 13);
    const std::string folder = bench_folder();
    double writer_time = 0, plain_time = 0;
    // Iteration 1 runs plain then writer, iteration 2 writer then plain, and so on. Whatever the
    // flag says, each iteration does one of each, so both sums cover the same number of bytes.
    bool plain_first = true;
    for (auto _ : st) {
        // Alternate which goes first, so neither always meets the writeback of the other.
        if (plain_first)
            plain_time += plain_write(folder + "/plain.raw", frame.data(), frame_bytes, frames);
        Main_Settings s = bench_settings(folder, kind == 0 ? ".ser" : ".avi");
        std::string error;
        std::string path;
        const auto start = std::chrono::steady_clock::now();
        if (kind == 0) {
            // The depth is passed in bits: 2 bytes per sample become 16, 1 becomes 8. The
            // processor lives only inside this block, so its construction and destruction both
            // fall within the writer's time.
            SER_Processor ser(s, w, h, 0, bytes_per_sample * 8, &error);
            ser.open_container();
            for (int f = 0; f < frames; ++f)
                bytes_per_sample == 2 ? ser.write_frame_16bit(reinterpret_cast<const uint16_t*>(frame.data()))
                                      : ser.write_frame_8bit(frame.data());
            ser.close_container(frames);
            path = ser.current_path();
        } else {
            // This branch writes 8-bit frames whatever the third argument is, so AVI cases must be
            // registered with 1 byte per sample. Otherwise frame_bytes would no longer match what
            // is handed to the writer.
            AVI_Processor avi(s, w, h, frames, 1, &error);
            avi.open_container();
            for (int f = 0; f < frames; ++f)
                avi.write_frame_8bit(frame.data());
            avi.close_container(frames);
            path = avi.current_path();
        }
        writer_time += seconds_since(start);
        ::unlink(path.c_str());
        if (!plain_first)
            plain_time += plain_write(folder + "/plain.raw", frame.data(), frame_bytes, frames);
        plain_first = !plain_first;
    }
    // Only frame data is counted; whatever else the container holds is left out. For 1920 x 1080 x
    // 2 each iteration adds 10 x 4,147,200 = 41,472,000 bytes. The ratio below needs no total,
    // since both times belong to the same bytes.
    const double total = double(st.iterations()) * frames * frame_bytes;
    st.counters["writer_MBps"] = total / writer_time / 1e6;
    st.counters["plain_MBps"] = total / plain_time / 1e6;
    st.counters["ratio"] = plain_time / writer_time;
    std::filesystem::remove_all(folder);
}

// kind 0 FITS, 1 TIFF, 2 PNG; args: width, height, bit depth.
void files_per_second(benchmark::State& st, int kind)
{
    const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
    const int depth = static_cast<int>(st.range(2));
    // One 16-bit buffer serves both depths. An 8-bit case reads it as bytes and needs only the
    // first half, w * h of its 2 * w * h bytes.
    std::vector<uint16_t> frame(size_t(w) * h);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint16_t>(i * 7);
    const std::string folder = bench_folder();
    static const char* extensions[3] = {".fits", ".tiff", ".png"};
    // kind indexes the extensions and also picks the class below, so the two orders must stay in
    // step.
    Main_Settings s = bench_settings(folder, extensions[kind]);
    Capture_State state;
    std::string error;
    std::unique_ptr<Output_Engine> writer;
    if (kind == 0)
        writer = std::make_unique<FITS_Processor>(s, state, nullptr, w, h, 1, depth, &error);
    else if (kind == 1)
        writer = std::make_unique<TIFF_Processor>(s, state, w, h, depth, 1, &error);
    else
        writer = std::make_unique<PNG_Processor>(s, w, h, depth, 1, &error);
    for (auto _ : st) {
        // The same writer object takes every frame, so its construction isn't part of the measured
        // time.
        const bool ok = depth == 16 ? writer->write_frame_16bit(frame.data())
                                    : writer->write_frame_8bit(reinterpret_cast<const uint8_t*>(frame.data()));
        if (!ok)
            st.SkipWithError(error.c_str());
        // Deleting the file is kept off the clock. Doing it in each iteration also stops the
        // folder from filling up, however many iterations the library chooses to run.
        st.PauseTiming();
        ::unlink(writer->current_path().c_str());
        st.ResumeTiming();
    }
    // kIsRate divides the iteration count by the measured time. One iteration writes one file, so
    // the result is files per second.
    st.counters["files_per_s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    // The writer is destroyed before its folder is removed, and while the settings, state and
    // error string it was given still exist.
    writer.reset();
    std::filesystem::remove_all(folder);
}

} // namespace

// Real time is used because a process waiting for the disk uses little CPU time. The reported
// milliseconds cover the writer and the plain write of an iteration together; the separate figures
// are in the counters.
BENCHMARK_CAPTURE(container_vs_write, SER, 0)->Args({1920, 1080, 2})->Args({4096, 3072, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(container_vs_write, AVI, 1)->Args({1920, 1080, 1})->Args({4096, 3072, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
// The large case has 27 times the pixels of the small one (8,294,400 against 307,200), which helps
// to tell a fixed cost per file from a cost per pixel. UseRealTime also makes files_per_s a rate
// over wall time.
BENCHMARK_CAPTURE(files_per_second, FITS, 0)->Args({640, 480, 16})->Args({3840, 2160, 16})->Args({640, 480, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(files_per_second, TIFF, 1)->Args({640, 480, 16})->Args({3840, 2160, 16})->Args({640, 480, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(files_per_second, PNG, 2)->Args({640, 480, 16})->Args({3840, 2160, 16})->Args({640, 480, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
