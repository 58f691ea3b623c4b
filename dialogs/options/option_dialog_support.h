#pragma once
// What the option dialogs share: how they end, how their openers run them, and their button rows
// (text crosses to the controls through app/wx_text.h).
// Main thread only.
#include <wx/dialog.h>
#include <wx/string.h>

#include "app/wx_text.h"

#include <string>

class wxBoxSizer;
class wxButton;
class wxFont;

namespace Orvantel {

// Every way out of an option dialog: ends the modal loop with `code`, or, for a dialog shown
// without one, has the toolkit delete it.
void finish_dialog(wxDialog& dialog, int code);
// Runs a dialog made on the heap modally and has the toolkit delete it once the loop has
// returned, however it ended (a close signal ends every modal window); the modal result. It
// opens at its content's size, centred on the main window, and Escape is its Cancel.
int run_option_dialog(wxDialog* dialog);

// Two buttons side by side sharing the row's width, at most 30 pixels high; the first is the
// default button.
wxBoxSizer* button_row(wxWindow* parent, const wxFont& font, int first_id, const wxString& first_label, int second_id,
                       const wxString& second_label, wxButton** first = nullptr, wxButton** second = nullptr);

// Width the explanatory texts wrap at for the user's font-size addition.
int explanation_wrap_width();

} // namespace Orvantel
