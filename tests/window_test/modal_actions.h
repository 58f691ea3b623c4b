#pragma once
// What a window test does inside the modal windows it opens, bound to each window as it
// enters its loop (never to whichever window a poll happens to find first):
// - when_modal<T>(action) arms `action` for the next modal window of type T that opens; it runs
//   inside that window's own loop once that window is the innermost one, and the window is
//   ended when the action returns with it still open (an ASSERT that failed inside the action
//   returns early): the test goes on and fails, it never waits inside a loop nobody will end;
// - refuse<T>() ends at once, and counts, every modal window of type T that opens while the
//   refusal lives (a click that must open nothing);
// - any other modal window (a click that landed elsewhere) is ended at once and fails the test,
//   but for the kinds the program ends by itself (the busy boxes, which end with their work).
// Main thread only; one at a time, for the life of a test.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace window_test {

class Modal_Actions : public wxModalDialogHook {
public:
    // `ends_by_itself`: the modal windows the program ends without the user (busy boxes).
    explicit Modal_Actions(std::function<bool(wxDialog*)> ends_by_itself = {}) : by_itself(std::move(ends_by_itself))
    {
        Register();
    }
    ~Modal_Actions() override { Unregister(); }
    Modal_Actions(const Modal_Actions&) = delete;
    Modal_Actions& operator=(const Modal_Actions&) = delete;

    template <class T> void when_modal(std::function<void(T*)> action)
    {
        auto a = std::make_shared<Armed>();
        a->takes = [](wxDialog* d) { return dynamic_cast<T*>(d) != nullptr; };
        a->run = [action = std::move(action)](wxDialog* d) { action(dynamic_cast<T*>(d)); };
        armed.push_back(std::move(a));
    }

    // While it lives, every modal window of type T but `open` is ended as it opens, and counted.
    class Refusal {
    public:
        int opened() const { return state->count; }
        ~Refusal()
        {
            if (owner)
                owner->refusals.erase(std::remove(owner->refusals.begin(), owner->refusals.end(), state),
                                      owner->refusals.end());
        }
        Refusal(const Refusal&) = delete;
        Refusal& operator=(const Refusal&) = delete;

    private:
        friend class Modal_Actions;
        struct State {
            std::function<bool(wxDialog*)> takes;
            int count = 0;
        };
        Refusal(Modal_Actions* owner, std::shared_ptr<State> state) : owner(owner), state(std::move(state))
        {
            owner->refusals.push_back(this->state);
        }
        Modal_Actions* owner;
        std::shared_ptr<State> state;
    };
    template <class T> std::unique_ptr<Refusal> refuse(wxWindow* open = nullptr)
    {
        auto state = std::make_shared<Refusal::State>();
        state->takes = [open](wxDialog* d) { return d != open && dynamic_cast<T*>(d) != nullptr; };
        return std::unique_ptr<Refusal>(new Refusal(this, std::move(state)));
    }

    // The modal windows open now, the innermost last.
    std::vector<wxDialog*> open_windows() const
    {
        std::vector<wxDialog*> out;
        for (const auto& r : running)
            if (r->dialog)
                out.push_back(r->dialog.get());
        return out;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto r = std::make_unique<Running>();
        r->dialog = dialog;
        const std::string title = dialog->GetTitle().utf8_string();
        if (auto refusal = std::find_if(refusals.begin(), refusals.end(), [&](const auto& s) { return s->takes(dialog); });
            refusal != refusals.end()) {
            ++(*refusal)->count;
            r->action = [](wxDialog*) {};
        } else if (auto a = std::find_if(armed.begin(), armed.end(), [&](const auto& a) { return !a->taken && a->takes(dialog); });
                   a != armed.end()) {
            (*a)->taken = true;
            r->action = (*a)->run;
            r->expected = true;
        } else if (by_itself && by_itself(dialog)) {
            r->expected = true;   // left to the program
        } else {
            ADD_FAILURE() << "a modal window no step of the test was waiting for opened: \"" << title << "\"";
            r->action = [](wxDialog*) {};
        }
        if (r->action)
            start(*r, title);
        running.push_back(std::move(r));
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        // (Never one whose action runs: its timer's handler is on the stack.)
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [dialog](const auto& r) {
                                         return !r->acting && (!r->dialog || r->dialog.get() == dialog);
                                     }),
                      running.end());
    }

private:
    struct Armed {
        std::function<bool(wxDialog*)> takes;
        std::function<void(wxDialog*)> run;
        bool taken = false;
    };
    struct Running {
        wxWeakRef<wxDialog> dialog;
        std::function<void(wxDialog*)> action;
        bool expected = false;
        bool acting = false;
        // A timer of its own: a timer's handler does not run again while it runs, and the
        // window's action runs inside it (with the actions of the windows it opens nested in it).
        std::unique_ptr<wxTimer> timer;
    };

    void start(Running& r, const std::string& title)
    {
        r.timer = std::make_unique<wxTimer>();
        Running* const self = &r;
        r.timer->Bind(wxEVT_TIMER, [this, self, title](wxTimerEvent&) {
            wxDialog* const d = self->dialog.get();
            const std::vector<wxDialog*> open = open_windows();
            // In its own loop only: not while a window it opened (a busy box) runs one above it.
            if (!d || !d->IsModal() || open.empty() || open.back() != d)
                return;
            self->timer->Stop();
            const auto action = std::move(self->action);
            self->action = nullptr;
            const wxWeakRef<wxDialog> still(d);   // an action may delete its window
            self->acting = true;
            try {
                action(d);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the action in \"" << title << "\" threw: " << e.what();
            }
            self->acting = false;
            if (still && still->IsModal()) {
                if (self->expected)
                    ADD_FAILURE() << "the action in \"" << title << "\" returned with its window open; ended";
                still->EndModal(wxID_CANCEL);
            }
        });
        r.timer->Start(20);
    }

    std::function<bool(wxDialog*)> by_itself;
    std::vector<std::shared_ptr<Armed>> armed;
    std::vector<std::shared_ptr<Refusal::State>> refusals;
    std::vector<std::unique_ptr<Running>> running;
};

} // namespace window_test
