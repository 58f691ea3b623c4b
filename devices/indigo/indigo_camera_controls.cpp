// The INDIGO camera's exposure settings and controls. Control types are the framework
// numbers Device_Camera::map_control_id gives (Framework_Control).
#include "devices/indigo/indigo_camera.h"

#include <climits>
#include <cmath>
#include <limits>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace F = Orvantel::Framework_Control;

namespace {

// Stands for "no reading": get_control_current returns it when the property or item is absent and
// for control types it does not handle.
constexpr int32_t unknown_value = -9999;

// Drops the fraction and clamps to the range of Int: -2.7 gives -2, and 3e9 as int32_t gives
// 2147483647. NaN and infinities give 0.
template <typename Int>
Int truncated_to(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    constexpr double low = double(std::numeric_limits<Int>::min());
    // For int64_t this rounds up to 2^63, one past the largest value, so the test below must be
    // >=: casting a double that large would be undefined.
    constexpr double high = double(std::numeric_limits<Int>::max());
    return t <= low ? std::numeric_limits<Int>::min() : t >= high ? std::numeric_limits<Int>::max() : Int(t);
}

// Null covers an absent property, one that is not a number vector and a missing item, so callers
// need one check. The result points into the property, so they hold Indigo_Bus_Lock until they
// have read it.
const indigo_item* number_item_of(indigo_property* p, const char* item)
{
    return p && p->type == INDIGO_NUMBER_VECTOR ? indigo_get_item(p, item) : nullptr;
}

} // namespace

// ---- exposure ------------------------------------------------------------------------------------

void Indigo_Camera::set_exposure(int64_t microseconds)
{
    // Taken by the next request; an exposure already running keeps its time.
    exposure_seconds = double(microseconds) / 1000000.0;
    // Lifts the block cancel_exposure may have set; while it stands, accept_image does not ask
    // ahead for the next exposure.
    frame_blocked = false;
    log("Exposure set to " + std::to_string(microseconds) + " us", Log_Level::info);
}

// Not a pure query: success also resets the current exposure time, so a time chosen earlier must
// be set again afterwards. On failure the outputs are all zero.
bool Indigo_Camera::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step)
{
    minimum = maximum = default_value = 0;
    step = 0;
    Indigo_Bus_Lock lock;
    indigo_property* p = cached(ccd_exposure);
    if (!p || p->type != INDIGO_NUMBER_VECTOR || p->count < 1)
        return false;
    const indigo_item& e = p->items[0];
    // The server counts in seconds, the engine in microseconds: 0.5 becomes 500000.
    minimum = truncated_to<int64_t>(e.number.min * 1000000.0);
    maximum = truncated_to<int64_t>(e.number.max * 1000000.0);
    step = truncated_to<int32_t>(e.number.step * 1000000.0);
    // The default is fixed, not read from the server; exposure_seconds below is the same 36 ms, so
    // both agree.
    default_value = 36000;
    exposure_seconds = 0.036;
    return true;
}

// ---- controls ------------------------------------------------------------------------------------------

bool Indigo_Camera::has_control(int32_t type)
{
    switch (type) {
    case F::cooler:
    case F::target_temperature: return cached(ccd_cooler) != nullptr;
    case F::temperature: return cached(ccd_temperature) != nullptr;
    case F::cooler_power: return cached(ccd_cooler_power) != nullptr;
    case F::sixteen_bit: return is_16bit_mode();
    case F::flip: return true;
    case colour_query: return is_colour_stream();
    default: return false;
    }
}

bool Indigo_Camera::get_control_range(int32_t type, int32_t& minimum, int32_t& maximum, int32_t& value, int32_t& step)
{
    // Cleared first, so that every false return leaves zeros.
    minimum = maximum = value = step = 0;
    Record_Cache* cache = type == F::gain ? &ccd_gain : type == F::gamma ? &ccd_gamma
                          : type == F::offset ? &ccd_offset : nullptr;
    if (type == F::target_temperature) {
        if (!cached(ccd_cooler))
            return false;
        // A fixed range whatever the server says; the set-point starts at 0.
        value = 0;
        minimum = -30;
        maximum = 30;
        step = 1;
        // Only the stored set-point changes; nothing is sent to the camera.
        target_temperature = 0.0;
        return true;
    }
    if (!cache)
        return false;
    const char* item_name = type == F::gain ? N::gain : type == F::gamma ? N::gamma : N::offset;
    // Gamma goes in tenths: 0.5 to 3.0 by 0.1 is 5 to 30 by 1.
    const double scale = type == F::gamma ? 10.0 : 1.0;
    Indigo_Bus_Lock lock;
    const indigo_item* item = number_item_of(cached(*cache), item_name);
    if (!item)
        return false;
    // Fractions are lost after scaling: a gamma of 1.25 becomes 12, and an offset step of 0.5
    // becomes 0.
    value = truncated_to<int32_t>(item->number.value * scale);
    minimum = truncated_to<int32_t>(item->number.min * scale);
    maximum = truncated_to<int32_t>(item->number.max * scale);
    step = truncated_to<int32_t>(item->number.step * scale);
    return true;
}

int32_t Indigo_Camera::get_control_current(int32_t type)
{
    Indigo_Bus_Lock lock;
    switch (type) {
    case F::cooler_state: {
        indigo_property* p = cached(ccd_cooler);
        // Without the item check, a missing switch would read as off instead of unknown.
        if (!p || p->type != INDIGO_SWITCH_VECTOR || !indigo_get_item(p, N::on))
            return unknown_value;
        return indigo_get_switch(p, N::on) ? 1 : 0;
    }
    case F::cooler_power: {
        const indigo_item* item = number_item_of(cached(ccd_cooler_power), N::power);
        return item ? truncated_to<int32_t>(item->number.value) : unknown_value;
    }
    // The set-point last stored here, not a measurement; get_sensor_temperature gives that.
    case F::target_temperature: return truncated_to<int32_t>(target_temperature.load());
    default: return unknown_value;
    }
}

void Indigo_Camera::set_control(int32_t type, int32_t value, const std::string&)
{
    switch (type) {
    case F::gain: change_numbers(&client, N::ccd_gain, {N::gain}, {double(value)}, "GAIN"); return;
    // Undoes the tenths of get_control_range: 22 is sent as 2.2.
    case F::gamma: change_numbers(&client, N::ccd_gamma, {N::gamma}, {double(value) / 10.0}, "GAMMA"); return;
    case F::offset: change_numbers(&client, N::ccd_offset, {N::offset}, {double(value)}, "OFFSET"); return;
    case F::cooler:
        // Both switches are sent, so exactly one is on; any value other than 1 turns the cooler
        // off.
        change_switches(&client, N::ccd_cooler, {N::on, N::off}, {value == 1 ? 1 : 0, value == 1 ? 0 : 1},
                        "CCD Cooler");
        return;
    case F::target_temperature:
        // Stored before the request, so get_control_current reports it even if the request fails.
        target_temperature = double(value);
        change_numbers(&client, N::ccd_temperature, {N::temperature}, {double(value)}, "TEMPERATURE");
        return;
    default: log_and_throw("Control not implemented");
    }
}

// Keeps the fraction, unlike the integer controls; -9999.0 means no reading.
double Indigo_Camera::get_sensor_temperature()
{
    Indigo_Bus_Lock lock;
    const indigo_item* item = number_item_of(cached(ccd_temperature), N::temperature);
    return item ? item->number.value : -9999.0;
}

void Indigo_Camera::setup_simulation(double ra_degrees, double dec_degrees)
{
    if (!cached(simulation_setup))
        return;
    // Right ascension goes in hours, 15 degrees each: 180 degrees is sent as 12. Latitude and
    // longitude are fixed.
    change_numbers(&client, N::simulation_setup,
                   {N::simulation_ra, N::simulation_dec, N::simulation_lat, N::simulation_lon},
                   {ra_degrees / 15.0, dec_degrees, 51.0, 354.0}, "E1 ( Unable to set the simulator parameters) - ");
}

// ---- what the camera does not do ---------------------------------------------------------------------------

bool Indigo_Camera::get_roi_position(int32_t& x, int32_t& y)
{
    x = y = 0;
    return false;
}

void Indigo_Camera::set_roi(const Orvantel::Roi_Position&) { log_and_throw("Not implemented"); }
void Indigo_Camera::set_stream_mode(int32_t) { log_and_throw("Not implemented"); }

} // namespace Orvantel_INDIGO
