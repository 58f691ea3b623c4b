#pragma once
// The queued events of the device clients: an Orv_QZ_Event whose id says what happened and
// whose payload fields carry the sender's kind and the details. Field use, in the event's
// own names: int1 the sender's Device_Kind, int2 the server's exit code (55000028); the
// command event's string carries the text, its integer the connection state (55000031), its
// client data a heap copy owned by the receiver (55000065 to 55000068).
#include "app/orv_events.h"

#include <string>

namespace Orvantel_Device {

namespace Event_Ids {
inline constexpr int server_connected = 55000027;
inline constexpr int server_disconnected = 55000028;
inline constexpr int device_added = 55000029;
inline constexpr int device_removed = 55000030;
inline constexpr int device_connection = 55000031;
inline constexpr int connection_setting = 55000061;
inline constexpr int connection_mode = 55000062;
inline constexpr int device_message = 55000063;
inline constexpr int camera_switch_defined = 55000065;
inline constexpr int camera_number_defined = 55000066;
inline constexpr int camera_number_changed = 55000067;
inline constexpr int camera_switch_changed = 55000068;
inline constexpr int camera_disconnected = 55000069;
} // namespace Event_Ids

inline Orv_QZ_Event* new_device_event(int id, int device_kind, const std::string& text = std::string())
{
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
    e->int1 = device_kind;
    if (!text.empty())
        e->SetString(wxString::FromUTF8(text.data(), text.size()));
    return e;
}

inline int event_device_kind(const Orv_QZ_Event& e) { return e.int1; }
inline int event_exit_code(const Orv_QZ_Event& e) { return e.int2; }

} // namespace Orvantel_Device
