#pragma once
// "Date / Time Picker": a local date, a time and the zone's UTC offset (without daylight
// saving) for the mount clock's manual mode. It edits the caller's record, whose trailing
// word carries the offset in hours. Run modally: 0 when "Use Date and Time" took the values,
// 1 when cancelled (the record is then left as it was). It destroys itself afterwards.
#include "servers/modal_end.h"

#include <wx/calctrl.h>

namespace Orvantel_ADV {
struct Sky_DateTime;
}
class wxTextCtrl;
class wxTimePickerCtrl;

class UI_MountTime_Selector : public Orvantel_Servers::Self_Closing_Dialog {
public:
    static constexpr int id_use = 1000, id_cancel = 1001;

    explicit UI_MountTime_Selector(Orvantel_ADV::Sky_DateTime& record);

    wxCalendarCtrl* calendar() const { return date_picker; }
    wxTimePickerCtrl* time_picker() const { return clock_picker; }
    wxTextCtrl* offset_field() const { return offset_entry; }

private:
    void on_button(int id);
    void take_values();
    // True when the time picker was given a larger least size.
    bool fit_time_picker();

    Orvantel_ADV::Sky_DateTime& edit_record;
    wxCalendarCtrl* date_picker = nullptr;
    wxTimePickerCtrl* clock_picker = nullptr;
    wxTextCtrl* offset_entry = nullptr;
};
