#pragma once
// The current and selected device names of a focuser, wheel or mount client. The current
// device is written by the operations (watch, connect, disconnect) and read by every callback
// on the listener thread, so both names sit behind one lock and are only ever copied out.
#include <mutex>
#include <string>

namespace Orvantel_INDI {

class Device_Names {
public:
    std::string current() const
    {
        std::lock_guard hold(lock);
        return current_device;
    }
    bool is_current(const std::string& device) const
    {
        std::lock_guard hold(lock);
        return !current_device.empty() && current_device == device;
    }
    void set_current(const std::string& name)
    {
        std::lock_guard hold(lock);
        current_device = name;
    }
    std::string selected() const
    {
        std::lock_guard hold(lock);
        return selected_device;
    }
    void set_selected(const std::string& name)
    {
        std::lock_guard hold(lock);
        selected_device = name;
    }

private:
    mutable std::mutex lock;
    std::string current_device;
    std::string selected_device;
};

} // namespace Orvantel_INDI
