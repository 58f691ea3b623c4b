#pragma once
// What a mount client needs of the guider: the stop before and the restart after a slew.
// The guider's own thread asks the guiding program to stop, then repeats the slew with the
// stored target (object "NONE", Sun override on) once guiding has stopped.
class Guider_Control {
public:
    virtual ~Guider_Control() = default;
    // True while the automatic stop before and restart after mount slews is on.
    virtual bool auto_slew_enabled() = 0;
    // True from the moment guiding stopped for a pending slew until guiding resumes.
    virtual bool is_stopped_for_slew() = 0;
    // Stores the target (J2000 degrees) and queues the stop-before-slew command.
    virtual void request_stop_for_slew(double ra, double dec) = 0;
    // Queues the restart-after-slew command (called on the mount client's listener thread).
    virtual void restart_after_slew() = 0;
};
