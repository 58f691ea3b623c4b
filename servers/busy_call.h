#pragma once
// Runs a step that waits on the network (an SSH command, a login, a server's answer) on a
// worker thread while the window waits for it. A step that takes longer than a moment gets
// the program's busy box ("Please wait", app/widgets/busy_wait.h) with a Cancel button;
// Cancel sets the flag the step watches, and the call returns once the step has given up.
// What the step throws is thrown again on the GUI thread. GUI thread only.
#include "app/widgets/busy_wait.h"

#include <wx/string.h>

#include <atomic>
#include <functional>

class wxWindow;

namespace Orvantel_Servers {

using Busy_Step = std::function<void(const std::atomic<bool>& cancel)>;
using Busy_Window = Orvantel::Busy_Box;

void run_busy(wxWindow* parent, const wxString& message, const Busy_Step& step);

// Called on the GUI thread each time a shown busy window is pulsed (tests press its Cancel
// button from here, as a user would). Empty: none.
void set_busy_observer(std::function<void(Busy_Window&)> observer);

} // namespace Orvantel_Servers
