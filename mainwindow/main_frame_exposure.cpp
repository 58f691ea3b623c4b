// The exposure row: its scales and range after discovery, typed exposures, and the field
// rewritten from the current exposure. GUI thread; the exposure reaches the capture thread
// through Capture_State.
#include "mainwindow/main_frame.h"

#include "app/common_helpers.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "mainwindow/exposure_entry.h"
#include "mainwindow/exposure_scale.h"

#include <wx/choice.h>
#include <wx/sizer.h>

namespace {
int64_t units_of(Orvantel::Cam_Processor* camera)
{
    return camera ? std::max<int64_t>(1, camera->get_exposure_units_per_ms()) : 1;
}
} // namespace

void UI__Orvantel_Capture::fill_exposure_scale(int64_t& lower, int64_t& upper, int64_t minimum)
{
    const Orvantel::Exposure_Scale_Choice c = Orvantel::fill_exposure_scale(
        minimum, exposure_maximum, units_of(camera), camera->check_exposure_granularity());
    if (exposure_scale_choice) {
        exposure_scale_choice->Clear();
        exposure_scale_choice->Enable(true);
        for (const auto& e : c.entries)
            exposure_scale_choice->Append(e);
        exposure_scale_choice->SetSelection(c.selected);
    }
    exposure_scale_selection = c.selected;
    lower = c.lower;
    upper = c.upper;
}

void UI__Orvantel_Capture::setup_exposure_row(int64_t default_value, int64_t maximum, int64_t minimum, int step)
{
    if (!rediscovering) {
        exposure_minimum = minimum;
        exposure_maximum = maximum;
        exposure_default = default_value;
        int64_t lower = 0, upper = 0;
        fill_exposure_scale(lower, upper, minimum);
        const int64_t u = units_of(camera);
        const bool granular = camera->check_exposure_granularity();
        const Orvantel::Exposure_Row_Setup row =
            Orvantel::setup_exposure_row(default_value, maximum, minimum, u, granular);
        if (granular) {
            if (exposure_scale_choice)
                exposure_scale_choice->Append(Orvantel::exposure_scale_text_entry);
            if (exposure_field) {
                exposure_field->SetEditable(true);
                exposure_field->set_value(row.field_text);
            }
        } else if (exposure_field) {
            exposure_field->SetEditable(false);
            std::string unit;
            const double shown = camera->exposure_display(default_value / u, unit);
            exposure_field->set_value(wxString::FromUTF8(Orvantel::native_exposure_text(shown, unit)));
        }
        control_support[19] = row.exposure_typed;
        if (exposure_slider) {
            exposure_slider->set_scale(int32_t(u));
            exposure_slider->SetLineSize(std::max(1, step));
            exposure_slider->set_range(lower, upper);
            exposure_slider->set_value(default_value);
        }
        control_support[20] = row.long_exposures;
        const int32_t sdk21 = camera->map_control_id(21);
        control_support[21] = camera->has_control(sdk21);
        if (control_support[21] && exposure_mode_choice) {
            const int32_t mode = camera->get_control_current(sdk21);
            if (mode >= 0 && unsigned(mode) < exposure_mode_choice->GetCount())
                exposure_mode_choice->SetSelection(mode);
        }
    }
    if (exposure_slider)
        capture_state.exposure.store(exposure_slider->get_value());
}

void UI__Orvantel_Capture::set_short_exposure_mode()
{
    long_exposure_length_ms = 0;
    if (tool_progress) {
        tool_progress->set_text("Short Exposure Mode");
        tool_progress->set_max(1);
        tool_progress->set_value(1);
    }
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

void UI__Orvantel_Capture::apply_exposure_text(int64_t value)
{
    if (!camera)
        return;
    const int64_t u = units_of(camera);
    const Orvantel::Typed_Exposure verdict = Orvantel::check_typed_exposure(value, exposure_minimum, exposure_maximum, u);
    if (verdict == Orvantel::Typed_Exposure::refuse) {
        QZ_MessageBox box(this);
        box.show("Invalid Entry", wxString::FromUTF8(Orvantel::exposure_range_message(exposure_minimum, exposure_maximum, u)),
                 0);
        refresh_exposure_text();
        return;
    }
    if (!exposure_confirmed && camera->check_exposure_granularity()) {
        if (exposure_slider)
            exposure_slider->set_range(exposure_minimum, exposure_maximum);
        if (exposure_scale_choice && exposure_scale_choice->GetCount() > 0)
            exposure_scale_choice->SetSelection(int(exposure_scale_choice->GetCount()) - 1);
        exposure_confirmed = true;
    }
    if (verdict == Orvantel::Typed_Exposure::ask_first &&
        Orvantel::message_box(Orvantel::exposure_question_text(value, u), "Warning",
                              wxYES_NO | wxICON_QUESTION, this) != wxYES) {
        refresh_exposure_text();
        return;
    }
    if (apply_exposure_live(value) == 1)
        apply_exposure_released(false, value);
    fps_quick_refresh = true;
}

void show_exposure_format_help(wxWindow* frame)
{
    QZ_MessageBox box(frame);
    box.show("Invalid Entry",
             "Exposure values must be entered in the correct format; arbitrary values can be entered. The following "
             "samples show the correct format.\n\n>>> 15 millisecond exposure: Type: 15ms\n>>> 70 second exposure: "
             "Type: 70s\n>>> 1 minute and 30 seconds: Type: 1m30s\n\nEnter an exposure using the examples detailed "
             "above.",
             0);
}

void UI__Orvantel_Capture::refresh_exposure_text()
{
    if (exposure_field)
        exposure_field->set_value(wxString::FromUTF8(Orvantel::exposure_field_text(
            capture_state.exposure.load(), units_of(camera), long_exposure_mode.load())));
}

void UI__Orvantel_Capture::enter_text_entry_mode(bool select_last)
{
    if (!camera || !camera->check_exposure_granularity())
        return;
    if (exposure_slider)
        exposure_slider->set_range(exposure_minimum, exposure_maximum);
    if (select_last && exposure_scale_choice && exposure_scale_choice->GetCount() > 0)
        exposure_scale_choice->SetSelection(int(exposure_scale_choice->GetCount()) - 1);
    exposure_confirmed = true;
}
