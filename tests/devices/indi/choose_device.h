#pragma once
// Makes a device the client's current device the way the side panels do: once the server
// has announced it, watch it when it is already connected (the driver then defines its
// properties again), connect it otherwise.
#include "camera/devices.h"
#include "qz_event_sink.h"

#include <string>

namespace Orvantel::Testing {

// `watched` (when given) tells whether the device was connected and so watched: a client that
// learns a watched device's properties by reconnecting it then disconnects it first.
inline bool choose_device(Orvantel_Device::Devices& client, Qz_Event_Sink& sink, const std::string& name,
                          bool* watched = nullptr)
{
    const bool announced = sink.wait_for([&] {
        for (const auto& e : sink.with_id(Orvantel_Device::Event_Ids::device_added))
            if (e.text == name)
                return true;
        return false;
    });
    if (!announced)
        return false;
    client.set_device_name(name);
    const bool connected = client.is_device_connected(name);
    if (connected)
        client.watch_device(name);
    else
        client.connect_device(name);
    if (watched)
        *watched = connected;
    return true;
}

} // namespace Orvantel::Testing
