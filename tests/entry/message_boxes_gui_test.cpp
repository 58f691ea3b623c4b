// The program's message boxes with texts that do not fit a screen (a line of 1,100 characters,
// a word of 5,000, 15 MB): each box stays on the screen and shows the text's start, the rest
// wrapped and scrolled; Escape answers each kind of box (under Xvfb).
#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"

#include "app/message_service.h"
#include "app/widgets/message_box.h"
#include "app/widgets/message_text.h"
#include "app/widgets/open_boxes.h"
#include "app/wx_text.h"
#include "entry/message_service_wx.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/timer.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <chrono>
#include <string>
#include <vector>

using Orvantel::Message_Answer_Button;
using Orvantel::Message_Request;
using Orvantel::Widgets::wrap_to_width;

namespace {

std::vector<wxString> lines_of(const wxString& text)
{
    std::vector<wxString> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out.push_back(text.Mid(start, end == wxString::npos ? wxString::npos : end - start));
        if (end == wxString::npos)
            return out;
        start = end + 1;
    }
}

wxString without_breaks(wxString text)
{
    text.Replace("\n", "");
    text.Replace(" ", "");
    return text;
}

// The message label of an open box: the static text that starts with `start`.
wxStaticText* label_starting(wxWindow* w, const wxString& start)
{
    if (auto* label = dynamic_cast<wxStaticText*>(w))
        if (label->GetLabelText().StartsWith(start))
            return label;
    for (wxWindow* child : w->GetChildren())
        if (wxStaticText* found = label_starting(child, start))
            return found;
    return nullptr;
}

const std::string long_line = [] {
    std::string s;
    while (s.size() < 1100)
        s += "You can nudge the region of interest with the arrow keys ";
    return s.substr(0, 1100);
}();
const std::string long_word = "Filter" + std::string(5000, 'L');
const std::string huge = [] {
    std::string s;
    s.reserve(15u << 20);
    while (s.size() < (15u << 20))
        s += "The solver said something long about the field it could not find.\n";
    return s;
}();

} // namespace

// Breaks fall at spaces, inside words wider than the line, and where the text had them; no
// line is wider than asked and nothing but spaces is lost.
TEST(Message_Text, WrapsAtSpacesBreaksLongWordsAndKeepsLineBreaks)
{
    const auto measure = [](const wxString& s) { return int(s.length()) * 10; };
    const struct {
        const char* text;
        int width;
        std::vector<const char*> lines;
    } cases[] = {
        {"one two three four", 80, {"one two", "three", "four"}},
        {"abcdefghijklmnopq", 50, {"abcde", "fghij", "klmno", "pq"}},
        {"ab abcdefghij c", 40, {"ab", "abcd", "efgh", "ij c"}},
        {"first\n\nthird line", 60, {"first", "", "third", "line"}},
        {"", 50, {""}},
        {"x", 1, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<wxString> got = lines_of(wrap_to_width(c.text, c.width, measure));
        std::vector<wxString> wanted(c.lines.begin(), c.lines.end());
        EXPECT_EQ(got, wanted);
    }
    for (const std::string& text : {long_line, long_word}) {
        const wxString wrapped = wrap_to_width(Orvantel::to_wx(text), 400, measure);
        for (const wxString& line : lines_of(wrapped))
            EXPECT_LE(measure(line), 400) << line;
        EXPECT_EQ(without_breaks(wrapped), without_breaks(Orvantel::to_wx(text)));
    }
}

class Long_Message_Boxes : public Orv_Test::Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        frame->Show();
        window_test::pump();
        previous = Orvantel::message_service();
        Orvantel::install_wx_message_service();
        install_qz_message_service();
    }
    void TearDown() override
    {
        if (previous)
            Orvantel::set_message_service(previous);
        Frame_Fixture::TearDown();
    }

    // Looks at the box once it runs, as a user sees it, and types Escape in it.
    void look_then_escape(const std::string& text)
    {
        window_test::when_modal<wxDialog>([this, text](wxDialog* d) {
            // Once it is on the screen and stands still, as a user sees it.
            window_test::wait_still(d, std::chrono::milliseconds(300), 10);
            const wxRect screen = wxDisplay(0u).GetClientArea();
            const wxRect rect = d->GetScreenRect();
            EXPECT_TRUE(screen.Contains(rect)) << Orv_Test::describe(d) << " within the screen " << screen.width
                                               << "x" << screen.height;
            wxStaticText* label = label_starting(d, Orvantel::to_wx(text.substr(0, 30)));
            ASSERT_NE(label, nullptr) << "the box shows the text's start";
            // A scrolled message reaches below what its area shows, never beside it.
            auto* scroller = dynamic_cast<wxScrolledWindow*>(label->GetParent());
            std::vector<std::string> faults;
            for (const std::string& f : Orv_Test::layout_faults(d))
                if (!scroller || f.find(Orv_Test::describe(label) + " reaches outside") != 0)
                    faults.push_back(f);
            EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
            const wxRect shown = label->GetScreenRect();
            EXPECT_TRUE(rect.Contains(shown.GetTopLeft())) << "the start is inside the box";
            if (scroller) {
                EXPECT_LE(label->GetSize().x, scroller->GetClientSize().x) << "no line is cut off";
                EXPECT_EQ(scroller->GetViewStart().y, 0) << "scrolled to the start";
                EXPECT_GT(scroller->GetVirtualSize().y, scroller->GetClientSize().y) << "the rest scrolls";
            }
            ++looked;
            window_test::press_escape(d);
            // A box that Escape left open fails the test instead of waiting for a click.
            wxTheApp->CallAfter([alive = wxWeakRef<wxDialog>(d)] {
                if (alive && alive->IsModal()) {
                    ADD_FAILURE() << "Escape left " << alive->GetTitle().utf8_string() << " open";
                    alive->EndModal(wxID_CANCEL);
                }
            });
        });
    }

    std::shared_ptr<Orvantel::Message_Service> previous;
    int looked = 0;
};

TEST_F(Long_Message_Boxes, FitTheScreenShowTheStartAndEscapeAnswersThem)
{
    for (const std::string* text : {&long_line, &long_word, &huge}) {
        SCOPED_TRACE(text->size());
        looked = 0;
        {
            // The toolkit's kind of box: an error with OK only.
            Message_Request request;
            request.title = "Critical Error";
            request.text = *text;
            request.style = wxOK | wxICON_ERROR | wxCENTRE;
            request.parent = frame;
            look_then_escape(*text);
            EXPECT_EQ(Orvantel::show_message(request).button, Message_Answer_Button::ok);
        }
        {
            // With a check box and Cancel: Escape is Cancel.
            Message_Request request;
            request.title = "Notice";
            request.text = *text;
            request.style = wxOK | wxCANCEL | wxCENTRE;
            request.check_label = "Don't show again";
            request.parent = frame;
            look_then_escape(*text);
            EXPECT_EQ(Orvantel::show_message(request).button, Message_Answer_Button::cancel);
        }
        {
            // A question: Escape is No.
            Message_Request request;
            request.title = "Solve Failed";
            request.text = *text;
            request.style = wxYES_NO | wxCENTRE;
            request.parent = frame;
            look_then_escape(*text);
            EXPECT_EQ(Orvantel::show_message(request).button, Message_Answer_Button::no);
        }
        // The program's own box: OK only, OK with Cancel, Yes and No.
        {
            QZ_MessageBox box(frame);
            look_then_escape(*text);
            box.show("Connection error", Orvantel::to_wx(*text), 0);
        }
        {
            QZ_MessageBox box(frame);
            bool cancelled = false;
            look_then_escape(*text);
            box.show("Notice", Orvantel::to_wx(*text), 3, &cancelled);
            EXPECT_TRUE(cancelled) << "Escape is Cancel";
        }
        {
            QZ_MessageBox box(frame);
            bool yes = true;
            look_then_escape(*text);
            box.show_choice("Question", Orvantel::to_wx(*text), 5, &yes);
            EXPECT_FALSE(yes) << "Escape is No";
        }
        EXPECT_EQ(looked, 6);
    }
}

// A box whose window goes while it is open: every kind of box, parented to a dialog that is
// closed under it. Closed first (as the program's windows close), the box leaves the screen and
// answers as a Cancel; a window deleted outright under the box (nobody closed it first) neither
// deletes the box with its children nor leaves it pointing at the window: no crash either way.
TEST_F(Long_Message_Boxes, ABoxWhoseWindowGoesEndsAsACancel)
{
    struct Box_Case {
        const char* what;
        Message_Request request;
        Message_Answer_Button answer;
    };
    const auto request = [](long style, const std::string& check = "", bool entry = false) {
        Message_Request r;
        r.title = "Complete";
        r.text = "All operations have completed normally.\n\n100 frames have been saved.";
        r.style = style;
        r.check_label = check;
        r.text_entry = entry;
        return r;
    };
    const std::vector<Box_Case> cases = {
        {"plain OK", request(wxOK | wxCENTRE), Message_Answer_Button::cancel},
        {"plain question", request(wxYES_NO | wxCENTRE), Message_Answer_Button::cancel},
        {"with a check box", request(wxOK | wxCANCEL | wxCENTRE, "Don't show again"), Message_Answer_Button::cancel},
        {"text entry", request(wxOK | wxCANCEL | wxCENTRE, "", true), Message_Answer_Button::cancel},
    };
    // A dialog that goes once a box of its own runs, as a lost server takes the capture dialog:
    // closed first (its boxes ended), or deleted outright.
    struct Going_Window {
        Going_Window(wxWindow* parent, const char* title, bool deleted_outright)
            : owner(new wxDialog(parent, wxID_ANY, title, wxPoint(100, 100), wxSize(300, 200)))
        {
            owner->Show();
            window_test::pump();
            timer.Bind(wxEVT_TIMER, [this, deleted_outright](wxTimerEvent&) {
                if (acted || !Orvantel::Widgets::box_open_for(owner))
                    return;
                acted = true;
                if (deleted_outright) {
                    delete owner;
                    return;
                }
                ended = Orvantel::Widgets::end_boxes_of(owner);
                open_after = Orvantel::Widgets::box_open_for(owner);
                owner->Destroy();
            });
            timer.Start(50);
        }
        wxDialog* owner;
        bool acted = false, ended = false, open_after = false;
        wxTimer timer;
    };
    for (const bool deleted_outright : {false, true}) {
        for (const Box_Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (deleted_outright ? ", window deleted outright" : ", window closed"));
            Going_Window going(frame, "Zivizuv", deleted_outright);
            Message_Request r = c.request;
            r.parent = going.owner;
            const Orvantel::Message_Answer answer = Orvantel::show_message(r);
            going.timer.Stop();
            EXPECT_TRUE(going.acted) << "the box ran";
            EXPECT_EQ(going.ended, !deleted_outright);
            EXPECT_FALSE(going.open_after);
            EXPECT_EQ(answer.button, c.answer);
            window_test::pump();
            for (wxWindow* w : wxTopLevelWindows)
                EXPECT_FALSE(w != frame && w->IsShown()) << "left on the screen: " << w->GetLabel().utf8_string();
        }
        // The program's own box (OK with Cancel), on the stack of its caller as the program uses it.
        Going_Window going(frame, "Connect Camera", deleted_outright);
        bool cancelled = false;
        {
            QZ_MessageBox box(going.owner);
            box.show("Notice", "The camera is not responding.", 3, &cancelled);
        }
        going.timer.Stop();
        EXPECT_TRUE(going.acted);
        EXPECT_TRUE(cancelled) << "answered as Cancel";
        window_test::pump();
    }
}

ORV_GUI_TEST_MAIN()
