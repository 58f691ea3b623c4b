#pragma once
// What a user does to a dialog's controls, as the events the toolkit sends for it: a button
// pressed, text typed, a choice, a box or a radio button changed, a slider dragged.
#include "app/wx_text.h"
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <string>

namespace dialog_controls {

inline bool alive(const wxWindow* window)
{
    for (const wxWindow* w : wxTopLevelWindows)
        if (w == window)
            return true;
    return false;
}

inline void click(wxWindow* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << "button " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

// Setting the text raises the text event as typing does.
inline void type(wxTextCtrl* field, const std::string& text) { field->SetValue(Orvantel::to_wx(text)); }

inline void choose(wxChoice* choice, int n)
{
    choice->SetSelection(n);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(n);
    choice->HandleWindowEvent(event);
}

inline void tick(wxCheckBox* box, bool on)
{
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(on);
    box->HandleWindowEvent(event);
}

inline void pick(wxRadioButton* radio)
{
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->HandleWindowEvent(event);
}

inline void slide(wxSlider* slider, int value)
{
    slider->SetValue(value);
    for (wxEventType kind : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED}) {
        wxScrollEvent event(kind, slider->GetId(), slider->GetValue(), wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->HandleWindowEvent(event);
    }
}

inline std::string text(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

} // namespace dialog_controls
