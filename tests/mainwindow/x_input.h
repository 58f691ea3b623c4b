#pragma once
// The pointer and the keyboard of a window test, through XTest: the toolkit sees real button
// and key events from the X server, with the focus changes and popups they bring.
#include "mainwindow/frame_test_support.h"

#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace frame_test {

class X_Input {
public:
    X_Input()
    {
        display = XOpenDisplay(nullptr);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (xtst) {
            fake_button = reinterpret_cast<button_fn>(dlsym(xtst, "XTestFakeButtonEvent"));
            fake_motion = reinterpret_cast<motion_fn>(dlsym(xtst, "XTestFakeMotionEvent"));
            fake_key = reinterpret_cast<key_fn>(dlsym(xtst, "XTestFakeKeyEvent"));
        }
        int event = 0, error = 0;
        const Gdk& gdk = Gdk::get();
        if (display && gdk.ready() && XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) {
            gdk.add_filter(nullptr, &count_releases, this);
            filtered = true;
        }
    }
    ~X_Input()
    {
        if (probe)
            XDestroyWindow(display, probe);
        if (filtered)
            Gdk::get().remove_filter(nullptr, &count_releases, this);
        if (display)
            XCloseDisplay(display);
        if (xtst)
            dlclose(xtst);
    }
    X_Input(const X_Input&) = delete;
    X_Input& operator=(const X_Input&) = delete;
    bool ready() const { return display && fake_button && fake_motion && fake_key; }

    // A left click in the middle of the window as the screen shows it.
    void click(wxWindow* w)
    {
        const wxRect r = w->GetScreenRect();
        fake_motion(display, -1, r.x + r.width / 2, r.y + r.height / 2, 0);
        settle();
        fake_button(display, 1, True, 0);
        settle();
        fake_button(display, 1, False, 0);
        settle();
    }
    // The same click, but the toolkit is not run after it: for a click made from inside a modal
    // loop (a timer of it) that may end the dialog, whose deletion the toolkit would otherwise
    // carry out before the loop has returned.
    void click_and_return(wxWindow* w)
    {
        const wxRect r = w->GetScreenRect();
        fake_motion(display, -1, r.x + r.width / 2, r.y + r.height / 2, 0);
        settle();
        fake_button(display, 1, True, 0);
        fake_button(display, 1, False, 0);
        XFlush(display);
    }
    // A left click on the window itself: the pointer is moved to its middle until the toolkit
    // has it over the window (a window the window manager has just moved or sized lays its
    // controls out again, and a click aimed by the old layout lands on a neighbour), and the
    // click is then delivered and handled before this returns (see deliver()). False, and no
    // click, when another window covers it.
    bool click_on(wxWindow* w)
    {
        if (!aim_at(w))
            return false;
        const int before = releases;
        fake_button(display, 1, True, 0);
        fake_button(display, 1, False, 0);
        handled(before + 1);
        return true;
    }
    // Two left clicks on the window as the X server delivers a double click: both reach the
    // toolkit before it runs what the first one does.
    bool double_click_on(wxWindow* w)
    {
        if (!aim_at(w))
            return false;
        const int before = releases;
        for (int i = 0; i < 2; ++i) {
            fake_button(display, 1, True, 0);
            fake_button(display, 1, False, 0);
        }
        handled(before + 2);
        return true;
    }
    // A key pressed and let go, delivered and handled before this returns.
    void press_key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display, sym);
        const int before = releases;
        fake_key(display, code, True, 0);
        fake_key(display, code, False, 0);
        handled(before + 1);
    }
    // Until the toolkit has read `count` releases of a button or a key (the window manager holds
    // a click on a window until it has seen it, and lets it go on to the window in its own time)
    // and has handled them.
    void handled(int count)
    {
        XSync(display, False);
        const Gdk& gdk = Gdk::get();
        if (gdk.ready() && filtered)
            for (int round = 1; releases < count; ++round) {
                if (round == 2000)
                    std::fprintf(stderr, "X_Input: the toolkit has not had the click or the key yet\n");
                gdk.sync(gdk.display());
                wxTheApp->Yield(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        deliver();
    }
    // Until the toolkit has handled all that was sent so far: the X server has turned the fake
    // input into events (a round trip on this connection), the toolkit has read them (one on
    // its own) and has run them, and what they queued, to the end. A click that opens a modal
    // window returns once that window has ended.
    void deliver()
    {
        XSync(display, False);
        const Gdk& gdk = Gdk::get();
        if (gdk.ready())
            gdk.sync(gdk.display());
        // (Inside a yield of the toolkit already, whoever runs it delivers the events.)
        for (int round = 0; round < 2 || more_events(); ++round)
            if (!wxTheApp->Yield(true))
                break;
    }
    // Until the window manager has dealt with all that was asked of it so far: it is asked for
    // the frame of a window of this connection's own, and its answer comes after all it had
    // queued before (it handles its requests in order).
    void window_manager_sync()
    {
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        if (!probe) {
            probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            XSelectInput(display, probe, PropertyChangeMask);
        }
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = probe;
        ask.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        ask.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XFlush(display);
        for (int round = 1;; ++round) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == PropertyNotify && e.xproperty.window == probe && e.xproperty.atom == extents)
                    return;
            }
            if (round == 2000)
                std::fprintf(stderr, "X_Input: the window manager does not answer\n");
            frame_test::pump(std::chrono::milliseconds(5));
        }
    }
    // Until the window stands where the window manager and the program's placement leave it:
    // shown, and the same after a round in which the toolkit has handled all it had and the
    // window manager all that was asked of it.
    void wait_placed(wxWindow* w)
    {
        eventually([&] { return w->IsShownOnScreen(); }, "a window to be shown");
        for (wxRect last;;) {
            deliver();
            window_manager_sync();
            deliver();
            const wxRect now = w->GetScreenRect();
            if (now == last)
                return;
            last = now;
        }
    }
    // Whether the toolkit has the pointer over `w` (or one of its parts) now.
    static bool pointer_over(wxWindow* w)
    {
        const Gdk& gdk = Gdk::get();
        if (!gdk.ready() || !w || !w->GetHandle())
            return false;
        int x = 0, y = 0;
        void* const under = gdk.window_at(gdk.seat_pointer(gdk.default_seat(gdk.display())), &x, &y);
        void* widget = nullptr;
        if (under)
            gdk.user_data(under, &widget);
        return widget && (widget == w->GetHandle() || gdk.is_ancestor(widget, w->GetHandle()));
    }

    // Two left clicks in the middle of the window as the X server delivers a double click: both
    // reach the toolkit before it runs what the first one does.
    void double_click(wxWindow* w)
    {
        const wxRect r = w->GetScreenRect();
        fake_motion(display, -1, r.x + r.width / 2, r.y + r.height / 2, 0);
        settle();
        for (int i = 0; i < 2; ++i) {
            fake_button(display, 1, True, 0);
            fake_button(display, 1, False, 0);
        }
        settle();
    }
    // Each character pressed and let go (digits, lower-case letters, space, '.').
    void type(const std::string& text)
    {
        for (const char c : text) {
            const std::string name = c == ' ' ? "space" : c == '.' ? "period" : std::string(1, c);
            press(XStringToKeysym(name.c_str()));
        }
    }
    void press(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display, sym);
        fake_key(display, code, True, 0);
        fake_key(display, code, False, 0);
        settle();
    }

private:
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
        add_filter_fn add_filter = fn<add_filter_fn>("gdk_window_add_filter");
        add_filter_fn remove_filter = fn<add_filter_fn>("gdk_window_remove_filter");
        bool ready() const
        {
            return display && display() && default_seat && seat_pointer && sync && window_at && user_data &&
                   is_ancestor && pending && add_filter && remove_filter;
        }
        static const Gdk& get()
        {
            static const Gdk gdk;
            return gdk;
        }
        template <class F> static F fn(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name)); }
    };
    // Every X event the toolkit reads passes here first: the releases of a button or a key
    // (input comes as XInput 2 events) are counted.
    static int count_releases(void* xevent, void*, void* self)
    {
        auto* me = static_cast<X_Input*>(self);
        const auto* e = static_cast<const XEvent*>(xevent);
        constexpr int key_release = 3, button_release = 5;   // XI_KeyRelease, XI_ButtonRelease
        if (e->type == GenericEvent && e->xcookie.extension == me->xi_opcode &&
            (e->xcookie.evtype == key_release || e->xcookie.evtype == button_release))
            ++me->releases;
        return 0;   // GDK_FILTER_CONTINUE
    }
    static bool more_events()
    {
        const Gdk& gdk = Gdk::get();
        return (gdk.ready() && gdk.pending()) || wxTheApp->HasPendingEvents();
    }
    // The pointer to the middle of `w`, again and again as its place changes, until the toolkit
    // has it over `w` with nothing left to lay out. False when something else stays there: the
    // window has stood still through rounds in which the toolkit and the window manager have
    // handled all they had, and the pointer is still not over it (another window covers it).
    bool aim_at(wxWindow* w)
    {
        wxRect aimed;
        for (int still = 0; still < 3;) {
            const wxRect r = w->GetScreenRect();
            if (r == aimed && pointer_over(w))
                return true;
            still = r == aimed ? still + 1 : 0;
            aimed = r;
            fake_motion(display, -1, r.x + r.width / 2, r.y + r.height / 2, 0);
            deliver();
            if (still > 0)
                window_manager_sync();
        }
        return false;
    }
    void settle()
    {
        XFlush(display);
        frame_test::pump(std::chrono::milliseconds(20));
    }
    using button_fn = int (*)(Display*, unsigned, int, unsigned long);
    using motion_fn = int (*)(Display*, int, int, int, unsigned long);
    using key_fn = int (*)(Display*, unsigned, int, unsigned long);
    Display* display = nullptr;
    Window probe = 0;   // asked about, for window_manager_sync()
    int xi_opcode = 0;
    bool filtered = false;
    int releases = 0;
    void* xtst = nullptr;
    button_fn fake_button = nullptr;
    motion_fn fake_motion = nullptr;
    key_fn fake_key = nullptr;
};

// What is drawn brighter than a dark background inside `area` (screen coordinates), as the X
// server has it on the screen: the rectangle that holds all of it (empty when nothing is).
inline wxRect drawn_bounds(const wxRect& area)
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
        int left = area.width, top = area.height, right = -1, bottom = -1;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int grey = int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
                if (grey > 40) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        XDestroyImage(image);
        if (right >= 0)
            bounds = wxRect(area.x + left, area.y + top, right - left + 1, bottom - top + 1);
    }
    XCloseDisplay(display);
    return bounds;
}

// The field brought into the control column's view, as the user scrolls to it.
inline void scroll_into_view(wxWindow* field)
{
    for (wxWindow* w = field->GetParent(); w; w = w->GetParent())
        if (auto* column = dynamic_cast<wxScrolledWindow*>(w)) {
            const wxRect seen = column->GetScreenRect();
            const wxRect at = field->GetScreenRect();
            if (at.y < seen.y || at.GetBottom() > seen.GetBottom()) {
                int ux = 1, uy = 1;
                column->GetScrollPixelsPerUnit(&ux, &uy);
                int vx = 0, vy = 0;
                column->GetViewStart(&vx, &vy);
                const int target = vy * std::max(uy, 1) + (at.y - seen.y) - seen.height / 2;
                column->Scroll(-1, std::max(0, target / std::max(uy, 1)));
                frame_test::pump(std::chrono::milliseconds(100));
            }
            return;
        }
}

// Whether the choice's list is open on the screen, as the toolkit underneath has it.
inline bool list_open(wxChoice* c)
{
    using get_fn = void (*)(void*, const char*, ...);
    static const auto get = reinterpret_cast<get_fn>(dlsym(RTLD_DEFAULT, "g_object_get"));
    int shown = 0;
    if (get && c->GetHandle())
        get(c->GetHandle(), "popup-shown", &shown, nullptr);
    return shown != 0;
}

// Picks entry n of a choice as the user does: the choice scrolled into view, a click opens its
// list, the arrow keys go to the entry and Return takes it. True once the list has closed on it.
inline bool pick_entry(X_Input& x, wxChoice* c, int n)
{
    if (!c || !x.ready() || unsigned(n) >= c->GetCount())
        return false;
    scroll_into_view(c);
    if (!c->IsShownOnScreen())
        return false;
    const int from = c->GetSelection();
    x.click(c);
    if (!pump_until([&] { return list_open(c); }))
        return false;
    for (int i = from; i < n; ++i)
        x.press(XK_Down);
    for (int i = from; i > n; --i)
        x.press(XK_Up);
    x.press(XK_Return);
    return pump_until([&] { return !list_open(c) && c->GetSelection() == n; });
}

} // namespace frame_test
