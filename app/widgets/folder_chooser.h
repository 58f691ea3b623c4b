#pragma once
// The folder and file choosers every window opens (GTK's own, through the toolkit). Main thread only.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/string.h>

#include <optional>

namespace Orvantel::Widgets {

// The folder the user chose, or nothing when the chooser was cancelled. GTK can answer
// "accept" with no folder at all (from its Recent or Search view, or a place that is no local
// folder): that is a cancel too, logged, never a path.
std::optional<wxString> choose_folder(wxWindow* parent, const wxString& message, const wxString& start,
                                      long style = wxDD_DEFAULT_STYLE, const wxString& name = wxDirDialogNameStr);

// The chooser as choose_folder runs it, for a caller that keeps the dialog itself: accepting
// with nothing chosen ends it as a cancel (returns false when it cannot be guarded).
bool guard_empty_accept(wxDirDialog& chooser);

// The file the user chose, or nothing when the chooser was cancelled; accepting with no file
// chosen is a cancel as above. Single choice only (no wxFD_MULTIPLE).
std::optional<wxString> choose_file(wxWindow* parent, const wxString& message, const wxString& folder,
                                    const wxString& file, const wxString& wildcard, long style = wxFD_OPEN,
                                    const wxString& name = wxFileDialogNameStr);

// The file chooser's guard, as above; a chooser that changes the working folder on accept is
// left to the toolkit (returns false).
bool guard_empty_accept(wxFileDialog& chooser);

} // namespace Orvantel::Widgets
