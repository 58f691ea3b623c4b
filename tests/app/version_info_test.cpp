#include "app/version_info.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <regex>
#include <sstream>

using namespace Orvantel;

TEST(VersionInfo, ReleaseStatusAndPlatformTexts)
{
    EXPECT_EQ(release_status_for_flag("0"), "RELEASE");
    EXPECT_EQ(release_status_for_flag("1"), "INTERNAL BUILD");
    EXPECT_EQ(release_status_for_flag("27"), "INTERNAL BUILD");

    Version_Record record;
    init_version_record(record);
    EXPECT_EQ(get_software_version(record), "2.99.130");
    EXPECT_EQ(get_release_status(record), "INTERNAL BUILD (Branch: DEVELOPMENT)");
    EXPECT_EQ(get_platform_text(record), "Linux 64-bit ( INTERNAL BUILD (Branch: DEVELOPMENT) )");
    free_version_record(record);
    EXPECT_TRUE(record.branch.empty());

    EXPECT_EQ(zwo_version_text("1, 13, 0930"), "1.13.0930");
    EXPECT_EQ(qhy_version_text(24, 3, 15), "2024 / 3 / 15");
    EXPECT_EQ(get_toupcam_driver_text(record), "Touptek Driver: ( simulated )");
}

TEST(VersionInfo, LibraryVersionsComeFromTheLinkedLibraries)
{
    Version_Record r;
    const std::regex dotted("[0-9]+\\.[0-9]+(\\.[0-9]+)?");
    for (const std::string& text : {get_tiff_version(r), get_fits_version(r), get_libraw_version(r),
                                    get_libssh_version(r), get_png_version(r), get_libusb_version(r),
                                    get_opencv_version(r), get_indi_version(r), get_kernel_version(r),
                                    get_libgphoto2_version(r), get_jpeg_version(r), get_json_version(r)})
        EXPECT_TRUE(std::regex_match(text, dotted)) << text;
    EXPECT_EQ(get_sqlite_version(r), sqlite3_libversion());
    EXPECT_TRUE(std::regex_match(get_wx_version(r), std::regex("3\\.[0-9]+\\.[0-9]+ \\| gtk"))) << get_wx_version(r);
    EXPECT_TRUE(std::regex_match(get_boost_version(r), std::regex("1_[0-9]+")));
    EXPECT_EQ(get_zwo_sdk_version(r), "simulated");
}

TEST(VersionInfo, BannerHasFortyNineRowsBetweenTwoRules)
{
    Version_Record r;
    std::istringstream lines(system_banner(r));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 1u + 1u + 49u + 1u);
    EXPECT_EQ(all.front(), std::string(61, '-'));
    EXPECT_EQ(all.back(), std::string(61, '-'));
    EXPECT_EQ(all[1], "Orvantel Zivizuv Platform   : Linux");
    EXPECT_EQ(all[2], "Application Mode            : FULL");
    for (size_t i = 2; i < all.size() - 1; ++i)
        EXPECT_EQ(all[i].substr(28, 2), ": ") << all[i];

    std::istringstream log_lines(debug_log_banner(r));
    size_t count = 0;
    for (std::string line; std::getline(log_lines, line);)
        ++count;
    EXPECT_EQ(count, 1u + 1u + 48u + 1u);
}
