// Stand-ins for members another part of the main window provides; each does the least the
// control handlers need until then.
#include "main_frame.h"

#include "app/log.h"


void UI__Orvantel_Capture::reset_processing_loop() {}
void UI__Orvantel_Capture::master_reset() {}
