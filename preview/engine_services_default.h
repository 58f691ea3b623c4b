#pragma once
// The program's own components behind the capture engine's ports: the file writers, the
// capture log, the live stacker and the software white balance (no display needed), and the
// OpenGL preview (needs the GUI). The main window hands default_engine_services() to each
// engine it builds, before Video_Engine::setup.
#include "camera/engine_ports.h"

namespace Orvantel {

class PreviewBase;
struct Preview_Parameters;
struct Calibration_Master_Paths;
struct Target_Object;
class Capture_Log_Sky;

// What the main window hands the engine as its capture-log source ("log source").
struct Capture_Log_Source {
    Calibration_Master_Paths* calibration = nullptr;
    Target_Object* target = nullptr;
    const uint8_t* control_support = nullptr;   // one byte per common control id
    const int32_t* control_ranges = nullptr;    // three int32 per id: minimum, maximum, current
    Capture_Log_Sky* sky = nullptr;             // null: the site and equipment databases
};

// Writers of the six output formats; the FITS writer takes its control ranges from the
// request's fits_source_a (a const int32_t* table, may be null).
Writer_Factory default_writer_factory();

// What a preview is built with from the engine's request (the display's refresh aside).
Preview_Parameters preview_parameters(const Preview_Request& request);

// The engine's port onto a preview (the OpenGL one, or one without a window); the first-frame
// acknowledgement clears the state's flag.
std::unique_ptr<Preview_Port> make_preview_port(std::unique_ptr<PreviewBase> preview, Capture_State* state);

// Everything but the preview (engine_services_gl.h adds it).
Engine_Services default_engine_services_core(const Display_Lookup_Tables* tables, Capture_State* state);

// The full set, with the OpenGL preview on the given canvas (orv_camera_gui).
Engine_Services default_engine_services(const Display_Lookup_Tables* tables, Capture_State* state);

} // namespace Orvantel
