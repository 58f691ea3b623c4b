/*
 * Supplies the crash handler with version and CPU texts, a check for a GUI application, and the
 * window that presents a finished report. install_crash_handler() fetches the texts early and
 * keeps them in static buffers, which come back as arguments to show_crash_dialog(). The dialog is
 * built and run on the GUI thread from within a signal handler, under an alarm that on_shown
 * cancels.
 */
#include "entry/crash_dialog.h"

#include "app/program_values.h"
#include "app/version_info.h"
#include "app/wx_text.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

std::string crash_software_version()
{
    Orvantel::Version_Record record;
    Orvantel::init_version_record(record);
    // Held in a string of its own, so the result outlives the record freed next.
    const std::string version = Orvantel::get_software_version(record);
    Orvantel::free_version_record(record);
    return version;
}

std::string crash_cpu_architecture()
{
    Orvantel::Version_Record record;
    return Orvantel::get_cpu_architecture(record, true);
}

namespace {
wxFont dialog_font(int points, wxFontFamily family)
{
    return wxFont(points + font_size_addition, family == wxFONTFAMILY_MODERN ? wxFONTFAMILY_MODERN : wxFONTFAMILY_DEFAULT,
                  wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "");
}
} // namespace

bool crash_dialog_possible()
{
    return crash_gui_running() && wxThread::IsMain();
}

bool crash_gui_running()
{
    // The instance may be a console application: asked as one, not cast to the GUI class.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    // False before the application object exists; the crash handler then skips the dialog and ends
    // the process.
    return app != nullptr && app->IsGUI();
}

void show_crash_dialog(const std::string& title, const std::string& log_location, const std::string& message,
                       const std::string& software_version, const std::string& cpu_architecture,
                       const std::string& time_stamp, const std::string& exception_name,
                       const std::string& report_text, void (*on_shown)())
{
    const wxFont body = dialog_font(10, wxFONTFAMILY_DEFAULT);
    const wxFont fixed = dialog_font(10, wxFONTFAMILY_MODERN);
    const wxFont heading = dialog_font(15, wxFONTFAMILY_DEFAULT);

    wxDialog dialog(nullptr, wxID_ANY, Orvantel::to_wx(title), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE);
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto add_text = [&](const std::string& text, const wxFont& font, int margin, bool wrap) {
        auto* label = new wxStaticText(&dialog, wxID_ANY, Orvantel::to_wx(text));
        label->SetFont(font);
        // Wrapping measures the text in the label's current font, so it has to follow SetFont().
        if (wrap) label->Wrap(700);
        column->Add(label, 0, wxEXPAND | wxBOTTOM, margin);
    };
    add_text("Orvantel Zivizuv Crashed", heading, 15, false);
    // Labels are padded to 21 characters before the last colon, so the values line up in the
    // fixed-width font.
    add_text("Software Version     : " + software_version, fixed, 5, false);
    add_text(std::string("Operating System     : ") + crash_platform_name, fixed, 5, false);
    add_text("CPU Microarchitecture: " + cpu_architecture, fixed, 5, false);
    add_text("Timestamp            : " + time_stamp, fixed, 5, false);
    add_text("Exception:           : " + exception_name, fixed, 20, false);
    // The handler passes an empty location when the file could not be written, together with the
    // message asking the user to copy the trace.
    add_text("Log Location: " + (log_location.empty() ? std::string("<ERROR>") : log_location), body, 10, true);
    add_text(message, body, 0, true);
    main_sizer->Add(column, 0, wxEXPAND | wxALL, 10);

    auto* report = new wxTextCtrl(&dialog, wxID_ANY, Orvantel::to_wx(report_text), wxDefaultPosition,
                                  wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    report->SetFont(body);
    // Equal minimum and maximum sizes pin the box, so a long report scrolls instead of stretching
    // the dialog.
    report->SetMinSize(wxSize(850, 300));
    report->SetMaxSize(wxSize(850, 300));
    report->SetInsertionPoint(0);   // the report is read from its first line
    report->ShowPosition(0);
    main_sizer->Add(report, 1, wxEXPAND | wxALL, 10);

    auto* ok = new wxButton(&dialog, wxID_OK, "OK");
    main_sizer->Add(ok, 0, wxEXPAND | wxALL, 10);

    dialog.SetSizerAndFit(main_sizer);
    dialog.Centre(wxBOTH);
    // Must come before ShowModal(), which blocks until the dialog closes: with the alarm still
    // running, reading for over 10 seconds would end the process.
    if (on_shown) on_shown();
    dialog.ShowModal();
}
