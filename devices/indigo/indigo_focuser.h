#pragma once
// A focuser of an INDIGO server over the standard focuser properties (FOCUSER_POSITION,
// FOCUSER_ABORT_MOTION, FOCUSER_LIMITS, FOCUSER_REVERSE_MOTION, FOCUSER_ON_POSITION_SET,
// FOCUSER_BACKLASH, FOCUSER_TEMPERATURE) of the connected device.
//
// Limits: a position above the connected focuser's maximum is refused before anything is
// sent. The maximum is the MAX_POSITION its FOCUSER_LIMITS was defined with, or the last one
// set here, 10000 until either is known. A focuser whose own INFO names the CCD simulator's
// driver has the simulator's fixed maximum of 10000, and setting it does nothing; any other
// focuser on the same connection keeps its own limits.
//
// Events to the panel (kind 3), besides the connection base's: 55000033 temperature (number:
// the value, truncated), 55000034 position (number; flag: Busy, on updates only), 55000035
// FOCUSER_LIMITS changed (maximum field: MAX_POSITION), 55000038 backlash (flag: above 0;
// number: the steps), 55000039 abort answered, 55000040 reverse (flag: ENABLED on).
//
// Threads: the operations run on the caller's thread, the handlers on the library's; the
// caches are read and written under the bus lock (indigo_base.h).
#include "devices/device_focuser.h"
#include "devices/indigo/indigo_device.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>

class wxEvtHandler;

namespace Orvantel_INDIGO {

class Indigo_Focuser : public Indigo_Device<Orvantel_Device::Device_Focuser> {
public:
    // The maximum of a focuser whose limits are not known, and the CCD simulator's.
    static constexpr int32_t default_max_position = 10000;

    explicit Indigo_Focuser(wxEvtHandler* panel);
    ~Indigo_Focuser() override;
    Indigo_Focuser(const Indigo_Focuser&) = delete;
    Indigo_Focuser& operator=(const Indigo_Focuser&) = delete;

    // ---- Device_Focuser ----------------------------------------------------------------------
    void abort_motion() override;
    void move_to_zero() override;
    void set_position(int32_t target) override;
    void set_backlash_steps(int32_t steps) override;
    // On: compensation with the steps last set here or last reported above 0; off: 0 steps.
    void set_backlash(bool on) override;
    void set_max_position(int32_t maximum) override;
    // The present place becomes the given position's origin: MIN_POSITION, then SYNC, then
    // POSITION 0 (the answer of FOCUSER_ON_POSITION_SET turns GOTO back on).
    void sync_position(int32_t position) override;
    void set_reverse(bool on) override;
    int32_t position() override;
    int32_t max_position(bool of_maximum_setting) override;
    bool is_reversed() override;

    // ---- Indigo_Base -------------------------------------------------------------------------
    std::string log_prefix() const override;
    void clear_properties() override;
    void forget_device(const std::string& bus_name) override;

    // ---- the library's callbacks (library threads) --------------------------------------------
    void on_attach(indigo_client* client);
    void on_define_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_update_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_delete_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_send_message(indigo_client* client, indigo_device* device, const char* message);
    void on_detach(indigo_client* client);

private:
    // The connected device's record of a cache, or a failure with "Property is null".
    indigo_property* required(const Record_Cache& cache, const std::string& prefix) const;
    bool connected_is_simulator() const;
    int32_t connected_max_position() const;
    // A change sent from inside a callback: a failure is logged, never thrown into the library.
    void change_from_callback(const std::function<void()>& change) const;
    void queue_first_value(Orvantel::Ids::Qz_Event_Id id, indigo_property* property);
    void queue_backlash(indigo_property* property);

    Record_Cache position_properties;
    Record_Cache temperature_properties;
    Record_Cache reverse_properties;
    Record_Cache abort_properties;
    Record_Cache limits_properties;
    Record_Cache backlash_properties;
    Record_Cache position_set_properties;
    // By bus name, under the bus lock: each focuser's maximum position, and the focusers whose
    // INFO names the CCD simulator's driver.
    std::map<std::string, int32_t> max_positions;
    std::set<std::string> simulators;
    // Steps of the last compensation above 0, for switching it back on (0: none known).
    std::atomic<int32_t> backlash_steps{0};
};

} // namespace Orvantel_INDIGO
