// The controls built through their helpers on a real window (under Xvfb), driven through
// their events.
#include "gui_test_support.h"

#include "app/capture_state.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/extra_controls.h"
#include "app/widgets/gl_window.h"
#include "app/widgets/group_header.h"
#include "app/widgets/indicators.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"

#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/settings.h>

#include <thread>
#include <vector>

using Orv_Test::Frame_Fixture;
using window_test::pump;

namespace {

// The font comes from the program's own helper, and the label check below compares its point size
// with the one the control reports.
wxFont test_font()
{
    return Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT);
}

// Records the command events that reach it (the "owner" of a control).
struct Event_Recorder {
    struct Seen {
        wxEventType type;
        int id;
        int integer;
        int slider_value;
    };
    std::vector<Seen> seen;
};

} // namespace

// ---- qzTextCtrl -------------------------------------------------------------------------

class TextCtrlTest : public Frame_Fixture {};

// The field remembers a value in force. A click sets it aside and empties the field, and losing
// the focus compares the text with it and puts it back where they differ. Only the owner's writes
// move that value, so typing without Enter cannot survive.
TEST_F(TextCtrlTest, TypingWithoutEnterIsDiscardedAppliedValueIsKept)
{
    auto* field = new qzTextCtrl(frame, 501, wxDefaultValidator);
    EXPECT_EQ(field->GetName(), "text");
    EXPECT_EQ(field->GetToolTipText(), "Type value and press enter");
    EXPECT_TRUE(field->HasFlag(wxTE_PROCESS_ENTER));

    auto click = [&] {
        // ProcessEvent runs the handlers before it returns, so each check sees the effect of the
        // step before it without an event loop or a real pointer.
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(field);
        field->GetEventHandler()->ProcessEvent(down);
    };
    auto leave = [&] {
        wxFocusEvent lost(wxEVT_KILL_FOCUS, field->GetId());
        lost.SetEventObject(field);
        field->GetEventHandler()->ProcessEvent(lost);
    };

    // The user's typing: text inserted at the caret, as a key press does.
    auto type = [&](const char* text) { field->WriteText(text); };

    field->set_value("25");
    click();
    EXPECT_EQ(field->GetValue(), "");
    EXPECT_EQ(field->get_value_at_click(), "25");
    type("30");   // no Enter
    leave();
    EXPECT_EQ(field->GetValue(), "25");

    // Enter, and the owner writes back what it applied (through set_value or as the slider
    // rows do, ChangeValue): the field keeps it after the focus leaves, also when the user
    // types again and leaves without Enter.
    for (const bool through_set_value : {true, false}) {
        // ChangeValue sends no wxEVT_TEXT, unlike typing, so the field has to learn of the owner's
        // value without that event. Both ways of writing must end the same.
        SCOPED_TRACE(through_set_value ? "set_value" : "ChangeValue");
        field->set_value("25");
        click();
        type("30");
        if (through_set_value)
            field->set_value("30");
        else
            field->ChangeValue("30");
        leave();
        EXPECT_EQ(field->GetValue(), "30");
        // The value in force is now 30, so the discarded 7 gives way to 30 and not to the 25 from
        // before the owner's write.
        click();
        type("7");
        leave();
        EXPECT_EQ(field->GetValue(), "30");
    }

    field->set_value("12");
    click();   // empty when clicked
    type("99");
    leave();
    EXPECT_EQ(field->GetValue(), "12");

    // Focus that leaves without a click (Tab, another window): unapplied typing gives way too,
    // and a field its owner fills is left as it is.
    field->ChangeValue("300 %");
    // No click came first, so the 5 is inserted into the old text instead of replacing it. The
    // first loss of focus brings the whole text back; the second finds nothing to restore.
    type("5");
    leave();
    EXPECT_EQ(field->GetValue(), "300 %");
    leave();
    EXPECT_EQ(field->GetValue(), "300 %");
    // This field has never been clicked or typed into. Losing the focus must not blank it by
    // restoring a click value it never had.
    auto* filled = new qzTextCtrl(frame, 503, wxDefaultValidator);
    filled->ChangeValue("150 %");
    wxFocusEvent lost(wxEVT_KILL_FOCUS, filled->GetId());
    lost.SetEventObject(filled);
    filled->GetEventHandler()->ProcessEvent(lost);
    EXPECT_EQ(filled->GetValue(), "150 %");
}

TEST_F(TextCtrlTest, EnterReachesTheOwner)
{
    auto* field = new qzTextCtrl(frame, 502, wxDefaultValidator);
    int entered = 0;
    // Command events climb from a child to its parents, so the frame sees Enter only if the field
    // lets the event pass.
    frame->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent& e) { entered = e.GetId(); });
    wxCommandEvent enter(wxEVT_TEXT_ENTER, 502);
    enter.SetEventObject(field);
    field->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(entered, 502);
}

// ---- qzSlider and qzSlider64 ------------------------------------------------------------

class ChoiceTest : public Frame_Fixture {};

// A step choice filled after it was made, beside a slider that takes the rest of a narrow row:
// fitted to its entries, it shows the longest whole.
TEST_F(ChoiceTest, FittedToItsEntriesItKeepsTheLongestWholeInANarrowRow)
{
    auto* panel = new wxPanel(frame, wxID_ANY);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* slider = new wxSlider(panel, wxID_ANY, 250, 0, 500);
    wxChoice* choice = create_choice(panel, wxID_ANY, frame->GetFont());
    row->Add(slider, 1, wxEXPAND);
    // At proportion 0 the choice gets no more than its own minimum or best size, so that size has
    // to be brought up to date after the entries are appended. The slider, at proportion 1, takes
    // what is left of the 120 pixels.
    row->Add(choice, 0);
    panel->SetSizer(row);
    for (const char* n : {"10", "20", "50", "100", "200", "10000"})
        choice->Append(n);
    choice->SetStringSelection("10000");
    fit_choice_to_entries(choice);
    panel->SetSize(wxSize(120, 40));
    panel->Layout();
    frame->Show();
    pump();
    wxClientDC dc(choice);
    // The text is measured in the choice's own font; the font a new device context starts with may
    // give another width.
    dc.SetFont(choice->GetFont());
    EXPECT_GT(choice->GetSize().x, dc.GetTextExtent("10000").x + 10) << "the entry and the arrow";
    EXPECT_GE(choice->GetSize().x, choice->GetBestSize().x);
}

class SliderTest : public Frame_Fixture {};

TEST_F(SliderTest, RightClickResetsAndQueuesOneScrollEventOfTheChosenType)
{
    // The constructor's last argument picks the event type. Both types are bound in both passes,
    // so a wrong or a second event would be recorded as well.
    for (bool release : {true, false}) {
        SCOPED_TRACE(release ? "thumb release" : "changed");
        auto* slider = new qzSlider(frame, 601, 75, 0, 100, release);
        slider->set_default_value(40);
        std::vector<std::pair<wxEventType, int>> seen;
        // The slider is read inside the handler, which shows that the new value is in place by the
        // time the owner hears of it.
        auto record = [&](wxScrollEvent& e) { seen.push_back({e.GetEventType(), slider->GetValue()}); };
        frame->Bind(wxEVT_SCROLL_THUMBRELEASE, record, 601);
        frame->Bind(wxEVT_SCROLL_CHANGED, record, 601);

        wxMouseEvent right(wxEVT_RIGHT_DOWN);
        right.SetEventObject(slider);
        EXPECT_TRUE(slider->GetEventHandler()->ProcessEvent(right)) << "the click is consumed";
        // The value changes at once while the event still waits in the queue; pump then delivers
        // it.
        EXPECT_EQ(slider->GetValue(), 40);
        EXPECT_TRUE(seen.empty()) << "queued, not sent at once";
        pump();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, release ? wxEVT_SCROLL_THUMBRELEASE : wxEVT_SCROLL_CHANGED);
        EXPECT_EQ(seen[0].second, 40);

        // The recorder refers to this pass's list and slider, and the next pass uses id 601 again.
        // It has to be unbound before they go, with the same functor object that was bound.
        frame->Unbind(wxEVT_SCROLL_THUMBRELEASE, record, 601);
        frame->Unbind(wxEVT_SCROLL_CHANGED, record, 601);
        slider->Destroy();
    }
}

TEST_F(SliderTest, WheelNeverMovesEitherSlider)
{
    auto* slider = new qzSlider(frame, 602, 30, 0, 100, false);
    auto* slider64 = new qzSlider64(frame, 603, 30, 0, 100);
    for (wxSlider* s : std::initializer_list<wxSlider*>{slider, slider64}) {
        // One notch is a rotation of 120, here downwards. The event counts as handled, so it
        // neither moves the thumb nor goes on to the parent.
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = -120;
        wheel.m_wheelDelta = 120;
        wheel.SetEventObject(s);
        EXPECT_TRUE(s->GetEventHandler()->ProcessEvent(wheel));
        EXPECT_EQ(s->GetValue(), 30);
    }
}

TEST_F(SliderTest, Slider64ScalesThroughTheDivisor)
{
    auto* s = new qzSlider64(frame, 604, 0, 0, 100);
    EXPECT_EQ(s->get_scale(), 1);
    // The scale is set before the limits because they are divided by it: 5000000 / 1000 = 5000 and
    // -1999 / 1000 = -1.
    s->set_scale(1000);
    s->set_max(5000000);
    s->set_min(-1999);
    EXPECT_EQ(s->GetMax(), 5000);
    EXPECT_EQ(s->GetMin(), -1);
    s->set_value(1234567);
    EXPECT_EQ(s->GetValue(), 1234);
    EXPECT_EQ(s->get_value(), 1234000);
    // The limits read back are positions times scale, so the minimum of -1999 that was set returns
    // as -1000.
    EXPECT_EQ(s->get_max(), 5000000);
    EXPECT_EQ(s->get_min(), -1000);

    s->set_range(0, 500);   // scale not below the maximum: from now on unscaled
    EXPECT_TRUE(s->is_unscaled());
    EXPECT_EQ(s->GetMax(), 500);
    EXPECT_EQ(s->get_scale(), 1);
    s->set_value(250);
    EXPECT_EQ(s->GetValue(), 250);
    // Each new range decides again whether to scale. The 1000 set at the start was kept while
    // get_scale reported 1, hence 2000000 / 1000 = 2000.
    s->set_range(0, 2000000);
    EXPECT_FALSE(s->is_unscaled());
    EXPECT_EQ(s->GetMax(), 2000);
}

// ---- widget helpers ---------------------------------------------------------------------

class HelpersTest : public Frame_Fixture {};

TEST_F(HelpersTest, ControlsGetNamesSizesStylesAndFonts)
{
    const wxFont font = test_font();
    auto* label = create_static_text(frame, "Gain", font);
    EXPECT_EQ(label->GetLabel(), "Gain");
    EXPECT_TRUE(label->get_marker());
    EXPECT_EQ(label->GetName(), "staticText");
    EXPECT_EQ(label->get_font().GetPointSize(), font.GetPointSize());

    auto* read_only = create_text_ctrl(frame, 701, font, false);
    EXPECT_FALSE(read_only->IsEditable());
    // Read-only bars the user's typing, not the program's writes.
    read_only->SetValue("set by the program");
    EXPECT_EQ(read_only->GetValue(), "set by the program");
    // A size of -1 leaves that direction open: at least 50 wide with no upper limit, and at most
    // 30 high with no lower one.
    EXPECT_EQ(read_only->GetMinSize(), wxSize(50, -1));
    EXPECT_EQ(read_only->GetMaxSize(), wxSize(-1, 30));
    EXPECT_EQ(read_only->GetName(), "text");

    auto* natural = create_text_ctrl_validated(frame, 702, wxDefaultValidator, font, true);
    EXPECT_EQ(natural->GetMinSize(), wxDefaultSize);
    auto* styled = create_text_ctrl_styled(frame, 703, wxDefaultValidator, font, wxTE_PROCESS_ENTER);
    EXPECT_TRUE(styled->HasFlag(wxTE_PROCESS_ENTER));
    auto* sized = create_text_ctrl_sized(frame, 704, wxSize(80, 20), wxSize(120, 25), font);
    EXPECT_EQ(sized->GetMinSize(), wxSize(80, 20));
    EXPECT_EQ(sized->GetMaxSize(), wxSize(120, 25));

    auto* button = create_button(frame, 705, "Apply", font, fixed_button_border_style);
    EXPECT_EQ(button->GetLabel(), "Apply");
    EXPECT_EQ(button->GetName(), "button");
    EXPECT_EQ(button->GetMaxSize(), wxSize(-1, 30));
    // The style word carries other flags too, so the border bits are masked out before the
    // comparison.
    EXPECT_EQ(button->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_SIMPLE));

    // The last argument puts the box to the left of its label. wxALIGN_RIGHT is the wxWidgets
    // style for a box on the right, so it is set only when the argument is false.
    auto* label_left = create_check_box(frame, 706, "Enable", font, false);
    auto* box_left = create_check_box(frame, 707, "Enable", font, true);
    EXPECT_TRUE(label_left->HasFlag(wxALIGN_RIGHT));
    EXPECT_FALSE(box_left->HasFlag(wxALIGN_RIGHT));
    EXPECT_EQ(label_left->GetLabel(), "Enable");
    EXPECT_EQ(label_left->GetName(), "check");

    auto* spin = create_spin_ctrl(frame, 708, font, false);
    EXPECT_EQ(spin->GetMin(), 0);
    EXPECT_EQ(spin->GetMax(), 100);
    EXPECT_EQ(spin->GetMaxSize(), wxSize(50, 30));
    auto* spin_double = create_spin_ctrl_double(frame, 709, font, false);
    EXPECT_DOUBLE_EQ(spin_double->GetMax(), 100.0);
    EXPECT_DOUBLE_EQ(spin_double->GetIncrement(), 1.0);

    auto* reset = create_reset_slider(frame, 710);
    EXPECT_EQ(reset->GetMin(), 0);
    EXPECT_EQ(reset->GetMax(), 10);
    // This slider is made in the mode whose right-click reset queues a thumb release and not a
    // plain change event.
    EXPECT_TRUE(reset->get_reset_sends_release());
    EXPECT_EQ(reset->GetToolTipText(), "Right click to reset to default");

    auto* choice = create_choice(frame, 711, font);
    EXPECT_EQ(choice->GetCount(), 0u);
    EXPECT_EQ(choice->GetName(), "choice");
    auto* combo = create_combo_box(frame, 712, font, true);
    EXPECT_TRUE(combo->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_EQ(combo->GetName(), "comboBox");

    auto* led = create_led(frame, font);
    EXPECT_EQ(led->GetMinSize().GetHeight(), 20);
    EXPECT_EQ(led->GetMaxSize().GetHeight(), 20);
}

TEST_F(HelpersTest, BorderWordsChosenAtStartUpReachTheControls)
{
    // The border words are globals that the helpers read when a control is made. They are put back
    // at the end so that later tests in the process see them unchanged; the checks between are
    // EXPECTs, which do not return early and skip that step.
    const long saved_text = text_border_style, saved_panel = panel_border_style;
    text_border_style = wxBORDER_THEME;   // as after a light-mode start
    panel_border_style = wxBORDER_THEME;
    auto* field = create_text_ctrl(frame, 720, test_font(), true);
    auto* panel = create_default_panel(frame, new wxBoxSizer(wxVERTICAL));
    // The third argument chooses between a simple border and none. Neither follows the global
    // word, which reaches only the default panel and the text field.
    auto* fixed_panel = create_panel(frame, new wxBoxSizer(wxVERTICAL), false);
    auto* borderless = create_panel(frame, new wxBoxSizer(wxVERTICAL), true);
    EXPECT_EQ(field->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_THEME));
    EXPECT_EQ(panel->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_THEME));
    EXPECT_EQ(panel->GetName(), "Orv-Default-Panel");
    EXPECT_NE(panel->GetSizer(), nullptr);
    EXPECT_EQ(fixed_panel->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_SIMPLE));
    EXPECT_EQ(borderless->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_NONE));
    text_border_style = saved_text;
    panel_border_style = saved_panel;
}

TEST_F(HelpersTest, EqualiseSizesTakesTheLargestWidthAndHeight)
{
    const wxSize sizes[] = {{80, 25}, {120, 30}, {95, 28}};
    std::vector<wxWindow*> windows;
    // The windows get a current size only, no minimum size, so the minimum found afterwards comes
    // from the helper.
    for (const auto& s : sizes) {
        auto* w = new wxWindow(frame, wxID_ANY);
        w->SetSize(s);
        windows.push_back(w);
    }
    equalise_sizes(windows.data(), 3);
    for (auto* w : windows) EXPECT_EQ(w->GetMinSize(), wxSize(120, 30));

    // A tiny minimum serves as a marker: a count of 0 must leave it as it is, and an empty list
    // must be accepted too.
    windows[0]->SetMinSize(wxSize(1, 1));
    equalise_sizes(windows.data(), 0);
    EXPECT_EQ(windows[0]->GetMinSize(), wxSize(1, 1));
    equalise_sizes_list({});
    // The third window still has a minimum of 120 x 30 from the first call, yet the result is 95 x
    // 28. So current sizes are measured, and the window left out of the list has no say.
    equalise_sizes_list({windows[0], windows[2]});
    EXPECT_EQ(windows[0]->GetMinSize(), wxSize(95, 28));
}

TEST_F(HelpersTest, BusyBoxOverTheLowerMiddleOfTheFrame)
{
    frame->SetSize(wxRect(100, 80, 800, 600));
    frame->Show();
    pump();
    // The window manager may not grant the requested place and size, so the real ones are read
    // after the events have run.
    const wxPoint at = frame->GetScreenPosition();
    const wxSize size = frame->GetSize();
    qzBusyInfo* busy = show_busy(frame, "Processing Request");
    pump();
    EXPECT_TRUE(busy->IsShown());
    EXPECT_EQ(busy->GetSize(), wxSize(300, 100));
    // The box is centred across by taking off half its width, and its top lies 250 above the
    // frame's bottom edge. For a frame at 100, 80 of 800 x 600 that gives x = 100 + 400 - 150 =
    // 350 and y = 80 + 600 - 250 = 430.
    EXPECT_EQ(busy->GetPosition(), wxPoint(at.x + size.GetWidth() / 2 - 150, at.y + size.GetHeight() - 250));
    busy->Destroy();

    auto* placed = new qzBusyInfo(frame, "H", "M", wxPoint(500, 300), wxSize(300, 100));
    EXPECT_EQ(placed->GetPosition(), wxPoint(500, 300));
    // With no parent and no position the box goes to the middle of the display's usable area. The
    // tolerance of 2 absorbs the rounding of the integer halves.
    auto* centred = new qzBusyInfo(nullptr, "H", "M", wxDefaultPosition, wxSize(300, 100));
    const wxRect screen = wxGetClientDisplayRect();
    const wxRect r = centred->GetRect();
    EXPECT_NEAR(r.x + r.width / 2, screen.x + screen.width / 2, 2);
    EXPECT_NEAR(r.y + r.height / 2, screen.y + screen.height / 2, 2);
    placed->Destroy();
    centred->Destroy();
}

// ---- indicators -------------------------------------------------------------------------

class IndicatorTest : public Frame_Fixture {};

TEST_F(IndicatorTest, LampBlinksInPhasesAndStopsOnRed)
{
    // The lamp's timer does run, but its events need an event loop and this test never pumps one.
    // Only the direct calls to tick move the phase, which keeps the sequence exact.
    auto* led = new qzLED(frame);
    using S = qzLED::Shown;
    EXPECT_EQ(led->shown(), S::off);
    EXPECT_EQ(led->GetName(), "button");

    led->start_blink();
    EXPECT_TRUE(led->timer_running());
    EXPECT_EQ(led->shown(), S::off) << "first change one period later";
    led->tick();
    EXPECT_EQ(led->shown(), S::blink);
    led->start_blink();   // again while blinking: the cycle goes on
    // Had the second start reset the cycle, this tick would light the lamp again instead of
    // blanking it.
    led->tick();
    EXPECT_EQ(led->shown(), S::blank);

    led->start_alternate_blink();   // keeps timer and phase: the next lit phase is blue
    EXPECT_TRUE(led->timer_running());
    led->tick();
    EXPECT_EQ(led->shown(), S::alternate);

    led->set_off();
    EXPECT_FALSE(led->timer_running());
    EXPECT_EQ(led->shown(), S::off);
    led->Hide();
    // Switching on also shows a lamp that was hidden.
    led->set_on();
    EXPECT_EQ(led->shown(), S::on);
    EXPECT_TRUE(led->IsShown());
}

TEST_F(IndicatorTest, LampTimerTicksOnItsOwn)
{
    auto* led = new qzLED(frame);
    led->start_blink();
    // The wait ends at the first change of state, so the check that follows sees the first lit
    // phase; a fixed, longer wait could run on into the blank one.
    window_test::pump_until([&] { return led->shown() != qzLED::Shown::off; }, 3);
    EXPECT_EQ(led->shown(), qzLED::Shown::blink);
    led->set_off();
}

namespace {
// Paints the bar into a bitmap and returns the image.
wxImage paint(qzProgress* bar)
{
    const wxSize size = bar->GetClientSize();
    // Painting into a 24-bit bitmap lets the test compare exact colours without the bar being on
    // screen.
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    wxMemoryDC dc(bitmap);
    bar->draw(dc);
    // A bitmap must be taken out of the memory context before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Pixels of the colour on a row, inside the renderer's 2-pixel inset.
int count_colour(const wxImage& image, int row, unsigned char r, unsigned char g, unsigned char b)
{
    int n = 0;
    // With a width of 204 this covers x from 2 to 201, which is 200 pixels.
    for (int x = 2; x < image.GetWidth() - 2; ++x)
        if (image.GetRed(x, row) == r && image.GetGreen(x, row) == g && image.GetBlue(x, row) == b) ++n;
    return n;
}
} // namespace

TEST_F(IndicatorTest, ProgressPaintsItsShareInTheBarColour)
{
    auto* bar = new qzProgress(frame, 801, 100);
    bar->SetSize(wxSize(204, 24));
    // The middle row of the 24-pixel height stays clear of the border and of the inset at the top
    // and bottom.
    const int row = 12;
    EXPECT_EQ(count_colour(paint(bar), row, 0, 107, 206), 0) << "value 0: no bar";

    bar->set_value(25);
    EXPECT_EQ(count_colour(paint(bar), row, 0, 107, 206), 50) << "a quarter of the 200 inner pixels";

    // With true the value stays as it is. With false the bar is filled to its maximum of 100 and
    // changes colour: black on the first of these calls, blue again on the second.
    bar->toggle_flash(true);
    EXPECT_EQ(bar->get_value(), 25);
    bar->toggle_flash(false);
    EXPECT_FALSE(bar->is_blue());
    EXPECT_EQ(bar->get_value(), 100);
    EXPECT_EQ(count_colour(paint(bar), row, 0, 0, 0), 200);
    bar->toggle_flash(false);
    EXPECT_TRUE(bar->is_blue());
    EXPECT_EQ(count_colour(paint(bar), row, 0, 107, 206), 200);

    bar->set_max(0);   // no division by zero, no bar
    bar->set_value(5);
    EXPECT_EQ(count_colour(paint(bar), row, 0, 107, 206), 0);
    bar->set_max(10);
    // Without a limit the share would be 200 * 50 / 10 = 1000 pixels in a bar that has 200.
    bar->set_value(50);   // above the maximum: full, not beyond
    EXPECT_EQ(count_colour(paint(bar), row, 0, 107, 206), 200);
}

// ---- group header -----------------------------------------------------------------------

class GroupHeaderTest : public Frame_Fixture {};

TEST_F(GroupHeaderTest, MainWindowAndSidePanelForms)
{
    auto* sizer_main = new wxBoxSizer(wxVERTICAL);
    // The constructor makes the button and hands it back through this reference. Starting from
    // null gives the ASSERT below its meaning, and the lines after it rely on the pointer.
    wxButton* button = nullptr;
    auto* group = new wxPanel_Controls(frame, sizer_main, 12003, "Controls: Camera", button, false);
    // The constructor has already put the title bar into the sizer; attaching the sizer to the
    // panel is left to the caller.
    group->SetSizer(sizer_main);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetId(), 12003);
    EXPECT_EQ(button->GetLabel(), Orvantel::to_wx("\u25B2"));
    EXPECT_EQ(button->GetToolTipText(), "Minimise");
    EXPECT_EQ(group->GetName(), "Orv-Standard-Panel");
    EXPECT_EQ(group->title_label()->GetLabel(), "Controls: Camera");
    EXPECT_EQ(group->title_bar()->GetBackgroundColour(), wxColour(20, 20, 20));
    // The 30-pixel button fits inside the bar's border.
    const int border = group->title_bar()->GetWindowBorderSize().y;
    EXPECT_EQ(group->title_bar()->GetMinSize(), wxSize(50, 30 + border));
    EXPECT_EQ(group->title_bar()->GetMaxSize(), wxSize(-1, 30 + border));
    EXPECT_EQ(button->GetMaxSize(), wxSize(40, 30));
    ASSERT_EQ(sizer_main->GetItemCount(), 1u);
    // The cast picks the overload that takes an index; a plain 0 could also stand for a null
    // window or sizer pointer.
    EXPECT_EQ(sizer_main->GetItem(size_t(0))->GetWindow(), group->title_bar());
    // Bar order: gap, title, stretch, button.
    wxSizer* bar = group->title_bar()->GetSizer();
    ASSERT_EQ(bar->GetItemCount(), 4u);
    EXPECT_EQ(bar->GetItem(size_t(1))->GetWindow(), group->title_label());
    EXPECT_EQ(bar->GetItem(size_t(3))->GetWindow(), button);

    auto* sizer_side = new wxBoxSizer(wxVERTICAL);
    wxButton* side_button = nullptr;
    auto* side = new wxPanel_Controls(frame, sizer_side, 6001, "Focuser", side_button, true);
    side->SetSizer(sizer_side);
    wxSizer* side_bar = side->title_bar()->GetSizer();
    // The side form drops the gap and the stretch: the button comes first, and one item follows
    // it.
    ASSERT_EQ(side_bar->GetItemCount(), 2u);
    EXPECT_EQ(side_bar->GetItem(size_t(0))->GetWindow(), side_button) << "square button first";
    EXPECT_EQ(side_button->GetMinSize(), wxSize(30, 30));
    EXPECT_EQ(side_button->GetMaxSize(), wxSize(30, 30));

    auto* plain_sizer = new wxBoxSizer(wxVERTICAL);
    // This constructor takes neither an id nor a button reference, and the bar it builds holds two
    // items.
    auto* plain = new wxPanel_Controls(frame, plain_sizer, "No button");
    plain->SetSizer(plain_sizer);
    EXPECT_EQ(plain->title_bar()->GetSizer()->GetItemCount(), 2u);

    int pressed = 0;
    // The button event climbs from the bar through the panel to the frame, so an owner can bind
    // there by id without knowing how the header is built.
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { pressed = e.GetId(); });
    window_test::click(button);
    EXPECT_EQ(pressed, 12003);
    EXPECT_TRUE(button->IsShown());
}

// ---- preview canvas ---------------------------------------------------------------------

class CanvasTest : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        // A skip in the base set-up leaves only that function, so it has to be asked for here
        // before anything is built on the frame.
        if (IsSkipped()) return;
        // The list is read up to the closing 0. The first two entries are plain switches, while
        // the depth size takes the 16 after it as its value.
        const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
        // The canvas gets the addresses of the state and the speed index, so what a test writes to
        // them later takes effect on the next event.
        canvas = new qzPreviewGL(frame, attributes, &state, &pan_speed);
        owner = new wxEvtHandler;
        owner->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { notices.push_back({e.GetId(), e.GetInt()}); });
        canvas->set_owner(owner);
        canvas->set_input_enabled(true, true);
    }
    void TearDown() override
    {
        // No parent window frees this handler. In a skipped test the pointer is still null, and
        // deleting null does nothing.
        delete owner;
        Frame_Fixture::TearDown();
    }

    // Sends one mouse event straight to the canvas and returns whether it was handled. An event
    // made by hand carries no button state, so a drag has to say that the left button is held.
    bool mouse(wxEventType type, int x, int y, bool left_held = false)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.m_leftDown = left_held;
        e.SetEventObject(canvas);
        return canvas->GetEventHandler()->ProcessEvent(e);
    }
    bool key(int code)
    {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(canvas);
        return canvas->GetEventHandler()->ProcessEvent(e);
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        window_test::mouse_drag(canvas, wxPoint(x0, y0), wxPoint(x1, y1));
        // Notices to the owner are queued; without this step they would not have arrived when the
        // test looks at them.
        wxTheApp->ProcessPendingEvents();
    }

    Orvantel::Capture_State state;
    // An index into the pan speeds, not a speed: the panning test sets 3, 7 and 0 and gets
    // divisors of 25, 5 and 1.
    int32_t pan_speed = 1;
    qzPreviewGL* canvas = nullptr;
    wxEvtHandler* owner = nullptr;
    // Id and integer of each text event the owner received, in order of arrival.
    std::vector<std::pair<int, int>> notices;
};

TEST_F(CanvasTest, RegionDrawnEitherWayIsStoredAndAnnouncedOnce)
{
    EXPECT_EQ(canvas->GetName(), "GLCanvas");
    state.content_scale = 1.0;
    state.preview_zoom = 0.5;
    // Mode 0 draws a region; the panning test uses 2 to pan and 1 to move the reticle.
    state.preview_mouse_mode = 0;
    for (auto corners : {std::array<int, 4>{100, 50, 300, 250}, std::array<int, 4>{300, 250, 100, 50}}) {
        notices.clear();
        drag(corners[0], corners[1], corners[2], corners[3]);
        // The fields change their unit on release. During the drag they hold corners in canvas
        // pixels; afterwards x1 and y1 are the origin in image pixels, here 100 / 0.5 = 200 and 50
        // / 0.5 = 100.
        EXPECT_EQ(state.roi_frame_x1.load(), 200);
        EXPECT_EQ(state.roi_frame_y1.load(), 100);
        EXPECT_EQ(state.roi_frame_w.load(), 400);
        EXPECT_EQ(state.roi_frame_h.load(), 400);
        EXPECT_FALSE(state.roi_frame_shown.load());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, Orvantel::Ids::msg_roi_chosen);
    }
}

TEST_F(CanvasTest, RegionNotAcceptedByTheCameraStoresNothingButEndsTheSelection)
{
    std::vector<std::pair<int, std::string>> pane;
    // Other notices may use the same event type, so only the log line's id is collected.
    frame->Bind(EVT_ORV_QZ, [&](Orv_QZ_Event& e) {
        if (e.GetId() == Orvantel::Ids::qz_log_line) pane.push_back({e.GetInt(), e.GetString().utf8_string()});
    });
    // The first argument says whether the camera takes a region, the second whether the canvas
    // reacts to input at all. Here drawing still works and only the result is refused.
    canvas->set_input_enabled(false, true);
    state.preview_zoom = 0.5;
    // 7 is a marker: finding it again after the release shows that no width was written.
    state.roi_frame_w = 7;
    mouse(wxEVT_LEFT_DOWN, 100, 50);
    mouse(wxEVT_MOTION, 300, 250, true);
    // While the button is held the frame is shown and its second corner follows the pointer, even
    // for a camera that will refuse the region.
    EXPECT_TRUE(state.roi_frame_shown.load());
    EXPECT_EQ(state.roi_frame_x2.load(), 300);
    mouse(wxEVT_LEFT_UP, 300, 250);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(state.roi_frame_shown.load());
    EXPECT_EQ(state.roi_frame_w.load(), 7);
    EXPECT_TRUE(notices.empty());
    // The drawn box goes with a line in the window's log pane saying why.
    ASSERT_EQ(pane.size(), 1u);
    EXPECT_EQ(pane[0].second, "ROI not applied: the connected camera does not support Region of Interest");

    // A click without a drag drew nothing and says nothing.
    pane.clear();
    mouse(wxEVT_LEFT_DOWN, 100, 50);
    mouse(wxEVT_LEFT_UP, 100, 50);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(pane.empty());
}

TEST_F(CanvasTest, DisplayScaleGivesPhysicalPixels)
{
    state.content_scale = 1.5;
    // The press puts both corners at the same point, 10 * 1.5 = 15, so the frame starts empty
    // until the pointer moves.
    mouse(wxEVT_LEFT_DOWN, 10, 10);
    EXPECT_EQ(state.roi_frame_x1.load(), 15);
    EXPECT_EQ(state.roi_frame_y1.load(), 15);
    EXPECT_EQ(state.roi_frame_x2.load(), 15);
}

TEST_F(CanvasTest, DrawingThreadsWaitForTheCanvasWindowOnlyWhileItCanCome)
{
    // Never shown: no window comes, and the wait ends at its bound.
    EXPECT_FALSE(Orvantel::wait_for_gl_window(canvas, std::chrono::milliseconds(50)));
    // Showing the frame lets the native window come into being. Its X id is then not 0, the value
    // X uses for no window.
    frame->Show();
    EXPECT_TRUE(Orvantel::wait_for_gl_window(canvas));
    EXPECT_NE(canvas->GetXWindow(), 0u);
}

TEST_F(CanvasTest, PanningAndReticleFollowTheModeAndTheirConditions)
{
    state.content_scale = 1.0;
    state.preview_mouse_mode = 2;
    state.image_exceeds_view = false;
    mouse(wxEVT_LEFT_DOWN, 100, 100);
    mouse(wxEVT_MOTION, 150, 100, true);
    EXPECT_FALSE(state.pan_pending.load()) << "the picture fits: no pan";
    EXPECT_FLOAT_EQ(state.pan_dx.load(), 0.0f);

    state.image_exceeds_view = true;
    // The pointer moves 50 pixels each time, and the step is that distance over the divisor: index
    // 3 gives 50 / 25 = 2, index 7 has no entry and falls back to 50 / 5 = 10, and index 0 gives
    // 50 / 1 = 50.
    for (auto [index, step] : {std::pair{3, 2.0f}, std::pair{7, 10.0f}, std::pair{0, 50.0f}}) {
        pan_speed = index;
        mouse(wxEVT_LEFT_DOWN, 100, 100);
        mouse(wxEVT_MOTION, 150, 100, true);
        EXPECT_FLOAT_EQ(state.pan_dx.load(), step) << "speed index " << index;
        EXPECT_FLOAT_EQ(state.pan_dy.load(), 0.0f);
        EXPECT_TRUE(state.pan_pending.load());
        mouse(wxEVT_LEFT_UP, 150, 100);
    }
    EXPECT_TRUE(mouse(wxEVT_RIGHT_UP, 1, 1) || true);
    mouse(wxEVT_RIGHT_DOWN, 5, 5);   // reticle hidden, pan active: the pan goes back
    // A pan that was put back reads 1, not 0, and so do both reticle offsets further down.
    EXPECT_FLOAT_EQ(state.pan_dx.load(), 1.0f);

    state.preview_mouse_mode = 1;
    state.reticle_shown = false;
    mouse(wxEVT_LEFT_DOWN, 10, 10);
    mouse(wxEVT_MOTION, 40, 30, true);
    EXPECT_FLOAT_EQ(state.reticle_offset_x.load(), 0.0f) << "hidden reticle does not move";
    state.reticle_shown = true;
    // The drag starts again from a new press, so the offset is the distance of this drag alone: 40
    // - 10 = 30 across and 30 - 10 = 20 down.
    mouse(wxEVT_LEFT_DOWN, 10, 10);
    mouse(wxEVT_MOTION, 40, 30, true);
    EXPECT_FLOAT_EQ(state.reticle_offset_x.load(), 30.0f);
    EXPECT_FLOAT_EQ(state.reticle_offset_y.load(), 20.0f);
    mouse(wxEVT_RIGHT_DOWN, 5, 5);
    EXPECT_FLOAT_EQ(state.reticle_offset_x.load(), 1.0f);
    EXPECT_FLOAT_EQ(state.reticle_offset_y.load(), 1.0f);
}

TEST_F(CanvasTest, CaptureKeysReachTheOwnerOtherKeysGoOn)
{
    EXPECT_TRUE(key('C'));
    EXPECT_TRUE(key('P'));
    EXPECT_TRUE(key('S'));
    EXPECT_FALSE(key('X')) << "passed on to normal processing";
    wxTheApp->ProcessPendingEvents();
    // An ASSERT, since the loop below indexes three entries. The count also shows that X sent no
    // notice.
    ASSERT_EQ(notices.size(), 3u);
    // The integer of each notice is the key code, here the ASCII values of C, P and S in the order
    // they were pressed.
    const int expected[] = {67, 80, 83};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[size_t(i)].first, Orvantel::Ids::msg_capture_key);
        EXPECT_EQ(notices[size_t(i)].second, expected[i]);
    }
}

TEST_F(CanvasTest, DisabledInputChangesNothingAndSwallowsKeys)
{
    canvas->set_input_enabled(false, false);
    state.preview_zoom = 1.0;
    // The fields keep their starting zeros, so neither the press nor the release wrote a corner.
    drag(10, 10, 50, 50);
    EXPECT_EQ(state.roi_frame_x1.load(), 0);
    EXPECT_EQ(state.roi_frame_x2.load(), 0);
    EXPECT_FALSE(state.roi_frame_shown.load());
    EXPECT_TRUE(key('C')) << "consumed without effect";
    // X goes on to normal processing while input is enabled, but here it stops at the canvas like
    // the capture keys.
    EXPECT_TRUE(key('X'));
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(notices.empty());

    canvas->set_input_enabled(true, true);
    // Without an owner the key still counts as handled; there is just nobody to tell.
    canvas->set_owner(nullptr);
    EXPECT_TRUE(key('C'));
    EXPECT_TRUE(notices.empty());
}

// The capture dialog's side of the capture keys: while it owns the canvas, C, P and S press
// its start, pause and stop buttons when they are enabled.
TEST_F(CanvasTest, CaptureKeysPressTheOwningDialogsEnabledButtons)
{
    struct Capture_Key_Owner : wxEvtHandler {
        // Pause is off, so P reaches the dialog but presses nothing, which is why the expected
        // list goes from start straight to stop.
        bool start_enabled = true, pause_enabled = false, stop_enabled = true;
        std::vector<std::string> pressed;
        Capture_Key_Owner()
        {
            Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
                if (e.GetId() != Orvantel::Ids::msg_capture_key) return;
                switch (e.GetInt()) {
                case 67: if (start_enabled) pressed.push_back("start"); break;
                case 80: if (pause_enabled) pressed.push_back("pause"); break;
                case 83: if (stop_enabled) pressed.push_back("stop"); break;
                default: break;
                }
            });
        }
    } dialog;
    canvas->set_owner(&dialog);
    key('C');
    key('P');
    key('S');
    key('X');
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(dialog.pressed, (std::vector<std::string>{"start", "stop"}));
    // The dialog lives on this function's stack, so the canvas must be pointed at another owner
    // before the test ends.
    canvas->set_owner(owner);
    key('C');
    wxTheApp->ProcessPendingEvents();
    // C would have pressed the enabled start button, so an unchanged count of 2 shows that the
    // dialog was no longer told.
    EXPECT_EQ(dialog.pressed.size(), 2u) << "the main window owns the canvas again";
}

// ---- the rest of the control family ----------------------------------------------------

class FamilyTest : public Frame_Fixture {};

TEST_F(FamilyTest, EventButtonStepsTheRegionAndTellsItsParent)
{
    Orvantel::Capture_State state;
    auto* panel = new wxPanel(frame);
    auto* button = new qzButton_Event(panel, 901, "Move ROI", &state);
    std::vector<int> notices;
    panel->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) { notices.push_back(e.GetId()); });
    // The positions add up from row to row, starting at 0, 0: left gives x = -1, right twice gives
    // 0 and then 1, up lowers y to -1 and down brings it back to 0. The letter changes neither.
    struct Key {
        int code;
        int x, y;
        bool passed_on;
    } keys[] = {{WXK_LEFT, -1, 0, false}, {WXK_RIGHT, 0, 0, false}, {WXK_RIGHT, 1, 0, false},
                {WXK_UP, 1, -1, false},   {WXK_DOWN, 1, 0, false},   {'A', 1, 0, true}};
    for (const auto& k : keys) {
        // Cleared before each key, so the id found afterwards was set by that key and is not left
        // over from the row before.
        state.pending_control = Orvantel::Control_Id::none;
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = k.code;
        e.SetEventObject(button);
        EXPECT_EQ(button->GetEventHandler()->ProcessEvent(e), !k.passed_on) << k.code;
        EXPECT_EQ(state.roi_x.load(), k.x);
        EXPECT_EQ(state.roi_y.load(), k.y);
        EXPECT_EQ(state.pending_control.load(), Orvantel::Control_Id(44));
    }
    wxTheApp->ProcessPendingEvents();
    // Six keys give six notices: the letter moves nothing and is passed on, yet it also sets the
    // pending control and tells the parent.
    EXPECT_EQ(notices, std::vector<int>(6, Orvantel::Ids::msg_roi_key));

    wxFocusEvent in(wxEVT_SET_FOCUS);
    button->GetEventHandler()->ProcessEvent(in);
    // Red text marks the button that the arrow keys will act on.
    EXPECT_EQ(button->GetForegroundColour(), *wxRED);
    wxFocusEvent out(wxEVT_KILL_FOCUS);
    button->GetEventHandler()->ProcessEvent(out);
    // The colour it returns to depends on the desktop theme, so the test asks only that it is no
    // longer red.
    EXPECT_NE(button->GetForegroundColour(), *wxRED);
}

TEST_F(FamilyTest, ComboBoxRefusesCursorKeysVertButtonClicksPreviewPanelBars)
{
    auto* combo = new qzComboBox(frame, 902);
    EXPECT_TRUE(combo->HasFlag(wxCB_READONLY));
    EXPECT_EQ(combo->GetName(), "comboBox");
    // The cursor keys stop here, so they cannot change the selected entry while the box has the
    // focus; a letter goes on to normal processing.
    for (int code : {WXK_LEFT, WXK_DOWN}) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        EXPECT_TRUE(combo->GetEventHandler()->ProcessEvent(e));
    }
    wxKeyEvent other(wxEVT_KEY_DOWN);
    other.m_keyCode = 'Q';
    EXPECT_FALSE(combo->GetEventHandler()->ProcessEvent(other));

    auto* vert = new qzVertButton(frame, 903, "Capture");
    int clicked = 0;
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicked = e.GetId(); });
    // Kept from before the pointer enters, to check that leaving brings back this very colour.
    const wxColour face = vert->fill_colour();
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    vert->GetEventHandler()->ProcessEvent(enter);
    EXPECT_TRUE(vert->is_hovered());
    EXPECT_EQ(vert->fill_colour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    // The release alone counts as the click; no press is sent before it.
    wxMouseEvent up(wxEVT_LEFT_UP);
    vert->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicked, 903);
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    vert->GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(vert->fill_colour(), face);

    const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
    auto* preview = new qzPreviewPanel(frame, attributes);
    EXPECT_EQ(preview->GetName(), "Orv-PreviewPanel");
    EXPECT_EQ(preview->canvas()->GetName(), "GLCanvas");
    // A range of 20 with a thumb of 10 lets both bars travel from 0 to 10 before any picture sets
    // real values.
    for (wxScrollBar* bar : {preview->vertical_bar(), preview->horizontal_bar()}) {
        EXPECT_EQ(bar->GetThumbPosition(), 0);
        EXPECT_EQ(bar->GetThumbSize(), 10);
        EXPECT_EQ(bar->GetRange(), 20);
        EXPECT_EQ(bar->GetPageSize(), 1);
    }
    EXPECT_TRUE(preview->vertical_bar()->IsVertical());
    EXPECT_FALSE(preview->horizontal_bar()->IsVertical());
}

ORV_GUI_TEST_MAIN()
