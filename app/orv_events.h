#pragma once
// The three event forms by which worker threads tell windows what happened, and the
// functions that send them. Everything here needs only wxBase: any wxEvtHandler (a window,
// a dialog, a panel, or a plain handler in a test) can be the target.
#include "app/orv_ids.h"

#include <wx/event.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

// The program's own command event: the command event's text and integer plus a fixed
// payload. Always queued; the queued copy owns deep copies of all its texts.
class Orv_QZ_Event : public wxCommandEvent {
public:
    Orv_QZ_Event(wxEventType type, Orvantel::Ids::Qz_Event_Id id);
    Orv_QZ_Event(const Orv_QZ_Event& other);
    ~Orv_QZ_Event() override = default;
    wxEvent* Clone() const override;

    double real1 = 0;
    double real2 = 0;
    int32_t int1 = 0;
    int32_t int2 = 0;
    double real3 = 0;
    int32_t int3 = 0;
    int32_t int4 = 0;
    int32_t int5 = 0;
    bool flag = false;
    wxString text1, text2, text3, text4, text5, text6;
};

// A program timer's tick; the event id is the timer's id.
class Orv_TimerEvent : public wxCommandEvent {
public:
    Orv_TimerEvent(wxEventType type, int id);
    Orv_TimerEvent(const Orv_TimerEvent& other) = default;
    wxEvent* Clone() const override;
};

wxDECLARE_EVENT(EVT_ORV_QZ, Orv_QZ_Event);
wxDECLARE_EVENT(EVT_ORV_TIMER, Orv_TimerEvent);
// Spelling of the toolkit's own event tags, for code that prefers it.
#define wxEVT_ORV_QZ EVT_ORV_QZ
#define wxEVT_ORV_TIMER EVT_ORV_TIMER

// Notices to a window: wxEVT_TEXT command events whose id is the message id, whose event
// object is the target and whose integer/text carry the optional payload. All are queued
// except Orv_SendEvent_now, which runs the target's handlers on the calling thread before
// it returns. The logging variants write ">>> Orv_SendEvent N - ID is: " and "... Sent: ".
void Orv_SendEvent(wxEvtHandler* target, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_now(wxEvtHandler* target, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_int(wxEvtHandler* target, int value, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_int_quiet(wxEvtHandler* target, int value, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_text(wxEvtHandler* target, const std::string& text, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_text_int(wxEvtHandler* target, const std::string& text, int value, Orvantel::Ids::Message_Id id);
void Orv_SendEvent_typed(wxEvtHandler* target, wxEventType type, Orvantel::Ids::Message_Id id);

// Queues an Orv_TimerEvent with the given id; no log line (timers tick often).
void post_timer_event(wxEvtHandler* target, Orvantel::Ids::Timer_Id id);
