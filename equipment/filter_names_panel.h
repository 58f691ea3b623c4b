#pragma once
// The panel in which the user names the slots of a filter wheel and gives each filter an
// exposure ratio. Save stores the shown slot into the wheel object; the wheel's file is
// written once, when the panel is destroyed at the end of a dialog that was not cancelled.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <string>

class FilterWheel_Engine;

namespace Orvantel::Controls {
// The exposure ratio typed into the field: a decimal number above 0. Throws
// std::runtime_error otherwise (an empty or partial entry would zero or flip the exposure).
double parse_exposure_ratio(const std::string& text);
// "1.0" for a ratio of 1, otherwise "%g".
std::string exposure_ratio_text(double ratio);
// Width at which the explanatory texts wrap for a font-size addition.
int filter_names_wrap_width(int font_size_addition);
} // namespace Orvantel::Controls

class qzPanel_Filter_Names : public wxPanel {
public:
    static constexpr int id_save = 30000;
    static constexpr int id_slot_choice = 30001;

    explicit qzPanel_Filter_Names(wxWindow* parent);
    ~qzPanel_Filter_Names() override;

    void set_filter_wheel(FilterWheel_Engine* wheel);
    void select_slot(int index);
    void set_cancelled(bool flag) { cancelled = flag; }

    wxChoice* get_slot_choice() const { return slot_choice; }
    wxTextCtrl* get_name_field() const { return name_field; }
    wxTextCtrl* get_ratio_field() const { return ratio_field; }
    wxButton* get_save_button() const { return save_button; }
    bool is_attached() const { return attached; }
    int get_wrap_width() const { return wrap_width; }

private:
    void show_selected_slot();
    void on_save(wxCommandEvent& event);
    void on_slot_choice(wxCommandEvent& event);

    FilterWheel_Engine* wheel = nullptr;
    bool attached = false;
    bool cancelled = false;
    int wrap_width = 350;
    wxFont panel_font;
    wxChoice* slot_choice = nullptr;
    wxTextCtrl* name_field = nullptr;
    wxTextCtrl* ratio_field = nullptr;
    wxButton* save_button = nullptr;

    wxDECLARE_EVENT_TABLE();
};
