/*
 * Drives the program's windows from the test's own thread and reads back what they show. Input
 * takes one of two ways. The free functions build a wx event and hand it straight to a control,
 * which needs neither focus nor pointer; X_Input sends fake input to the X server, so the window
 * manager, GTK and the focus all take part. That input arrives later, so its methods either pump
 * for a fixed time (settle) or wait until the toolkit has read the release (handled). The timers
 * that answer dialogs run only while some event loop does, which includes a dialog's own. The last
 * functions look at pixels, of an image or of the root window.
 */
#include "window_test/window_test.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <set>

namespace window_test {

// ---- the toolkit's loop ----------------------------------------------------------------------

void pump()
{
    // Several rounds, because a handler may queue further events that only a later round delivers.
    // Yield(true) returns quietly when a yield is already running.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

void pump(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    // Even a time of zero gives one yield. The short sleep keeps the wait from occupying a whole
    // core.
    do {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

bool wait_still(const wxWindow* window, std::chrono::milliseconds still, int seconds)
{
    // Starts as an empty rectangle, so the first reading of a placed window counts as a move.
    // Every move, and every reading while the window is hidden, restarts the clock: with `still`
    // at 200 ms, a window last seen moving at 150 ms passes at 350 ms at the earliest.
    wxRect last;
    auto still_since = std::chrono::steady_clock::now();
    return pump_until(
        [&] {
            const wxRect now = window->GetScreenRect();
            const auto t = std::chrono::steady_clock::now();
            if (now != last || !window->IsShownOnScreen())
                still_since = t;
            last = now;
            return t - still_since >= still;
        },
        seconds);
}

// ---- windows ---------------------------------------------------------------------------------

bool alive(const wxWindow* window)
{
    // Only addresses are compared and `window` is never dereferenced, so the pointer may belong to
    // a window already deleted. A child control gives false, since the list holds top-level
    // windows.
    for (const wxWindow* w : wxTopLevelWindows)
        if (w == window)
            return true;
    return false;
}

// Depth first: each window comes directly before its own descendants. The parent itself is not in
// the result.
std::vector<wxWindow*> all_windows(wxWindow* parent)
{
    std::vector<wxWindow*> out;
    for (wxWindow* w : parent->GetChildren()) {
        out.push_back(w);
        const std::vector<wxWindow*> inner = all_windows(w);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

wxWindow* shown_named(const wxString& name)
{
    // Compares the window's name, not its title. A hidden window of the same name is passed over.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == name && w->IsShown())
            return w;
    return nullptr;
}

wxDialog* innermost_modal()
{
    // The last modal dialog in the list wins. Windows join that list when they are created, so the
    // order is that of creation, not of ShowModal calls.
    wxDialog* innermost = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
            innermost = d;
    return innermost;
}

Modal_Closer::Modal_Closer()
{
    // Each tick cancels whatever is modal at that moment, wx dialogs and GTK's own alike. The tick
    // is delivered by the loop of the very dialog it ends, so a test blocked in ShowModal gets
    // free again. Titles are kept for wx dialogs; native ones are only counted.
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                titles.push_back(d->GetTitle().utf8_string());
                d->EndModal(wxID_CANCEL);
            }
        for (void* dialog : shown_native_dialogs()) {
            answer_native_dialog(dialog, native_cancel);
            ++native_cancelled;
        }
    });
    timer.Start(50);
}

// ---- polls for modal dialogs ------------------------------------------------------------------

void Modal_Poll::Notify()
{
    // The timer keeps ticking until open() holds, then the action runs exactly once.
    if (finished || !open())
        return;
    // Stopped before the action: a click inside it runs the toolkit's loop, and this timer with it.
    finished = true;
    Stop();
    // Spans the whole action, nested loops included. `finished` is already true by then, so the
    // two flags together tell a poll that is acting from one that is done.
    running = true;
    act();
    running = false;
}

namespace {

std::vector<std::unique_ptr<Modal_Poll>>& polls()
{
    // Allocated and never freed, so no poll's timer is destroyed during static destruction, when
    // the toolkit may already be gone.
    static auto* armed = new std::vector<std::unique_ptr<Modal_Poll>>;
    return *armed;
}

// Deletes every poll once its test has ended (no handler of one runs then). One still waiting
// is named: the dialog it waited for never opened.
class Poll_Sweeper : public ::testing::EmptyTestEventListener {
    // The message goes to stderr and does not fail the test. Clearing matters as much as
    // reporting: a poll left armed could act on a dialog of the next test.
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        for (const auto& poll : polls())
            if (!poll->idle())
                std::fprintf(stderr, "%s.%s: a modal dialog waited for never opened\n", test.test_suite_name(),
                             test.name());
        polls().clear();
    }
};

} // namespace

void arm(std::unique_ptr<Modal_Poll> poll)
{
    // The first call registers the sweeper, once per process. GoogleTest takes ownership of the
    // listener, and it already hears the end of the test that is running now.
    static const bool sweeping = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Poll_Sweeper);
        return true;
    }();
    (void)sweeping;
    auto& armed = polls();
    // arm may be called from inside another poll's action. idle() has to be false for that poll,
    // because erasing it would destroy an object whose Notify is still on the stack.
    armed.erase(std::remove_if(armed.begin(), armed.end(), [](const auto& p) { return p->idle(); }), armed.end());
    poll->Start(20);
    armed.push_back(std::move(poll));
}

// ---- GTK's own dialogs -------------------------------------------------------------------------

std::vector<void*> shown_native_dialogs(const char* type_function)
{
    // Has the layout of GLib's GList, as no GLib header is included here. The order of the three
    // fields must stay data, next, prev.
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    using list_fn = List* (*)();
    using free_fn = void (*)(List*);
    using type_fn = unsigned long (*)();
    using is_a_fn = int (*)(void*, unsigned long);
    using visible_fn = int (*)(void*);
    static const auto list = reinterpret_cast<list_fn>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    static const auto free_list = reinterpret_cast<free_fn>(dlsym(RTLD_DEFAULT, "g_list_free"));
    static const auto is_a = reinterpret_cast<is_a_fn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto visible = reinterpret_cast<visible_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
    // Not static like the others: the name differs from call to call, and a cached pointer would
    // keep the type of the first one.
    const auto type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, type_function));
    std::vector<void*> out;
    // If a single symbol cannot be found, the result is empty, the same as when no dialog is
    // shown.
    if (!list || !free_list || !type || !is_a || !visible)
        return out;
    List* all = list();
    for (List* at = all; at; at = at->next)
        if (is_a(at->data, type()) && visible(at->data))
            out.push_back(at->data);
    // Frees the list's cells only; the windows in it belong to GTK.
    free_list(all);
    return out;
}

void answer_native_dialog(void* dialog, int response)
{
    using respond_fn = void (*)(void*, int);
    // gtk_dialog_response emits the dialog's response signal, as pressing one of its buttons does.
    // Without the symbol nothing is sent.
    static const auto respond = reinterpret_cast<respond_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (respond)
        respond(dialog, response);
}

// ---- what a user's click, choice or key sends ------------------------------------------------

void click(wxWindow* button)
{
    // The handler runs inside this call. If it opens a modal dialog, the call returns only after
    // that dialog ends, so whatever answers the dialog must be armed beforehand.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

void click(wxWindow* parent, int id)
{
    wxWindow* button = parent->FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    // An event handed over directly would run a disabled button's handler too, hence this check. A
    // failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(button->IsEnabled()) << "button " << id << " (" << button->GetLabel().utf8_string()
                                     << ") is disabled";
    click(button);
}

void send_click(wxWindow* parent, int id)
{
    // No test for being enabled here, unlike click(parent, id): the handler runs even when the
    // button is disabled.
    wxWindow* button = parent->FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    click(button);
}

void choose(wxChoice* choice, int n)
{
    // SetSelection sends no event, so the handler would not hear of the change without the one
    // built below.
    choice->SetSelection(n);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(n);
    // With n = -1 (nothing selected) the event is still sent, with an empty string; GetString
    // would not accept that index.
    if (n >= 0 && unsigned(n) < choice->GetCount())
        event.SetString(choice->GetString(unsigned(n)));
    choice->HandleWindowEvent(event);
}

void open_list(wxComboBox* list)
{
    // The list does not appear on the screen. Only the program's dropdown handler runs, for
    // instance one that fills the list.
    wxCommandEvent event(wxEVT_COMBOBOX_DROPDOWN, list->GetId());
    event.SetEventObject(list);
    list->HandleWindowEvent(event);
}

void choose(wxComboBox* list, int n)
{
    // The event carries the index but no string, unlike the wxChoice version, so a handler has to
    // read the text from the control.
    list->SetSelection(n);
    wxCommandEvent event(wxEVT_COMBOBOX, list->GetId());
    event.SetEventObject(list);
    event.SetInt(n);
    list->HandleWindowEvent(event);
}

void activate(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    // Only the activation is sent; the tree's selection stays as it was.
    wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree, item);
    tree->HandleWindowEvent(event);
}

void choose(wxWindow* parent, int id, const wxString& item)
{
    auto* choice = dynamic_cast<wxChoice*>(parent->FindWindow(id));
    ASSERT_NE(choice, nullptr) << "no choice " << id;
    // FindString ignores case by default, so the first entry equal to `item` apart from case is
    // chosen.
    const int n = choice->FindString(item);
    ASSERT_NE(n, wxNOT_FOUND) << "no " << item.utf8_string() << " in choice " << id;
    choose(choice, n);
}

void tick(wxCheckBox* box, bool on)
{
    // SetValue changes the box silently; the event below is what the program's handler sees.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->HandleWindowEvent(event);
}

void pick(wxRadioButton* radio)
{
    // Selecting this button clears the others of its group, but an event is sent for this one
    // alone.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->HandleWindowEvent(event);
}

void press_enter(wxTextCtrl* field)
{
    // The toolkit sends this event for a real key only to fields made with wxTE_PROCESS_ENTER;
    // here it is sent whatever the field's style.
    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
    event.SetEventObject(field);
    event.SetString(field->GetValue());
    field->HandleWindowEvent(event);
}

void slide(wxSlider* slider, int value)
{
    slider->SetValue(value);
    // The order in which a drag of the thumb reports itself: moving, let go, final value. Each
    // event carries GetValue(), the position the slider really took. No wxEVT_SLIDER is sent;
    // slide_command is for handlers bound to that.
    for (wxEventType kind : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED}) {
        wxScrollEvent event(kind, slider->GetId(), slider->GetValue(), wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->HandleWindowEvent(event);
    }
}

void slide_command(wxSlider* slider, int value)
{
    // The counterpart of slide for handlers of wxEVT_SLIDER, which get this one event and no
    // scroll events.
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->HandleWindowEvent(event);
}

void mouse_drag(wxWindow* window, wxPoint from, wxPoint to)
{
    // The button state is set by hand, because handlers that ask Dragging() or LeftIsDown() read
    // it from the event and not from the mouse. Positions are relative to the window.
    const auto send = [window](wxEventType type, wxPoint at, bool down) {
        wxMouseEvent e(type);
        e.SetEventObject(window);
        e.SetPosition(at);
        e.m_leftDown = down;
        window->HandleWindowEvent(e);
    };
    send(wxEVT_LEFT_DOWN, from, true);
    // A stop halfway, so a handler sees a movement in progress: from (10,10) to (30,50) it is at
    // (20,30).
    send(wxEVT_MOTION, (from + to) / 2, true);
    send(wxEVT_MOTION, to, true);
    send(wxEVT_LEFT_UP, to, false);
}

void close_box(wxWindow* window)
{
    // What becomes of the window is up to its close handler, which may also veto.
    wxCloseEvent event(wxEVT_CLOSE_WINDOW, window->GetId());
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
}

void press_escape(wxWindow* window)
{
    // wxEVT_CHAR_HOOK travels up through the parents, unlike other key events, so `window` may
    // also be a control inside the dialog that is to react.
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
}

// SetValue, unlike ChangeValue, sends a wxEVT_TEXT, so handlers run as they do for typing. Text
// that is not valid UTF-8 becomes an empty string.
void type(wxTextCtrl* field, const std::string& text) { field->SetValue(wxString::FromUTF8(text.data(), text.size())); }

std::string text(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

std::vector<std::string> items(const wxItemContainerImmutable* control)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < control->GetCount(); ++i)
        out.push_back(control->GetString(i).utf8_string());
    return out;
}

// ---- real input through the X server -----------------------------------------------------------

namespace {

// GDK's calls, looked up in place as the widgets' modality does: the toolkit has GTK loaded.
struct Gdk {
    using display_fn = void* (*)();
    using one_fn = void* (*)(void*);
    using sync_fn = void (*)(void*);
    using at_fn = void* (*)(void*, int*, int*);
    using data_fn = void (*)(void*, void**);
    using ancestor_fn = int (*)(void*, void*);
    using pending_fn = int (*)();
    using filter_fn = int (*)(void*, void*, void*);
    using add_filter_fn = void (*)(void*, filter_fn, void*);
    display_fn display = fn<display_fn>("gdk_display_get_default");
    one_fn default_seat = fn<one_fn>("gdk_display_get_default_seat");
    one_fn seat_pointer = fn<one_fn>("gdk_seat_get_pointer");
    sync_fn sync = fn<sync_fn>("gdk_display_sync");
    at_fn window_at = fn<at_fn>("gdk_device_get_window_at_position");
    data_fn user_data = fn<data_fn>("gdk_window_get_user_data");
    ancestor_fn is_ancestor = fn<ancestor_fn>("gtk_widget_is_ancestor");
    pending_fn pending = fn<pending_fn>("gtk_events_pending");
    using lookup_fn = void* (*)(void*, unsigned long);
    // Left out of ready(), because only the focus check needs it; own_window tests it separately.
    lookup_fn x11_lookup = fn<lookup_fn>("gdk_x11_window_lookup_for_display");
    add_filter_fn add_filter = fn<add_filter_fn>("gdk_window_add_filter");
    add_filter_fn remove_filter = fn<add_filter_fn>("gdk_window_remove_filter");
    bool ready() const
    {
        // Also calls display(), since the function can exist while no display is open.
        return display && display() && default_seat && seat_pointer && sync && window_at && user_data &&
               is_ancestor && pending && add_filter && remove_filter;
    }
    static const Gdk& get()
    {
        // The symbols are looked up at the first call and kept, null ones too, so that call must
        // come after GTK has been loaded.
        static const Gdk gdk;
        return gdk;
    }
    template <class F> static F fn(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name)); }
};

bool more_events()
{
    // Two queues count: events GDK has not dispatched yet and events wx has queued for its own
    // handlers.
    const Gdk& gdk = Gdk::get();
    return (gdk.ready() && gdk.pending()) || wxTheApp->HasPendingEvents();
}

} // namespace

// XTest is looked up at run time: the test display has the extension, the build needs no
// headers of it.
struct X_Input::Connection {
    using button_fn = int (*)(Display*, unsigned, int, unsigned long);
    using motion_fn = int (*)(Display*, int, int, int, unsigned long);
    using key_fn = int (*)(Display*, unsigned, int, unsigned long);

    Connection()
    {
        // A connection separate from the toolkit's. The server gives no order between requests of
        // two connections, which is why the waiting methods sync both.
        display = XOpenDisplay(nullptr);
        // Without the library the three function pointers stay null, ready() is false and no input
        // is sent.
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (xtst) {
            fake_button = reinterpret_cast<button_fn>(dlsym(xtst, "XTestFakeButtonEvent"));
            fake_motion = reinterpret_cast<motion_fn>(dlsym(xtst, "XTestFakeMotionEvent"));
            fake_key = reinterpret_cast<key_fn>(dlsym(xtst, "XTestFakeKeyEvent"));
        }
        int event = 0, error = 0;
        const Gdk& gdk = Gdk::get();
        if (display && gdk.ready() && XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) {
            // A null window means the events of all windows. The filter keeps `this`, so the
            // object must stay at its address until the destructor removes the filter.
            gdk.add_filter(nullptr, &count_releases, this);
            filtered = true;
        }
    }
    ~Connection()
    {
        // The probe goes before the connection it was made on.
        if (probe)
            XDestroyWindow(display, probe);
        // Function and data pointer must be the same pair as in add_filter, or GDK would keep
        // calling with a pointer to a destroyed object.
        if (filtered)
            Gdk::get().remove_filter(nullptr, &count_releases, this);
        if (display)
            XCloseDisplay(display);
        if (xtst)
            dlclose(xtst);
    }
    bool ready() const { return display && fake_button && fake_motion && fake_key; }
    void motion(wxPoint at)
    {
        if (ready())
            fake_motion(display, -1, at.x, at.y, 0);
    }
    void button(unsigned number, bool down)
    {
        if (ready())
            fake_button(display, number, down ? True : False, 0);
    }
    // The key of `sym` pressed and let go, with Shift held when the keyboard has the symbol on
    // the key's shifted level (capitals, '-' beside '_' is not).
    void key(KeySym sym)
    {
        if (!ready() || !focus_on_own_window())
            return;
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0)
            return;
        // For 'A' the key's plain level holds 'a' and its second level 'A', so Shift is needed.
        // For 'a' the plain level matches already and Shift stays up.
        const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != sym &&
                           XkbKeycodeToKeysym(display, code, 0, 1) == sym;
        const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
        if (shift)
            fake_key(display, shift_code, True, 0);
        fake_key(display, code, True, 0);
        fake_key(display, code, False, 0);
        if (shift)
            fake_key(display, shift_code, False, 0);
    }
    void key_with_control(KeySym sym)
    {
        if (!ready())
            return;
        const KeyCode code = XKeysymToKeycode(display, sym);
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        // Both keys must exist on the keyboard before anything is sent, so Control does not go
        // down by itself.
        if (code == 0 || control == 0)
            return;
        fake_key(display, control, True, 0);
        fake_key(display, code, True, 0);
        fake_key(display, code, False, 0);
        fake_key(display, control, False, 0);
    }
    void flush()
    {
        if (display)
            XFlush(display);
    }

    // Whether `w`, one of its ancestors or (a window manager's frame) one of its children is a
    // window of this process's toolkit.
    bool own_window(Window w) const
    {
        const Gdk& gdk = Gdk::get();
        if (!gdk.ready() || !gdk.x11_lookup || w == None)
            return false;
        void* const gdk_display = gdk.display();
        // Climbs from `w` towards the root, since the focus may lie on a window nested below one
        // GDK knows. The climb ends at the root or at a failed query.
        for (Window at = w; at != None && at != DefaultRootWindow(display);) {
            if (gdk.x11_lookup(gdk_display, at))
                return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, at, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            at = parent;
        }
        // A window manager's frame is the parent of our window, so the climb above misses it. Its
        // children are looked at instead, one level deep.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(display, w, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = gdk.x11_lookup(gdk_display, children[i]) != nullptr;
            if (children)
                XFree(children);
        }
        return found;
    }
    // Whether the X server sends the keyboard to a window of this test: its focus window, or
    // under a focus that follows the pointer the window under the pointer, is one of ours.
    bool x_focus_is_own()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The child reported is a direct child of the root, often a frame, which own_window can
        // resolve. Above the bare root it is None and the answer is false.
        if (focus == PointerRoot) {
            Window root = 0, child = None;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
            focus = child;
        }
        return focus != None && focus != PointerRoot && own_window(focus);
    }
    // Keys go only to a window of this test: the focus the toolkit asked for is waited for (the
    // window manager gives it in its own time), and a key is not sent while another program's
    // window has it. The toolkit's own idea of the focus is not asked: it holds as soon as the
    // toolkit asks for it, whatever the X server does.
    bool focus_on_own_window()
    {
        // 2000 rounds of at least 5 ms give the window manager 10 seconds or more. Pumping in
        // between lets the toolkit handle the focus change itself.
        for (int round = 0; round < 2000; ++round) {
            if (x_focus_is_own())
                return true;
            pump(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "X_Input: the keyboard focus is on no window of this test; nothing was typed";
        return false;
    }

    // Every X event the toolkit reads passes here first: the releases of a button or a key
    // (input comes as XInput 2 events) are counted.
    static int count_releases(void* xevent, void*, void* self)
    {
        auto* me = static_cast<Connection*>(self);
        const auto* e = static_cast<const XEvent*>(xevent);
        constexpr int key_release = 3, button_release = 5;   // XI_KeyRelease, XI_ButtonRelease
        // The event type is meaningful only together with the extension's opcode, because other
        // extensions use the same small numbers.
        if (e->type == GenericEvent && e->xcookie.extension == me->xi_opcode &&
            (e->xcookie.evtype == key_release || e->xcookie.evtype == button_release))
            ++me->releases;
        return 0;   // GDK_FILTER_CONTINUE
    }

    Display* display = nullptr;
    Window probe = 0;   // asked about, for window_manager_sync()
    int xi_opcode = 0;
    bool filtered = false;
    // Only ever grows. Callers remember the value before they send input and wait for it to rise
    // by the releases they expect.
    int releases = 0;
    void* xtst = nullptr;
    button_fn fake_button = nullptr;
    motion_fn fake_motion = nullptr;
    key_fn fake_key = nullptr;
};

namespace {

wxPoint middle(wxWindow* w)
{
    // In screen coordinates, as the fake motion event needs them.
    const wxRect r = w->GetScreenRect();
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}

KeySym key_sym(Key key)
{
    switch (key) {
    case Key::enter:
        return XK_Return;
    case Key::tab:
        return XK_Tab;
    case Key::escape:
        return XK_Escape;
    case Key::up:
        return XK_Up;
    case Key::down:
        return XK_Down;
    }
    // For a value outside the enumeration; no key carries this symbol, so nothing is pressed.
    return NoSymbol;
}

} // namespace

X_Input::X_Input() : x(std::make_unique<Connection>()) {}
// Defined here because deleting through the unique_ptr needs the complete Connection type.
X_Input::~X_Input() = default;

bool X_Input::ready() const { return x->ready(); }

void X_Input::settle()
{
    // The flush comes first, or the input would still sit in Xlib's buffer while the events are
    // pumped. The 20 ms are a fixed time, not proof that the toolkit has had the input; click_on
    // and press_key wait for that.
    x->flush();
    pump(std::chrono::milliseconds(20));
}

void X_Input::move(wxPoint at)
{
    x->motion(at);
    settle();
}

void X_Input::click(wxWindow* w)
{
    move(middle(w));
    x->button(1, true);
    // Lets the toolkit draw and handle the pressed state before the button is let go.
    settle();
    x->button(1, false);
    settle();
}

void X_Input::click_and_return(wxWindow* w)
{
    move(middle(w));
    x->button(1, true);
    x->button(1, false);
    // Nothing is pumped after the release, so the handler runs in the caller's next event loop.
    // That suits a click that opens a modal dialog, which would otherwise hold this call until it
    // ended.
    x->flush();
}

void X_Input::double_click(wxWindow* w)
{
    move(middle(w));
    // No settling between the two clicks, so they stay close enough in time to count as a double
    // click.
    for (int i = 0; i < 2; ++i) {
        x->button(1, true);
        x->button(1, false);
    }
    settle();
}

void X_Input::drag(wxPoint from, wxPoint to)
{
    move(from);
    x->button(1, true);
    settle();
    // Ten steps give the toolkit a series of motions rather than one jump. Multiplying before
    // dividing makes the last step land exactly on `to`: from 0 to 25 the stops are 2, 5, 7 and so
    // on up to 25.
    for (int step = 1; step <= 10; ++step)
        move(from + (to - from) * step / 10);
    x->button(1, false);
    settle();
}

void X_Input::wheel(wxPoint at, int notches)
{
    move(at);
    for (int i = 0; i < notches; ++i) {
        // X reports wheel turns as button clicks, and button 5 is the turn downwards. A count of
        // zero or less only moves the pointer.
        x->button(5, true);
        x->button(5, false);
        settle();
    }
}

void X_Input::type(const std::string& text)
{
    // The printable ASCII characters' key symbols are their own codes. None is sent unless
    // the focus is on a window of this test (said once for the text).
    if (!x->ready() || !x->focus_on_own_window())
        return;
    for (const char c : text) {
        // The cast through unsigned char keeps a byte above 127 from turning into a huge symbol by
        // sign extension.
        x->key(KeySym((unsigned char)c));
        settle();
    }
}

void X_Input::press(Key key)
{
    x->key(key_sym(key));
    settle();
}

void X_Input::press_control(char letter)
{
    // The case of the letter makes no difference: 'a' and 'A' sit on the same key, and Shift is
    // not pressed.
    x->key_with_control(KeySym((unsigned char)letter));
    settle();
}

bool X_Input::click_on(wxWindow* w)
{
    if (!aim_at(w))
        return false;
    // Read after aiming and before the press, so that exactly the release sent below raises it.
    const int before = x->releases;
    x->button(1, true);
    x->button(1, false);
    handled(before + 1);
    return true;
}

bool X_Input::double_click_on(wxWindow* w)
{
    if (!aim_at(w))
        return false;
    const int before = x->releases;
    for (int i = 0; i < 2; ++i) {
        x->button(1, true);
        x->button(1, false);
    }
    // Two clicks, so two releases have to come through.
    handled(before + 2);
    return true;
}

void X_Input::press_key(Key key)
{
    // Taken before key(), which may pump events while it waits for the focus.
    const int before = x->releases;
    x->key(key_sym(key));
    handled(before + 1);
}

void X_Input::handled(int count)
{
    // Makes the server process the fake input before the toolkit's connection is asked for it.
    XSync(x->display, False);
    const Gdk& gdk = Gdk::get();
    if (gdk.ready() && x->filtered)
        for (int round = 1; x->releases < count; ++round) {
            if (round == 2000)
                std::fprintf(stderr, "X_Input: the toolkit has not had the click or the key yet\n");
            gdk.sync(gdk.display());
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    deliver();
}

void X_Input::deliver()
{
    // First our connection, then GDK's: what we sent has taken effect in the server before the
    // toolkit collects the resulting events. At least two yields follow, and more while either
    // queue holds something.
    XSync(x->display, False);
    const Gdk& gdk = Gdk::get();
    if (gdk.ready())
        gdk.sync(gdk.display());
    // (Inside a yield of the toolkit already, whoever runs it delivers the events.)
    for (int round = 0; round < 2 || more_events(); ++round)
        if (!wxTheApp->Yield(true))
            break;
}

void X_Input::window_manager_sync()
{
    // A round trip to the window manager. It is asked for the frame size of a window of ours and
    // answers by setting a property on it. Once the answer is here, it has got past the requests
    // that reached it earlier, such as showing or moving a window.
    Display* const display = x->display;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (!x->probe) {
        // Never mapped, so it does not appear on the screen. It is made once and reused by later
        // calls.
        x->probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Without this mask the server would not report the property change that is the answer.
        XSelectInput(display, x->probe, PropertyChangeMask);
    }
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = x->probe;
    ask.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    ask.xclient.format = 32;
    // Sent to the root window with these two masks, the form in which a window manager receives
    // client messages.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(display);
    for (int round = 1;; ++round) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == PropertyNotify && e.xproperty.window == x->probe && e.xproperty.atom == extents)
                return;
        }
        // Said once; the loop then keeps waiting for the answer.
        if (round == 2000)
            std::fprintf(stderr, "X_Input: the window manager does not answer\n");
        pump(std::chrono::milliseconds(5));
    }
}

void X_Input::wait_placed(wxWindow* w)
{
    eventually([&] { return w->IsShownOnScreen(); }, "a window to be shown");
    // `last` starts empty, so a visible window needs at least two rounds. It counts as placed when
    // its rectangle is the same before and after a full round trip.
    for (wxRect last;;) {
        // The first deliver sends out the toolkit's own requests before the window manager is
        // asked; the second brings in the moves and resizes it made.
        deliver();
        window_manager_sync();
        deliver();
        const wxRect now = w->GetScreenRect();
        if (now == last)
            return;
        last = now;
    }
}

bool X_Input::pointer_over(wxWindow* w)
{
    const Gdk& gdk = Gdk::get();
    if (!gdk.ready() || !w || !w->GetHandle())
        return false;
    int px = 0, py = 0;
    // GDK answers null when the topmost window there is not one of its own, so a control covered
    // by another program's window is not taken as hit.
    void* const under = gdk.window_at(gdk.seat_pointer(gdk.default_seat(gdk.display())), &px, &py);
    void* widget = nullptr;
    if (under)
        gdk.user_data(under, &widget);
    // A control may consist of several GTK widgets, so a hit on a widget inside it counts too.
    return widget && (widget == w->GetHandle() || gdk.is_ancestor(widget, w->GetHandle()));
}

bool X_Input::aim_at(wxWindow* w)
{
    wxRect aimed;
    // Counts rounds in a row in which the window rested but the pointer was not over it; a move
    // sets it back to 0. For a window that rests but is covered, the first round records its
    // place, the next three count 1, 2, 3, and the result is false.
    for (int still = 0; still < 3;) {
        const wxRect r = w->GetScreenRect();
        if (r == aimed && pointer_over(w))
            return true;
        still = r == aimed ? still + 1 : 0;
        aimed = r;
        x->motion(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
        deliver();
        // The window rests yet is not under the pointer: the window manager may still have to
        // raise or map it, so it is given time to catch up.
        if (still > 0)
            window_manager_sync();
    }
    return false;
}

void scroll_into_view(wxWindow* field)
{
    for (wxWindow* w = field->GetParent(); w; w = w->GetParent())
        if (auto* column = dynamic_cast<wxScrolledWindow*>(w)) {
            // Only the nearest scrolled ancestor is considered, and it is scrolled only when the
            // field sticks out at the top or bottom.
            const wxRect seen = column->GetScreenRect();
            const wxRect at = field->GetScreenRect();
            if (at.y < seen.y || at.GetBottom() > seen.GetBottom()) {
                int ux = 1, uy = 1;
                column->GetScrollPixelsPerUnit(&ux, &uy);
                int vx = 0, vy = 0;
                column->GetViewStart(&vx, &vy);
                // Puts the field's top at half the visible height. With the view at unit 3 of 10
                // pixels, the field 400 below the visible top and a height of 300, target is 30 +
                // 400 - 150 = 280, which is unit 28.
                const int target = vy * std::max(uy, 1) + (at.y - seen.y) - seen.height / 2;
                // -1 leaves the horizontal position alone. A scroll rate of 0 is treated as 1 to
                // avoid dividing by zero, and a field near the top gives 0 rather than a negative
                // unit.
                column->Scroll(-1, std::max(0, target / std::max(uy, 1)));
                pump(std::chrono::milliseconds(100));
            }
            return;
        }
}

bool list_open(wxChoice* choice)
{
    using get_fn = void (*)(void*, const char*, ...);
    static const auto get = reinterpret_cast<get_fn>(dlsym(RTLD_DEFAULT, "g_object_get"));
    int shown = 0;
    // g_object_get takes name and address pairs up to a null pointer, so the last argument is
    // required. Without a handle or the function, the list counts as closed.
    if (get && choice->GetHandle())
        get(choice->GetHandle(), "popup-shown", &shown, nullptr);
    return shown != 0;
}

bool pick_entry(X_Input& x, wxChoice* choice, int n)
{
    // The cast makes a negative n a huge number, so this one comparison rejects both ends.
    if (!choice || !x.ready() || unsigned(n) >= choice->GetCount())
        return false;
    scroll_into_view(choice);
    if (!choice->IsShownOnScreen())
        return false;
    // The opened list starts at the current selection, and the arrow keys count from there: from 1
    // to 4 takes three presses down, and from -1 (nothing selected) to 0 takes one.
    const int from = choice->GetSelection();
    x.click(choice);
    // Keys sent before the list is up would go to the closed control instead.
    if (!pump_until([&] { return list_open(choice); }, 20))
        return false;
    for (int i = from; i < n; ++i)
        x.press(Key::down);
    for (int i = from; i > n; --i)
        x.press(Key::up);
    x.press(Key::enter);
    // Both conditions matter: the list can close without taking the entry.
    return pump_until([&] { return !list_open(choice) && choice->GetSelection() == n; }, 20);
}

// ---- the screen --------------------------------------------------------------------------------

bool save_screen(const std::filesystem::path& file)
{
    std::error_code ignored;
    // An old picture is removed first, so that a failed attempt leaves no file that looks like a
    // new one.
    std::filesystem::remove(file, ignored);
    // Only the test's own display (run_isolated.sh names the one it made): on a user's display
    // the picture would show their windows too.
    const char* display = std::getenv("DISPLAY");
    const char* own = std::getenv("ORV_TEST_OWN_DISPLAY");
    if (!display || !own || std::string(display) != own) {
        std::fprintf(stderr, "save_screen: the display is not the test's own (ORV_TEST_DISPLAY=current, or not run "
                             "through run_isolated.sh): no screenshot is taken\n");
        return false;
    }
    // The path in single quotes, each of its own quotes closed, escaped and reopened.
    std::string quoted = "'";
    // A file named a'b becomes 'a'\''b' for the shell.
    for (const char c : file.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = "import -display " + std::string(own) + " -window root " + quoted + " 2>/dev/null";
    // The error output is discarded, so the exit status is the only sign of a failure.
    return std::system(command.c_str()) == 0;
}

size_t colours_in(const wxImage& image, wxRect area, int step)
{
    // Keeps the reads inside the image. An area wholly outside it becomes empty and gives 0.
    area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    std::set<unsigned long> colours;
    // Every step-th pixel in both directions is read, so `step` must be at least 1, and a detail
    // narrower than it can be missed. The three channels are packed into one number: 255, 128, 0
    // becomes 0xff8000.
    for (int y = area.GetTop(); y <= area.GetBottom(); y += step)
        for (int x = area.GetLeft(); x <= area.GetRight(); x += step)
            colours.insert((unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
    return colours.size();
}

wxColour screen_pixel(wxPoint at)
{
    // Stays invalid (IsOk() is false) when the display or the image cannot be had.
    wxColour colour;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return colour;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), at.x, at.y, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long p = XGetPixel(image, 0, 0);
        // Takes red, green and blue as 8 bits each, with red uppermost, the usual layout of a
        // 24-bit screen.
        colour.Set((unsigned char)((p >> 16) & 0xff), (unsigned char)((p >> 8) & 0xff), (unsigned char)(p & 0xff));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

wxRect drawn_bounds(const wxRect& area)
{
    wxRect bounds;
    if (area.width <= 0 || area.height <= 0)
        return bounds;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return bounds;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (image) {
        // Start values beyond the opposite edges, so the first bright pixel sets all four. `right`
        // still at -1 afterwards means none was found, and the result stays empty.
        int left = area.width, top = area.height, right = -1, bottom = -1;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // The mean of the three channels must exceed 40: (41,41,41) counts as drawn, while
                // (0,0,120) gives 40 and counts as background.
                const int grey = int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
                if (grey > 40) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        XDestroyImage(image);
        // The edges are inclusive, hence the +1: columns 5 to 9 are 5 wide. Adding the area's
        // origin turns them back into screen coordinates.
        if (right >= 0)
            bounds = wxRect(area.x + left, area.y + top, right - left + 1, bottom - top + 1);
    }
    XCloseDisplay(display);
    return bounds;
}

} // namespace window_test
