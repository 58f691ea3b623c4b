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

TEST(Pane_Sashes, EachPaneKeepsItsSizeAndStaysReachableAtAnyWindowSize)
{
    struct Case {
        int32_t setting;
        int splitter;
        int sash;
    };
    for (const Case& c : {
             Case{-400, 1920, 1520}, Case{-400, 1000, 600},   // the controls column keeps 400
             Case{340, 1520, 340},    Case{340, 800, 340},     // the left pane keeps 340
             Case{-250, 970, 720},                             // the log keeps 250
             Case{0, 1000, 500},                               // no setting: the middle
             Case{1594, 1000, 950},   Case{1914, 1920, 1870},  // an old absolute position off the window
             Case{-1800, 1000, 50},   Case{-3, 970, 920},      // neither the preview nor the pane vanishes
             Case{-400, 80, 40},      Case{-400, 0, 0},        // too small for both: halved
         })
        EXPECT_EQ(sash_for_setting(c.setting, c.splitter), c.sash) << c.setting << " in " << c.splitter;

    // A drag is stored from the pane's own edge, so the next start finds the pane as it was.
    EXPECT_EQ(setting_for_sash(1500, 1920, Sash_Edge::trailing), -420);
    EXPECT_EQ(setting_for_sash(300, 1520, Sash_Edge::leading), 300);
    EXPECT_EQ(sash_for_setting(setting_for_sash(1500, 1920, Sash_Edge::trailing), 1100), 680);
    // A drag to the very edge keeps the pane on the window.
    EXPECT_EQ(setting_for_sash(1920, 1920, Sash_Edge::trailing), -min_pane_extent);
    EXPECT_EQ(setting_for_sash(0, 1520, Sash_Edge::leading), min_pane_extent);
}

TEST(Restart_Placement, TheWindowsPlaceRoundTripsAndAnythingElseIsRefused)
{
    const Window_Placement kept{160, -20, 1120, 690, false};
    const auto back = read_placement(placement_text(kept));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 160);
    EXPECT_EQ(back->y, -20);
    EXPECT_EQ(back->width, 1120);
    EXPECT_EQ(back->height, 690);
    EXPECT_FALSE(back->maximised);
    EXPECT_TRUE(read_placement("0,0,1500,1000,1")->maximised);
    for (const char* text : {"", "160,120,1120,690", "160,120,1120,690,1,", "160,120,99,690,0", "160,120,1120,690,2",
                             "a,b,c,d,e", "0,0,70000,690,0", "99999999999,0,1120,690,0"})
        EXPECT_FALSE(read_placement(text)) << text;
}

TEST(Pane_Sashes, AStoredSizeIsUsableOnlyWhenThePreviewKeepsAThirdOfTheScreen)
{
    struct Case {
        int32_t setting;
        Sash_Edge edge;
        int screen;
        int other;
        bool usable;
    };
    for (const Case& c : {
             Case{340, Sash_Edge::leading, 1920, 400, true},      // the defaults
             Case{880, Sash_Edge::leading, 1920, 400, true},      // as wide as leaves the preview its third
             Case{881, Sash_Edge::leading, 1920, 400, false},
             Case{8000, Sash_Edge::leading, 1920, 400, false},
             Case{-8000, Sash_Edge::trailing, 1920, 340, false},
             Case{-400, Sash_Edge::trailing, 1366, 340, true},
             Case{-700, Sash_Edge::trailing, 1366, 340, false},
             Case{-250, Sash_Edge::trailing, 768, 0, true},       // the log on a low screen
             Case{-600, Sash_Edge::trailing, 768, 0, false},
             Case{1594, Sash_Edge::trailing, 1920, 340, true},    // an old position: kept to the window later
             Case{8000, Sash_Edge::leading, 0, 400, true},        // no screen known
         })
        EXPECT_EQ(pane_setting_usable(c.setting, c.edge, c.screen, c.other), c.usable)
            << c.setting << " on " << c.screen;
}
