#include "version_check.h"

Version_Check::Version_Check(wxWindow*, const wxString&, bool*, bool*, int) {}
