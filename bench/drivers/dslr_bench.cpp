// DSLR frame decoding beside the reference tools on the same files in the same run:
// a 24 MP CFA DNG through the driver's LibRaw decoder (the sensor values as read, and LibRaw's
// processing put back as a mosaic) against dcraw_emu on that file, and a 1024 x 680 live-view
// JPEG through the driver's TurboJPEG decoder against tjbench's decompression rate.
#include "drivers/dslr_decoders.h"

#include "../../tests/drivers/dslr_test_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "orv-dslr-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        return fs::path(pattern);
    }();
    return folder;
}

const std::string& raw_file()
{
    static const std::string path = [] {
        const int w = 6024, h = 4020;   // 24 MP
        const std::string p = (work_folder() / "frame24.dng").string();
        Orvantel::Testing::write_cfa_dng(p, w, h, "RGGB", Orvantel::Testing::cfa_star_field(w, h, "RGGB"));
        return p;
    }();
    return path;
}

const std::string& jpeg_file()
{
    static const std::string path = [] {
        const auto jpeg = Orvantel::Testing::make_jpeg(1024, 680, 85);
        const std::string p = (work_folder() / "liveview.jpg").string();
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// Runs a program (no shell), its output to `output_file` (or discarded); the exit status.
int run(std::vector<std::string> args, const std::string& output_file = "/dev/null")
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_DriverRawDecode(benchmark::State& bench)
{
    const bool processed = bench.range(0) != 0;
    const auto bytes = Orvantel::Testing::read_file(raw_file());
    Orvantel::Dslr_Raw_Decoder decoder;
    std::vector<uint16_t> frame;
    for (auto _ : bench) {
        decoder.open(bytes.data(), bytes.size());
        frame.resize(size_t(decoder.width()) * size_t(decoder.height()));
        decoder.copy_frame(frame.data(), processed);
        decoder.recycle();
        benchmark::DoNotOptimize(frame.data());
    }
    bench.SetLabel(processed ? "processed (LibRaw demosaic, mosaic kept)" : "sensor values");
    bench.counters["MP/s"] = benchmark::Counter(24.2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DriverRawDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// dcraw_emu with the driver's processing choices where it has them: camera white balance,
// linear 16-bit, bilinear interpolation, highlights clipped. Includes starting the process.
void BM_DcrawEmuSameFile(benchmark::State& bench)
{
    const std::string out = (work_folder() / "dcraw_out.tiff").string();
    for (auto _ : bench) {
        if (run({"dcraw_emu", "-w", "-4", "-q", "0", "-H", "0", "-T", "-Z", out, raw_file()}) != 0) {
            bench.SkipWithError("dcraw_emu (libraw-bin) did not run");
            break;
        }
    }
    bench.counters["MP/s"] = benchmark::Counter(24.2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DcrawEmuSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DriverJpegDecode(benchmark::State& bench)
{
    const auto bytes = Orvantel::Testing::read_file(jpeg_file());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<uint8_t> rgb(1024 * 680 * 3 + 3);
    std::string release_error;
    for (auto _ : bench) {
        int w = 0, h = 0;
        Orvantel::Dslr_Jpeg_Decoder::read_size(data, bytes.size(), w, h);
        Orvantel::Dslr_Jpeg_Decoder::decode(data, bytes.size(), rgb.data(), w, h, false, release_error);
        benchmark::DoNotOptimize(rgb.data());
    }
    bench.counters["MP/s"] = benchmark::Counter(1024.0 * 680 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DriverJpegDecode)->Unit(benchmark::kMicrosecond);

// tjbench's own decompression rate of the same file (RGB, fast DCT, as the driver decodes),
// reported as its Mpixels/s; the iteration time is tjbench's whole run.
void BM_TjbenchSameFile(benchmark::State& bench)
{
    const std::string out = (work_folder() / "tjbench.txt").string();
    double rate = 0;
    for (auto _ : bench) {
        if (run({"tjbench", jpeg_file(), "-rgb", "-fastdct", "-benchtime", "0.5", "-warmup", "0.1", "-quiet"}, out) != 0) {
            bench.SkipWithError("tjbench (libjpeg-turbo-progs) did not run");
            break;
        }
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("RGB", 0) != 0)
                continue;
            std::istringstream words(line);
            std::string word, last;
            while (words >> word)
                last = word;
            rate = std::atof(last.c_str());
        }
    }
    bench.counters["tjbench MP/s"] = rate;
}
BENCHMARK(BM_TjbenchSameFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_folder(), ec);
    return 0;
}
