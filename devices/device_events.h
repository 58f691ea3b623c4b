#pragma once
// The queued events of the device clients: an Orv_QZ_Event whose id says what happened and
// whose payload fields carry the sender's kind and the details. Field use, in the event's
// own names: int1 the sender's Device_Kind, int2 the server's exit code (55000028); the
// command event's string carries the text, its integer the connection state (55000031), its
// client data a heap copy owned by the receiver (55000065 to 55000068). The ids themselves are
// in app/orv_ids.h; the short names below are the device clients' spelling of them.
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/wx_text.h"

#include <cmath>
#include <string>

namespace Orvantel_Device {

namespace Event_Ids {
using namespace Orvantel::Ids;
inline constexpr Qz_Event_Id server_connected = qz_server_connected;
inline constexpr Qz_Event_Id server_disconnected = qz_server_disconnected;
inline constexpr Qz_Event_Id device_added = qz_device_added;
inline constexpr Qz_Event_Id device_removed = qz_device_removed;
inline constexpr Qz_Event_Id device_connection = qz_device_connection;
inline constexpr Qz_Event_Id connection_setting = qz_connection_setting;
inline constexpr Qz_Event_Id connection_mode = qz_connection_mode;
inline constexpr Qz_Event_Id connection_refresh = qz_connection_refresh;
inline constexpr Qz_Event_Id device_message = qz_device_message;
inline constexpr Qz_Event_Id camera_switch_defined = qz_camera_switch_defined;
inline constexpr Qz_Event_Id camera_number_defined = qz_camera_number_defined;
inline constexpr Qz_Event_Id camera_number_changed = qz_camera_number_changed;
inline constexpr Qz_Event_Id camera_switch_changed = qz_camera_switch_changed;
inline constexpr Qz_Event_Id camera_disconnected = qz_camera_disconnected;
inline constexpr Qz_Event_Id focuser_temperature = qz_focuser_temperature;
inline constexpr Qz_Event_Id focuser_position = qz_focuser_position;
inline constexpr Qz_Event_Id focuser_position_limit = qz_focuser_limits;
inline constexpr Qz_Event_Id focuser_backlash_steps = qz_focuser_backlash_steps;
inline constexpr Qz_Event_Id focuser_backlash = qz_focuser_backlash;
inline constexpr Qz_Event_Id focuser_aborted = qz_focuser_aborted;
inline constexpr Qz_Event_Id focuser_reversed = qz_focuser_reversed;
inline constexpr Qz_Event_Id filter_names = qz_filter_names;
inline constexpr Qz_Event_Id filter_slot = qz_filter_slot;
inline constexpr Qz_Event_Id mount_position = qz_mount_position;
inline constexpr Qz_Event_Id mount_tracking = qz_mount_tracking;
inline constexpr Qz_Event_Id mount_pier_side = qz_mount_pier_side;
inline constexpr Qz_Event_Id mount_track_modes = qz_mount_track_modes;
inline constexpr Qz_Event_Id mount_track_mode = qz_mount_track_mode;
inline constexpr Qz_Event_Id mount_park = qz_mount_park;
inline constexpr Qz_Event_Id mount_slew_rates = qz_mount_slew_rates;
inline constexpr Qz_Event_Id mount_slew_rate = qz_mount_slew_rate;
inline constexpr Qz_Event_Id mount_park_options = qz_mount_park_options;
inline constexpr Qz_Event_Id mount_park_option = qz_mount_park_option;
inline constexpr Qz_Event_Id mount_site = qz_mount_site;
inline constexpr Qz_Event_Id mount_position_error = qz_mount_position_error;
inline constexpr Qz_Event_Id mount_tracking_error = qz_mount_tracking_error;
inline constexpr Qz_Event_Id mount_pier_error = qz_mount_pier_error;
inline constexpr Qz_Event_Id mount_park_error = qz_mount_park_error;
inline constexpr Qz_Event_Id mount_clock = qz_mount_clock;
} // namespace Event_Ids

inline Orv_QZ_Event* new_device_event(Orvantel::Ids::Qz_Event_Id id, int device_kind,
                                      const std::string& text = std::string())
{
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
    e->int1 = device_kind;
    if (!text.empty())
        e->SetString(Orvantel::to_wx(text));
    return e;
}

inline int event_device_kind(const Orv_QZ_Event& e) { return e.int1; }
inline int event_exit_code(const Orv_QZ_Event& e) { return e.int2; }

// The focuser, wheel and mount payload fields, by their meaning: the mount's RA and DEC in
// real1 and real2, the focuser's position limit in int3, the slot, position, index,
// temperature, steps or switch state in int4, the focuser's first-report mark in int5, the
// mount's own-motion mark in int5 of a position report (1: a slew, nudge or park this client
// sent is under way; 0: the mount moves on someone else's command, or not at all), the mark of
// a position report that ends a motion stopped before its target (by anyone) in int4, and the
// mount clock's offset text in text3.
inline double& event_value_1(Orv_QZ_Event& e) { return e.real1; }
inline double& event_value_2(Orv_QZ_Event& e) { return e.real2; }
inline int32_t& event_maximum(Orv_QZ_Event& e) { return e.int3; }
inline int32_t& event_number(Orv_QZ_Event& e) { return e.int4; }
inline int32_t& event_initial(Orv_QZ_Event& e) { return e.int5; }
inline int32_t& event_own_motion(Orv_QZ_Event& e) { return e.int5; }
inline int32_t event_own_motion(const Orv_QZ_Event& e) { return e.int5; }
inline int32_t& event_motion_stopped(Orv_QZ_Event& e) { return e.int4; }
inline int32_t event_motion_stopped(const Orv_QZ_Event& e) { return e.int4; }
inline wxString& event_offset_text(Orv_QZ_Event& e) { return e.text3; }
// A focuser's number that the device reports as unknown (int4 then holds nothing to use).
inline void mark_value_unknown(Orv_QZ_Event& e) { e.real3 = std::nan(""); }
inline bool event_value_unknown(const Orv_QZ_Event& e) { return std::isnan(e.real3); }

} // namespace Orvantel_Device
