/*
 * Builds command events on the stack and hands them to a target handler. The queued senders fill a
 * make_notice event and pass it to queue, which gives the target a heap clone; post_timer_event
 * does the same with its own event class, and Orv_SendEvent_now bypasses the queue. Clone runs the
 * copy constructor, so a queued Orv_QZ_Event carries just what that constructor copies. With a
 * null target nothing is delivered and no error is raised.
 */
#include "orv_events.h"
#include "app/wx_text.h"

#include "log.h"

wxDEFINE_EVENT(EVT_ORV_QZ, Orv_QZ_Event);
wxDEFINE_EVENT(EVT_ORV_TIMER, Orv_TimerEvent);

namespace {

// wxString's copy shares its buffer by reference count on some builds; a queued event
// must own its texts outright, since the sender may change or free its own at once.
wxString deep_copy(const wxString& s)
{
    // Building from the raw characters forces a new buffer; the explicit length keeps text that
    // follows an embedded NUL.
    return wxString(s.wc_str(), s.length());
}

wxCommandEvent make_notice(wxEvtHandler* target, wxEventType type, int id)
{
    wxCommandEvent event(type, id);
    event.SetEventObject(target);
    return event;
}

void queue(wxEvtHandler* target, const wxEvent& event)
{
    // QueueEvent takes ownership of the clone and deletes it after handling, so the caller's event
    // may leave scope at once.
    if (target)
        target->QueueEvent(event.Clone());
}

} // namespace

Orv_QZ_Event::Orv_QZ_Event(wxEventType type, Orvantel::Ids::Qz_Event_Id id)
    : wxCommandEvent(type, id)
{
}

// Every payload field must be listed here: one added to the class but left out would reach the
// handler with its default, for example a flag sent as true arriving as false.
Orv_QZ_Event::Orv_QZ_Event(const Orv_QZ_Event& other)
    : wxCommandEvent(other),
      real1(other.real1), real2(other.real2), int1(other.int1), int2(other.int2),
      real3(other.real3), int3(other.int3), int4(other.int4), int5(other.int5),
      flag(other.flag),
      text1(deep_copy(other.text1)), text2(deep_copy(other.text2)), text3(deep_copy(other.text3)),
      text4(deep_copy(other.text4)), text5(deep_copy(other.text5)), text6(deep_copy(other.text6))
{
    // The base copy constructor may have shared the command string's buffer, so it is replaced by
    // an owned copy like the six texts.
    SetString(deep_copy(other.GetString()));
}

wxEvent* Orv_QZ_Event::Clone() const
{
    return new Orv_QZ_Event(*this);
}

Orv_TimerEvent::Orv_TimerEvent(wxEventType type, int id)
    : wxCommandEvent(type, id)
{
}

wxEvent* Orv_TimerEvent::Clone() const
{
    return new Orv_TimerEvent(*this);
}

void Orv_SendEvent(wxEvtHandler* target, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 1 - ID is: ", id, Log_Level::info);
    queue(target, make_notice(target, wxEVT_TEXT, id));
    log_line_value(">>> Orv_SendEvent 1 - Sent: ", id, Log_Level::info);
}

void Orv_SendEvent_now(wxEvtHandler* target, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 1 - ID is: ", id, Log_Level::info);
    wxCommandEvent event = make_notice(target, wxEVT_TEXT, id);
    // The handlers work on this stack event itself, with no clone, and have finished before the
    // second log line is written.
    if (target)
        target->ProcessEvent(event);
    log_line_value(">>> Orv_SendEvent 1 - Sent: ", id, Log_Level::info);
}

void Orv_SendEvent_int(wxEvtHandler* target, int value, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 2 - ID is: ", id, Log_Level::info);
    wxCommandEvent event = make_notice(target, wxEVT_TEXT, id);
    event.SetInt(value);
    queue(target, event);
    log_line_value(">>> Orv_SendEvent 2 - Sent: ", id, Log_Level::info);
}

void Orv_SendEvent_int_quiet(wxEvtHandler* target, int value, Orvantel::Ids::Message_Id id)
{
    wxCommandEvent event = make_notice(target, wxEVT_TEXT, id);
    event.SetInt(value);
    queue(target, event);
}

void Orv_SendEvent_text(wxEvtHandler* target, const std::string& text, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 3 - ID is: ", id, Log_Level::info);
    wxCommandEvent event = make_notice(target, wxEVT_TEXT, id);
    event.SetString(Orvantel::to_wx(text));
    queue(target, event);
    log_line_value(">>> Orv_SendEvent 3 - Sent: ", id, Log_Level::info);
}

void Orv_SendEvent_text_int(wxEvtHandler* target, const std::string& text, int value, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 4 - ID is: ", id, Log_Level::info);
    wxCommandEvent event = make_notice(target, wxEVT_TEXT, id);
    event.SetString(Orvantel::to_wx(text));
    event.SetInt(value);
    queue(target, event);
    log_line_value(">>> Orv_SendEvent 4 - Sent: ", id, Log_Level::info);
}

void Orv_SendEvent_typed(wxEvtHandler* target, wxEventType type, Orvantel::Ids::Message_Id id)
{
    log_line_value(">>> Orv_SendEvent 5 - ID is: ", id, Log_Level::info);
    queue(target, make_notice(target, type, id));
    log_line_value(">>> Orv_SendEvent 5 - Sent: ", id, Log_Level::info);
}

void post_timer_event(wxEvtHandler* target, Orvantel::Ids::Timer_Id id)
{
    if (!target)
        return;
    // The event type must be EVT_ORV_TIMER, since handlers are matched by type first and then by
    // the timer id.
    Orv_TimerEvent event(EVT_ORV_TIMER, id);
    event.SetEventObject(target);
    target->QueueEvent(event.Clone());
}
