#pragma once
// A panel whose thread is busy elsewhere: the events wait, unhandled, until it lets them go.
#include <wx/event.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel::Testing {

class Busy_Panel : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        std::lock_guard g(lock);
        held.emplace_back(event);
    }
    size_t waiting()
    {
        std::lock_guard g(lock);
        return held.size();
    }
    std::vector<std::string> handle_all()
    {
        std::vector<std::string> texts;
        handle_all_with([&](wxEvent& e) { texts.push_back(static_cast<wxCommandEvent&>(e).GetString().utf8_string()); });
        return texts;
    }

    // Each held event to `look`, in order, then freed (outside the panel's lock: freeing an
    // event may hand the panel the next one).
    void handle_all_with(const std::function<void(wxEvent&)>& look)
    {
        std::vector<std::unique_ptr<wxEvent>> taken;
        {
            std::lock_guard g(lock);
            taken.swap(held);
        }
        for (const auto& e : taken)
            look(*e);
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<wxEvent>> held;
};

} // namespace Orvantel::Testing
