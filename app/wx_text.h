#pragma once
// The one crossing between the program's text (std::string, UTF-8 everywhere) and the
// toolkit's strings. wxString's own constructor from a narrow string goes through the
// locale's conversion and gives an empty string for anything that is not ASCII under the
// C locale ("°" in a message box came out as no text at all): every std::string that reaches
// a window, and every window text that comes back, goes through these two.
#include <wx/string.h>

#include <string>
#include <string_view>

namespace Orvantel {

inline wxString to_wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
inline wxString to_wx(const char* text) { return wxString::FromUTF8(text ? text : ""); }
inline std::string from_wx(const wxString& text) { return text.utf8_string(); }

} // namespace Orvantel
