// Stand-ins for members another part of the main window provides; each does the least the
// control handlers need until then.
#include "main_frame.h"

#include "app/log.h"


void UI__Orvantel_Capture::update_auto_exposure(bool) {}
void UI__Orvantel_Capture::update_auto_gain(bool) {}
void UI__Orvantel_Capture::update_auto_wb(bool) {}
void UI__Orvantel_Capture::apply_usb_auto(int) {}
void UI__Orvantel_Capture::reset_processing_loop() {}
void UI__Orvantel_Capture::take_dslr_photo() {}
void UI__Orvantel_Capture::cancel_bulb_exposure() {}
void UI__Orvantel_Capture::master_reset() {}
