#pragma once
// A filter wheel served by a device server. Slot indexes count from 0 at this interface.
#include "camera/devices.h"

#include <string>
#include <vector>

namespace Orvantel_Device {

class Device_Filter : public Devices {
public:
    // Appends the name of every slot, slot 1 first.
    virtual void read_filter_details(std::vector<std::string>& names) = 0;
    // Gives slots 1 to n the n names in order.
    virtual void set_filter_names(const std::vector<std::string>& names) = 0;
    virtual void rename_filter(const std::string& name, int slot) = 0;
    virtual void change_filter(int slot) = 0;
    virtual int current_filter() = 0;
    virtual int filter_count() = 0;
};

} // namespace Orvantel_Device
