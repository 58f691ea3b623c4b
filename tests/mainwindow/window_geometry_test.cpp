#include "mainwindow/window_geometry.h"

#include <gtest/gtest.h>

using namespace Orvantel;

TEST(Start_Geometry, TheRememberSettingDecides)
{
    struct Case {
        bool remember, maximised;
        int w, h;
        Start_Geometry::Kind kind;
        int expect_w, expect_h;
        bool store_maximised;
    };
    // Screen 1920 x 1080 throughout.
    for (const Case& c : {
             Case{false, true, 1500, 900, Start_Geometry::fixed_size, 1150, 690, false},
             Case{false, false, 800, 600, Start_Geometry::fixed_size, 1150, 690, false},
             Case{true, true, 800, 600, Start_Geometry::maximised, 1150, 690, false},
             Case{true, false, 800, 600, Start_Geometry::stored_size, 800, 600, false},
             Case{true, false, 1869, 1029, Start_Geometry::stored_size, 1869, 1029, false},
             Case{true, false, 1880, 1000, Start_Geometry::maximised, 1150, 690, true},
             Case{true, false, 1000, 1030, Start_Geometry::maximised, 1150, 690, true},
         }) {
        const Start_Geometry g = decide_start_geometry(c.remember, c.maximised, c.w, c.h, 1920, 1080);
        EXPECT_EQ(g.kind, c.kind) << c.remember << c.maximised << " " << c.w << "x" << c.h;
        if (g.kind != Start_Geometry::maximised) {
            EXPECT_EQ(g.width, c.expect_w);
            EXPECT_EQ(g.height, c.expect_h);
        }
        EXPECT_EQ(g.store_maximised, c.store_maximised);
    }
}
