#include "app/widgets/busy_wait.h"

#include "app/widgets/widget_fonts.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvantel {

namespace {

std::atomic<bool> close_request{false};
std::mutex close_flags_lock;
std::vector<std::atomic<bool>*>& close_flags()
{
    static std::vector<std::atomic<bool>*> flags;
    return flags;
}

// What the worker and the box share: the box polls `done` on its timer.
struct Busy_Work {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
};

class Busy_Wait_Dialog : public wxDialog {
public:
    Busy_Wait_Dialog(wxWindow* parent, const wxString& title, const wxString& text, Busy_Work& work,
                     const std::function<void()>& cancel_work)
        : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
                   busy_window_name),
          shared(work), cancel(cancel_work), timer(this)
    {
        const wxFont font = Orvantel::Widgets::widget_font(9, wxFONTFAMILY_DEFAULT);
        auto* column = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->SetFont(font);
        column->Add(label, 0, wxALL, 10);
        bar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(260, -1));
        column->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        if (cancel) {
            button = new wxButton(this, busy_cancel_id, "Cancel");
            button->SetFont(font);
            column->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 10);
            Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ask_cancel(); }, busy_cancel_id);
        }
        SetSizerAndFit(column);
        Centre(wxBOTH);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (e.CanVeto())
                e.Veto();
            ask_cancel();
        });
        timer.Start(50);
    }
    ~Busy_Wait_Dialog() override { timer.Stop(); }

    // The box ends with its work: told to end before (a close signal ends the innermost modal
    // window), it cancels the work as its Cancel button does and ends once the work has.
    void EndModal(int code) override
    {
        bool finished = false;
        {
            std::lock_guard hold(shared.lock);
            finished = shared.done;
        }
        if (finished)
            wxDialog::EndModal(code);
        else
            ask_cancel();
    }

private:
    void tick()
    {
        bar->Pulse();
        if (close_requested())
            ask_cancel();
        bool finished = false;
        {
            std::lock_guard hold(shared.lock);
            finished = shared.done;
        }
        if (finished && IsModal()) {
            timer.Stop();
            EndModal(0);
        }
    }
    void ask_cancel()
    {
        if (!cancel || cancelling)
            return;
        cancelling = true;
        button->SetLabel("Cancelling...");
        button->Disable();
        cancel();
    }

    Busy_Work& shared;
    std::function<void()> cancel;
    wxTimer timer;
    wxGauge* bar = nullptr;
    wxButton* button = nullptr;
    bool cancelling = false;
};

} // namespace

void set_close_requested(bool requested)
{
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
    if (close_request.load())
        flag.store(true);
}

Cancel_On_Close::~Cancel_On_Close()
{
    std::lock_guard hold(close_flags_lock);
    auto& flags = close_flags();
    flags.erase(std::remove(flags.begin(), flags.end(), &flag), flags.end());
}

bool close_requested() { return close_request.load(); }

void run_with_busy_window(wxWindow* parent, const wxString& title, const wxString& text,
                          const std::function<void()>& work, const std::function<void()>& cancel)
{
    Busy_Work shared;
    std::thread worker([&] {
        std::exception_ptr failure;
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
        done = shared.ended.wait_for(hold, std::chrono::milliseconds(150), [&] { return shared.done; });
    }
    if (!done) {
        Busy_Wait_Dialog box(parent, title, text, shared, cancel);
        box.ShowModal();
    }
    worker.join();
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

} // namespace Orvantel
