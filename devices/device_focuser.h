#pragma once
// A focuser served by a device server; positions and step counts are absolute steps.
#include "camera/devices.h"

#include <cstdint>
#include <stdexcept>

namespace Orvantel_Device {

// The focuser does not know where it stands (its server sent no usable number): not a
// failure to reach it, and no position to show or to move from.
struct Unknown_Position : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Device_Focuser : public Devices {
public:
    virtual void abort_motion() = 0;
    virtual void move_to_zero() = 0;
    virtual void set_position(int32_t target) = 0;
    virtual void set_backlash_steps(int32_t steps) = 0;
    virtual void set_backlash(bool on) = 0;
    virtual void set_max_position(int32_t maximum) = 0;
    // Declares the current position to be the given one, without moving.
    virtual void sync_position(int32_t position) = 0;
    virtual void set_reverse(bool on) = 0;
    // Throws Unknown_Position when the device reports its position as unknown.
    virtual int32_t position() = 0;
    // true: the largest value the maximum setting accepts; false: the largest position allowed now.
    virtual int32_t max_position(bool of_maximum_setting) = 0;
    virtual bool is_reversed() = 0;
};

} // namespace Orvantel_Device
