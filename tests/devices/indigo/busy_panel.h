#pragma once
// A panel whose thread is busy elsewhere: the events wait, unhandled, until it lets them go.
#include <wx/event.h>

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
        std::lock_guard g(lock);
        std::vector<std::string> texts;
        for (const auto& e : held)
            texts.push_back(static_cast<wxCommandEvent*>(e.get())->GetString().utf8_string());
        held.clear();
        return texts;
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<wxEvent>> held;
};

} // namespace Orvantel::Testing
