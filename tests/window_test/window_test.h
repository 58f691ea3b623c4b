#pragma once
// What every window test does to a window and waits for, in one place: the toolkit's loop run
// until a state holds, the top-level windows looked for (a dialog of a type, shown or modal),
// the command events the toolkit sends for a click, a choice, a box ticked or Enter, real input
// through the X server (XTest: the pointer, the wheel and the keyboard, a choice's list opened
// and an entry taken), GTK's own dialogs, and what the screen shows (a screenshot, a pixel, what
// is drawn in an area). The X and GTK calls stay in window_test.cpp: a test includes no X header.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/colour.h>
#include <wx/ctrlsub.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxRadioButton;
class wxSlider;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeItemId;

namespace window_test {

// ---- the toolkit's loop ----------------------------------------------------------------------

// Delivers every queued event and idle handler, a few rounds over.
void pump();
// Lets the toolkit run for `time`: at least one round, however late this thread runs.
void pump(std::chrono::milliseconds time);

// Runs the toolkit until `done` holds, for at most `seconds` (a generous bound by default: the
// tests share loaded machines, and a state that comes ends the wait at once). False when the
// time ran out first.
template <typename Done>
bool pump_until(Done done, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Lets the toolkit run until `done` holds, however long that takes on a loaded machine: there
// is no bound of time (the test's own time-out is the bound), but once the wait is long a note
// on standard error names what is awaited, so that a test ended there says where it stood.
template <typename Done>
bool eventually(Done done, const char* what)
{
    for (int round = 1; !done(); ++round) {
        if (round == 2000)
            std::fprintf(stderr, "still waiting for %s\n", what);
        pump(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs the toolkit until the window stands shown at one place on the screen for `still` (the
// window manager places and sizes a window in steps, each of which can take a while to reach the
// screen on a loaded machine), for at most `seconds`. False when it did not settle in that time.
bool wait_still(const wxWindow* window, std::chrono::milliseconds still, int seconds);

// ---- windows ---------------------------------------------------------------------------------

// Whether the window is still one of the top-level windows (it goes once the toolkit has
// deleted it).
bool alive(const wxWindow* window);

// The first window of type T below `parent`, depth first (not `parent` itself).
template <class T>
T* find_child(wxWindow* parent)
{
    for (wxWindow* w : parent->GetChildren()) {
        if (auto* t = dynamic_cast<T*>(w))
            return t;
        if (auto* t = find_child<T>(w))
            return t;
    }
    return nullptr;
}

// Every window below `parent`, depth first.
std::vector<wxWindow*> all_windows(wxWindow* parent);

// Which top-level windows count: any that is not being deleted, a shown one, or a modal one.
enum class Top_Level { any, shown, modal };

// The first top-level window of type T that `which` counts, or null.
template <class T>
T* top_level(Top_Level which = Top_Level::any)
{
    for (wxWindow* w : wxTopLevelWindows) {
        auto* t = dynamic_cast<T*>(w);
        if (!t || w->IsBeingDeleted())
            continue;
        if (which == Top_Level::shown && !w->IsShown())
            continue;
        if (which == Top_Level::modal && !(dynamic_cast<wxDialog*>(w) && static_cast<wxDialog*>(w)->IsModal()))
            continue;
        return t;
    }
    return nullptr;
}

// The first shown top-level window of that name (wxWindow::GetName), or null.
wxWindow* shown_named(const wxString& name);

// How many top-level windows of type T there are (not counting those being deleted).
template <class T>
int top_levels()
{
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<T*>(w) && !w->IsBeingDeleted())
            ++n;
    return n;
}

// The innermost modal dialog (the one opened last), or null.
wxDialog* innermost_modal();

// A poll for one modal dialog, owned by this layer: it stops once it has run its action, and is
// deleted where none of its handlers can be running (before the next poll is armed, and at the
// end of every test), so that none outlives the test that armed it.
class Modal_Poll : public wxTimer {
public:
    void Notify() final;
    bool idle() const { return finished && !running; }

protected:
    // Whether the awaited dialog is open; then the action, on it.
    virtual bool open() = 0;
    virtual void act() = 0;

private:
    bool finished = false;
    bool running = false;
};
void arm(std::unique_ptr<Modal_Poll> poll);

// Runs `action` on the modal dialog of type T once it is open, looked for every 20 ms by a timer
// (run by whatever loop runs then: the dialog's own modal loop). A poll queued as an event would
// be run again at once by the turns of the toolkit a click inside the action makes, before the
// click itself is delivered.
template <class T>
void when_modal(std::function<void(T*)> action)
{
    class Poll : public Modal_Poll {
    public:
        explicit Poll(std::function<void(T*)> a) : action(std::move(a)) {}

    private:
        bool open() override { return (dialog = top_level<T>(Top_Level::modal)) != nullptr; }
        void act() override { action(dialog); }
        std::function<void(T*)> action;
        T* dialog = nullptr;
    };
    arm(std::make_unique<Poll>(std::move(action)));
}

// Drives the modal dialog of type T while it lives: every 20 ms a timer of the toolkit's loop
// (the dialog's modal loop runs it too, and handles the clicks a step makes there) runs `step`
// on the open dialog, until a step returns true.
template <class T>
class Modal_Driver : public wxTimer {
public:
    explicit Modal_Driver(std::function<bool(T*)> s) : step(std::move(s)) { Start(20); }
    void Notify() override
    {
        // A click's own wait for the toolkit runs the timer again: one step at a time.
        if (stepping)
            return;
        stepping = true;
        if (T* d = top_level<T>(Top_Level::modal); d && step(d))
            Stop();
        stepping = false;
    }

private:
    std::function<bool(T*)> step;
    bool stepping = false;
};

// Ends every modal dialog that opens while it lives as Cancel does (recording its title), and
// gives GTK's own dialogs (its colour chooser and file choosers) GTK's Cancel, so that a test
// can reach every item of a window that opens one.
class Modal_Closer {
public:
    Modal_Closer();
    std::vector<std::string> titles;
    int native_cancelled = 0;

private:
    wxTimer timer;
};

// ---- GTK's own dialogs -------------------------------------------------------------------------
// GTK's native dialogs (its file and colour choosers, its message boxes) are none of the
// toolkit's top-level windows. The toolkit keeps GTK to itself: its functions are looked up in
// the running program.

// The shown GTK windows of the GTK type `type_function` names (a GTK "..._get_type" function).
std::vector<void*> shown_native_dialogs(const char* type_function = "gtk_dialog_get_type");
// GTK's answer to one of them, as its buttons give it (a GTK response number).
void answer_native_dialog(void* dialog, int response);
constexpr int native_cancel = -6;   // GTK_RESPONSE_CANCEL

// ---- what a user's click, choice or key sends ------------------------------------------------
// The command events the toolkit sends for each, delivered to the control's own handler (and
// from there to its parents), as the toolkit delivers them.

// The click of `button`, whatever its state.
void click(wxWindow* button);
// The click of the button `id` below `parent`: the test fails when it is missing or disabled
// (no user can click it then).
void click(wxWindow* parent, int id);
// The click of the button `id` below `parent` sent whatever the button's state: the test fails
// only when it is missing.
void send_click(wxWindow* parent, int id);
// Entry `n` of the choice chosen (its selection set first, as the toolkit does).
void choose(wxChoice* choice, int n);
// The drop-down list of the combo box opened (as a click on its arrow does), and entry `n` of
// it chosen.
void open_list(wxComboBox* list);
void choose(wxComboBox* list, int n);
// The tree's item double-clicked (activated).
void activate(wxTreeCtrl* tree, const wxTreeItemId& item);
// The entry that reads `item` chosen from the choice `id` below `parent`; the test fails
// without that choice or that entry.
void choose(wxWindow* parent, int id, const wxString& item);
// The box ticked or cleared.
void tick(wxCheckBox* box, bool on);
// The radio button chosen.
void pick(wxRadioButton* radio);
// Enter pressed in the field.
void press_enter(wxTextCtrl* field);
// The slider dragged to `value` and let go: the scroll events of the drag and the release.
void slide(wxSlider* slider, int value);
// The slider moved to `value`: the command event the move sends (to a handler of wxEVT_SLIDER).
void slide_command(wxSlider* slider, int value);
// A left-button drag across the window from `from` to `to` (in its own pixels): the mouse events
// the toolkit sends it, button down, two moves and button up.
void mouse_drag(wxWindow* window, wxPoint from, wxPoint to);
// The window's close box in its title bar clicked: the close event it sends.
void close_box(wxWindow* window);
// Escape pressed in the window, as the toolkit hands a key to a window first (its char hook).
void press_escape(wxWindow* window);

// The text set into the field, which raises the text event as typing does.
void type(wxTextCtrl* field, const std::string& text);
// What the field holds, as UTF-8.
std::string text(const wxTextCtrl* field);
// The entries of a choice or list, as UTF-8.
std::vector<std::string> items(const wxItemContainerImmutable* control);

// ---- real input through the X server -----------------------------------------------------------

// The keys a test presses through the X server.
enum class Key { enter, tab, escape, up, down };

// The pointer and the keyboard of a window test, through XTest: the toolkit sees real button
// and key events from the X server, with the focus changes and popups they bring. Without the
// display or its XTest extension (ready() false) nothing is sent.
class X_Input {
public:
    X_Input();
    ~X_Input();
    X_Input(const X_Input&) = delete;
    X_Input& operator=(const X_Input&) = delete;
    bool ready() const;

    // The pointer moved to `at` (screen coordinates).
    void move(wxPoint at);
    // A left click in the middle of the window as the screen shows it.
    void click(wxWindow* w);
    // The same click, but the toolkit is not run after it: for a click made from inside a
    // modal loop (a timer of it) that may end the dialog, whose deletion the toolkit would
    // otherwise carry out before the loop has returned.
    void click_and_return(wxWindow* w);
    // Two left clicks in the middle of the window as the X server delivers a double click:
    // both reach the toolkit before it runs what the first one does.
    void double_click(wxWindow* w);
    // Button 1 pressed at `from`, moved to `to` in steps, let go there.
    void drag(wxPoint from, wxPoint to);
    // The wheel turned `notches` clicks towards the user (down) with the pointer at `at`.
    void wheel(wxPoint at, int notches);
    // Each character pressed and let go (printable ASCII; Shift held for those that need it).
    void type(const std::string& text);
    void press(Key key);
    // The key of a lower-case letter pressed and let go with Control held (Ctrl+L, Ctrl+A).
    void press_control(char letter);

    // A left click on the window itself: the pointer is moved to its middle until the toolkit
    // has it over the window (a window the window manager has just moved or sized lays its
    // controls out again, and a click aimed by the old layout lands on a neighbour), and the
    // click is then delivered and handled before this returns (see deliver()). False, and no
    // click, when another window covers it.
    bool click_on(wxWindow* w);
    // Two left clicks on the window as the X server delivers a double click: both reach the
    // toolkit before it runs what the first one does.
    bool double_click_on(wxWindow* w);
    // A key pressed and let go, delivered and handled before this returns.
    void press_key(Key key);
    // Until the toolkit has read `count` releases of a button or a key (the window manager holds
    // a click on a window until it has seen it, and lets it go on to the window in its own time)
    // and has handled them.
    void handled(int count);
    // Until the toolkit has handled all that was sent so far: the X server has turned the fake
    // input into events (a round trip on this connection), the toolkit has read them (one on
    // its own) and has run them, and what they queued, to the end. A click that opens a modal
    // window returns once that window has ended.
    void deliver();
    // Until the window manager has dealt with all that was asked of it so far: it is asked for
    // the frame of a window of this connection's own, and its answer comes after all it had
    // queued before (it handles its requests in order).
    void window_manager_sync();
    // Until the window stands where the window manager and the program's placement leave it:
    // shown, and the same after a round in which the toolkit has handled all it had and the
    // window manager all that was asked of it.
    void wait_placed(wxWindow* w);
    // Whether the toolkit has the pointer over `w` (or one of its parts) now.
    static bool pointer_over(wxWindow* w);

private:
    // The pointer to the middle of `w`, again and again as its place changes, until the toolkit
    // has it over `w` with nothing left to lay out. False when something else stays there: the
    // window has stood still through rounds in which the toolkit and the window manager have
    // handled all they had, and the pointer is still not over it (another window covers it).
    bool aim_at(wxWindow* w);
    void settle();
    struct Connection;
    std::unique_ptr<Connection> x;
};

// The control column (the scrolled window around `field`) scrolled to show the field, as the
// user scrolls to it.
void scroll_into_view(wxWindow* field);
// Whether the choice's list is open on the screen, as the toolkit underneath has it.
bool list_open(wxChoice* choice);
// Entry `n` of a choice picked as the user does: the choice scrolled into view, a click opens
// its list, the arrow keys go to the entry and Return takes it. True once the list has closed
// on it.
bool pick_entry(X_Input& x, wxChoice* choice, int n);

// ---- the screen --------------------------------------------------------------------------------

// The whole screen as the X server shows it, written to `file` as a PNG. False when it could not
// be taken.
bool save_screen(const std::filesystem::path& file);
// How many colours `image` shows inside `area` (the part of it on the image), every `step`-th
// pixel of every `step`-th row: a blank screenshot shows one or two.
size_t colours_in(const wxImage& image, wxRect area, int step = 1);
// The colour the screen shows at `at` (screen coordinates); not IsOk() when it cannot be read.
wxColour screen_pixel(wxPoint at);
// What is drawn brighter than a dark background inside `area` (screen coordinates), as the X
// server has it on the screen: the rectangle that holds all of it (empty when nothing is).
wxRect drawn_bounds(const wxRect& area);

#ifdef ORV_ARTIFACT_DIR
// The folder for screenshots kept after the run (the test's build names it).
inline std::filesystem::path artifact_dir()
{
    std::filesystem::path dir = std::filesystem::path(ORV_ARTIFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}
#endif

} // namespace window_test
