#pragma once
// The folder chooser every window opens (GTK's own, through the toolkit). Main thread only.
#include <wx/dirdlg.h>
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

} // namespace Orvantel::Widgets
