/*
 * Checks which mode a DSLR shutter entry selects, with its length and progress text, and whether a
 * change during a long exposure goes ahead, cancels the exposure or is refused. Both decisions run
 * from tables of cases, and the log line for a completed or cancelled exposure is checked last.
 */
#include "mainwindow/exposure_modes.h"

#include <gtest/gtest.h>

using namespace Orvantel;

TEST(Exposure_Modes, DslrShutterEntriesChooseTheMode)
{
    struct Case {
        const char* entry;
        int leading;
        Dslr_Shutter_Mode::Mode mode;
        int64_t exposure_ms;
        const char* progress;
    };
    // A leading number above 1 selects the long mode, its seconds turned into milliseconds: 2
    // gives 2000. Bulb entries read as 0, so the word itself must select their mode. The
    // eleven-digit entry does not fit a 32-bit int and also reads as 0.
    for (const Case& c : {
             Case{"1/250", 1, Dslr_Shutter_Mode::short_exposure, 0, "Short Exposure Mode"},
             Case{"1", 1, Dslr_Shutter_Mode::short_exposure, 0, "Short Exposure Mode"},
             Case{"2", 2, Dslr_Shutter_Mode::long_exposure, 2000, "Long Exposure Mode"},
             Case{" 30\"", 30, Dslr_Shutter_Mode::long_exposure, 30000, "Long Exposure Mode"},
             Case{"BULB", 0, Dslr_Shutter_Mode::bulb, 45000, "Bulb Mode"},
             Case{"Bulb", 0, Dslr_Shutter_Mode::bulb, 45000, "Bulb Mode"},
             Case{"0.5", 0, Dslr_Shutter_Mode::short_exposure, 0, "Short Exposure Mode"},
             Case{"99999999999", 0, Dslr_Shutter_Mode::short_exposure, 0, "Short Exposure Mode"},
         }) {
        EXPECT_EQ(dslr_exposure_list_value(c.entry), c.leading) << c.entry;
        const Dslr_Shutter_Mode m = dslr_shutter_mode(c.entry, 45);
        EXPECT_EQ(m.mode, c.mode) << c.entry;
        EXPECT_EQ(m.exposure_ms, c.exposure_ms) << c.entry;
        EXPECT_STREQ(m.progress_text, c.progress) << c.entry;
    }
}

TEST(Exposure_Modes, FormatChangesDuringALongExposure)
{
    using R = Long_Exposure_Release;
    struct Case {
        bool dslr, long_mode;
        Ids::Engine_Mode engine_mode;
        bool usb3;
        R result;
    };
    // The first two rows go ahead: no long mode, or a DSLR. For ZWO the USB3 flag alone turns a
    // refusal into a cancel.
    for (const Case& c : {
             Case{false, false, Ids::engine_zwo, false, R::go_ahead},
             Case{true, true, Ids::engine_dslr, false, R::go_ahead},
             Case{false, true, Ids::engine_atik, false, R::cancel_exposure},
             Case{false, true, Ids::engine_zwo, true, R::cancel_exposure},
             Case{false, true, Ids::engine_zwo, false, R::refuse},
         })
        EXPECT_EQ(release_long_exposure_for_change(c.dslr, c.long_mode, c.engine_mode, c.usb3), c.result)
            << static_cast<int>(c.engine_mode) << c.usb3;
    // The value -9999 selects the cancelled line and is not printed as a length.
    EXPECT_EQ(long_exposure_complete_line(-9999), "[MAIN] Long exposure cancelled");
    EXPECT_EQ(long_exposure_complete_line(60000), "[MAIN] Long exposure complete, length: 60000 milliseconds");
}
