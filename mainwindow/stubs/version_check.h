#pragma once
// Stand-in for the version-check dialog until the version check is built: it checks nothing,
// shows nothing and leaves the setting and the close-request flag as they are.
#include <wx/string.h>

class wxWindow;

class Version_Check {
public:
    Version_Check(wxWindow* parent, const wxString& title, bool* auto_check, bool* close_request, int manual);
};
