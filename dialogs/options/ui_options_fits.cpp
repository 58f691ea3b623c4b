#include "dialogs/options/ui_options_fits.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <wx/valtext.h>
#include <wx/radiobut.h>

#include <mutex>
#include <stdexcept>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_cancel = 10001;
constexpr int id_page_main = 10002;
constexpr int id_page_last = 10006;
constexpr int id_auto_populate = 10007;
constexpr int custom_page_rows = 8;

struct Standard_Keyword {
    const char* label;
    const char* unit;   // after the field, or null
    bool numeric;       // only "0123456789.-" can be typed
};
// In keyword index order, then the comment.
constexpr Standard_Keyword standard_keywords[14] = {
    {"Observer:", nullptr, false},     {"Latitude:", nullptr, false},  {"Longitude:", nullptr, false},
    {"Instrument:", nullptr, false},   {"Pixel Width:", " \u00b5m", true}, {"Pixel Height:", " \u00b5m", true},
    {"Telescope:", nullptr, false},    {"Focal Length:", "mm", false}, {"Aperture:", "mm", false},
    {"Object:", nullptr, false},       {"RA:", nullptr, false},        {"Dec:", nullptr, false},
    {"Filter:", nullptr, false},       {"Comment:", nullptr, false},
};

void report(wxWindow* parent, const std::string& lead, const std::exception& e)
{
    if (dynamic_cast<const std::out_of_range*>(&e))
        message_box(lead + ".\n\n" + e.what(), "Error", wxOK | wxICON_ERROR, parent);
    else
        message_box(lead, "Error", wxOK | wxICON_ERROR, parent);
}

} // namespace

wxBEGIN_EVENT_TABLE(UI_Options_FITS, wxDialog)
    EVT_CLOSE(UI_Options_FITS::on_close)
    EVT_BUTTON(id_cancel, UI_Options_FITS::on_cancel)
    EVT_BUTTON(id_ok, UI_Options_FITS::on_ok)
    EVT_COMMAND_RANGE(id_page_main, id_page_last, wxEVT_RADIOBUTTON, UI_Options_FITS::on_page_select)
    EVT_CHECKBOX(id_auto_populate, UI_Options_FITS::on_auto_populate)
wxEND_EVENT_TABLE()

UI_Options_FITS::UI_Options_FITS(const wxString& title, Main_Settings* settings)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      main_settings(settings)
{
    dialog_font = make_font(8, wxFONTFAMILY_DEFAULT);
    try {
        build_layout();
    } catch (const std::exception& e) {
        report(this, "Internal error while processing FITS metadata UI components", e);
        return;
    }
    init_values();
}

void UI_Options_FITS::build_layout()
{
    top_sizer = new wxBoxSizer(wxVERTICAL);
    build_output_options();
    build_main_page();
    for (wxSizer*& page : custom_pages) {
        page = build_custom_page(custom_page_rows);
        top_sizer->Add(page, 1, wxEXPAND | wxALL, 5);
    }
    build_buttons();
    for (wxSizer* page : custom_pages)
        top_sizer->Show(page, false);
    SetSizer(top_sizer);
    Layout();
    Fit();
    Centre(wxBOTH);
}

void UI_Options_FITS::build_output_options()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, column);
    column->Add(create_static_text(panel, "FITS Output Options", dialog_font), 0, wxALL, 5);
    column->AddSpacer(15);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    extension = create_choice(panel, wxID_ANY, dialog_font);
    extension->SetMinSize(wxSize(60, -1));
    extension->SetMaxSize(wxSize(-1, 30));
    colour = create_choice(panel, wxID_ANY, dialog_font);
    colour->SetMaxSize(wxSize(-1, 30));
    colour->SetToolTip("This option will change the way that colour FITS files are outputted.\n\nRGB Single will create "
                       "one RGB file with all the colour information. RGB Triplets will create three files for each "
                       "of the RGB channels.\n\nThis option has no effect for RAW or Grayscale streams.");
    line->Add(create_static_text(panel, "File Extension", dialog_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    line->Add(extension, 1, wxEXPAND | wxALL, 5);
    line->Add(create_static_text(panel, "Colour Option", dialog_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    line->Add(colour, 2, wxEXPAND | wxALL, 5);
    column->Add(line, 0, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* labels[5] = {"Main", "Custom 1", "Custom 2", "Custom 3", "Custom 4"};
    for (int page = 0; page < 5; ++page) {
        page_buttons[page] = new wxRadioButton(panel, id_page_main + page, labels[page], wxDefaultPosition,
                                               wxDefaultSize, page == 0 ? wxRB_GROUP : 0);
        page_buttons[page]->SetFont(dialog_font);
        buttons->Add(page_buttons[page], 0, wxALL, 5);
    }
    column->Add(buttons, 0, wxEXPAND);
    top_sizer->Add(panel, 0, wxEXPAND | wxALL, 5);
}

void UI_Options_FITS::build_main_page()
{
    auto* page = new wxBoxSizer(wxVERTICAL);
    auto_populate = create_check_box(this, id_auto_populate, "Auto Populate", dialog_font, true);
    page->Add(auto_populate, 0, wxALL, 5);
    int next = 0;
    // A block of lines, label / field / unit, for keywords first .. first+count-1.
    auto block = [&](int count) {
        auto* grid = new wxFlexGridSizer(3, 5, 5);
        grid->AddGrowableCol(1);
        wxPanel* panel = create_default_panel(this, grid);
        std::vector<wxWindow*> labels;
        for (int n = 0; n < count; ++n, ++next) {
            const Standard_Keyword& k = standard_keywords[next];
            qzStaticText* label = create_static_text(panel, Orvantel::to_wx(k.label), dialog_font);
            wxTextCtrl* field = k.numeric ? create_text_ctrl_validated(panel, wxID_ANY, make_numeric_validator(true),
                                                                       dialog_font, false)
                                          : create_text_ctrl(panel, wxID_ANY, dialog_font, true);
            field->SetMinSize(wxSize(field_width, -1));
            field->SetMaxSize(wxSize(-1, 30));
            grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
            grid->Add(field, 1, wxEXPAND);
            grid->Add(create_static_text(panel, k.unit ? Orvantel::to_wx(k.unit) : wxString(), dialog_font), 0,
                      wxALIGN_CENTER_VERTICAL);
            keyword_fields.push_back(field);
            labels.push_back(label);
        }
        equalise_window_sizes(labels.data(), int(labels.size()));
        return panel;
    };
    for (int row = 0; row < 2; ++row) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(block(3), 1, wxEXPAND | wxALL, 5);
        line->Add(block(3), 1, wxEXPAND | wxALL, 5);
        page->Add(line, 0, wxEXPAND);
    }
    page->Add(block(2), 0, wxEXPAND | wxALL, 5);
    main_page = page;
    top_sizer->Add(page, 0, wxEXPAND);
}

wxSizer* UI_Options_FITS::build_custom_page(int rows)
{
    auto* page = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(4, 5, 5);
    grid->AddGrowableCol(1, 1);
    grid->AddGrowableCol(3, 1);
    wxPanel* panel = create_default_panel(this, grid);
    for (int r = 0; r < rows; ++r) {
        ++custom_row_counter;
        wxTextCtrl* name = create_text_ctrl(panel, wxID_ANY, dialog_font, true);
        wxTextCtrl* value = create_text_ctrl(panel, wxID_ANY, dialog_font, true);
        for (wxTextCtrl* field : {name, value}) {
            field->SetMinSize(wxSize(field_width, -1));
            field->SetMaxSize(wxSize(-1, 30));
        }
        grid->Add(create_static_text(panel, "Keyword " + std::to_string(custom_row_counter) + ":", dialog_font), 0,
                  wxALIGN_CENTER_VERTICAL);
        grid->Add(name, 1, wxEXPAND);
        grid->Add(create_static_text(panel, "Value:", dialog_font), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(value, 1, wxEXPAND);
        custom_name_fields.push_back(name);
        custom_value_fields.push_back(value);
    }
    page->Add(panel, 1, wxEXPAND);
    return page;
}

void UI_Options_FITS::build_buttons()
{
    top_sizer->Add(button_row(this, dialog_font, id_ok, "OK", id_cancel, "Cancel"), 0, wxEXPAND | wxALL, 5);
}

void UI_Options_FITS::init_values()
{
    auto_populate->SetValue(main_settings->Fits_Metadata.auto_populate);
    for (const char* item : {"*.fits", "*.fit", "*.fts"})
        extension->Append(item);
    for (const char* item : {"RGB / Single", "RGB / Triplets"})
        colour->Append(item);
    const int colour_type = main_settings->Metadata_FITS.fits_colour_type;
    const int extension_type = main_settings->Metadata_FITS.file_extension;
    colour->SetSelection(colour_type >= 0 && colour_type <= 1 ? colour_type : 0);
    extension->SetSelection(extension_type >= 0 && extension_type <= 2 ? extension_type : 2);
    load_metadata();
    Layout();
}

int UI_Options_FITS::shown_page() const
{
    for (int page = 0; page < 5; ++page)
        if (page_buttons[page] && page_buttons[page]->GetValue())
            return page;
    return 0;
}

void UI_Options_FITS::show_page(int page)
{
    top_sizer->Show(main_page, page == 0, true);
    for (int k = 0; k < 4; ++k)
        top_sizer->Show(custom_pages[k], page == k + 1, true);
    Layout();
    Fit();
}

void UI_Options_FITS::load_metadata()
{
    const Fits_Metadata_Settings& meta = main_settings->fits_metadata;
    try {
        const int count = meta.keyword_count;
        for (int i = 0; i < count; ++i) {
            wxTextCtrl* field = keyword_fields.at(size_t(i));
            if (auto_populate->GetValue()) {
                field->SetEditable(false);
                field->SetToolTip("Not editable, value automatically populated");
                const auto found = meta.auto_keyword_values.find(i);
                const bool none = found == meta.auto_keyword_values.end() || found->second.empty();
                field->ChangeValue(none ? wxString("< No Data >") : to_wx(found->second));
            } else {
                field->SetEditable(true);
                field->UnsetToolTip();
                const auto found = meta.keyword_values.find(i);
                const bool none =
                    found == meta.keyword_values.end() || found->second.empty() || found->second == fits_not_set;
                field->ChangeValue(none ? wxString() : to_wx(found->second));
            }
        }
        wxTextCtrl* comment = keyword_fields.at(size_t(count));
        comment->ChangeValue(meta.comment == fits_not_set ? wxString() : to_wx(meta.comment));
    } catch (const std::exception& e) {
        report(this, "Internal error while processing FITS metadata", e);
        return;
    }
    for (size_t i = 0; i < meta.custom_names.size(); ++i) {
        try {
            const std::string& name = meta.custom_names[i];
            if (name.compare(0, 7, fits_not_set) == 0)
                continue;
            const std::string& value = meta.custom_values.at(i);
            custom_name_fields.at(i)->ChangeValue(to_wx(name));
            custom_value_fields.at(i)->ChangeValue(to_wx(value));
        } catch (const std::exception&) {
            // An entry without its row or its value is left out; the others still show.
        }
    }
}

void UI_Options_FITS::collect_metadata()
{
    Fits_Metadata_Settings& meta = main_settings->fits_metadata;
    const auto text_or_unset = [](wxTextCtrl* field) {
        return field->GetValue().empty() ? std::string(fits_not_set) : from_wx(field->GetValue());
    };
    if (!auto_populate->GetValue()) {
        meta.keyword_values.clear();
        for (int i = 0; i < meta.keyword_count; ++i)
            meta.keyword_values[i] = text_or_unset(keyword_fields.at(size_t(i)));
    }
    meta.comment = text_or_unset(keyword_fields.at(size_t(meta.keyword_count)));
    meta.custom_names.clear();
    meta.custom_values.clear();
    for (size_t row = 0; row < custom_name_fields.size(); ++row) {
        const bool used = !custom_name_fields[row]->GetValue().empty();
        meta.custom_names.push_back(used ? from_wx(custom_name_fields[row]->GetValue()) : fits_not_set);
        meta.custom_values.push_back(used ? from_wx(custom_value_fields[row]->GetValue()) : fits_not_set);
    }
}

bool UI_Options_FITS::apply_settings()
{
    // A name the header cannot carry is refused here, before anything changes: CFITSIO would
    // write it in another form (or over a keyword of the file's own).
    std::vector<std::string> names;
    for (wxTextCtrl* field : custom_name_fields)
        names.push_back(from_wx(field->GetValue()));
    if (const std::string problem = custom_keywords_problem(names); !problem.empty()) {
        message_box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    // Texts go into the header as typed or not at all: what it cannot hold is refused here,
    // and a text longer than a header line is announced with how it is written.
    std::vector<Header_Text> texts;
    const auto field_name = [](const char* label) {
        std::string name = label;
        if (!name.empty() && name.back() == ':')
            name.pop_back();
        return name;
    };
    if (!auto_populate->GetValue())
        for (size_t i = 0; i + 1 < keyword_fields.size() && i < std::size(standard_keywords); ++i)
            texts.push_back({field_name(standard_keywords[i].label), from_wx(keyword_fields[i]->GetValue()),
                             i == 4 || i == 5 || i == 7 || i == 8});
    if (!keyword_fields.empty())
        texts.push_back({"Comment", from_wx(keyword_fields.back()->GetValue())});
    for (size_t row = 0; row < custom_name_fields.size() && row < custom_value_fields.size(); ++row)
        if (!names[row].empty())
            texts.push_back({"Value of keyword " + std::to_string(row + 1) + " (" + names[row] + ")",
                             from_wx(custom_value_fields[row]->GetValue())});
    if (const std::string problem = fits_texts_problem(texts); !problem.empty()) {
        message_box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    // Told once: when such a text is new or changed, not at every OK after.
    const Fits_Metadata_Settings& stored = main_settings->fits_metadata;
    std::vector<Header_Text> new_texts;
    for (const Header_Text& t : texts) {
        bool known = false;
        for (size_t i = 0; i < std::size(standard_keywords) - 1 && !known; ++i)
            if (t.field == field_name(standard_keywords[i].label)) {
                const auto entry = stored.keyword_values.find(int32_t(i));
                known = entry != stored.keyword_values.end() && entry->second == t.text;
            }
        if (t.field == "Comment")
            known = stored.comment == t.text;
        for (size_t row = 0; row < stored.custom_values.size() && row < stored.custom_names.size() && !known; ++row)
            known = t.field == "Value of keyword " + std::to_string(row + 1) + " (" + stored.custom_names[row] + ")" &&
                    stored.custom_values[row] == t.text;
        if (!known)
            new_texts.push_back(t);
    }
    if (const std::string notice = fits_long_texts_notice(new_texts); !notice.empty())
        message_box(notice, "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    Fits_Metadata_Settings written;
    try {
        // The capture thread writes these into every FITS file it saves.
        std::lock_guard guard(main_settings->metadata_lock);
        collect_metadata();
        main_settings->Fits_Metadata.auto_populate = auto_populate->GetValue();
        main_settings->Metadata_FITS.file_extension = extension->GetSelection();
        main_settings->Metadata_FITS.fits_colour_type = colour->GetSelection();
        written = main_settings->fits_metadata;
    } catch (const std::exception& e) {
        report(this, "Internal error while processing FITS metadata", e);
        return false;
    }
    try {
        write_fits_metadata(written);
    } catch (const std::exception& e) {
        // The texts are in use from now on; only their file could not be written.
        message_box(std::string("The FITS metadata could not be saved to its file and is used until the program "
                                "ends.\n\nThe exact error is detailed below:\n\n") +
                        e.what(),
                    "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
    }
    return true;
}

void UI_Options_FITS::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }

void UI_Options_FITS::on_cancel(wxCommandEvent&) { finish_dialog(*this, 0); }

void UI_Options_FITS::on_ok(wxCommandEvent&)
{
    if (apply_settings())
        finish_dialog(*this, 0);
}

void UI_Options_FITS::on_page_select(wxCommandEvent& event) { show_page(event.GetId() - id_page_main); }

void UI_Options_FITS::on_auto_populate(wxCommandEvent&) { load_metadata(); }
