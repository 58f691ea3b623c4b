// The option dialogs on real windows (under Xvfb), driven by the events their controls send;
// their boxes answered by a scripted service. Each dialog's values are set, OK pressed, and the
// record read back, and read back again from the file the main window writes (the FITS metadata
// dialog writes its own two files); Cancel and the close box leave the record alone. The FITS,
// SER and AVI settings are followed into files the writers make and readers other than ours
// read (fitsverify, astropy, ffprobe).
#include "../../app/widgets/gui_test_support.h"
#include "../../output/output_test_support.h"
#include "window_test/window_test.h"

#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/qz_controls.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/ui_options_avi.h"
#include "dialogs/options/ui_options_file_naming.h"
#include "dialogs/options/ui_options_fits.h"
#include "dialogs/options/ui_options_run_limits.h"
#include "dialogs/options/ui_options_ser.h"
#include "dialogs/options/ui_options_timeouts.h"
#include "dialogs/options/ui_snapshot_prefix.h"
#include "output/avi_processor.h"
#include "output/fits_processor.h"
#include "output/ser_processor.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <fitsio.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace Orvantel;
using window_test::alive;
using window_test::choose;
using window_test::pick;
using window_test::pump;
using window_test::pump_until;
using window_test::send_click;
using window_test::text;
using window_test::tick;
using window_test::type;
using window_test::when_modal;

namespace {

// A folder that is sure to exist, as the free-space label needs a real one. HOME has to be set,
// since a std::string cannot be made from a null pointer.
std::string frame_test_home() { return std::getenv("HOME"); }



// The main window's settings file written from the records and read into fresh ones.
struct Stored {
    // Made with their defaults, so a value that the file lost comes back as its default and not as
    // the value just stored.
    Main_Settings settings;
    Connection_Monitor_Settings monitor;
    Camera_Buffer_Settings buffers;
};
// Writes the three records and reads them into fresh ones with the same mode. A test that compares
// the result with what OK stored therefore checks the writing and the reading together.
Stored through_the_file(Main_Settings& settings, Connection_Monitor_Settings& monitor, Camera_Buffer_Settings& buffers)
{
    const Preview_Mode_Setting mode{0};
    write_main_settings(settings, monitor, buffers, mode);
    Stored back;
    read_main_settings(back.settings, back.monitor, back.buffers, mode);
    return back;
}

// The records are members, so they outlive the dialogs that a test makes with their addresses;
// TearDown pumps so that closed dialogs are deleted first. The three records are the ones the
// settings file holds, which lets a test pass them straight to through_the_file().
class Options_Gui : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when there may be no event loop to
        // pump.
        if (Orv_Test::Gui_Environment::started)
            pump();
        // The prompt is static and outlives the test, while the one set below captures a local by
        // reference. Cleared here, it cannot be called by a later test after that local is gone.
        UI__Options_1::set_folder_prompt({});
    }
    const Message_Request* last_box() const
    {
        // The returned pointer leads into this copy, which is why the copy is a member and
        // mutable. It is good until the next call of last_box(), which replaces the vector.
        // Without a box the result is null, so a test that is not sure of one asserts it first.
        boxes_seen = boxes->requests();
        return boxes_seen.empty() ? nullptr : &boxes_seen.back();
    }
    // Declared before `scoped`, which takes it in its initializer.
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    mutable std::vector<Message_Request> boxes_seen;
    Main_Settings settings;
    Connection_Monitor_Settings monitor;
    Camera_Buffer_Settings buffers;
};

} // namespace

// ---- file naming --------------------------------------------------------------------------------

TEST_F(Options_Gui, FileNamingStoresTheCheckedValuesAndTheFileKeepsThem)
{
    settings.Filename_Parameters.path = frame_test_home();
    settings.Filename_Parameters.prefix = "Jupiter";
    settings.Filename_Parameters.index = 12;
    // The last argument picks the name to edit: the capture's here, the snapshot's in the next
    // test.
    auto* dialog = new UI__Options_1("File Naming Options", &settings, UI__Options_1::capture_naming);
    dialog->Show();
    // Filling the name at opening does not cost the stored index.
    EXPECT_EQ(text(dialog->name_field()), "Jupiter");
    EXPECT_EQ(text(dialog->index_field()), "12");
    // The index is padded to six digits, 12 to 000012. Only the start is compared, with rfind at
    // position 0, because the time that follows differs from run to run.
    EXPECT_EQ(text(dialog->example_field()).rfind("Jupiter__000012__", 0), 0u) << text(dialog->example_field());
    EXPECT_NE(dialog->free_space_label()->GetLabel().Find(" GB Free"), wxNOT_FOUND);

    // Typing a name sets the index back to 1. This is why the steps below type the name first and
    // the index after it: in the other order the index would be lost.
    type(dialog->name_field(), "M42");
    EXPECT_EQ(text(dialog->index_field()), "1") << "a new name starts its numbering again";
    tick(dialog->timestamp_box(), false);
    EXPECT_FALSE(dialog->time_form()->IsEnabled());
    EXPECT_FALSE(dialog->date_form()->IsEnabled());
    // One above the highest index. The example still shows it as 099001, so the limit is checked
    // by OK and not while typing. With the time stamp off the example ends in the fixed word data,
    // and here it can be compared whole.
    type(dialog->index_field(), "99001");
    EXPECT_EQ(text(dialog->example_field()), "M42__099001__data");
    send_click(dialog, 10000);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text, "File index too high, the maximum value is 99000.");
    EXPECT_EQ(last_box()->title, "Error");
    EXPECT_EQ(last_box()->parent, dialog);
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Jupiter") << "nothing stored";

    // A name with a folder in it would put the files elsewhere.
    type(dialog->name_field(), "M42/../../tmp");
    // 99000 is the highest index that passes, so the refusal that follows can only be about the
    // name.
    type(dialog->index_field(), "99000");
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->text.rfind("Invalid characters in the prefix name.", 0), 0u) << last_box()->text;
    EXPECT_TRUE(alive(dialog));

    type(dialog->name_field(), "M42");
    type(dialog->index_field(), "99000");
    // The date form has been disabled since the time-stamp box was unticked, and the folder rule
    // is disabled by the line that follows. Both are still set here, and OK must store them with
    // their boxes off.
    pick(dialog->date_form());
    tick(dialog->separate_folders_box(), false);
    EXPECT_FALSE(dialog->folder_rule_choice()->IsEnabled());
    choose(dialog->folder_rule_choice(), 1);
    send_click(dialog, 10000);
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(settings.Filename_Parameters.prefix, "M42");
    EXPECT_EQ(settings.Filename_Parameters.index, 99000);
    EXPECT_FALSE(settings.Capture_Parameters.timestamp_toggle);
    EXPECT_TRUE(settings.Capture_Parameters.timestamp_adv) << "stored although its control was disabled";
    EXPECT_FALSE(settings.Capture_Parameters.timestamp_std);
    EXPECT_FALSE(settings.Capture_Parameters.save_directory_toggle);
    EXPECT_EQ(settings.Capture_Parameters.save_directory_option, 1);

    // The same values again, now from the settings file: this shows that the main window's writer
    // and reader both know these fields.
    const Stored back = through_the_file(settings, monitor, buffers);
    EXPECT_EQ(back.settings.Filename_Parameters.prefix, "M42");
    EXPECT_EQ(back.settings.Filename_Parameters.index, 99000);
    EXPECT_EQ(back.settings.Filename_Parameters.path, frame_test_home());
    EXPECT_FALSE(back.settings.Capture_Parameters.timestamp_toggle);
    EXPECT_EQ(back.settings.Capture_Parameters.save_directory_option, 1);
}

TEST_F(Options_Gui, TheSnapshotNameIsEditedAloneAndTheCaptureIndexStays)
{
    settings.Filename_Parameters.path = frame_test_home();
    settings.Filename_Parameters.prefix = "Jupiter";
    settings.Filename_Parameters.snapshot_prefix = "Sun";
    settings.Filename_Parameters.index = 57;
    // With snapshot_naming the name field shows and stores snapshot_prefix, "Sun", while the
    // capture's "Jupiter" stays as it is.
    auto* dialog = new UI__Options_1("File Naming Options", &settings, UI__Options_1::snapshot_naming);
    dialog->Show();
    EXPECT_EQ(text(dialog->name_field()), "Sun");
    type(dialog->name_field(), "Moon");
    // The index is the capture's: a snapshot name must not send captures back to 1, over files
    // already saved.
    EXPECT_EQ(text(dialog->index_field()), "57");
    send_click(dialog, 10000);
    pump();
    EXPECT_EQ(settings.Filename_Parameters.snapshot_prefix, "Moon");
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Jupiter");
    EXPECT_EQ(settings.Filename_Parameters.index, 57);
}

TEST_F(Options_Gui, TheFolderChooserTakes200CharactersAndCancelLeavesTheRecord)
{
    settings.Filename_Parameters.path = frame_test_home();
    // Stands for what the user picks in the chooser, where an empty optional is a cancelled
    // chooser. The prompt captures it by reference, so that the test can change the answer between
    // clicks.
    std::optional<wxString> answer;
    UI__Options_1::set_folder_prompt([&](wxWindow*) { return answer; });
    auto* dialog = new UI__Options_1("File Naming Options", &settings, UI__Options_1::capture_naming);
    dialog->Show();
    const wxString free_before = dialog->free_space_label()->GetLabel();

    send_click(dialog, 10002);   // the chooser cancelled
    EXPECT_EQ(text(dialog->folder_field()), frame_test_home());
    // The slash and 200 letters make 201 characters, one too many. The folder field and the
    // free-space label must both stay as they were.
    answer = wxString("/") + wxString('d', 200);
    send_click(dialog, 10002);
    EXPECT_EQ(last_box()->text, "Warning.\n\nThe file path cannot be longer than 200 characters.");
    EXPECT_EQ(text(dialog->folder_field()), frame_test_home());
    EXPECT_EQ(dialog->free_space_label()->GetLabel(), free_before);
    // The slash and 199 letters make exactly 200 characters, which is accepted although there is
    // no such folder.
    answer = wxString("/") + wxString('d', 199);
    send_click(dialog, 10002);
    EXPECT_EQ(dialog->folder_field()->GetValue(), *answer);
    EXPECT_EQ(dialog->folder_field()->GetToolTipText(), *answer);
    EXPECT_EQ(dialog->free_space_label()->GetLabel(), "ERROR Free") << "a folder that is not there has no space";

    // A 31-character name warns, and is still taken by OK; Cancel keeps none of it.
    type(dialog->name_field(), std::string(31, 'n'));
    // This box comes while the name is typed, before a button is pressed.
    EXPECT_EQ(last_box()->text, "Warning.\n\nThe file prefix cannot be longer than 30 characters");
    send_click(dialog, 10001);
    pump();
    EXPECT_FALSE(alive(dialog));
    // The 200-character folder was already in its field, but a field reaches the record through OK
    // alone, so Cancel has nothing to undo. "Object_Name" is the record's default prefix.
    EXPECT_EQ(settings.Filename_Parameters.path, frame_test_home());
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Object_Name");

    auto* closed = new UI__Options_1("File Naming Options", &settings, UI__Options_1::capture_naming);
    type(closed->name_field(), "Mars");
    // Registered before the dialog runs, since run_option_dialog blocks until the window closes.
    // The close box ends with 0, the result Cancel has in the time-out dialog below, and "Mars" is
    // dropped.
    when_modal<UI__Options_1>([](UI__Options_1* d) { d->Close(); });
    EXPECT_EQ(run_option_dialog(closed), 0);
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Object_Name");
}

// ---- run limits ---------------------------------------------------------------------------------

TEST_F(Options_Gui, RunLimitsCheckTheChosenKindsPageAndStoreEveryPage)
{
    // Kind 2 is the time-lapse page; 0 counts frames, 1 is a duration and 3 is Manual. The seconds
    // are stored with a fraction, but the spin control holds whole numbers.
    settings.Capture_Parameters.run_duration_opt = 2;
    settings.Capture_Parameters.run_duration_tlaps_sec = 42.7;
    auto* dialog = new UI__Options_2("Run Duration", &settings);
    dialog->Show();
    EXPECT_EQ(dialog->shown_page(), 2);
    EXPECT_TRUE(dialog->groups_field()->IsShownOnScreen());
    EXPECT_FALSE(dialog->frames_field()->IsShownOnScreen());
    EXPECT_EQ(dialog->interval_seconds_spin()->GetValue(), 42) << "whole seconds";
    // Kept to compare with the Manual page, which has fewer controls and must make the dialog
    // shorter.
    const wxSize lapse_size = dialog->GetSize();

    // Manual needs nothing: an empty groups field on the hidden page does not refuse it.
    choose(dialog->kind_choice(), 3);
    EXPECT_EQ(dialog->shown_page(), 3);
    EXPECT_FALSE(dialog->groups_field()->IsShownOnScreen());
    EXPECT_LT(dialog->GetSize().GetHeight(), lapse_size.GetHeight()) << "the dialog fits the page";
    type(dialog->groups_field(), "");
    // A zero on the page of the chosen kind is refused, while the empty groups field, now on a
    // hidden page, is not mentioned.
    choose(dialog->kind_choice(), 0);
    type(dialog->frames_field(), "0");
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->text, "Number of frames much be greater than zero.");
    EXPECT_EQ(last_box()->title, "Warning");
    choose(dialog->kind_choice(), 1);
    dialog->minutes_spin()->SetValue(0);
    dialog->seconds_spin()->SetValue(0);
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->text, "Run duration must be greater than zero.");
    // With the minutes at 0 the run is 500 seconds long, and that sum is what the record gets. The
    // seconds of the interval have a range of their own, which ends at 59.
    dialog->seconds_spin()->SetValue(500);
    EXPECT_EQ(dialog->seconds_spin()->GetMax(), 500) << "the seconds of a run go to 500";
    EXPECT_EQ(dialog->interval_seconds_spin()->GetMax(), 59);
    // Back to Manual for the accepted OK. The values typed on the other pages are stored all the
    // same, and the fields left empty are stored as 0.
    choose(dialog->kind_choice(), 3);
    type(dialog->frames_field(), "250");
    type(dialog->group_frames_field(), "");
    tick(dialog->pause_timer_box(), false);
    // The two refusals above are in the list already, so the test compares counts to see that this
    // OK raises no further box.
    const size_t boxes_before = boxes->requests().size();
    send_click(dialog, 10000);
    pump();
    EXPECT_EQ(boxes->requests().size(), boxes_before) << "Manual was refused: " << last_box()->text;
    EXPECT_FALSE(alive(dialog));
    const auto& c = settings.Capture_Parameters;
    EXPECT_EQ(c.run_duration_opt, 3);
    EXPECT_EQ(c.run_duration_frames, 250);
    EXPECT_EQ(c.run_duration_sec, 500);
    EXPECT_EQ(c.run_duration_tlaps_intervals, 0);
    EXPECT_EQ(c.run_duration_tlaps_frames, 0);
    // The 42.7 stored at the start is now 42: OK wrote back the whole seconds the spin control had
    // shown, although another kind was chosen.
    EXPECT_EQ(c.run_duration_tlaps_sec, 42.0);
    EXPECT_FALSE(c.run_duration_tlaps_timer_stop);

    const Stored back = through_the_file(settings, monitor, buffers);
    EXPECT_EQ(back.settings.Capture_Parameters.run_duration_opt, 3);
    EXPECT_EQ(back.settings.Capture_Parameters.run_duration_frames, 250);
    EXPECT_EQ(back.settings.Capture_Parameters.run_duration_sec, 500);
    EXPECT_FALSE(back.settings.Capture_Parameters.run_duration_tlaps_timer_stop);

    // Typing and Cancel work on a dialog that was not shown. The 9 stays in its field and the
    // record keeps 250.
    auto* cancelled = new UI__Options_2("Options", &settings);
    type(cancelled->frames_field(), "9");
    send_click(cancelled, 10001);
    pump();
    EXPECT_EQ(settings.Capture_Parameters.run_duration_frames, 250);
}

// What OK makes of the Timelapse page's numbers: a run without frames per group would never
// end, and one past the 32-bit frame count would wrap.
TEST_F(Options_Gui, RunLimitsRefuseTimelapsesThatCannotEndAndStoreWhatFits)
{
    // The groups and the frames per group are typed as text, an empty `problem` means OK accepts
    // them, and the last two numbers are what the record must hold. At the edge, 1073741823 groups
    // of 2 frames make 2147483646, one below the 32-bit maximum, and pass. 99999999999 groups do
    // not fit 32 bits even before the product, yet the message has to give the number whole.
    struct Case {
        const char *groups, *per_group, *problem;
        int32_t stored_groups, stored_per_group;
    } cases[] = {
        {"2", "", "Number of frames saved in each group must be greater than zero.", 0, 0},
        {"2", "0", "Number of frames saved in each group must be greater than zero.", 0, 0},
        {"", "3", "Number of frames much be greater than zero.", 0, 0},
        {"99999999999", "2", "Too many frames: 99999999999 groups of 2 frames is more than 2147483647 frames in all.",
         0, 0},
        {"2", "3", "", 2, 3},
        {"1073741823", "2", "", 1073741823, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.groups) + " x " + c.per_group);
        // The record is reset for each case, so the zeros expected after a refusal show that
        // nothing was stored and are not left over from an earlier case.
        settings.Capture_Parameters.run_duration_opt = 2;
        settings.Capture_Parameters.run_duration_tlaps_intervals = 0;
        settings.Capture_Parameters.run_duration_tlaps_frames = 0;
        auto* dialog = new UI__Options_2("Options", &settings);
        dialog->Show();
        type(dialog->groups_field(), c.groups);
        type(dialog->group_frames_field(), c.per_group);
        // The same interval in each case, so that the two counts alone make the difference.
        dialog->interval_seconds_spin()->SetValue(5);
        const size_t boxes_before = boxes->requests().size();
        send_click(dialog, 10000);
        pump();
        if (*c.problem) {
            // Stops the test if there is not exactly one new box, as the checks below would
            // otherwise read a box of an earlier case.
            ASSERT_EQ(boxes->requests().size(), boxes_before + 1);
            EXPECT_EQ(last_box()->text, c.problem);
            EXPECT_EQ(last_box()->title, "Warning");
            EXPECT_TRUE(alive(dialog)) << "the dialog stays open";
            // Cancel closes the refused dialog, so that none is left open when the next case
            // starts.
            send_click(dialog, 10001);
            pump();
        } else {
            EXPECT_EQ(boxes->requests().size(), boxes_before);
            EXPECT_FALSE(alive(dialog));
        }
        EXPECT_EQ(settings.Capture_Parameters.run_duration_tlaps_intervals, c.stored_groups);
        EXPECT_EQ(settings.Capture_Parameters.run_duration_tlaps_frames, c.stored_per_group);
    }
}

// ---- connection monitor and time-outs -----------------------------------------------------------

TEST_F(Options_Gui, TheCameraTimeOutFollowsItsBoxAndKeepsWhatTheUserSet)
{
    // "Infinite" with the monitor off; OK ends with 1 and stores -1.
    monitor.monitor_enabled = false;
    // -1 is the stored form of no time-out. The field shows it as "Infinite" and the box for no
    // time-out is ticked.
    monitor.timeout_connection = -1;
    // The callback is set before the dialog is run, because run_option_dialog returns only when
    // the dialog has closed. The checks in it therefore see the dialog open and modal.
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        EXPECT_EQ(text(d->camera_field()), "Infinite");
        EXPECT_FALSE(d->camera_field()->IsEnabled());
        EXPECT_TRUE(d->no_timeout_box()->GetValue());
        EXPECT_FALSE(d->short_field()->IsEnabled());
        // Unticking gives 30 for a stored "never"; the typed 45 comes back after a tick.
        tick(d->no_timeout_box(), false);
        EXPECT_EQ(text(d->camera_field()), "30");
        // The 45 is remembered while the box is ticked, but OK at the end, with the box ticked,
        // stores -1 and not the 45.
        type(d->camera_field(), "45");
        tick(d->no_timeout_box(), true);
        EXPECT_EQ(text(d->camera_field()), "Infinite");
        tick(d->no_timeout_box(), false);
        EXPECT_EQ(text(d->camera_field()), "45");
        tick(d->no_timeout_box(), true);
        send_click(d, 10000);
    });
    // run_option_dialog gives 1 for OK and 0 for Cancel; the blocks below tell the two apart by
    // this number.
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor)), 1);
    EXPECT_EQ(monitor.timeout_connection, -1);

    // With the monitor on the camera time-out is not used: OK keeps the stored 45.
    monitor.monitor_enabled = true;
    // With the monitor on the field is disabled and shows the stored 45, while the monitor's own
    // time-outs can be edited. OK stores the 9 typed there and leaves the 45 alone.
    monitor.timeout_connection = 45;
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        EXPECT_EQ(text(d->camera_field()), "45");
        EXPECT_FALSE(d->camera_field()->IsEnabled());
        EXPECT_TRUE(d->short_field()->IsEnabled());
        type(d->short_field(), "9");
        send_click(d, 10000);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor)), 1);
    EXPECT_EQ(monitor.timeout_connection, 45);
    EXPECT_EQ(monitor.timeout_short, 9);

    // Empty and zero fields are refused; Cancel ends with 0 and stores nothing.
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        // The empty field and the zero get different messages, and the second names the field.
        // Both refusals leave the dialog open, so that one dialog can go through both and then be
        // cancelled.
        type(d->long_field(), "");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "Please make sure that all fields are populated.");
        type(d->long_field(), "0");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "Values cannot be zero\n\n\"Long Exposure Timeout\" is 0.");
        EXPECT_EQ(last_box()->parent, d);
        send_click(d, 10001);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor)), 0);
    // 20 is the default, which no part of this test has stored over: neither refused value got
    // through.
    EXPECT_EQ(monitor.timeout_long, 20);

    // A negative camera time-out (the field takes a minus sign) is refused with its field
    // named; the dialog stays open and the record keeps its value.
    monitor.monitor_enabled = false;
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        ASSERT_TRUE(d->camera_field()->IsEnabled());
        // Minus five and zero are both refused, with different texts. The text for the negative
        // value also points to the box that turns the time-out off, the proper way to get the -1
        // of the record.
        type(d->camera_field(), "-5");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "\"Camera Timeout\" must be greater than zero.\n\nTick \"Do not timeout the "
                                    "connection\" for no time-out.");
        EXPECT_EQ(last_box()->title, "Warning");
        EXPECT_TRUE(alive(d)) << "the dialog stays open";
        type(d->camera_field(), "0");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "Values cannot be zero\n\n\"Camera Timeout\" is 0.");
        send_click(d, 10001);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor)), 0);
    // Still the 45 from before: neither refused value was stored, and Cancel added nothing.
    EXPECT_EQ(monitor.timeout_connection, 45);
    monitor.monitor_enabled = true;

    const Stored back = through_the_file(settings, monitor, buffers);
    EXPECT_EQ(back.monitor.timeout_connection, 45);
    EXPECT_EQ(back.monitor.timeout_short, 9);
}

// The filter-wheel and focuser move time-out shares the dialog when the caller gives it: shown
// as stored, refused outside 5 .. 3600 s with the dialog left open, stored by OK only.
TEST_F(Options_Gui, TheDeviceMoveTimeoutIsShownCheckedAndStoredByOk)
{
    // Handed over by pointer as an optional third argument. The dialog shows this value and OK
    // writes to it, so it must live until the dialog has closed.
    int32_t move_timeout = 60;
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        ASSERT_NE(d->move_timeout_field(), nullptr);
        EXPECT_EQ(text(d->move_timeout_field()), "60");
        // 4 is one below the lowest value accepted, 5, and the 3601 further down is one above the
        // highest, 3600.
        type(d->move_timeout_field(), "4");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "\"Device Move Timeout\" must be from 5 to 3600 seconds.");
        EXPECT_TRUE(alive(d)) << "the dialog stays open";
        type(d->move_timeout_field(), "");
        send_click(d, 10000);
        EXPECT_EQ(last_box()->text, "Please make sure that all fields are populated.");
        type(d->move_timeout_field(), "3601");
        send_click(d, 10000);
        // The dialog being alive shows that 3601 was refused: an accepted OK would have closed it
        // with 1, and the result below is 0.
        EXPECT_TRUE(alive(d));
        send_click(d, 10001);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor, &move_timeout)), 0);
    EXPECT_EQ(move_timeout, 60) << "Cancel stores nothing";

    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        type(d->move_timeout_field(), "180");
        send_click(d, 10000);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor, &move_timeout)), 1);
    EXPECT_EQ(move_timeout, 180);

    // Without one the dialog is the camera's alone.
    when_modal<UI__Options_3>([&](UI__Options_3* d) {
        // Callers that pass no move time-out get a null field here, so code that uses the field
        // has to check it first.
        EXPECT_EQ(d->move_timeout_field(), nullptr);
        send_click(d, 10001);
    });
    EXPECT_EQ(run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor)), 0);
}

TEST_F(Options_Gui, TheMonitorClassDecidesWhatTheMonitorBoxMayDo)
{
    // Class 3: told at opening, once the dialog is on the screen (a box of a dialog not yet
    // shown would stand under what is there); the monitor controls frozen off; the time-outs
    // still stored.
    monitor.monitor_class = 3;
    monitor.monitor_enabled = false;
    auto* unsupported = new UI__Options_3("Camera Timeout Options", &monitor);
    // Pumped before Show() to see that making the dialog does not queue the message either;
    // last_box() must still be null.
    pump();
    EXPECT_EQ(last_box(), nullptr) << "nothing before the dialog is shown";
    unsupported->Show();
    // Pumps until the box is there and does not count on it being there when Show() returns. The
    // assertion stops the test before last_box() is read through a null pointer.
    ASSERT_TRUE(pump_until([&] { return last_box() != nullptr; }, 10));
    EXPECT_EQ(last_box()->text, "The connection monitor is not supported for this class of camera.");
    EXPECT_EQ(last_box()->parent, unsupported);
    EXPECT_FALSE(unsupported->monitor_box()->IsEnabled());
    EXPECT_FALSE(unsupported->adaptive_box()->GetValue());
    // The monitor is frozen for class 3, but the count of dropped frames can still be typed and OK
    // stores the 7.
    type(unsupported->dropped_frames_field(), "7");
    send_click(unsupported, 10000);
    pump();
    EXPECT_EQ(monitor.timeout_frame_count, 7);
    EXPECT_FALSE(monitor.timeout_adaptive);

    // Class 4: asked first, No keeps the monitor off; Yes turns it on for this run only.
    monitor.monitor_class = 4;
    // Set to false, so that the check after OK shows that turning the monitor on did not change it
    // for class 4.
    monitor.primary_state = false;
    auto* asked = new UI__Options_3("Camera Timeout Options", &monitor);
    // Answers are queued one by one, each just before the tick that asks. No leaves the box
    // unticked, so the second tick is a real change again and asks a second time.
    boxes->push_answer(Message_Answer_Button::no);
    tick(asked->monitor_box(), true);
    EXPECT_FALSE(asked->monitor_box()->GetValue());
    EXPECT_EQ(last_box()->text.rfind("The connection monitor is not currently recommended", 0), 0u);
    boxes->push_answer(Message_Answer_Button::yes);
    tick(asked->monitor_box(), true);
    EXPECT_TRUE(asked->monitor_box()->GetValue());
    send_click(asked, 10000);
    pump();
    EXPECT_TRUE(monitor.monitor_enabled);
    EXPECT_FALSE(monitor.primary_state) << "not for a camera of class 4";

    // Class 2: the state the program starts with follows too.
    monitor.monitor_class = 2;
    // primary_state is still false from the step above, so the true found below was set by this
    // OK. No answer is queued, as nothing is asked for class 2.
    monitor.monitor_enabled = false;
    auto* supported = new UI__Options_3("Camera Timeout Options", &monitor);
    tick(supported->monitor_box(), true);
    send_click(supported, 10000);
    pump();
    EXPECT_TRUE(monitor.monitor_enabled);
    EXPECT_TRUE(monitor.primary_state);
    // primary_state has to reach the settings file, since it is from there that the next start of
    // the program gets it.
    EXPECT_TRUE(through_the_file(settings, monitor, buffers).monitor.primary_state);
}

// ---- FITS metadata ------------------------------------------------------------------------------

namespace {

// What two programs found in one FITS file: the probe script's entries by keyword, and the output
// of fitsverify. Besides the keywords the map has entries of the script's own, such as
// "TYPE:XPIXSZ" for the type of a value.
struct Header_View {
    std::map<std::string, std::string> values;
    std::string verify;
    bool verified = false;
};

Header_View read_header(const orv_test::Temp_Folder& dir, const std::string& path)
{
    Header_View view;
    const orv_test::Run_Result verify = orv_test::run("fitsverify " + orv_test::quoted(path));
    view.verify = verify.out;
    // Decided by the summary line with both counts at zero, so a mere warning makes the file count
    // as not verified. The full output is kept for the failure message.
    view.verified = verify.out.find("0 warning(s) and 0 error(s)") != std::string::npos;
    const orv_test::Run_Result probe =
        orv_test::run(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR + "/output/fits_probe.py " +
                      orv_test::quoted(path) + " " + orv_test::quoted(dir.file("probe.raw")));
    EXPECT_EQ(probe.status, 0) << probe.out;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        // A line has a name, a tab, a value and another tab. For "OBSERVER", a tab and "Ada
        // Observer", the first tab is at 8 and the second at 21, so the value is the 12 characters
        // from position 9. A line with fewer than two tabs is passed over.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            view.values[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
    }
    return view;
}

// One FITS frame written by the capture writer with `settings`, as the next capture would.
std::string write_fits_frame(Main_Settings& settings, Capture_State& state, const std::string& folder, int index)
{
    // Changes the caller's record for good: the folder, the name, the index and the two switches
    // stay as set here after the call. A test that checks those fields has to do so before.
    settings.Filename_Parameters.path = folder;
    settings.Filename_Parameters.prefix = "cap";
    settings.Filename_Parameters.extension = ".fits";
    settings.Filename_Parameters.index = index;
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.filter_name_enabled = false;
    std::string error;
    // The writer puts its message in `error`, whose address it keeps, and the check on the write
    // prints it when the frame cannot be written.
    FITS_Processor fits(settings, state, nullptr, 16, 12, 1, 16, &error);
    // 16 by 12 pixels make 192 values of 16 bits, the size and depth given to the writer above.
    std::vector<uint16_t> frame(16 * 12, 1200);
    EXPECT_TRUE(fits.write_frame_16bit(frame.data())) << error;
    return fits.current_path();
}

} // namespace

TEST_F(Options_Gui, FitsMetadataReachesTheFilesAndTheNextHeader)
{
    orv_test::Temp_Folder dir;
    // Position 3 is the camera's name, which the header carries as INSTRUME. It is set before the
    // dialog opens, because the fields are filled at that moment.
    settings.fits_metadata.auto_keyword_values[3] = "Gathered Camera";
    auto* dialog = new UI_Options_FITS("FITS Metadata", &settings);
    dialog->Show();
    // First run: Auto Populate on, the gathered values read-only, "< No Data >" for the others.
    ASSERT_EQ(dialog->standard_fields().size(), 14u);
    EXPECT_TRUE(dialog->auto_populate_box()->GetValue());
    EXPECT_EQ(text(dialog->standard_fields()[3]), "Gathered Camera");
    EXPECT_EQ(text(dialog->standard_fields()[0]), "< No Data >");
    EXPECT_FALSE(dialog->standard_fields()[0]->IsEditable());
    // Without Auto Populate the fields show the user's own texts, which are empty on a first run,
    // and can be edited. The typing below depends on this step.
    tick(dialog->auto_populate_box(), false);
    EXPECT_EQ(text(dialog->standard_fields()[0]), "");
    EXPECT_TRUE(dialog->standard_fields()[0]->IsEditable());
    // IsValid returns a message, and an empty one means the text is fine. So "3.76um" is refused
    // if the result is not empty.
    auto* pixel_filter = dynamic_cast<wxTextValidator*>(dialog->standard_fields()[4]->GetValidator());
    ASSERT_NE(pixel_filter, nullptr);
    EXPECT_FALSE(pixel_filter->IsValid("3.76um").empty()) << "Pixel Width takes numbers only";

    // Fields 0, 9 and 13 are the observer, the object and the comment; further down they are found
    // under the same positions in the record and as OBSERVER, OBJECT and COMMENT1 in the header.
    type(dialog->standard_fields()[0], "Ada Observer");
    type(dialog->standard_fields()[9], "Moon");
    type(dialog->standard_fields()[13], "First light");
    ASSERT_EQ(dialog->custom_name_field_list().size(), 32u);
    const wxSize main_size = dialog->GetSize();
    // SetValue changes a radio button without sending its event, so the event is built by hand and
    // sent to the button; otherwise the dialog would not turn the page.
    wxCommandEvent page(wxEVT_RADIOBUTTON, 10003);
    dialog->page_button(1)->SetValue(true);
    dialog->page_button(1)->HandleWindowEvent(page);
    EXPECT_EQ(dialog->shown_page(), 1);
    EXPECT_TRUE(dialog->custom_name_field_list()[0]->IsShownOnScreen());
    EXPECT_FALSE(dialog->standard_fields()[0]->IsShownOnScreen());
    EXPECT_NE(dialog->GetSize(), main_size) << "the dialog fits the page shown";
    type(dialog->custom_name_field_list()[0], "FOCUS");
    type(dialog->custom_value_field_list()[0], "1200");
    // A point is not allowed in a FITS keyword, so this row makes the first OK fail.
    type(dialog->custom_name_field_list()[2], "SEE.ING");
    type(dialog->custom_value_field_list()[2], "good");
    // Row 1 gets a value and no name. OK does not refuse it, but stores the row as free and drops
    // the text, as the reopened dialog shows.
    type(dialog->custom_value_field_list()[1], "lost without a name");
    choose(dialog->extension_choice(), 1);
    choose(dialog->colour_choice(), 1);

    send_click(dialog, 10000);
    ASSERT_NE(last_box(), nullptr);
    // The message counts rows from 1, so row 2 of the list is keyword 3.
    EXPECT_EQ(last_box()->text.rfind("Keyword 3: \"SEE.ING\" cannot be used", 0), 0u) << last_box()->text;
    EXPECT_TRUE(alive(dialog));
    EXPECT_TRUE(settings.fits_metadata.keyword_values.empty()) << "nothing changed by a refused OK";
    // Differs from the name in row 0 only by its small letters and is still a duplicate: names are
    // compared without regard to case.
    type(dialog->custom_name_field_list()[2], "focus");
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->text, "Keyword 3: \"focus\" is already used by keyword 1.");
    type(dialog->custom_name_field_list()[2], "SEEING");
    send_click(dialog, 10000);
    pump();
    EXPECT_FALSE(alive(dialog));

    // The record and its two files.
    EXPECT_FALSE(settings.Fits_Metadata.auto_populate);
    // Three members with similar names take part: Fits_Metadata holds the Auto Populate switch,
    // Metadata_FITS the two choices, and fits_metadata the texts. Take care which one a new check
    // needs.
    EXPECT_EQ(settings.Metadata_FITS.file_extension, 1);
    EXPECT_EQ(settings.Metadata_FITS.fits_colour_type, 1);
    // A fresh record, filled by reading the dialog's files, so these checks do not look at what is
    // still in memory.
    Fits_Metadata_Settings files;
    read_fits_metadata(files);
    EXPECT_EQ(files.keyword_values[0], "Ada Observer");
    // A field left empty is stored as "Not Set", and a free custom row as "Not Set" with its
    // position, from 0 to 31. In a reopened dialog they have to show as empty again.
    EXPECT_EQ(files.keyword_values[1], "Not Set");
    EXPECT_EQ(files.keyword_values[9], "Moon");
    EXPECT_EQ(files.comment, "First light");
    ASSERT_EQ(files.custom_names.size(), 32u);
    EXPECT_EQ(files.custom_names[0], "FOCUS");
    EXPECT_EQ(files.custom_values[0], "1200");
    EXPECT_EQ(files.custom_names[1], "Not Set 1") << "a value without a name is a free row";
    EXPECT_EQ(files.custom_names[2], "SEEING");
    EXPECT_EQ(files.custom_names[31], "Not Set 31");
    EXPECT_EQ(through_the_file(settings, monitor, buffers).settings.Metadata_FITS.file_extension, 1);

    // The next FITS file carries them, and readers other than ours take it.
    Capture_State state;
    state.exposure_units_per_ms = 1000;
    // Written with the record the dialog has just stored, without a restart or a read of the files
    // in between.
    const std::string path = write_fits_frame(settings, state, dir.path(), 3);
    Header_View header = read_header(dir, path);
    EXPECT_TRUE(header.verified) << header.verify;
    EXPECT_EQ(header.values["OBSERVER"], "Ada Observer");
    EXPECT_EQ(header.values["OBJECT"], "Moon");
    EXPECT_EQ(header.values["INSTRUME"], "Not Set") << "the user's texts, not the gathered ones";
    EXPECT_EQ(header.values["COMMENT1"], "First light");
    EXPECT_EQ(header.values["FOCUS"], "1200");
    EXPECT_EQ(header.values["SEEING"], "good");

    // Opening again shows what was stored, on the Main page with the choices made.
    auto* again = new UI_Options_FITS("FITS Metadata", &settings);
    EXPECT_EQ(again->shown_page(), 0);
    EXPECT_EQ(again->extension_choice()->GetSelection(), 1);
    EXPECT_EQ(again->colour_choice()->GetSelection(), 1);
    EXPECT_EQ(text(again->standard_fields()[0]), "Ada Observer");
    EXPECT_EQ(text(again->custom_name_field_list()[2]), "SEEING");
    EXPECT_EQ(text(again->custom_value_field_list()[1]), "");
    type(again->standard_fields()[0], "Someone Else");
    again->Close();
    pump();
    EXPECT_FALSE(alive(again));
    EXPECT_EQ(settings.fits_metadata.keyword_values[0], "Ada Observer") << "the close box is Cancel";
}

// Every keyword a header of this writer carries is one a custom row cannot take: a custom row
// of that name would replace it (or the file's layout).
// What a header cannot hold is refused on OK with its field named; a text longer than a header
// line is announced and reaches the next file whole, quotes and "&" included.
TEST_F(Options_Gui, FitsTextsAreWrittenAsTypedOrRefused)
{
    orv_test::Temp_Folder dir;
    // Off before the dialog opens, so that the fields can be typed in at once and the header takes
    // the user's texts.
    settings.Fits_Metadata.auto_populate = false;
    auto* dialog = new UI_Options_FITS("FITS Metadata", &settings);
    dialog->Show();
    // Presses OK and expects exactly one new box with this text and a dialog that stays open. The
    // callers below correct one field before they spoil the next, so that each refusal has a
    // single cause.
    const auto refused = [&](const std::string& text) {
        const size_t before = boxes->requests().size();
        send_click(dialog, 10000);
        pump();
        EXPECT_EQ(boxes->requests().size(), before + 1);
        EXPECT_EQ(last_box()->text, text);
        EXPECT_EQ(last_box()->title, "Warning");
        EXPECT_TRUE(alive(dialog));
    };
    // The literal is cut after each accented letter because a hex escape takes in all the hex
    // digits that follow: without the cut the c of "code" would become part of the escape. Of the
    // three letters outside ASCII the message names the first.
    type(dialog->standard_fields()[0], "\xc3\xbc" "n\xc3\xaf" "code v\xc3\xa4" "lue");
    refused("FITS headers hold plain ASCII: \"Observer\" has \"\xc3\xbc\", which no header can carry.\n\nPlease "
            "write it with plain letters, digits and signs.");
    EXPECT_TRUE(settings.fits_metadata.keyword_values.empty()) << "nothing stored";
    type(dialog->standard_fields()[0], "Ada Observer");
    type(dialog->standard_fields()[4], "-1");
    refused("\"Pixel Width\" must be a number greater than zero, or empty.");
    type(dialog->standard_fields()[4], "2.9");
    type(dialog->standard_fields()[7], "2800");
    // Here the name of the row is fine and the value is at fault, so the message gives the row's
    // number and, in brackets, its name.
    type(dialog->custom_name_field_list()[0], "NOTES");
    type(dialog->custom_value_field_list()[0], "tab\there");
    refused("FITS headers hold plain ASCII: \"Value of keyword 1 (NOTES)\" has a tab or other control character, "
            "which no header can carry.\n\nPlease write it with plain letters, digits and signs.");

    // Longer than the 68 characters of one header line, and it ends in "&". In the long-string
    // convention a final "&" marks a text that goes on, so a real one at the end must survive the
    // splitting and joining.
    const std::string comment =
        "Seeing & transparency good; it's \"Orion\" again, with the 50 mm finder & a 2x Barlow lens, 30 frames &";
    ASSERT_GT(comment.size(), 100u);
    // These 40 characters fit one line, so the announcement lists the comment and not this text.
    const std::string notes = "Clouds at 23:10 & \"dew\" on the corrector";
    type(dialog->standard_fields()[13], comment);
    type(dialog->custom_value_field_list()[0], notes);
    // A long text is announced and not refused: the box is titled "Information" and the dialog
    // closes.
    send_click(dialog, 10000);
    pump();
    EXPECT_FALSE(alive(dialog));
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->title, "Information");
    EXPECT_EQ(last_box()->text, "One FITS header line holds 68 characters of a text. These texts are longer and are "
                                "written whole, continued over CONTINUE lines (the long-string convention FITS "
                                "readers join again):\n\n\"Comment\": " +
                                    std::to_string(comment.size()) + " characters");

    Capture_State state;
    const Header_View header = read_header(dir, write_fits_frame(settings, state, dir.path(), 3));
    EXPECT_TRUE(header.verified) << header.verify;
    // at() throws for a keyword that is missing, which fails the test; operator[] would not
    // compile on this const map.
    EXPECT_EQ(header.values.at("COMMENT1"), comment);
    EXPECT_EQ(header.values.at("NOTES"), notes);
    EXPECT_EQ(header.values.at("OBSERVER"), "Ada Observer");
    EXPECT_EQ(header.values.at("XPIXSZ"), "2.9");
    // The fields that take numbers are written as numbers and not as strings: the typed 2.9 and
    // 2800 both come back as float. The pixel height was left empty and holds the text "Not Set"
    // in their place.
    EXPECT_EQ(header.values.at("TYPE:XPIXSZ"), "float");
    EXPECT_EQ(header.values.at("TYPE:FOCALLEN"), "float");
    EXPECT_EQ(header.values.at("YPIXSZ"), "Not Set");

    // The same long comment again: nothing new to announce.
    auto* again = new UI_Options_FITS("FITS Metadata", &settings);
    const size_t before = boxes->requests().size();
    send_click(again, 10000);
    pump();
    EXPECT_FALSE(alive(again));
    EXPECT_EQ(boxes->requests().size(), before);
}

TEST_F(Options_Gui, NoCustomRowCanTakeAKeywordOfTheWritersOwn)
{
    orv_test::Temp_Folder dir;
    Capture_State state;
    state.exposure_units_per_ms = 1000;
    // A keyword that this header lacks is not checked below, so the state is filled in first. If
    // the writer gains a keyword that depends on some other state, that state has to be set here
    // too.
    state.debayer_enabled = true;
    state.sensor_temperature = -10.0;
    for (auto* control : {&state.gain, &state.gamma, &state.brightness, &state.contrast, &state.sharpness,
                          &state.saturation, &state.hue, &state.white_balance, &state.wb_red, &state.wb_blue,
                          &state.wb_green, &state.black_level})
        control->store(10);
    const std::string path = write_fits_frame(settings, state, dir.path(), 1);
    const Header_View header = read_header(dir, path);
    // Guards the loop: if the probe had failed and left the map empty, the loop would check
    // nothing and the test would pass.
    ASSERT_GT(header.values.size(), 30u);
    for (const auto& [keyword, value] : header.values) {
        // DATA-SHAPE is an entry of the probe script; with ten characters it is too long for a
        // FITS keyword, which has at most eight.
        if (keyword == "DATA-SHAPE" || keyword.empty())
            continue;
        // The function returns an empty string for a name that a custom row may use, so here an
        // empty result is the failure.
        EXPECT_NE(FITS_Processor::custom_keyword_problem(keyword), "") << keyword;
    }
}

// The capture thread writes headers while the dialog replaces the texts: every header holds one
// set of texts whole, never a mix of the old and the new (and, under ThreadSanitizer, no read
// overlaps a write).
TEST_F(Options_Gui, HeadersWrittenWhileTheDialogChangesTheTextsHoldOneSetEach)
{
    orv_test::Temp_Folder dir;
    settings.Fits_Metadata.auto_populate = false;
    Capture_State state;
    state.exposure_units_per_ms = 1000;
    // The naming fields are set before the thread starts, because the writer reads them on that
    // thread.
    settings.Filename_Parameters.path = dir.path();
    settings.Filename_Parameters.prefix = "cap";
    settings.Filename_Parameters.extension = ".fits";
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.filter_name_enabled = false;
    std::atomic<bool> done{false};
    std::atomic<int> written{0}, mixed{0};
    std::string failure;
    // Writes, reads back with CFITSIO's own reader and removes one file after another until the
    // dialogs are done.
    std::thread capture([&] {
        std::string error;
        FITS_Processor fits(settings, state, nullptr, 8, 8, 1, 8, &error);
        std::vector<uint8_t> frame(64, 7);
        while (!done.load()) {
            if (!fits.write_frame_8bit(frame.data())) {
                failure = error;
                return;
            }
            fitsfile* file = nullptr;
            int status = 0;
            if (fits_open_file(&file, fits.current_path().c_str(), READONLY, &status) != 0) {
                failure = "cannot open " + fits.current_path();
                return;
            }
            // Holds the different texts found in one header. All the fields of a round get the
            // same text, so one header can have a single entry: OBSERVER "G2" beside K5 "G1" would
            // give two and count as mixed.
            std::set<std::string> generations;
            // -1 stands for OBSERVER and 0 to 31 for the custom rows K0 to K31, 33 keywords in
            // all. This covers the standard and the custom texts, which must change together.
            for (int k = -1; k < 32; ++k) {
                char value[FLEN_VALUE] = {};
                const std::string keyword = k < 0 ? std::string("OBSERVER") : "K" + std::to_string(k);
                // A new status for each keyword, since CFITSIO does nothing when it is called with
                // an error already in the status. One missing keyword would otherwise stop all the
                // reads after it. Before the first OK the K rows do not exist, and they are simply
                // left out.
                int missing = 0;
                if (fits_read_key(file, TSTRING, keyword.c_str(), value, nullptr, &missing) == 0)
                    generations.insert(value);
            }
            fits_close_file(file, &status);
            std::filesystem::remove(fits.current_path());
            // Adds 1 for a header with more than one text and 0 otherwise.
            mixed += generations.size() > 1;
            ++written;
        }
    });
    // Six rounds with the texts "G0" to "G5". The dialog is filled while the thread goes on
    // writing, and it is the OK that replaces the old set of texts.
    for (int round = 0; round < 6; ++round) {
        auto* dialog = new UI_Options_FITS("FITS Metadata", &settings);
        const std::string generation = "G" + std::to_string(round);
        type(dialog->standard_fields()[0], generation);
        for (int row = 0; row < 32; ++row) {
            type(dialog->custom_name_field_list()[size_t(row)], "K" + std::to_string(row));
            type(dialog->custom_value_field_list()[size_t(row)], generation);
        }
        send_click(dialog, 10000);
        pump();
    }
    // At least one header after the last change.
    const int before = written.load();
    // Two more files are needed: the first may have been begun before the last change, and the
    // second was begun after it. The wait gives up after 2000 steps of 5 milliseconds, about ten
    // seconds.
    for (int wait = 0; wait < 2000 && written.load() < before + 2 && failure.empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Set before join(), as the thread's loop runs until it sees the flag. The results are checked
    // after the join, when the thread can no longer change them.
    done = true;
    capture.join();
    EXPECT_EQ(failure, "");
    EXPECT_GE(written.load(), before + 2);
    EXPECT_EQ(mixed.load(), 0) << "of " << written.load() << " files";
}

// ---- SER header ---------------------------------------------------------------------------------

TEST_F(Options_Gui, SerTextsReachTheHeaderAsTypedOrAreRefused)
{
    orv_test::Temp_Folder dir;
    settings.Metadata_SER.telescope_name = std::string(39, 't');
    auto* dialog = new UI_Options_SER("Observer Information", &settings);
    // One warning after each field is filled.
    EXPECT_EQ(boxes->requests().size(), 3u);
    EXPECT_EQ(last_box()->text, "The SER file format only allows up to 40 characters.");
    dialog->Show();
    // The 41st character is refused.
    type(dialog->camera_field(), std::string(40, 'c'));
    dialog->camera_field()->AppendText("c");
    EXPECT_EQ(text(dialog->camera_field()), std::string(40, 'c'));
    // An empty field is refused, and the record keeps its default camera name.
    type(dialog->camera_field(), "");
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->title, "Critical Error");
    EXPECT_EQ(last_box()->text, "Please complete all fields on this form before continuing.");
    EXPECT_EQ(settings.Metadata_SER.camera_name, "Camera Name");

    // 40 characters, 41 bytes: the last "é" does not fit the header's 40 bytes whole. OK says
    // so, with what the header would hold, and stores nothing.
    type(dialog->observer_field(), std::string(39, 'o') + "\xc3\xa9");
    type(dialog->camera_field(), "ASI 462MC");
    type(dialog->telescope_field(), "C11");
    tick(dialog->time_stamps_box(), false);
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->title, "Warning");
    // The message shows what the 40 bytes would hold: the 39 letters alone, because half of a
    // two-byte letter is not a letter.
    EXPECT_EQ(last_box()->text, "\"Observer\" takes 41 bytes, and a SER header keeps 40 of each text (a letter "
                                "outside plain ASCII takes two or more). It would be written as \"" +
                                    std::string(39, 'o') + "\".\n\nPlease shorten it.");
    EXPECT_TRUE(alive(dialog));
    EXPECT_EQ(settings.Metadata_SER.observer_name, "Observer Name");
    // 25 characters, 20 of them two bytes long.
    std::string accents;
    for (int i = 0; i < 20; ++i)
        accents += "\xc3\xa9";
    // 5 bytes for "Zeiss" and 2 for each of the 20 accents make 45. The observer's text is still
    // one byte too long as well, yet the last box is the one about the telescope.
    type(dialog->telescope_field(), "Zeiss" + accents);
    send_click(dialog, 10000);
    EXPECT_EQ(last_box()->text.rfind("\"Telescope\" takes 45 bytes", 0), 0u) << last_box()->text;
    EXPECT_TRUE(alive(dialog));
    type(dialog->telescope_field(), "C11");

    // What fits goes in as typed: quotes, "&" and a letter outside plain ASCII.
    const std::string observer = "Zo\xc3\xab & \"Bob\" O'Neil at the 8\" f/4";
    // Checks the test's own text: with its two-byte letter it has to fit 40 bytes, or the accepted
    // OK below would be refused.
    ASSERT_LE(observer.size(), 40u);
    type(dialog->observer_field(), observer);
    send_click(dialog, 10000);
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(settings.Metadata_SER.observer_name, observer);
    EXPECT_FALSE(settings.Metadata_SER.ser_time_stamps);
    const Stored back = through_the_file(settings, monitor, buffers);
    EXPECT_EQ(back.settings.Metadata_SER.observer_name, observer);
    EXPECT_EQ(back.settings.Metadata_SER.telescope_name, "C11");

    Main_Settings file_settings = orv_test::naming_settings(dir.path(), ".ser");
    // The dialog's texts are copied into settings made for a file with a known name, which is
    // where "cap__000007__data.ser" comes from.
    file_settings.Metadata_SER = settings.Metadata_SER;
    std::string error;
    {
        // 4 by 2 pixels of 8 bits make frames of 8 bytes. The block ends the writer before the
        // file is read.
        SER_Processor ser(file_settings, 4, 2, 0, 8, &error);
        ASSERT_TRUE(ser.open_container()) << error;
        std::vector<uint8_t> frame(8, 9);
        for (int f = 0; f < 3; ++f)
            ASSERT_TRUE(ser.write_frame_8bit(frame.data())) << error;
        // Closed with the number of frames written, 3, which the outside reader has to find again
        // at the end.
        ASSERT_TRUE(ser.close_container(3)) << error;
    }
    const std::vector<uint8_t> bytes = orv_test::read_bytes(dir.file("cap__000007__data.ser"));
    // The header's 178 bytes and 3 frames of 8 bytes make 202. With time stamps on, a SER file has
    // 8 more bytes per frame at its end, which would make 226.
    ASSERT_EQ(bytes.size(), 178u + 3u * 8u) << "no time stamps after the frames";
    // Cuts one of the header's three 40-byte texts out of the file: the observer at 42, the camera
    // at 82 and the telescope at 122.
    const auto field = [&](size_t at) { return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 40); };
    // Short texts are filled up with spaces to 40 bytes. The camera's 9 characters get 31 spaces
    // and the telescope's 3 get 37.
    EXPECT_EQ(field(42), observer + std::string(40 - observer.size(), ' '));
    EXPECT_EQ(field(82), "ASI 462MC" + std::string(31, ' '));
    EXPECT_EQ(field(122), "C11" + std::string(37, ' '));
    const orv_test::Run_Result probe = orv_test::run(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                                                     "/output/ser_probe.py " +
                                                     orv_test::quoted(dir.file("cap__000007__data.ser")));
    EXPECT_EQ(probe.out.rfind("frames 3\n", 0), 0u) << probe.out;

    auto* cancelled = new UI_Options_SER("Observer Information", &settings);
    // Typed and then dropped by the close box, so the record keeps the observer stored before.
    type(cancelled->observer_field(), "Somebody");
    cancelled->Close();
    pump();
    EXPECT_EQ(settings.Metadata_SER.observer_name, observer);
}

// ---- AVI frame rate -----------------------------------------------------------------------------

TEST_F(Options_Gui, TheAviRateOfTheNextFileIsTheOneChosen)
{
    orv_test::Temp_Folder dir;
    // No entry of the list is selected by 24, so the dialog shows "60 fps" in its place. Opening
    // and cancelling must leave the 24, but OK stores the 60 on show even if the user chose
    // nothing.
    settings.General.avi_frame_rate = 24;
    auto* dialog = new UI__Options_AVI("AVI Options", &settings);
    ASSERT_EQ(dialog->rate_choice()->GetCount(), 7u);
    EXPECT_EQ(dialog->rate_choice()->GetStringSelection(), "60 fps");
    // The buttons are numbered differently here: 10001 is OK and 10002 is Cancel, while in most
    // dialogs above 10001 is Cancel.
    send_click(dialog, 10002);
    pump();
    EXPECT_EQ(settings.General.avi_frame_rate, 24) << "Cancel";
    auto* unchanged = new UI__Options_AVI("AVI Options", &settings);
    send_click(unchanged, 10001);
    pump();
    EXPECT_EQ(settings.General.avi_frame_rate, 60) << "OK on the entry shown";

    auto* chosen = new UI__Options_AVI("AVI Options", &settings);
    // Entry 4 of the list is 25 frames a second. The record holds the rate itself and not the
    // position in the list.
    choose(chosen->rate_choice(), 4);
    send_click(chosen, 10001);
    pump();
    EXPECT_EQ(settings.General.avi_frame_rate, 25);
    EXPECT_EQ(through_the_file(settings, monitor, buffers).settings.General.avi_frame_rate, 25);

    Main_Settings file_settings = orv_test::naming_settings(dir.path(), ".avi");
    file_settings.General.avi_frame_rate = settings.General.avi_frame_rate;
    std::string error;
    {
        // Five frames of 16 by 8 pixels are written. The writer is closed and gone at the end of
        // the block, before ffprobe opens the file.
        AVI_Processor avi(file_settings, 16, 8, 5, 1, &error);
        ASSERT_TRUE(avi.open_container()) << error;
        std::vector<uint8_t> frame(16 * 8, 50);
        for (int f = 0; f < 5; ++f)
            ASSERT_TRUE(avi.write_frame_8bit(frame.data())) << error;
        ASSERT_TRUE(avi.close_container(5)) << error;
    }
    const orv_test::Run_Result probe =
        orv_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of "
                      "default=nw=1:nk=1 " +
                      orv_test::quoted(dir.file("cap__000007__data.avi")));
    // ffprobe gives a rate as a fraction, and the options above make it print the bare value. So
    // 25 frames a second reads 25/1.
    EXPECT_EQ(probe.out, "25/1\n");
}

// ---- snapshot -----------------------------------------------------------------------------------

TEST_F(Options_Gui, SnapshotNameIndexAndFormatAndTheDefaultName)
{
    settings.Filename_Parameters.path = frame_test_home();
    settings.Filename_Parameters.snapshot_index = 12;
    settings.Filename_Parameters.snapshot_prefix = "Sun";
    settings.Capture_Parameters.snapshot_format = 0;
    // The dialog writes the chosen name to this string on OK, through the pointer. The index
    // pointer leads into the same record that is passed as the first argument.
    std::string object = "Sun";
    auto* dialog = new UI_SnapShot_Prefix(&settings, &object, &settings.Filename_Parameters.snapshot_index);
    dialog->Show();
    EXPECT_EQ(text(dialog->index_field()), "12");
    EXPECT_EQ(dialog->format_choice()->GetStringSelection(), "PNG") << "any format but TIFF and FITS";
    EXPECT_FALSE(dialog->metadata_button()->IsEnabled());
    // Entry 1 needs metadata and enables its button. The position is not what gets stored: after
    // OK the record holds 4 for it.
    choose(dialog->format_choice(), 1);
    EXPECT_TRUE(dialog->metadata_button()->IsEnabled());
    // A new name starts its numbering again here as well, but from 0, where the file-naming dialog
    // starts from 1.
    type(dialog->name_field(), "Moon");
    EXPECT_EQ(text(dialog->index_field()), "0");
    type(dialog->index_field(), "007");

    // The default name: edited in the file-naming options, which store it at once.
    when_modal<UI__Options_1>([&](UI__Options_1* naming) {
        EXPECT_EQ(text(naming->name_field()), "Moon");
        type(naming->name_field(), "Venus");
        send_click(naming, 10000);
    });
    send_click(dialog, 1002);
    EXPECT_EQ(settings.Filename_Parameters.snapshot_prefix, "Venus");
    EXPECT_EQ(text(dialog->name_field()), "Venus");
    // The name that came back differs from the one before, so the 007 typed earlier is gone and
    // the index is 0 again.
    EXPECT_EQ(text(dialog->index_field()), "0");
    type(dialog->index_field(), "99999999999999");
    // An empty name is refused even with a number in the index field.
    type(dialog->name_field(), "");
    send_click(dialog, 1000);
    EXPECT_EQ(last_box()->text, "You must enter a value for the object name");
    type(dialog->name_field(), "Venus");
    // Typed once more after the name, because a change of name resets the index. The number is far
    // too large for 32 bits and is stored as the largest that fits, 2147483647.
    type(dialog->index_field(), "99999999999999");
    send_click(dialog, 1000);
    pump();
    EXPECT_FALSE(alive(dialog));
    // OK writes to the caller's string and index through their pointers, and the name is in
    // snapshot_prefix too, stored there by the naming dialog.
    EXPECT_EQ(object, "Venus");
    EXPECT_EQ(settings.Filename_Parameters.snapshot_index, 2147483647);
    EXPECT_EQ(settings.Capture_Parameters.snapshot_format, 4);
    const Stored back = through_the_file(settings, monitor, buffers);
    EXPECT_EQ(back.settings.Filename_Parameters.snapshot_prefix, "Venus");
    EXPECT_EQ(back.settings.Capture_Parameters.snapshot_format, 4);

    // Cancel keeps what Change Default Path stored, and nothing else.
    auto* cancelled = new UI_SnapShot_Prefix(&settings, &object, &settings.Filename_Parameters.snapshot_index);
    // The typed "Mars" would also reset the index in its field, but on Cancel neither the string
    // nor the stored index changes.
    type(cancelled->name_field(), "Mars");
    send_click(cancelled, 1001);
    pump();
    EXPECT_EQ(object, "Venus");
    EXPECT_EQ(settings.Filename_Parameters.snapshot_index, 2147483647);
}

ORV_GUI_TEST_MAIN()
