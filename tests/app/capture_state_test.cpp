/*
 * Checks which values a reset puts back and which it leaves alone, for the capture state and for
 * the main settings. Fields are moved off their defaults, the reset runs, and they are read back;
 * the last test also looks the reset rows up in the display tables.
 */
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"

#include <gtest/gtest.h>

using namespace Orvantel;

TEST(CaptureState, ResetClearsControlSlotsAndKeepsSettingsCopies)
{
    Capture_State s;
    s.gain = 120;
    s.usb_bandwidth = 80;
    s.one_touch_extra_a = 7;
    s.saturation_colour_g = 99;
    s.preview_zoom = 2.5;
    s.exposure = 5000;
    s.capture_running = true;
    s.bayer_auto = false;
    reset_camera_state(s);

    for (int type = 4; type <= 17; ++type)
        EXPECT_EQ(stored_control_value(s, Control_Id(type)), unset_value) << "type " << type;
    // Types 3 and 18 lie just outside the cleared range and read 0, which pins both of its ends.
    EXPECT_EQ(stored_control_value(s, Control_Id(3)), 0);
    EXPECT_EQ(stored_control_value(s, Control_Id(18)), 0);
    EXPECT_EQ(stored_control_value(s, Control_Id(1)), 80);
    EXPECT_EQ(s.one_touch_extra_a.load(), 7);
    EXPECT_EQ(s.saturation_colour_g.load(), 99);
    EXPECT_DOUBLE_EQ(s.preview_zoom.load(), 2.5);
    EXPECT_FALSE(s.capture_running.load());
    EXPECT_TRUE(s.bayer_auto.load());
    EXPECT_EQ(s.debayer_algorithm.load(), 1026);
    EXPECT_EQ(s.calibration_mode.load(), 6);
}

TEST(MainSettings, DefaultsRestoredButGeometryAndFolderKept)
{
    Main_Settings m;
    EXPECT_EQ(m.Filename_Parameters.prefix, "Object_Name");
    EXPECT_EQ(m.Filename_Parameters.extension, ".tiff");
    EXPECT_EQ(m.Reticle_Custom.radii.size(), 10u);
    EXPECT_EQ(m.fits_metadata.keyword_count, 13);

    m.Filename_Parameters.path = "/data/captures";
    m.Filename_Parameters.prefix = "Jupiter";
    m.General.start_size_x = 800;
    m.General.avi_frame_rate = 60;
    // The path and start size must survive this call, while the prefix and frame rate go back to
    // their defaults.
    m.set_default_settings();
    EXPECT_EQ(m.Filename_Parameters.path, "/data/captures");
    EXPECT_EQ(m.Filename_Parameters.prefix, "Object_Name");
    EXPECT_EQ(m.General.start_size_x, 800);
    EXPECT_EQ(m.General.avi_frame_rate, 30);
}

// Switching the software controls on before touching their sliders must leave the picture as
// it was: the reset rows are the tables' neutral rows.
TEST(CaptureState, SoftwareControlRowsStartNeutral)
{
    Orvantel::Capture_State state;
    // Values off neutral, so that the reset has to overwrite them for the test to pass.
    state.sw_brightness_row = 3;
    state.sw_contrast_row = 7;
    state.sw_gamma_curve = 40;
    Orvantel::reset_camera_state(state);
    const Orvantel::Lookup_Table_Storage storage;
    const Orvantel::Display_Lookup_Tables& t = storage.tables();
    for (int v = 0; v < 256; ++v) {
        // A gamma curve takes 256 entries and a contrast or brightness row 512. The gamma result
        // feeds the contrast table, and the pair must return v unchanged.
        const int32_t g = t.gamma_table[256 * state.sw_gamma_curve + v];
        EXPECT_EQ(t.contrast_table[512 * state.sw_contrast_row + g], v) << v;
        EXPECT_EQ(t.brightness_table[512 * state.sw_brightness_row + v], v) << v;
    }
    EXPECT_EQ(Orvantel::row_offset(state.sw_contrast_row), 0);
    EXPECT_DOUBLE_EQ(Orvantel::gamma_of_curve(state.sw_gamma_curve), 1.0);
}
