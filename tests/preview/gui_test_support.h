#pragma once
// Shared by the GUI tests of the preview: the toolkit runs once per test binary (see
// preview_gl_test.cpp), and tests run its loop (window_test/window_test.h) while worker threads
// draw and send their notices.
#include "window_test/window_test.h"

#include <wx/event.h>

#include <string>
#include <utility>
#include <vector>

namespace preview_test {

// Records the wxEVT_TEXT notices queued to it.
class Notice_Sink : public wxEvtHandler {
public:
    Notice_Sink()
    {
        Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { notices.emplace_back(e.GetId(), e.GetString().ToStdString()); });
    }
    std::vector<std::pair<int, std::string>> notices;
};

} // namespace preview_test
