#pragma once
// The native driver objects of one connection dialog, one per Camera_SDK row, with the
// camera counts of the last counting run and the camera table behind the dialog's camera
// list. Each entry of the table carries its own list text, so the list and the table are
// one sequence and cannot drift apart when a library fails part-way through its names.
// GUI thread only (the drivers' discovery calls are).
#include "dialogs/camera/camera_factory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvantel {

struct Camera_Entry {
    uint16_t sdk = 0;      // Camera_SDK row
    uint16_t index = 0;    // camera number within that library
    std::string text;      // the camera list's item: "name ( label )"
};

class Camera_Libraries {
public:
    explicit Camera_Libraries(Camera_Factory factory = Camera_Factory());

    // Destroys every native object, makes each row anew and counts the cameras. A row whose
    // constructor throws stays empty (logged). The device-framework row is left alone.
    void camera_factory();
    // Counts every row but libuvc (never asked, 0) and the device-framework row (kept).
    // A library whose scan fails counts 0; the reason of the last failure is shown in one
    // error box per program run.
    void count_all_cameras();
    uint16_t count_sdk_cameras(int sdk, bool& error, std::string& error_text);
    // Appends the cameras of one row (as last counted) to the table. A name that cannot be
    // read ends that library's listing with an error box; the cameras appended so far stay.
    void list_sdk_cameras(int sdk);
    // Empties the table and lists every native row in the listing order.
    void list_native_cameras();

    // The table of the listing; entry i is item i of the camera list.
    const std::vector<Camera_Entry>& entries() const { return table; }
    std::vector<Camera_Entry>& entries() { return table; }
    int total() const { return int(table.size()); }
    void clear_entries() { table.clear(); }

    uint16_t count(int sdk) const;
    void set_count(int sdk, uint16_t value);

    Cam_Processor* object(int sdk) const;
    // Moves the row's object out (null when the row has none).
    std::unique_ptr<Cam_Processor> take(int sdk);
    // A driver taken and not used goes back to its row (nothing for another row).
    void give_back(int sdk, std::unique_ptr<Cam_Processor> driver);

    Camera_Factory& factory() { return makers; }

    // The count error box shows once per program run; tests start each case afresh.
    static void reset_count_error_shown();

private:
    Camera_Factory makers;
    std::array<std::unique_ptr<Cam_Processor>, camera_sdk_count> holders;
    std::array<uint16_t, camera_sdk_count> counts{};
    std::vector<Camera_Entry> table;
};

} // namespace Orvantel
