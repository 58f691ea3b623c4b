// The object dialog's search over the whole real catalogue, with the horizon test it runs on
// every row found (goal: under 50 ms for the full catalogue), and the rise, transit and set
// texts of the Sun and the Moon it shows for them (goal: under 50 ms each, within a refresh).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "astro/maths_orv.h"
#include "astro/orv_database.h"

using namespace Orvantel_ADV;

namespace {

// The custom-object file goes to a private HOME, never the user's.
struct Private_Home {
    Private_Home() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-astro-bench.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a folder %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::exit(2);
        }
        folder = pattern;
        setenv("HOME", folder.c_str(), 1);
        Orv_Database::set_catalogue_folder(std::string(ORV_BIN_DIR) + "/db");
    }
    ~Private_Home() { std::filesystem::remove_all(folder); }
    std::string folder;
};
Private_Home private_home;

void search_with_horizon(benchmark::State& state, const std::string& search) {
    Maths_Orv maths;
    const double jd = maths.julian_day(2026, 12, 21.9);
    std::size_t rows_found = 0;
    for (auto _ : state) {
        Orv_Database db(database_object_catalogue);
        std::vector<std::string> rows;
        db.find_object(search, rows);
        int above = 0;
        for (std::size_t i = 0; i + 4 < rows.size(); i += 5)
            above += maths.is_above_horizon_at(jd, std::stod(rows[i + 3]), std::stod(rows[i + 4]), 51.4769, -0.0005);
        benchmark::DoNotOptimize(above);
        rows_found = rows.size() / 5;
    }
    state.counters["rows"] = static_cast<double>(rows_found);
}

void BM_SearchAllWithHorizon(benchmark::State& state) { search_with_horizon(state, "%"); }
void BM_SearchNgcWildcardWithHorizon(benchmark::State& state) { search_with_horizon(state, "NGC *"); }
void BM_SearchMessierWildcardWithHorizon(benchmark::State& state) { search_with_horizon(state, "m*"); }
void BM_SearchNameWithHorizon(benchmark::State& state) { search_with_horizon(state, "Nebula"); }

// The Moon's theory costs milliseconds a position: the day's crossings, the next transit and
// the next setting are what a refresh of the object dialog pays.
void body_texts(benchmark::State& state, const std::string& body) {
    Maths_Orv maths;
    const Sky_DateTime now{2026, 4, 12, 21, 30, 0};
    const double jd = maths.julian_day(2026, 4, 12 + 20.5 / 24);
    for (auto _ : state) {
        const Sky_RiseTransitSet r = maths.body_rise_transit_set_text_at(body, jd, now, 51.4769, -0.0005, 0, 1);
        benchmark::DoNotOptimize(r.rise_text.data());
    }
}

void BM_MoonRiseTransitSetText(benchmark::State& state) { body_texts(state, "Moon"); }
void BM_SunRiseTransitSetText(benchmark::State& state) { body_texts(state, "Sun"); }

}  // namespace

BENCHMARK(BM_MoonRiseTransitSetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SunRiseTransitSetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllWithHorizon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNgcWildcardWithHorizon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMessierWildcardWithHorizon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNameWithHorizon)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
