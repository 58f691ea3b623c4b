// The message box, the instructions dialog and the filter-names panel on real windows
// (under Xvfb), with the message service scripted or with the real dialog driven by events.
#include "gui_test_support.h"
#include "layout_check.h"

#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "equipment/filter_names_panel.h"
#include "app/widgets/indicators.h"
#include "app/widgets/instructions_dialog.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "equipment/filter_wheel_engine.h"

#include <wx/checkbox.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <thread>

using Orv_Test::Frame_Fixture;
using window_test::pump;
using Orvantel::Message_Answer;
using Orvantel::Message_Answer_Button;
using Orvantel::Scoped_Message_Service;
using Orvantel::Scripted_Message_Service;

namespace fs = std::filesystem;

namespace {

// Walks the ids from id_ok to id_auto in ascending order, so it relies on the button ids forming
// one unbroken range, and expected lists must be written in id order. A button the style did not
// create comes back null and is passed over, as is one that exists but is hidden.
std::vector<int> shown_button_ids(const QZ_MessageBox& box)
{
    std::vector<int> ids;
    for (int id = QZ_MessageBox::id_ok; id <= QZ_MessageBox::id_auto; ++id)
        if (box.button(id) && box.button(id)->IsShown()) ids.push_back(id);
    return ids;
}

// Builds an answer with all three parts set, for tests that need entry text or a ticked check box
// as well as a button. The text is taken by value and moved in, so callers can pass a literal or a
// string they keep.
Message_Answer answer(Message_Answer_Button button, bool checked = false, std::string text = {})
{
    Message_Answer a;
    a.button = button;
    a.checked = checked;
    a.entry_text = std::move(text);
    return a;
}

// A file that can't be opened gives an empty string, the same as an empty file, so comparisons
// against non-empty content also prove that the file exists.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// ---- QZ_MessageBox with a scripted service ----------------------------------------------

class MessageBoxTest : public Frame_Fixture {
protected:
    // Must be declared before scope, whose initialiser copies this pointer; members are built in
    // declaration order. The test keeps its own share so that it can queue answers and read back
    // the recorded requests.
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};

// Each row gives a style number and the controls it must produce. The box is a named object rather
// than a temporary, because its controls are inspected after show has returned. Style 9 is
// expected to look exactly like style 1.
TEST_F(MessageBoxTest, EachStyleLaysOutItsCheckBoxFieldAndButtons)
{
    using B = QZ_MessageBox;
    struct Case {
        int style;
        const char* check;
        bool field;
        std::vector<int> buttons;
    } cases[] = {
        {0, nullptr, false, {B::id_ok}},
        {1, "Don't show again", false, {B::id_ok}},
        {2, "Don't show again (until restart)", false, {B::id_ok}},
        {3, "Don't show again", false, {B::id_ok, B::id_cancel}},
        {4, "Don't show again", false, {B::id_yes, B::id_no}},
        {5, nullptr, false, {B::id_yes, B::id_no}},
        {6, nullptr, true, {B::id_ok}},
        {7, nullptr, false, {B::id_colour, B::id_mono, B::id_auto}},
        {9, "Don't show again", false, {B::id_ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // Drops what the previous row recorded, so that the count of one request further down
        // applies to this style alone.
        script->clear();
        QZ_MessageBox box(frame);
        bool cancelled = false;
        box.show("Notice", "Message text", c.style, &cancelled);
        if (c.check) {
            // ASSERT rather than EXPECT: a missing check box ends the test here instead of being
            // dereferenced on the next line.
            ASSERT_NE(box.check_box(), nullptr);
            EXPECT_EQ(box.check_box()->GetLabel(), c.check);
            EXPECT_EQ(box.check_box()->GetName(), "check");
        } else {
            EXPECT_EQ(box.check_box(), nullptr);
        }
        EXPECT_EQ(box.text_field() != nullptr, c.field);
        EXPECT_EQ(shown_button_ids(box), c.buttons);
        EXPECT_EQ(box.GetTitle(), "Notice");
        EXPECT_TRUE(box.HasFlag(wxSTAY_ON_TOP));
        EXPECT_EQ(box.GetName(), "dialog");

        const auto requests = script->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, "Notice");
        EXPECT_EQ(requests[0].text, "Message text");
        // The request describes the same box as the controls do. Without a check box its label is
        // an empty string, so the null pointer in the table has to be turned into "" before the
        // comparison.
        EXPECT_EQ(requests[0].check_label, c.check ? c.check : "");
        EXPECT_EQ(requests[0].text_entry, c.field);
    }
}

// Every scripted answer claims the check box was ticked. Styles 0, 5, 6 and 7 have none, so show
// must ignore that and return false; styles 1 to 4 must pass it on.
TEST_F(MessageBoxTest, ShowReturnsTheCheckBoxOnlyWhereThereIsOne)
{
    for (int style : {0, 5, 6, 7}) {
        script->push_answer(Message_Answer_Button::ok, true);
        QZ_MessageBox box(frame);
        EXPECT_FALSE(box.show("t", "m", style)) << style;
    }
    for (int style : {1, 2, 3, 4}) {
        // Style 4 is a Yes/No question, so it gets "no" where the others get "ok". Neither answer
        // may raise the cancelled flag.
        script->push_answer(style == 4 ? Message_Answer_Button::no : Message_Answer_Button::ok, true);
        QZ_MessageBox box(frame);
        bool cancelled = false;
        EXPECT_TRUE(box.show("t", "m", style, &cancelled)) << style;
        EXPECT_FALSE(cancelled);
    }
}

TEST_F(MessageBoxTest, CancelSetsTheCallersFlagOkLeavesIt)
{
    bool cancelled = false;
    script->push_answer(Message_Answer_Button::ok);
    QZ_MessageBox(frame).show("t", "m", 3, &cancelled);
    EXPECT_FALSE(cancelled);
    // The same variable is still false from the OK round, so a true value after this answer can
    // only come from the cancel button.
    script->push_answer(Message_Answer_Button::cancel);
    QZ_MessageBox(frame).show("t", "m", 3, &cancelled);
    EXPECT_TRUE(cancelled);
}

TEST_F(MessageBoxTest, QuestionsColourChoiceAndTextEntry)
{
    // The answer arrives by two routes: Yes or No through the pointer, the check box through the
    // return value. All rows are scripted as ticked, yet only style 4 returns true, because style
    // 5 has no check box.
    struct Choice {
        int style;
        Message_Answer_Button button;
        bool yes;
        bool returned;
    } choices[] = {
        {5, Message_Answer_Button::yes, true, false},
        {5, Message_Answer_Button::no, false, false},
        {4, Message_Answer_Button::yes, true, true},
    };
    for (const auto& c : choices) {
        script->push_answer(answer(c.button, true));
        // Starts from the opposite of the expected value, so the check passes only if show_choice
        // really writes its result.
        bool yes = !c.yes;
        EXPECT_EQ(QZ_MessageBox(frame).show_choice("Q", "Proceed?", c.style, &yes), c.returned);
        EXPECT_EQ(yes, c.yes);
    }

    const std::pair<Message_Answer_Button, int> modes[] = {
        {Message_Answer_Button::colour, 2}, {Message_Answer_Button::mono, 1}, {Message_Answer_Button::automatic, 0}};
    for (const auto& [button, expected] : modes) {
        script->push_answer(button);
        // -5 is none of the three results (0 automatic, 1 mono, 2 colour), so a call that left the
        // variable untouched would be noticed.
        int mode = -5;
        QZ_MessageBox(frame).show_with_result("Camera", "Colour or mono?", &mode);
        EXPECT_EQ(mode, expected);
    }
    EXPECT_EQ(script->requests().back().buttons, Orvantel::Message_Buttons::auto_colour_mono);

    // The empty entry matters as much as the name: confirming with nothing typed must overwrite
    // "unchanged" with an empty string, not keep the old text.
    for (const std::string typed : {"New profile name", ""}) {
        script->push_answer(answer(Message_Answer_Button::ok, false, typed));
        std::string text = "unchanged";
        QZ_MessageBox(frame).ask_text("Rename", "New name:", &text);
        EXPECT_EQ(text, typed);
    }
}

TEST_F(MessageBoxTest, LongMessagesWrapAt350PixelsExceptTheTextEntry)
{
    // Four 30-letter words joined by single spaces make 123 characters. The spaces give the
    // wrapping places to break, and each word alone is short enough to leave the wrapped label
    // within 350 pixels.
    const wxString long_text(wxString('x', 30) + " " + wxString('y', 30) + " " + wxString('z', 30) + " " +
                             wxString('w', 30));
    QZ_MessageBox wrapped(frame);
    wrapped.show("t", long_text, 0);
    QZ_MessageBox entry(frame);
    std::string ignored;
    entry.ask_text("t", long_text, &ignored);
    // The message label sits two levels below the dialog, inside a child window, so the search
    // goes through grandchildren and takes the first qzStaticText. Its best size is that of the
    // text as laid out, line breaks included.
    auto message_width = [](wxWindow* dialog) {
        for (wxWindow* child : dialog->GetChildren())
            for (wxWindow* grandchild : child->GetChildren())
                if (auto* label = dynamic_cast<qzStaticText*>(grandchild)) return label->GetBestSize().GetWidth();
        return -1;
    };
    EXPECT_LE(message_width(&wrapped), 350);
    EXPECT_GT(message_width(&entry), 350);
}

TEST_F(MessageBoxTest, DontShowAgainPersistsThroughTheMainSettings)
{
    auto& flags = Orvantel::message_show_flags().show;
    // The reference points at the shared flags that the settings functions work on, so filling it
    // here changes what will be written, and reading the settings later changes what is seen
    // through it.
    flags.fill(true);
    if (flags[5]) {   // the caller shows the tip only while its flag is set
        script->push_answer(Message_Answer_Button::ok, true);
        // show returns true when the box was ticked and the flag means "still show", hence the
        // negation: ticked gives true, stored as false.
        flags[5] = !QZ_MessageBox(frame).show("Notice", "A tip", 1);
    }
    ASSERT_FALSE(flags[5]);

    Orvantel::Main_Settings settings;
    Orvantel::Connection_Monitor_Settings monitor;
    Orvantel::Camera_Buffer_Settings buffers;
    Orvantel::Preview_Mode_Setting preview_mode{0};
    Orvantel::write_main_settings(settings, monitor, buffers, preview_mode);
    // Setting every flag back to true wipes the in-memory result, so the false found at index 5
    // after reading must have come from the stored settings. Index 4 staying true shows that the
    // flags are kept separately.
    flags.fill(true);
    Orvantel::read_main_settings(settings, monitor, buffers, preview_mode);
    EXPECT_FALSE(flags[5]);
    EXPECT_TRUE(flags[4]);
    // The flags outlive this test, so they are switched on again for whatever runs next in the
    // same process.
    flags.fill(true);
}

// ---- the real dialog, driven through its buttons -----------------------------------------

class RealMessageBoxTest : public Frame_Fixture {
protected:
    // With the real service, show blocks in a modal loop until the dialog ends. Each test
    // therefore has to register its action before calling show, or nothing would close the box.
    Scoped_Message_Service scope{std::make_shared<QZ_Message_Service>(nullptr)};

    // Presses the button (0: the caption's close box) once the box runs modally, ticking
    // the check box first when asked and typing into the field.
    static void press_when_shown(int id, bool tick = false, const std::string& typed = {})
    {
        // Captures by copy because the callback runs after press_when_shown has returned; a
        // reference to typed could by then point to a destroyed temporary.
        window_test::when_modal<QZ_MessageBox>([=](QZ_MessageBox* box) {
            if (tick && box->check_box()) box->check_box()->SetValue(true);
            if (box->text_field()) box->text_field()->SetValue(Orvantel::to_wx(typed));
            if (id == 0) {
                box->Close();
                return;
            }
            window_test::click(box->button(id));
        });
    }
};

// Closing by the caption is not the same as pressing Cancel. It reads as No for a question and as
// 0 for the colour choice, keeps the check box and typed text, and leaves the cancelled flag
// alone.
TEST_F(RealMessageBoxTest, ButtonsAndTheCloseBoxGiveTheirResults)
{
    bool cancelled = false;
    press_when_shown(QZ_MessageBox::id_cancel);
    QZ_MessageBox(frame).show("t", "m", 3, &cancelled);
    EXPECT_TRUE(cancelled);

    press_when_shown(QZ_MessageBox::id_ok, true);
    EXPECT_TRUE(QZ_MessageBox(frame).show("t", "m", 1));

    // Starts as true so that the No read from closing is a visible change; the Yes that follows
    // then has to turn it back.
    bool yes = true;
    press_when_shown(0);
    QZ_MessageBox(frame).show_choice("t", "m", 5, &yes);
    EXPECT_FALSE(yes) << "closing reads as No";
    press_when_shown(QZ_MessageBox::id_yes);
    QZ_MessageBox(frame).show_choice("t", "m", 5, &yes);
    EXPECT_TRUE(yes);

    int mode = -1;
    press_when_shown(QZ_MessageBox::id_mono);
    QZ_MessageBox(frame).show_with_result("t", "m", &mode);
    EXPECT_EQ(mode, 1);
    // mode still holds 1 from the mono press, so the 0 expected here shows that closing writes a
    // result.
    press_when_shown(0);
    QZ_MessageBox(frame).show_with_result("t", "m", &mode);
    EXPECT_EQ(mode, 0) << "closing reads as AUTO";

    cancelled = false;
    press_when_shown(0, true);
    EXPECT_TRUE(QZ_MessageBox(frame).show("t", "m", 3, &cancelled)) << "the check box still counts";
    EXPECT_FALSE(cancelled) << "the close box leaves the flag alone";

    std::string text;
    press_when_shown(0, false, "typed then closed");
    QZ_MessageBox(frame).ask_text("t", "m", &text);
    EXPECT_EQ(text, "typed then closed");
}

// What the box shows, checked while it runs: the text whole (with "°" and other non-ASCII
// text from a std::string), wrapped to a readable width, the box centred on its window.
TEST_F(RealMessageBoxTest, ShowsItsWholeTextWrappedWithNonAsciiCharacters)
{
    // The frame has to be on screen, with its events handled, before the box can be checked for
    // being centred on it.
    frame->Show();
    pump();
    std::string long_text;
    // The sentence is 66 characters long, so the loop stops after eight copies at 528 and the
    // resize cuts that to exactly 500. The text is plain ASCII, so the cut can't split a
    // multi-byte character.
    while (long_text.size() < 500)
        long_text += "The mount's hand controller must have daylight saving set to OFF. ";
    long_text.resize(500);
    const std::string texts[] = {
        std::string("Unable to slew the mount to the given coordinates. The exact error is detailed below:\n\n") +
            "Target altitude -12.5\u00b0 is below the horizon",
        long_text,
        "Cooler at -10 \u2103, pixel size 3.76 \u00b5m, observer J\u00fcrgen M\u00fcller",
    };
    for (const std::string& text : texts) {
        const wxString shown = Orvantel::to_wx(text);
        // Seeded with a fault that the callback overwrites. If the box never runs modally, the
        // list stays non-empty and the check below fails.
        std::vector<std::string> faults{"never shown"};
        int width = 0;
        // Capturing by reference works here because show doesn't return until the callback has
        // ended the dialog, so the locals are still alive when it runs.
        window_test::when_modal<QZ_MessageBox>([&](QZ_MessageBox* box) {
            window_test::pump_until([&] { return box->IsShownOnScreen(); }, 1);
            pump();
            faults = Orv_Test::message_box_faults(box, shown);
            width = box->GetSize().x;
            // Ends the modal loop without a button press; only the layout is of interest, and show
            // would otherwise keep waiting.
            box->EndModal(0);
        });
        QZ_MessageBox(frame).show("Slew Error", shown, 0);
        EXPECT_TRUE(faults.empty()) << text << Orv_Test::joined(faults);
        // The limit applies to the whole dialog, so it leaves room for borders and padding around
        // the wrapped text.
        EXPECT_LE(width, 450) << "wrapped, not one long line: " << text;
    }
}

namespace {
// Takes a screenshot into the artefact folder and tells whether it shows more than a few colours.
bool screenshot_has_content(const std::string& name, wxRect area)
{
    // Saves the screen to a PNG and loads it back, so the colours are counted in the very file
    // left in the artefact folder. The area is in screen coordinates; failing to save or load
    // counts as no content.
    const fs::path shot = window_test::artifact_dir() / name;
    if (!window_test::save_screen(shot)) return false;
    wxImage image;
    if (!image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG)) return false;
    return window_test::colours_in(image, area) > 10;
}
} // namespace

TEST_F(RealMessageBoxTest, ScreenshotOfAQuestionWithCheckBox)
{
    bool shot_ok = false;
    window_test::when_modal<QZ_MessageBox>([&](QZ_MessageBox* box) {
        // Gives the dialog time to paint before the picture is taken. The click on Yes comes last
        // because it ends the dialog.
        window_test::pump(std::chrono::milliseconds(200));
        shot_ok = screenshot_has_content("widgets_message_box.png", box->GetScreenRect());
        window_test::click(box->button(QZ_MessageBox::id_yes));
    });
    bool yes = false;
    QZ_MessageBox(frame).show_choice("Warning",
                                     "The camera is still exposing. Stopping now discards the current frame. "
                                     "Do you want to stop the exposure?",
                                     4, &yes);
    EXPECT_TRUE(yes);
    EXPECT_TRUE(shot_ok);
}

// ---- QZ_Instructions ---------------------------------------------------------------------

class InstructionsTest : public Frame_Fixture {};

// ShowModal tells the caller how the dialog ended: 1 when the user cancelled, 0 when the owner
// reported the work done. Each half uses its own dialog in its own block, so the first is
// destroyed before the second is built.
TEST_F(InstructionsTest, CancelGivesOneAQueuedDoneEventGivesZero)
{
    const wxString command = "sudo usermod -a -G plugdev $USER && echo done";
    {
        QZ_Instructions dialog(frame, "Camera busy", "The camera is in use by another program.",
                               "Run this command in a terminal:", command);
        EXPECT_EQ(dialog.command_field()->GetValue(), command);
        EXPECT_EQ(dialog.GetName(), "dialog");
        // Selecting everything must yield the command unchanged, "&&" included, since the user is
        // meant to copy it into a terminal.
        dialog.command_field()->SelectAll();
        EXPECT_EQ(dialog.command_field()->GetStringSelection(), command);
        window_test::when_modal<QZ_Instructions>([](QZ_Instructions* d) {
            wxCommandEvent click(wxEVT_BUTTON, QZ_Instructions::id_cancel);
            d->cancel_button()->GetEventHandler()->ProcessEvent(click);
        });
        EXPECT_EQ(dialog.ShowModal(), 1);
    }
    {
        QZ_Instructions dialog(frame, "Camera busy", "Lead", "Instruction", command);
        // The owner's worker thread ends the dialog by queueing the button event.
        window_test::when_modal<QZ_Instructions>([](QZ_Instructions* d) {
            // QueueEvent may be called from another thread and takes ownership of the heap event.
            // The worker only queues it, so joining inside the callback can't deadlock; the dialog
            // handles the event when its modal loop continues.
            std::thread([d] { d->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, QZ_Instructions::id_done)); })
                .join();
        });
        EXPECT_EQ(dialog.ShowModal(), 0);
    }
}

// ---- qzPanel_Filter_Names ----------------------------------------------------------------

class FilterNamesTest : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        // When the base fixture skips the test, dir stays an empty path and no folder is made;
        // remove_all in TearDown then finds nothing to delete.
        if (IsSkipped()) return;
        // The process id keeps test programs that run at the same time out of each other's
        // folders. Only the folder is created here; tests that need an existing file write it
        // themselves.
        dir = fs::temp_directory_path() / ("orv-filters-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "filter_wheel";
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        Frame_Fixture::TearDown();
    }
    void press_save(qzPanel_Filter_Names* panel)
    {
        window_test::click(panel->get_save_button());
    }
    void choose(qzPanel_Filter_Names* panel, int index)
    {
        window_test::choose(panel->get_slot_choice(), index);
    }

    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    fs::path dir, file;
};

TEST_F(FilterNamesTest, ListsTheSlotsAndShowsTheFirst)
{
    FilterWheel_Engine wheel(5, file.string());
    // Slots are counted from 0 in the engine but from 1 in the list, so index 1 is the entry shown
    // as "2". Slots never set report "Filter" plus their number and a ratio of 1.
    wheel.set_filter("Green", 0.5, 1);
    auto* panel = new qzPanel_Filter_Names(frame);
    EXPECT_EQ(panel->get_ratio_field()->GetValue(), "1.0");
    panel->set_filter_wheel(&wheel);
    auto* choice = panel->get_slot_choice();
    ASSERT_EQ(choice->GetCount(), 5u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(choice->GetString(i), std::to_string(i + 1));
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_EQ(panel->get_name_field()->GetValue(), "Filter 1");
    EXPECT_EQ(panel->get_ratio_field()->GetValue(), "1.0");
    choose(panel, 1);
    EXPECT_EQ(panel->get_name_field()->GetValue(), "Green");
    EXPECT_EQ(panel->get_ratio_field()->GetValue(), "0.5");
    panel->select_slot(0);
    EXPECT_EQ(panel->get_name_field()->GetValue(), "Filter 1");
    EXPECT_TRUE(script->requests().empty());
    // Destroying a panel saves the names unless it was marked cancelled. It also has to go before
    // the wheel, a local variable to which it was given a pointer.
    panel->set_cancelled(true);
    panel->Destroy();
}

// Saving takes two steps: the Save button stores the slot in the wheel, and destroying the panel
// writes the wheel to the file. Cancelling stops only the second step, so the wheel keeps "Red"
// while the file stays as it was.
TEST_F(FilterNamesTest, SavedSlotIsWrittenOnOkAndNotOnCancel)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "ok");
        std::ofstream(file) << "EARLIER FILE\n";
        FilterWheel_Engine wheel(3, file.string());
        auto* panel = new qzPanel_Filter_Names(frame);
        panel->set_filter_wheel(&wheel);
        choose(panel, 1);
        panel->get_name_field()->SetValue("Red");
        panel->get_ratio_field()->SetValue("1.5");
        press_save(panel);
        EXPECT_EQ(wheel.filter_name(1), "Red");
        EXPECT_DOUBLE_EQ(wheel.exposure_ratio(1), 1.5);
        EXPECT_EQ(read_file(file), "EARLIER FILE\n") << "nothing written before the dialog closes";
        if (cancel) panel->set_cancelled(true);
        delete panel;
        // The file holds a heading line, then all the names in slot order, then all the ratios in
        // the same order: Filter 1, Red, Filter 3, followed by 1, 1.5, 1.
        EXPECT_EQ(read_file(file), cancel ? "EARLIER FILE\n"
                                          : "Do not manually edit this file\nFilter 1\nRed\nFilter 3\n1\n1.5\n1\n");
        EXPECT_TRUE(script->requests().empty());
    }
}

TEST_F(FilterNamesTest, EmptyNameUnparseableRatioAndUnsavedEdits)
{
    FilterWheel_Engine wheel(3, file.string());
    auto* panel = new qzPanel_Filter_Names(frame);
    panel->set_filter_wheel(&wheel);

    panel->get_name_field()->SetValue("");
    press_save(panel);
    auto requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Message");
    EXPECT_EQ(requests[0].text, "Please specify a name for this filter");
    EXPECT_EQ(wheel.filter_name(0), "Filter 1");

    // "0" parses as a number but is refused like the rest. The name is valid in each round, so the
    // ratio alone causes the error, and the old name must survive too: a slot is stored whole or
    // not at all.
    for (const char* bad : {"", "-", ".", "0"}) {
        script->clear();
        panel->get_name_field()->SetValue("Blue");
        panel->get_ratio_field()->SetValue(bad);
        press_save(panel);
        requests = script->requests();
        ASSERT_EQ(requests.size(), 1u) << bad;
        EXPECT_EQ(requests[0].title, "Warning");
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // detail after the blank line is left open.
        EXPECT_EQ(requests[0].text.rfind("Unable to name the selected filter. The exact error is detailed below.\n\n", 0), 0u);
        EXPECT_TRUE(requests[0].style & wxICON_ERROR);
        EXPECT_EQ(wheel.filter_name(0), "Filter 1") << "nothing stored for " << bad;
        EXPECT_DOUBLE_EQ(wheel.exposure_ratio(0), 1.0);
    }

    panel->get_name_field()->SetValue("Typed, never saved");
    // Moving to another slot and back reloads the fields from the wheel, which drops typed text
    // that was never saved.
    choose(panel, 2);
    choose(panel, 0);
    EXPECT_EQ(panel->get_name_field()->GetValue(), "Filter 1");
    panel->set_cancelled(true);
    delete panel;
}

// With no slots the list is empty, Save is disabled and one error is shown. The panel is then
// destroyed without being cancelled, and even so the names already in the file must not be
// replaced by an empty list.
TEST_F(FilterNamesTest, WheelWithoutSlotsShowsTheErrorAndKeepsTheStoredFile)
{
    std::ofstream(file) << "Do not manually edit this file\nRed\n1.5\n";
    FilterWheel_Engine wheel(0, file.string());
    auto* panel = new qzPanel_Filter_Names(frame);
    panel->set_filter_wheel(&wheel);
    EXPECT_EQ(panel->get_slot_choice()->GetCount(), 0u);
    EXPECT_FALSE(panel->get_save_button()->IsEnabled());
    const auto requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Critical Error");
    EXPECT_EQ(requests[0].text,
              "An error occurred while processing your request, you will not be able to name this specific filter. "
              "The exact error is detailed below:\n\nInvalid Filter Index");
    delete panel;   // closed with OK
    EXPECT_EQ(read_file(file), "Do not manually edit this file\nRed\n1.5\n");
}

// The parent folder doesn't exist, so the write made on destruction fails. Exactly one request is
// expected in all, which also shows that the missing file raised no message when the wheel and
// panel were set up.
TEST_F(FilterNamesTest, UnwritableFileIsReportedWhenTheDialogCloses)
{
    FilterWheel_Engine wheel(2, (dir / "no-such-folder" / "filter_wheel").string());
    auto* panel = new qzPanel_Filter_Names(frame);
    panel->set_filter_wheel(&wheel);
    delete panel;
    const auto requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Warning");
    EXPECT_EQ(requests[0].text,
              "An error occurred while saving your filter name. Filter names may not be available after restarting. "
              "The exact error message is detailed below.\n\nNo such file or directory");
}

// ---- screenshots of a window built from the kit -------------------------------------------

#include "app/widgets/group_header.h"
#include "app/widgets/widget_fonts.h"
#include "app/widgets/widget_helpers.h"

TEST_F(Frame_Fixture, ScreenshotOfTheKitIsNotBlank)
{
    const wxFont font = Orvantel::Widgets::widget_font(9, wxFONTFAMILY_DEFAULT);
    frame->SetBackgroundColour(wxColour(235, 235, 235));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* group_sizer = new wxBoxSizer(wxVERTICAL);
    wxButton* minimise = nullptr;
    auto* group = new wxPanel_Controls(frame, group_sizer, 12000, "Controls: Camera", minimise, false);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(group, "Gain", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    auto* slider = new qzSlider(group, 13000, 60, 0, 100, false);
    row->Add(slider, 1, wxEXPAND | wxALL, 4);
    auto* field = new qzTextCtrl(group, 13001, wxDefaultValidator);
    field->set_value("60");
    row->Add(field, 0, wxALL, 4);
    group_sizer->Add(row, 0, wxEXPAND);
    auto* exposure = new qzSlider64(group, 13002, 0, 0, 100);
    exposure->set_scale(1000);
    exposure->set_max(100000);
    exposure->set_value(40000);
    group_sizer->Add(exposure, 0, wxEXPAND | wxALL, 4);
    auto* lamps = new wxBoxSizer(wxHORIZONTAL);
    qzLED* off = create_led(group, font);
    qzLED* on = create_led(group, font);
    on->set_on();
    lamps->Add(off, 0, wxALL, 4);
    lamps->Add(on, 0, wxALL, 4);
    lamps->Add(create_check_box(group, 13003, "Auto", font, true), 0, wxALL, 4);
    lamps->Add(create_button(group, 13004, "Apply", font, button_border_style), 0, wxALL, 4);
    group_sizer->Add(lamps, 0);
    auto* progress = new qzProgress(group, 13005, 100);
    // A part-filled bar supplies the blue that the pixel scan at the end looks for.
    progress->set_value(40);
    progress->set_text("Exposure 40%");
    group_sizer->Add(progress, 0, wxEXPAND | wxALL, 4);
    group->SetSizer(group_sizer);
    sizer->Add(group, 0, wxEXPAND | wxALL, 6);

    auto* names_wheel = new FilterWheel_Engine(5, "/nonexistent/filter_wheel");
    auto* names = new qzPanel_Filter_Names(frame);
    names->set_filter_wheel(names_wheel);
    // The wheel's path can't be written, so without this the panel would report a failed save when
    // destroyed, and this test has no scripted service to answer the message.
    names->set_cancelled(true);
    sizer->Add(names, 0, wxEXPAND | wxALL, 6);
    frame->SetSizer(sizer);
    // Placed at the screen's origin with a fixed size, so the first 640 by 560 pixels of the
    // screenshot are the window and the scan needs no offset.
    frame->SetSize(wxRect(0, 0, 640, 560));
    frame->Show();
    frame->Raise();
    pump(std::chrono::milliseconds(400));

    const fs::path shot = window_test::artifact_dir() / "widgets_kit.png";
    ASSERT_TRUE(window_test::save_screen(shot)) << shot;
    wxImage image;
    ASSERT_TRUE(image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
    // Non-blank: the window area holds many distinct colours, and the progress blue is there.
    std::set<unsigned long> colours;
    bool blue_bar = false;
    // Bounded by the image size as well, so a screen smaller than the window doesn't lead to reads
    // outside the picture.
    for (int y = 0; y < std::min(560, image.GetHeight()); ++y)
        for (int x = 0; x < std::min(640, image.GetWidth()); ++x) {
            // Packs the pixel as 0xRRGGBB. The blue 0x006BCE is thus red 0, green 107, blue 206,
            // and it must match exactly, so blended edge pixels don't count.
            const unsigned long c = (unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y);
            colours.insert(c);
            if (c == 0x006BCEul) blue_bar = true;
        }
    EXPECT_GT(colours.size(), 20u);
    EXPECT_TRUE(blue_bar);
    // The panel was given a pointer to the wheel, so it is destroyed and pending events are
    // handled before the wheel is deleted.
    names->Destroy();
    pump();
    delete names_wheel;
}

ORV_GUI_TEST_MAIN()
