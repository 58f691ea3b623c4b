// Connect Camera (button 12042): the window goes back to its unconnected state, the
// connection dialog opens the camera, and the frame takes the driver over and populates.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"
#include "dialogs/camera/ui_camera_connection.h"

void UI__Orvantel_Capture::on_connect_camera(wxCommandEvent&)
{
    log_line("[EVENTS] Preparing to connect camera", Log_Level::info);
    // A camera in use (it may be streaming or capturing) is let go only when the user says so.
    if (camera_connected && Orvantel::message_box("Connect to new camera?\n\nClick 'Yes' to continue otherwise click "
                                                  "'No' to keep your current camera connected.",
                                                  "Information", wxYES_NO | wxICON_QUESTION | wxCENTRE,
                                                  this) != wxYES)
        return;
    connect_camera();
}

bool UI__Orvantel_Capture::release_camera()
{
    try {
        master_reset();
        return true;
    } catch (const std::exception& error) {
        Orvantel::message_box("An error occurred while deallocating the previous camera.\n\nClose the software and "
                              "reconnect. " + std::string(error.what()),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return false;
    }
}

void UI__Orvantel_Capture::connect_camera()
{
    if (closing || !release_camera())
        return;
    std::unique_ptr<Orvantel::Cam_Processor> slot;
    int monitor_class = 2;
    bool monitor_on = connection_monitor_settings.primary_state;
    int result = 1;
    if (run_connection_dialog) {
        result = run_connection_dialog(slot, monitor_class, monitor_on);
    } else {
        Orvantel::Connection_Choice choice;
        Orvantel::Camera_Connection_Options options;
        options.choice = &choice;
        auto* dialog = new UI__Camera_Connection(engine_event_target(), slot, settings, advanced_config,
                                                 monitor_class, monitor_on, std::move(options));
        result = dialog->ShowModal();
    }
    if (result != 0 || !slot) {
        log_line("[MAIN] Camera connection cancelled", Log_Level::info);
        return;
    }
    camera = slot.release();
    driver()->set_capture_state(&capture_state);
    driver()->set_event_handler(engine_event_target());
    engine_mode = driver()->get_engine_mode();
    populate_after_connect(monitor_on, monitor_class);
}
