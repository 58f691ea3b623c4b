#include "equipment/filter_wheel_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(FilterWheelEngine, SlotsNamesRatiosAndIndexErrors)
{
    FilterWheel_Engine wheel(3, "unused");
    EXPECT_EQ(wheel.slot_count(), 3);
    EXPECT_EQ(wheel.filter_name(0), "Filter 1");
    EXPECT_DOUBLE_EQ(wheel.exposure_ratio(2), 1.0);
    wheel.set_filter("Red", 1.5, 1);
    EXPECT_EQ(wheel.filter_name(1), "Red");
    EXPECT_DOUBLE_EQ(wheel.exposure_ratio(1), 1.5);

    for (int bad : {-1, 3, 100}) {
        EXPECT_THROW(wheel.filter_name(bad), std::runtime_error);
        EXPECT_THROW(wheel.exposure_ratio(bad), std::runtime_error);
        try {
            wheel.set_filter("X", 2.0, bad);
            ADD_FAILURE() << "no throw for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid Filter Index");
        }
    }
    EXPECT_EQ(FilterWheel_Engine(0, "x").slot_count(), 0);
    EXPECT_EQ(FilterWheel_Engine(-4, "x").slot_count(), 0);
}

TEST(FilterWheelEngine, FileHoldsMarkerNamesThenRatios)
{
    const fs::path dir = fs::temp_directory_path() / ("orv-fw-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    FilterWheel_Engine wheel(3, (dir / "filter_wheel").string());
    wheel.set_filter("Red", 1.5, 1);
    wheel.set_filter("H-alpha 7nm", 0.125, 2);
    wheel.save_filter_file();
    EXPECT_EQ(read_file(dir / "filter_wheel"),
              "Do not manually edit this file\nFilter 1\nRed\nH-alpha 7nm\n1\n1.5\n0.125\n");

    FilterWheel_Engine nowhere(1, (dir / "missing" / "filter_wheel").string());
    try {
        nowhere.save_filter_file();
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    fs::remove_all(dir);
}
