#include "dialogs/info/ui_system_information.h"
#include "app/wx_text.h"

#include "app/gui_helpers.h"
#include "app/version_info.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(UI__AboutSystem_Dialog, wxDialog)
    EVT_CLOSE(UI__AboutSystem_Dialog::on_close)
    EVT_BUTTON(UI__AboutSystem_Dialog::id_ok, UI__AboutSystem_Dialog::on_ok)
wxEND_EVENT_TABLE()
// clang-format on

UI__AboutSystem_Dialog::UI__AboutSystem_Dialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT))
{
    build_layout();
    Layout();
    Centre(wxBOTH);
}

int UI__AboutSystem_Dialog::label_width(int font_addition)
{
    return font_addition >= 1 && font_addition <= 3 ? 135 + 5 * font_addition : 110;
}

void UI__AboutSystem_Dialog::build_layout()
{
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(build_system_rows(), 0, wxEXPAND | wxALL, 5);
    left->Add(build_library_rows(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(build_camera_sdk_rows(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(left, 1, wxEXPAND);
    columns->Add(right, 0, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(columns, 1, wxEXPAND);
    build_ok_button(outer);
    SetSizerAndFit(outer);
}

wxPanel* UI__AboutSystem_Dialog::build_list(const Texts& texts, std::vector<Row>& rows, bool fixed_width, int top_space)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, sizer);
    if (top_space > 0)
        sizer->AddSpacer(top_space);
    const int width = label_width(font_size_addition);
    for (size_t i = 0; i < texts.size(); ++i) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        qzStaticText* label = create_static_text(panel, Orvantel::to_wx(texts[i].first), font);
        qzStaticText* value = create_static_text(panel, Orvantel::to_wx(": " + texts[i].second), font);
        if (fixed_width)
            label->SetMinSize(wxSize(std::max(width, label->GetBestSize().GetWidth()), -1));
        line->Add(label, 0, wxRIGHT, 5);
        line->Add(value, 0);
        sizer->Add(line, 0, wxLEFT | wxRIGHT | (i + 1 < texts.size() ? wxBOTTOM : 0), 5);
        rows.push_back({label, value});
    }
    if (!fixed_width) {
        std::vector<wxWindow*> labels;
        for (const Row& r : rows)
            labels.push_back(r.label);
        equalise_sizes_list(labels);
    }
    return panel;
}

wxPanel* UI__AboutSystem_Dialog::build_system_rows()
{
    Orvantel::Version_Record r;
    Orvantel::init_version_record(r);
    // In this order: the version fills the record that the status row reads.
    const std::string version = Orvantel::get_software_version(r) + " | " + Orvantel::get_build_date(r);
    Texts texts = {
        {"Software Version:", version},
        {"Linux Version:", Orvantel::get_kernel_version(r)},
        {"Architecture:", Orvantel::get_architecture(r) + " " + Orvantel::get_cpu_architecture(r, true) + " | " +
                              Orvantel::platform_name},
        {"Status:", Orvantel::get_release_status(r)},
        {"Cores:", Orvantel::get_cpu_core_count(r)},
        {"Application Mode", Orvantel::get_application_mode(r)},
        {"Preview Display Version", Orvantel::get_preview_display_version(r)},
        {"Development Features", Orvantel::get_development_features(r)},
    };
    Orvantel::free_version_record(r);
    return build_list(texts, system, false, 7);
}

wxPanel* UI__AboutSystem_Dialog::build_library_rows()
{
    Orvantel::Version_Record r;
    const Texts texts = {
        {"wxWidgets", Orvantel::get_wx_version(r)},
        {"libtiff", Orvantel::get_tiff_version(r)},
        {"libjpeg-turbo", Orvantel::get_jpeg_version(r)},
        {"SDL", Orvantel::get_sdl_version(r)},
        {"OpenGL", Orvantel::get_opengl_version(r)},
        {"CFitsIO", Orvantel::get_fits_version(r)},
        {"LibRaw", Orvantel::get_libraw_version(r)},
        {"libboost", Orvantel::get_boost_version(r)},
        {"OpenCV", Orvantel::get_opencv_version(r)},
        {"libssh", Orvantel::get_libssh_version(r)},
        {"SQLite", Orvantel::get_sqlite_version(r)},
        {"PNG", Orvantel::get_png_version(r)},
        {"JSON", Orvantel::get_json_version(r)},
        {"libusb", Orvantel::get_libusb_version(r)},
    };
    return build_list(texts, libraries, true, 0);
}

wxPanel* UI__AboutSystem_Dialog::build_camera_sdk_rows()
{
    Orvantel::Version_Record r;
    const Texts texts = {
        {"ZWO SDK (cam)", Orvantel::get_zwo_sdk_version(r)},
        {"ZWO SDK (fw)", Orvantel::get_zwo_efw_sdk_version(r)},
        {"QHY SDK", Orvantel::get_qhy_sdk_version(r)},
        {"libgphoto", Orvantel::get_libgphoto2_version(r)},
        {"ATIK Cloudmakers", Orvantel::get_atik_cloudmakers_version(r)},
        {"ATIK Artemis", Orvantel::get_atik_artemis_version(r)},
        {"SVBONY 1", Orvantel::get_svbony_sdk_version(r)},
        {"SVBONY 2", Orvantel::get_svbonycam_version(r)},
        {"Lumenera", Orvantel::get_lumenera_version(r)},
        {"Imaging Source", Orvantel::get_imaging_source_version(r)},
        {"PiCam (OpenMax)", Orvantel::get_picam_version(r)},
        {"libUVC", Orvantel::get_libuvc_version(r)},
        {"UVC System", Orvantel::get_uvc_system_version(r)},
        {"Player One", Orvantel::get_player_one_version(r)},
        {"INDI Framework", Orvantel::get_indi_version(r)},
        {"INDIGO Framework", Orvantel::get_indigo_version(r)},
        {"AltairCam", Orvantel::get_altaircam_version(r)},
        {"TouptekCam", Orvantel::get_toupcam_version(r)},
        {"OmegonCam", Orvantel::get_omegonprocam_version(r)},
        {"StarshootG", Orvantel::get_starshootg_version(r)},
        {"RisingCam", Orvantel::get_nncam_version(r)},
        {"OGMACam", Orvantel::get_ogmacam_version(r)},
        {"Mallincam", Orvantel::get_toupcam_driver_text(r)},
        {"Bresser", Orvantel::get_toupcam_driver_text(r)},
    };
    return build_list(texts, cameras, true, 0);
}

void UI__AboutSystem_Dialog::build_ok_button(wxSizer* outer)
{
    wxButton* ok = create_button(this, id_ok, "OK", font, button_border_style);
    ok->SetMinSize(wxSize(-1, 30));
    ok->SetMaxSize(wxSize(-1, 30));
    ok->SetDefault();
    outer->Add(ok, 0, wxEXPAND | wxALL, 5);
}

void UI__AboutSystem_Dialog::on_close(wxCloseEvent&)
{
    end_modal_run();
}

void UI__AboutSystem_Dialog::on_ok(wxCommandEvent&)
{
    end_modal_run();
}

int UI__AboutSystem_Dialog::ShowModal()
{
    const int code = wxDialog::ShowModal();
    // Destroyed only now: the toolkit may delete a destroyed window while its modal loop
    // still winds down, and the loop's end touches the window.
    Destroy();
    return code;
}

void UI__AboutSystem_Dialog::end_modal_run()
{
    if (IsModal())
        EndModal(0);
    else
        Destroy();
}
