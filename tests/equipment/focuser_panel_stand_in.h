#pragma once
// What the focuser side panel does for an open limits wizard, until the panel itself is in
// the window: it receives the focuser client's notices and queues on the wizard a position
// notice (position in the command integer, maximum in the payload) for every report, and an
// end-of-motion notice when a report says the focuser stands still or the focuser aborted.
#include "app/orv_events.h"
#include "devices/device_events.h"
#include "camera/devices.h"

#include <wx/event.h>
#include <wx/window.h>

#include <atomic>

namespace Orv_Test {

class Focuser_Panel_Stand_In : public wxEvtHandler {
public:
    Focuser_Panel_Stand_In()
    {
        Bind(EVT_ORV_QZ, &Focuser_Panel_Stand_In::on_notice, this);
    }
    wxWindow* wizard = nullptr;
    std::atomic<int> last_position{-1};
    std::atomic<bool> moving{false};
    // The focuser's connection reports: how often it was reported disconnected, and whether it
    // was reported connected again since the last of those.
    std::atomic<int> disconnections{0};
    std::atomic<bool> connected_since_disconnection{false};

private:
    void on_notice(Orv_QZ_Event& e)
    {
        namespace Ev = Orvantel_Device::Event_Ids;
        if (Orvantel_Device::event_device_kind(e) != Orvantel_Device::device_focuser)
            return;
        if (e.GetId() == Ev::device_connection) {
            const bool disconnected = e.GetInt() != 0;
            if (disconnected)
                ++disconnections;
            connected_since_disconnection = !disconnected && disconnections > 0;
        } else if (e.GetId() == Ev::focuser_position) {
            last_position = Orvantel_Device::event_number(e);
            moving = e.flag;
            if (!wizard)
                return;
            if (!e.flag) {
                Orv_QZ_Event stopped(EVT_ORV_QZ, Ev::focuser_aborted);
                stopped.SetInt(Orvantel_Device::event_number(e));
                wizard->GetEventHandler()->AddPendingEvent(stopped);
            }
            Orv_QZ_Event position(EVT_ORV_QZ, Ev::focuser_position);
            position.SetInt(Orvantel_Device::event_number(e));
            Orvantel_Device::event_maximum(position) = Orvantel_Device::event_maximum(e);
            wizard->GetEventHandler()->AddPendingEvent(position);
        } else if (e.GetId() == Ev::focuser_aborted && wizard) {
            Orv_QZ_Event stopped(EVT_ORV_QZ, Ev::focuser_aborted);
            wizard->GetEventHandler()->AddPendingEvent(stopped);
        }
    }
};

} // namespace Orv_Test
