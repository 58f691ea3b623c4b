#pragma once
// The kinds of line of the plate-solve dialogs' log.

namespace Orvantel_Astrometry {

// The tag each kind puts in front of a line.
enum Cycle_Log : int {
    log_solver = 0,     // "[SOLVER] "
    log_warning = 1,    // "[WARNING] "
    log_web = 2,        // "[Astrometry.Net] "
    log_astap = 3,      // "[ASTAP] "
    log_guider = 4,     // "[GUIDER] "
    log_plain = 5,      // ">> "
    log_mount = 6,      // "[MOUNT] "
};
const char* log_tag(int kind);

} // namespace Orvantel_Astrometry
