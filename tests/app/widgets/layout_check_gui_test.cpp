// The layout check of the window tests on small windows made to show each fault it names, and
// on the same windows laid out as they should be (under Xvfb).
#include "gui_test_support.h"
#include "layout_check.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <thread>

using Orv_Test::Frame_Fixture;
using window_test::pump;

namespace {

bool any_fault_has(const std::vector<std::string>& faults, const std::string& part)
{
    for (const std::string& f : faults)
        if (f.find(part) != std::string::npos)
            return true;
    return false;
}

// Lets the X server map what was shown.
void settle(wxWindow* w)
{
    window_test::pump_until([&] { return w->IsShownOnScreen(); }, 1);
    pump();
}

} // namespace

class LayoutCheckTest : public Frame_Fixture {};

TEST_F(LayoutCheckTest, NamesEachFaultAndPassesTheSameWindowLaidOutWell)
{
    struct Case {
        const char* name;
        std::function<void(wxPanel*)> spoil;   // null: laid out as it should be
        const char* fault;
    } cases[] = {
        {"laid out", nullptr, nullptr},
        {"a child pushed past its parent's edge",
         [](wxPanel* p) { p->GetChildren()[0]->Move(wxPoint(p->GetClientSize().x - 20, 0)); }, "reaches outside"},
        {"a button squashed below its height",
         [](wxPanel* p) {
             wxWindow* b = p->GetChildren()[0];
             p->GetSizer()->Detach(b);
             b->SetSize(wxSize(120, 5));
         },
         "px high, it needs"},
        {"a button without its label", [](wxPanel* p) { p->GetChildren()[0]->SetLabel(""); }, "shows no label"},
        {"a panel shorter than its sizer", [](wxPanel* p) { p->SetSize(wxSize(p->GetSize().x, 10)); },
         "its content needs"},
        {"a panel narrower than its sizer", [](wxPanel* p) { p->SetSize(wxSize(30, p->GetSize().y)); },
         "px wide inside, its content needs"},
        {"a button squashed below its width",
         [](wxPanel* p) {
             wxWindow* b = p->GetChildren()[1];
             p->GetSizer()->Detach(b);
             b->SetSize(wxSize(12, b->GetSize().y));
         },
         "px wide, it needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* panel = new wxPanel(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxButton(panel, wxID_ANY, "Connect"), 0, wxALL, 5);
        sizer->Add(new wxButton(panel, wxID_ANY, "Disconnect"), 0, wxALL, 5);
        panel->SetSizer(sizer);
        panel->SetSize(panel->GetBestSize());
        frame->Show();
        settle(panel);
        if (c.spoil)
            c.spoil(panel);
        pump();
        const auto faults = Orv_Test::layout_faults(panel);
        if (c.fault)
            EXPECT_TRUE(any_fault_has(faults, c.fault)) << c.name << Orv_Test::joined(faults);
        else
            EXPECT_TRUE(faults.empty()) << c.name << Orv_Test::joined(faults);
        panel->Destroy();
        pump();
    }
}

// A row whose items share its width by proportion: laid out narrower than the row sizer's own
// least width (each item grown to its share) but with every item at its least width, it shows
// them all; narrower than the items side by side, it does not.
TEST_F(LayoutCheckTest, ARowSharedByProportionNeedsItsItemsSideBySide)
{
    auto* panel = new wxPanel(frame, wxID_ANY);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* wide = new wxButton(panel, wxID_ANY, "A rather long label");
    auto* narrow = new wxButton(panel, wxID_ANY, "Go", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    row->Add(narrow, 3);
    row->Add(wide, 1);
    panel->SetSizer(row);
    frame->Show();
    const int side_by_side = narrow->GetBestSize().x + wide->GetBestSize().x;
    ASSERT_GT(row->GetMinSize().x, side_by_side + 20) << "the row sizer's own least width";
    for (const bool enough : {true, false}) {
        SCOPED_TRACE(enough ? "the items side by side" : "less than that");
        panel->SetSize(wxSize(enough ? side_by_side + 4 : side_by_side - 30, panel->GetBestSize().y));
        panel->Layout();
        settle(panel);
        const auto faults = Orv_Test::layout_faults(panel);
        EXPECT_EQ(faults.empty(), enough) << Orv_Test::joined(faults);
    }
    panel->Destroy();
    pump();
}

// A side column (a window scrolling up and down) narrower than the panel in it: the panel's
// right edge is cut off at the column's visible width, though it lies inside the column's
// scrolled area. The same column as wide as the panel passes, and a panel scrolled partly out
// of view below is no fault.
TEST_F(LayoutCheckTest, APanelCutOffAtItsScrolledColumnsVisibleWidthIsAFault)
{
    for (const bool wide_enough : {false, true}) {
        // Held by a panel: the frame would stretch a sole child over its whole client area.
        auto* holder = new wxPanel(frame, wxID_ANY);
        auto* column = new wxScrolledWindow(holder, wxID_ANY, wxPoint(0, 0), wxSize(200, 100));
        column->SetScrollRate(1, 10);
        auto* column_sizer = new wxBoxSizer(wxVERTICAL);
        auto* panel = new wxPanel(column, wxID_ANY);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxButton(panel, wxID_ANY, "Temperature read-out"), 0, wxALL, 5);
        row->Add(new wxButton(panel, wxID_ANY, "GOTO"), 0, wxALL, 5);
        auto* rows = new wxBoxSizer(wxVERTICAL);
        rows->Add(row);
        for (int i = 0; i < 5; ++i)
            rows->Add(new wxButton(panel, wxID_ANY, "Update Now"), 0, wxALL, 5);
        panel->SetSizer(rows);
        column_sizer->Add(panel, 0);
        column->SetSizer(column_sizer);
        const int needed = column_sizer->GetMinSize().x;
        ASSERT_GT(needed, 200) << "the panel is wider than the narrow column";
        if (wide_enough)
            column->SetSize(wxSize(needed + 40, 100));
        column->FitInside();
        column->Layout();
        frame->Show();
        settle(column);
        pump();
        ASSERT_GT(panel->GetSize().y, column->GetClientSize().y) << "the panel reaches below what the column shows";
        const auto faults = Orv_Test::layout_faults(panel);
        if (wide_enough)
            EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
        else
            EXPECT_TRUE(any_fault_has(faults, "is cut off at the visible width of")) << Orv_Test::joined(faults);
        holder->Destroy();
        pump();
    }
}

TEST_F(LayoutCheckTest, ADialogMustStandCentredOnItsParentAndAMessageBoxShowItsText)
{
    frame->Show();
    settle(frame);
    auto* dialog = new wxDialog(frame, wxID_ANY, "Options");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, "Target below the horizon"), 0, wxALL, 10);
    sizer->Add(new wxButton(dialog, wxID_OK, "OK"), 0, wxALL, 10);
    dialog->SetSizerAndFit(sizer);
    dialog->CentreOnParent();
    dialog->Show();
    settle(dialog);
    EXPECT_TRUE(Orv_Test::dialog_faults(dialog).empty()) << Orv_Test::joined(Orv_Test::dialog_faults(dialog));
    EXPECT_TRUE(Orv_Test::message_box_faults(dialog, "Target  below the\nhorizon").empty())
        << "the same words, wrapped elsewhere";
    EXPECT_TRUE(any_fault_has(Orv_Test::message_box_faults(dialog, "Target -12\u00b0 below the horizon"),
                              "shows no label with its text"));

    // Moved well away from its parent's middle, but still on the screen.
    const wxRect parent = frame->GetScreenRect();
    dialog->Move(parent.x + parent.width / 2 + 150, parent.y + parent.height / 2 - 100);
    for (int i = 0; i < 50 && dialog->GetScreenPosition().x < parent.x + parent.width / 2 + 100; ++i)
        pump();
    EXPECT_TRUE(any_fault_has(Orv_Test::dialog_faults(dialog), "is not centred"))
        << Orv_Test::joined(Orv_Test::dialog_faults(dialog));
    dialog->Destroy();
}

ORV_GUI_TEST_MAIN()
