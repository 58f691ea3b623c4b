/*
 * Gives a test an empty folder to write into and reads results back for checking. Paths travel as
 * plain strings: fresh_folder returns one, read_text and read_fits take one. read_fits reports its
 * failures to GoogleTest itself.
 */
#pragma once
// File helpers for the stacker's tests: a fresh folder per test under the private HOME,
// text files read whole, and FITS images read back with CFITSIO.
#include <fitsio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_files {

// Whatever an earlier call left under the same name is deleted first, so two tests must not share
// a name.
inline std::string fresh_folder(const std::string& name)
{
    const char* home = std::getenv("HOME");
    const std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "stacking-tests" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A file that cannot be opened gives an empty string, not a failure.
inline std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Overlapping matches count: "aa" is found twice in "aaa", because the search resumes one
// character further on.
inline int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Fits_Image {
    int bitpix = 0;
    std::vector<long> axes;
    std::vector<double> values; // in file order (planes after each other)
    double bzero = 0;
};

// CFITSIO calls do nothing once status is set, so one check at the end covers them.
inline Fits_Image read_fits(const std::string& path)
{
    Fits_Image image;
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, path.c_str(), READONLY, &status) != 0) {
        ADD_FAILURE() << "cannot open " << path << " status " << status;
        return image;
    }
    int naxis = 0;
    fits_get_img_type(fits, &image.bitpix, &status);
    fits_get_img_dim(fits, &naxis, &status);
    image.axes.assign(static_cast<size_t>(naxis), 0);
    fits_get_img_size(fits, naxis, image.axes.data(), &status);
    long count = 1;
    for (long a : image.axes)
        count *= a;
    image.values.assign(static_cast<size_t>(count), 0);
    int any_null = 0;
    fits_read_img(fits, TDOUBLE, 1, count, nullptr, image.values.data(), &any_null, &status);
    // A status of its own: a missing BZERO is normal and must not fail the test.
    int key_status = 0;
    if (fits_read_key(fits, TDOUBLE, "BZERO", &image.bzero, nullptr, &key_status) != 0)
        image.bzero = 0;
    fits_close_file(fits, &status);
    EXPECT_EQ(status, 0) << path;
    return image;
}

} // namespace test_files
