#include "equipment/ui_mount_time_selector.h"

#include "app/gui_helpers.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/maths_orv.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The whole field must be a number: "-3.5" is, "-", "" and "3-5" are not (they give 0).
double offset_hours(const wxString& text)
{
    const std::string s = text.utf8_string();
    const char* begin = s.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !(value >= -24.0 && value <= 24.0))
        return 0.0;
    return value;
}

} // namespace

UI_MountTime_Selector::UI_MountTime_Selector(Orvantel_ADV::Sky_DateTime& record)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "Date / Time Picker", wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      edit_record(record)
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont large = Orvantel::make_font(12, wxFONTFAMILY_DEFAULT);
    SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    qzStaticText* intro = create_static_text(this, "Enter your date, time and time zone's UTC offset.", font);
    intro->Wrap(500);
    sizer->Add(intro, 0, wxEXPAND | wxALL, 5);
    qzStaticText* hint = create_static_text(this,
                                            "When entering your UTC Offset, do not add daylight saving. Daylight "
                                            "Saving will be configurable in the next Window.",
                                            font);
    hint->Wrap(500);
    sizer->Add(hint, 0, wxEXPAND | wxALL, 5);

    date_picker = new wxCalendarCtrl(this, wxID_ANY);
    date_picker->SetFont(large);
    date_picker->SetMinSize(wxSize(400, -1));
    sizer->Add(date_picker, 1, wxEXPAND | wxALL, 5);
    clock_picker = new wxTimePickerCtrl(this, wxID_ANY);
    clock_picker->SetFont(large);
    sizer->Add(clock_picker, 0, wxALL, 5);

    wxTextValidator numbers(wxFILTER_INCLUDE_CHAR_LIST);
    numbers.SetCharIncludes("0123456789.-");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(this, "UTC Offset:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    offset_entry = create_text_ctrl_validated(this, wxID_ANY, numbers, font, false);
    offset_entry->SetToolTip("Enter your timezone's UTC offset.\n\nDo NOT include daylight saving.");
    row->Add(offset_entry, 1, wxEXPAND | wxRIGHT, 5);
    row->Add(create_static_text(this, "Hours", font), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(create_button(this, id_use, "Use Date and Time", font, button_border_style), 1, wxRIGHT, 5);
    buttons->Add(create_button(this, id_cancel, "Cancel", font, button_border_style), 0);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    char text[32];
    std::snprintf(text, sizeof text, "%.1f", edit_record.utc_offset);
    offset_entry->ChangeValue(text);
    // A month outside 1..12 opens on December of that year.
    const int month = edit_record.month >= 1 && edit_record.month <= 12 ? edit_record.month : 12;
    const int last_day = wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(month - 1), edit_record.year);
    const int day = edit_record.day < 1 ? 1 : edit_record.day > last_day ? last_day : edit_record.day;
    date_picker->SetDate(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day),
                                    static_cast<wxDateTime::Month>(month - 1), edit_record.year));
    if (edit_record.hour >= 0 && edit_record.hour < 24 && edit_record.minute >= 0 && edit_record.minute < 60 &&
        edit_record.second >= 0 && edit_record.second < 60)
        clock_picker->SetValue(wxDateTime(1, wxDateTime::Jan, 2012, static_cast<wxDateTime::wxDateTime_t>(edit_record.hour),
                                          static_cast<wxDateTime::wxDateTime_t>(edit_record.minute),
                                          static_cast<wxDateTime::wxDateTime_t>(edit_record.second)));

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_button(e.GetId()); }, id_use);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_button(e.GetId()); }, id_cancel);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { end_with(1); });
    // Before the placement fits the dialog to what it shows.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown())
            fit_time_picker();
    });
    // GTK gives the picker's text box its size in the large font once it has styled it on the
    // screen, which on a busy machine comes a turn or more after the dialog is shown: looked at
    // again whenever the dialog is idle, and the dialog refitted once the picker needs more.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (IsShown() && fit_time_picker())
            Orvantel::Widgets::fit_and_centre_now(this);
    });
    SetSizerAndFit(sizer);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

bool UI_MountTime_Selector::fit_time_picker()
{
    // The time picker keeps the size it had in the font it was made with. Smaller than its
    // text box needs in the large font, that box is cut off at the bottom.
    int parts_width = 0, parts_height = 0;
    for (wxWindow* part : clock_picker->GetChildren()) {
        part->InvalidateBestSize();
        const wxSize needs = part->GetEffectiveMinSize();
        parts_width += needs.x + 2;
        parts_height = std::max(parts_height, needs.y);
    }
    const wxSize now = clock_picker->GetSize();
    const wxSize needed(std::max(parts_width, now.x), std::max(parts_height, now.y));
    if (needed == now || needed == clock_picker->GetMinSize())
        return false;
    clock_picker->SetMinSize(needed);
    return true;
}

void UI_MountTime_Selector::take_values()
{
    const wxDateTime::Tm time = clock_picker->GetValue().GetTm(wxDateTime::Local);
    const wxDateTime::Tm date = date_picker->GetDate().GetTm(wxDateTime::Local);
    edit_record.hour = time.hour;
    edit_record.minute = time.min;
    edit_record.second = time.sec;
    edit_record.year = date.year;
    edit_record.month = static_cast<int>(date.mon) + 1;
    edit_record.day = date.mday;
    edit_record.utc_offset = offset_hours(offset_entry->GetValue());
}

void UI_MountTime_Selector::on_button(int id)
{
    if (id == id_use) {
        take_values();
        end_with(0);
    } else {
        end_with(1);
    }
}
