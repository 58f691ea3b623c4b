#pragma once
// A telescope mount served by a device server. Angles in degrees (right ascension and
// declination at J2000 unless said otherwise), latitude north positive, longitude east
// positive, elevation in metres.
#include "camera/devices.h"

#include <exception>
#include <utility>
#include <string>
#include <vector>

namespace Orvantel_ADV {
struct Sky_DateTime;
}
namespace Orvantel_Guider {
class Guider_Control;
}
using Orvantel_Guider::Guider_Control;

namespace Orvantel_Device {

// Thrown by slew_to while the Sun is above the observer's horizon and no override was given;
// the caller asks the user and repeats the slew with the override.
class Sun_Exception : public std::exception {
public:
    explicit Sun_Exception(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

class Device_Mount : public Devices {
public:
    virtual void set_guider(Guider_Control* guider) = 0;
    virtual void move(int direction) = 0;   // 0 to 7
    virtual void abort_motion() = 0;
    // object: "NONE" when the target has no name; override_sun skips the Sun check.
    virtual void slew_to(double ra, double dec, const std::string& object, bool override_sun) = 0;
    // unit 1 gives the right ascension in degrees, any other value in hours.
    virtual void get_ra_dec(double& ra, double& dec, int unit) = 0;
    virtual void get_site(double& latitude, double& longitude, double& elevation) = 0;
    virtual void get_date_time(std::string& utc, std::string& offset) = 0;
    virtual void get_track_modes(std::vector<std::string>& modes, int& current) = 0;
    virtual void get_slew_rates(std::vector<std::string>& rates, int& current) = 0;
    virtual void get_park_options(std::vector<std::string>& options, int& current) = 0;
    virtual int pier_side() = 0;
    virtual void set_slew_rate(int index) = 0;
    virtual void set_track_mode(int index) = 0;
    virtual void set_tracking(bool on) = 0;
    virtual void set_park(bool park) = 0;
    virtual void set_park_option(int index) = 0;
    virtual void set_site(double latitude, double longitude, double elevation) = 0;
    virtual void set_offset_enabled(bool on) = 0;
    // Offsets in degrees, measured at the given pier state.
    virtual void set_slew_offset(double ra_offset, double dec_offset, int pier_state) = 0;
    virtual bool offset_enabled() = 0;
    // Returns the date-time text sent.
    virtual std::string set_date_time(const Orvantel_ADV::Sky_DateTime& utc) = 0;
};

} // namespace Orvantel_Device
