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
#include <string>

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
    }
    ~X_Input()
    {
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
    void settle()
    {
        XFlush(display);
        frame_test::pump(std::chrono::milliseconds(20));
    }
    using button_fn = int (*)(Display*, unsigned, int, unsigned long);
    using motion_fn = int (*)(Display*, int, int, int, unsigned long);
    using key_fn = int (*)(Display*, unsigned, int, unsigned long);
    Display* display = nullptr;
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
