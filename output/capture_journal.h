#pragma once
// The container file (SER, AVI) a run is writing, named in a small file of the settings folder
// from its opening to its end: after a crash or a power cut, the next start finds it there and
// says in the log which file was cut short and how many frames its header holds. The file
// itself is left as it is.
#include <cstdint>
#include <string>

namespace Orvantel::Capture_Journal {

// A container was opened: its path and where in it the header's frame count lies (a 32-bit
// little-endian number). Capture thread; a failure to note it is logged and changes nothing.
void opened(const std::string& path, int64_t count_offset);
// The container named is closed, or left readable by its writer: nothing to report of it.
void closed(const std::string& path);
// At start: the container a session left open is named in the log, and the note goes.
// Returns the log line, empty when there was none.
std::string report_cut_short();

} // namespace Orvantel::Capture_Journal
