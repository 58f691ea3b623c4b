/*
 * Runs work on a worker thread while the calling thread waits, silently at first and then, if the
 * work is still going, inside a modal box. The worker reports its end and any exception through a
 * mutex-guarded Busy_Work on the caller's stack, which the box polls from a timer. Cancelling only
 * asks: the box stays until the worker reports that it has ended, and the caller joins the thread
 * before returning. Close requests arrive separately, as one global flag read on each tick plus a
 * locked list of flags set at once.
 */
#include "app/widgets/busy_wait.h"

#include "app/widgets/dialog_placement.h"
#include "app/widgets/modality.h"
#include "app/widgets/widget_fonts.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvantel {

namespace {

std::atomic<bool> close_request{false};
std::mutex close_flags_lock;
// Holds borrowed pointers, added and removed by Cancel_On_Close; touch the list only with
// close_flags_lock held.
std::vector<std::atomic<bool>*>& close_flags()
{
    static std::vector<std::atomic<bool>*> flags;
    return flags;
}

std::function<void(Busy_Box&)>& busy_observer()
{
    static std::function<void(Busy_Box&)> observer;
    return observer;
}

// What the worker and the box share: the box polls `done` on its timer.
struct Busy_Work {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // Written by the worker under the lock, and read by the caller without it only after the join.
    std::exception_ptr failure;

    bool finished()
    {
        std::lock_guard hold(lock);
        return done;
    }
};

// The box of run_with_busy_window: it ends with its work, and only then.
class Busy_Wait_Box : public Busy_Box {
public:
    Busy_Wait_Box(wxWindow* parent, const wxString& title, const wxString& text, Busy_Work& work,
                  const std::function<void()>& cancel_work)
        : Busy_Box(parent, title, text, cancel_work), shared(work), timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        timer.Start(50);
    }
    ~Busy_Wait_Box() override { timer.Stop(); }

    // Told to end before its work has (a close signal ends the innermost modal window), it
    // cancels the work as its Cancel button does and ends once the work has.
    void EndModal(int code) override
    {
        // While the work runs, the code passed in is dropped; the box later ends with 0 from
        // tick().
        if (shared.finished())
            Busy_Box::EndModal(code);
        else
            ask_cancel();
    }

private:
    void tick()
    {
        Pulse();
        if (close_requested())
            ask_cancel();
        // The end can be seen before the modal loop runs. The timer then keeps going, so a later
        // tick ends the box once it is modal.
        if (shared.finished()) {
            if (IsModal()) {
                // Stopped first, so that no further tick tries to end the box a second time.
                timer.Stop();
                Busy_Box::EndModal(0);
            }
            return;
        }
        if (IsModal() && busy_observer())
            busy_observer()(*this);
    }

    Busy_Work& shared;
    wxTimer timer;
};

} // namespace

Busy_Box::Busy_Box(wxWindow* parent, const wxString& title, const wxString& text, std::function<void()> cancel_work)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               busy_window_name),
      cancel(std::move(cancel_work))
{
    const wxFont font = Widgets::widget_font(9, wxFONTFAMILY_DEFAULT);
    auto* column = new wxBoxSizer(wxVERTICAL);
    label = new wxStaticText(this, wxID_ANY, text);
    label->SetFont(font);
    column->Add(label, 0, wxALL, 10);
    bar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(260, -1));
    column->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // Without a cancel action the button stays null, which is why ask_cancel() must return before
    // using it.
    if (cancel) {
        button = new wxButton(this, busy_cancel_id, "Cancel");
        button->SetFont(font);
        column->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    }
    // The toolkit's own Cancel (Escape, a button event of wxID_CANCEL) would end or hide the
    // box under its work: it cancels the work instead.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ask_cancel(); }, busy_cancel_id);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ask_cancel(); }, wxID_CANCEL);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers())
            ask_cancel();
        else
            e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // A close that can be refused is refused, as the box must outlast its work.
        if (e.CanVeto())
            e.Veto();
        ask_cancel();
    });
    SetSizerAndFit(column);
    Widgets::place_on_parent(this);
}

// Defined here because the header only forward-declares Input_Lock, and destroying it needs the
// full type.
Busy_Box::~Busy_Box() { lock.reset(); }

bool Busy_Box::Show(bool show)
{
    // The others are disabled before the box shows, and given back once it has gone.
    if (show && !lock)
        lock = std::make_unique<Widgets::Input_Lock>(this);
    // The input lock is taken before this call and released after it, and showing a box that
    // already holds the lock does not take a second one.
    const bool changed = wxDialog::Show(show);
    if (!show)
        lock.reset();
    return changed;
}

bool Busy_Box::Pulse(const wxString& text)
{
    bar->Pulse();
    // Empty text keeps the present label, and unchanged text skips a needless layout.
    if (!text.empty() && text != label->GetLabel()) {
        label->SetLabel(text);
        Layout();
    }
    return !cancelling;
}

bool Busy_Box::Update(int percent, const wxString& text)
{
    // Out-of-range progress is pinned: 130 shows as 100, -5 as 0.
    bar->SetValue(std::clamp(percent, 0, 100));
    if (!text.empty() && text != label->GetLabel()) {
        label->SetLabel(text);
        Layout();
    }
    // Only interface and input events are delivered here; other categories stay queued. The result
    // is read afterwards, so a Cancel pressed during this turn is already reported.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    return !cancelling;
}

wxString Busy_Box::GetMessage() const { return label->GetLabel(); }

void Busy_Box::ask_cancel()
{
    if (!cancel || cancelling)
        return;
    // Set before the action runs, so a second request, even one made from within it, returns at
    // the check above.
    cancelling = true;
    button->SetLabel("Cancelling...");
    button->Disable();
    cancel();
}

void set_busy_observer(std::function<void(Busy_Box&)> observer) { busy_observer() = std::move(observer); }

void set_close_requested(bool requested)
{
    // One lock covers the store and the loop, so a flag being registered meanwhile is either in
    // the list or sees the stored request. Clearing the request leaves flags already set as they
    // are.
    std::lock_guard hold(close_flags_lock);
    close_request.store(requested);
    if (requested)
        for (std::atomic<bool>* flag : close_flags())
            flag->store(true);
}

Cancel_On_Close::Cancel_On_Close(std::atomic<bool>& cancel) : flag(cancel)
{
    std::lock_guard hold(close_flags_lock);
    close_flags().push_back(&flag);
    // Catches a request made before this registration.
    if (close_request.load())
        flag.store(true);
}

Cancel_On_Close::~Cancel_On_Close()
{
    // Once this has the lock and removes the entry, no close request can write to the flag, so its
    // owner may then destroy it.
    std::lock_guard hold(close_flags_lock);
    auto& flags = close_flags();
    flags.erase(std::remove(flags.begin(), flags.end(), &flag), flags.end());
}

bool close_requested() { return close_request.load(); }

void run_with_busy_window(wxWindow* parent, const wxString& title, const wxString& text,
                          const std::function<void()>& work, const std::function<void()>& cancel,
                          std::chrono::milliseconds quiet)
{
    Busy_Work shared;
    // Captures by reference: the shared state and the work must outlive the thread, hence the join
    // below.
    std::thread worker([&] {
        std::exception_ptr failure;
        // An exception leaving a thread's function would terminate the program, so it is carried
        // to the caller instead.
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard hold(shared.lock);
        shared.failure = failure;
        shared.done = true;
        shared.ended.notify_all();
    });
    bool done = false;
    {
        std::unique_lock hold(shared.lock);
        // Wakes as soon as the work ends. With a quiet time of 150 ms, work of 40 ms returns
        // without a box, while work of 170 ms gets one, which closes on a following tick.
        done = shared.ended.wait_for(hold, quiet, [&] { return shared.done; });
    }
    if (!done) {
        Busy_Wait_Box box(parent, title, text, shared, cancel);
        box.ShowModal();
        // A box that could not be shown (the program is closing) still cancels its work.
        if (!shared.finished())
            box.ask_cancel();
    }
    // Holds the caller until the thread is gone, also when the box never became modal.
    worker.join();
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

} // namespace Orvantel
