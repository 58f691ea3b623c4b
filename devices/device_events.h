#pragma once
// The queued events of the device clients: an Orv_QZ_Event whose id says what happened and
// whose payload fields carry the sender's kind and the details. Field use, in the event's
// own names: int1 the sender's Device_Kind, int2 the server's exit code (55000028); the
// command event's string carries the text, its integer the connection state (55000031), its
// client data a heap copy owned by the receiver (55000065 to 55000068). The ids themselves are
// in app/orv_ids.h; the short names below are the device clients' spelling of them.
#include "app/orv_events.h"
#include "app/orv_ids.h"

#include <string>

namespace Orvantel_Device {

namespace Event_Ids {
using namespace Orvantel::Ids;
inline constexpr int server_connected = qz_server_connected;
inline constexpr int server_disconnected = qz_server_disconnected;
inline constexpr int device_added = qz_device_added;
inline constexpr int device_removed = qz_device_removed;
inline constexpr int device_connection = qz_device_connection;
inline constexpr int connection_setting = qz_connection_setting;
inline constexpr int connection_mode = qz_connection_mode;
inline constexpr int device_message = qz_device_message;
inline constexpr int camera_switch_defined = qz_camera_switch_defined;
inline constexpr int camera_number_defined = qz_camera_number_defined;
inline constexpr int camera_number_changed = qz_camera_number_changed;
inline constexpr int camera_switch_changed = qz_camera_switch_changed;
inline constexpr int camera_disconnected = qz_camera_disconnected;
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
