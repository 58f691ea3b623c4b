// The camera controls and cooling of the INDI camera, addressed by the framework cameras'
// own control numbers (Device_Camera::map_control_id), and the generic controls that the
// camera side panel builds from the camera's control-group properties.
#include "app/log.h"
#include "devices/indi/indi_camera.h"
#include "devices/indi/indi_names.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Orvantel_INDI {

namespace N = Names;
namespace F = Orvantel::Framework_Control;

namespace {

constexpr int32_t unset = -9999;

// The CCD_CONTROLS element behind the number controls (gain and offset prefer CCD_GAIN and CCD_OFFSET).
const char* controls_element(int32_t id)
{
    switch (id) {
    case F::gain: return N::control_gain;
    case F::contrast: return N::control_contrast;
    case F::sharpness: return N::control_sharpness;
    case F::saturation: return N::control_saturation;
    case F::wb_red: return N::control_wb_red;
    case F::wb_blue: return N::control_wb_blue;
    case F::wb_green: return N::control_wb_green;
    case F::gamma: return N::control_gamma;
    case F::brightness: return N::control_brightness;
    case F::hue: return N::control_hue;
    case F::offset: return N::control_offset;
    default: return nullptr;
    }
}

const char* index_switch(int32_t id)
{
    switch (id) {
    case F::fan: return N::tc_fan_speed;
    case F::dew_heater: return N::tc_heat_control;
    case F::gain_conversion: return N::tc_conversion_gain;
    default: return nullptr;
    }
}

} // namespace

// The property and element a number control reads and writes, copied.
bool Indi_Camera::number_source(int32_t id, Number_Vector& v, Number_Element*& e) const
{
    const char* element = controls_element(id);
    if (!element)
        return false;
    const char* own = id == F::gain ? N::ccd_gain : id == F::offset ? N::ccd_offset : nullptr;
    if (own) {
        if (auto p = cache.number(own); p && !p->elements.empty()) {
            v = std::move(*p);
            e = &v.elements[0];
            return true;
        }
    }
    auto controls = cache.number(N::ccd_controls);
    if (!controls || !controls->find(element))
        return false;
    v = std::move(*controls);
    e = v.find(element);
    return true;
}

void Indi_Camera::set_switch_index(const char* property, int32_t value, const char* failure)
{
    auto v = cache.switches(property);
    if (!v)
        raise_camera_error(failure);
    if (value < 0 || size_t(value) >= v->elements.size())
        raise_camera_error(std::string("SCC-C01 ( Out of range ) control: ") + property + " not applied");
    v->reset();
    v->elements[size_t(value)].on = true;
    send(*v);
}

void Indi_Camera::set_control(int32_t id, int32_t value, const std::string&)
{
    log("Setting control " + std::to_string(id) + " with value: " + std::to_string(value), Log_Level::info);
    if (F::is_number_control(id)) {
        Number_Vector v;
        Number_Element* e = nullptr;
        if (!number_source(id, v, e))
            raise_camera_error("SCC-B02 Unable to set control: " + std::to_string(id));
        e->value = double(value);
        send(v);
        return;
    }
    switch (id) {
    case F::cooler: {
        auto cooler = cache.switches(N::ccd_cooler);
        if (!cooler)
            return;   // a camera without a cooler accepts the request and does nothing
        Switch_Element* on = cooler->find(N::cooler_on);
        Switch_Element* off = cooler->find(N::cooler_off);
        if (!on)
            raise_camera_error("SCC-B01 ( IUFindSwitch ) is null");
        if (!off)
            raise_camera_error("SCC-B02 ( IUFindSwitch ) is null");
        cooler->reset();
        (value == 1 ? on : off)->on = true;
        send(*cooler);
        return;
    }
    case F::target_temperature: {
        if (!cache.has_switch(N::ccd_cooler))
            raise_camera_error("SCC-C01: Unable to set the cooler temperature");
        auto t = cache.number(N::ccd_temperature);
        if (!t || t->elements.empty())
            raise_camera_error("SCC-C01: Unable to set the cooler temperature");
        target_temperature = value;
        t->elements[0].value = double(value);
        send(*t);
        return;
    }
    case F::fan: set_switch_index(N::tc_fan_speed, value, "SCC-C01: Unable to set the fan control"); return;
    case F::dew_heater:
        set_switch_index(N::tc_heat_control, value, "SCC-C01: Unable to set the dew heater control");
        return;
    case F::gain_conversion:
        set_switch_index(N::tc_conversion_gain, value, "SCC-C01: Unable to set the gain conversion control");
        return;
    default: raise_camera_error("SCC-A01 Unable to set control: " + std::to_string(id) + " (fallthrough)");
    }
}

bool Indi_Camera::has_control(int32_t id)
{
    switch (id) {
    case F::cooler:
    case F::target_temperature: return cache.has_switch(N::ccd_cooler);
    case F::temperature: return cache.has_number(N::ccd_temperature);
    case F::cooler_power: return cache.has_number(N::ccd_cooler_power);
    case F::sixteen_bit: return is_16bit_mode();
    case F::fan: return cache.has_switch(N::tc_fan_speed);
    case F::dew_heater: return cache.has_switch(N::tc_heat_control);
    case F::flip: return true;
    case colour_query: return is_colour_stream();
    default: return false;
    }
}

int32_t Indi_Camera::get_control_current(int32_t id)
{
    switch (id) {
    case F::cooler_state: {
        auto cooler = cache.switches(N::ccd_cooler);
        if (!cooler || cooler->elements.empty())
            return unset;
        return cooler->elements[0].on ? 1 : 0;
    }
    case F::temperature:
    case F::cooler_power: {
        auto v = cache.number(id == F::temperature ? N::ccd_temperature : N::ccd_cooler_power);
        if (!v || v->elements.empty())
            return unset;
        return whole_value(*v, v->elements[0]).value_or(unset);
    }
    case F::target_temperature:
        // No cooler and nothing set: no set-point at all.
        if (!cache.has_switch(N::ccd_cooler) && target_temperature.load() == unset)
            return unset;
        return cooler_setpoint_range().value;
    case F::fan:
    case F::dew_heater: {
        auto v = cache.switches(index_switch(id));
        return v ? v->on_index() : unset;
    }
    default: return unset;
    }
}

bool Indi_Camera::get_control_range(int32_t id, int32_t& minimum, int32_t& maximum, int32_t& value, int32_t& step)
{
    minimum = maximum = value = step = 0;
    if (F::is_number_control(id)) {
        Number_Vector v;
        Number_Element* e = nullptr;
        if (!number_source(id, v, e))
            return false;
        const auto whole = [&](double x) {
            Number_Element shown = *e;
            shown.value = x;
            return whole_value(v, shown);
        };
        const auto now = whole(e->value), low = whole(e->min), high = whole(e->max), by = whole(e->step);
        if (!now || !low || !high || !by)
            return false;   // a control without a usable range is not offered
        value = *now;
        minimum = *low;
        maximum = *high;
        step = *by;
        return true;
    }
    if (id == F::target_temperature) {
        if (!cache.has_switch(N::ccd_cooler))
            return false;
        const Setpoint_Range r = cooler_setpoint_range();
        minimum = r.minimum;
        maximum = r.maximum;
        value = r.value;
        step = 1;
        return true;
    }
    if (const char* name = index_switch(id)) {
        auto v = cache.switches(name);
        if (!v)
            return false;
        minimum = 0;
        maximum = int32_t(v->elements.size()) - 1;
        value = v->on_index();
        step = 1;
        return true;
    }
    return false;
}

Indi_Camera::Setpoint_Range Indi_Camera::cooler_setpoint_range() const
{
    // The device's own range for CCD_TEMPERATURE when it gives a usable one (whole degrees
    // inside it), else -30 to 30; the set-point is what the user set, or, before that, the
    // device's value (its reading) kept inside the range: never a value the device cannot take.
    Setpoint_Range r{-30, 30, 10};
    bool from_device = false;
    if (auto t = cache.number(N::ccd_temperature); t && !t->elements.empty()) {
        const Number_Element& e = t->elements[0];
        if (std::isfinite(e.min) && std::isfinite(e.max) && e.min < e.max && e.min > -1000 && e.max < 1000) {
            r.minimum = int32_t(std::ceil(e.min));
            r.maximum = int32_t(std::floor(e.max));
            from_device = r.minimum <= r.maximum;
            if (!from_device)
                r = {-30, 30, 10};
        }
        if (std::isfinite(e.value))
            r.value = int32_t(std::lround(std::clamp(e.value, double(r.minimum), double(r.maximum))));
    }
    const int32_t set = target_temperature.load();
    if (set != unset)
        r.value = std::clamp(set, r.minimum, r.maximum);
    else
        r.value = std::clamp(r.value, r.minimum, r.maximum);
    return r;
}

double Indi_Camera::get_sensor_temperature()
{
    auto t = cache.number(N::ccd_temperature);
    if (!t || t->elements.empty())
        return -9999.0;
    return t->elements[0].value;
}

void Indi_Camera::set_number_control(const Orvantel::Camera_Property_Ref& control, double value)
{
    if (control.property.empty())
        raise_camera_error("SSC-B05 ( Data structure ) is null");
    if (auto v = cache.number(control.property)) {
        Number_Element* e = v->find(control.element);
        if (!e)
            raise_camera_error("SCC-D01 ( IUFindNumber ) is null for property: " + control.property + " " +
                               control.element);
        e->value = value;
        send(*v);
        std::ostringstream text;
        text << "---- NVP control " << e->label << " changed to: " << e->value;
        log(text.str(), Log_Level::info);
        return;
    }
    if (auto v = cache.switches(control.property)) {
        const int32_t index = whole_number(value).value_or(-1);
        if (index == 65535) {
            v->reset();
            send(*v);
            log("Turning off all switches", Log_Level::info);
            return;
        }
        if (index < 0 || size_t(index) >= v->elements.size())
            raise_camera_error("SSC-D02 ( Out of range ) control: " + control.property + " not applied");
        v->reset();
        v->elements[size_t(index)].on = true;
        send(*v);
        return;
    }
    raise_camera_error("SSC-B05 ( Data structure ) is null");
}

void Indi_Camera::set_switch_control(const Orvantel::Camera_Property_Ref& control, int32_t index, bool on)
{
    auto v = control.property.empty() ? std::nullopt : cache.switches(control.property);
    if (!v)
        raise_camera_error("SSC-C03 ( Data structure ) is null");
    if (index < 0 || size_t(index) >= v->elements.size())
        raise_camera_error("SCC-C01 ( Boolean Control ) out of range: " + control.property + " " + control.element);
    v->elements[size_t(index)].on = on;
    send(*v);
}

} // namespace Orvantel_INDI
