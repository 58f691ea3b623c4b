#include "equipment/zwo_filter_wheel.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "sdk/efw/efw_filter_sdk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Above what any wheel holds: a record claiming more is not believed.
constexpr int most_slots = 255;

std::string record_name(const Efw_Wheel_Record& record)
{
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

} // namespace

zwo_FilterWheel::zwo_FilterWheel(std::string filter_file)
    : FilterWheel_Engine(0, std::move(filter_file)), pause([] { Orvantel::orv_sleep_us(500000); })
{
}

void zwo_FilterWheel::set_wait(int steps, std::function<void()> step_pause)
{
    wait_steps = steps;
    pause = std::move(step_pause);
}

void zwo_FilterWheel::wait_step()
{
    pause();
}

std::string zwo_FilterWheel::error_text(int code)
{
    switch (code) {
    case efw_success: return "Success";
    case efw_invalid_index: return "Invalid Index";
    case efw_invalid_id: return "Invalid ID";
    case efw_invalid_value: return "Invalid Value";
    case efw_removed: return "Filter Wheel Removed";
    case efw_moving: return "Filter Wheel is Moving";
    case efw_general_error: return "General Error";
    case efw_closed: return "Filter Wheel Closed";
    default: return "Filter wheel Jammed / Undefined Error";
    }
}

void zwo_FilterWheel::raise_error(const std::string& context, int code)
{
    last_error = context + ": " + error_text(code);
    log_line("FW: Error: " + last_error, Log_Level::error);
    throw std::runtime_error(last_error);
}

int zwo_FilterWheel::scan_wheels()
{
    const int n = std::max(0, EFWGetNum());
    wheel_names.assign(size_t(n), std::string());
    wheel_ids.assign(size_t(n), -1);
    if (n == 0)
        throw std::runtime_error("No Filter Wheels Found");
    // One record for the whole scan: a wheel whose properties cannot be read keeps the name
    // the record held before.
    Efw_Wheel_Record record{};
    for (int i = 0; i < n; ++i) {
        int id = -1;
        if (const int r = EFWGetID(i, &id); r != efw_success)
            raise_error("Filter wheel initialisation error #1", r);
        wheel_ids[size_t(i)] = id;
        (void)EFWGetProperty(id, &record);
        wheel_names[size_t(i)] = record_name(record);
    }
    return n;
}

void zwo_FilterWheel::connect_wheel(int wheel)
{
    // Opened by the id the scan found for that place of the list: the library's ids need not
    // be the places.
    const int id = wheel >= 0 && size_t(wheel) < wheel_ids.size() ? wheel_ids[size_t(wheel)] : -1;
    if (const int r = EFWOpen(id); r != efw_success)
        raise_error("Filter wheel connect error #1", r);
    Efw_Wheel_Record record{};
    int r = EFWGetProperty(id, &record);
    for (int waited = 0; r == efw_moving; ++waited) {
        if (waited >= wait_steps)
            raise_error("Filter wheel connect error #2", efw_moving);
        wait_step();
        r = EFWGetProperty(id, &record);
    }
    if (r != efw_success)
        raise_error("Filter wheel connect error #2", r);
    if (record.slot_count < 0 || record.slot_count > most_slots)
        raise_error("Filter wheel connect error #2", efw_invalid_value);
    reset_slots(record.slot_count);
    wheel_id = id;
}

int zwo_FilterWheel::get_position()
{
    int p = -1;
    int r = EFWGetPosition(wheel_id, &p);
    for (int waited = 0; r == efw_success && p == -1; ++waited) {
        if (waited >= wait_steps)
            raise_error("Cannot get filter wheel position", efw_moving);
        wait_step();
        r = EFWGetPosition(wheel_id, &p);
    }
    if (r != efw_success)
        raise_error("Cannot get filter wheel position", r);
    return p + 1;
}

int zwo_FilterWheel::move_to_position(int index)
{
    if (index < 0 || index >= slot_count())
        throw std::runtime_error("Attempt to move the filter wheel to an invalid position.");
    if (const int r = EFWSetPosition(wheel_id, index); r != efw_success)
        raise_error("Unable to move the filter wheel", r);
    return get_position();
}

void zwo_FilterWheel::close_wheel()
{
    if (const int r = EFWClose(wheel_id); r != efw_success)
        raise_error("Unable to close the filter wheel", r);
}
