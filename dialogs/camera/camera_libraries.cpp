#include "dialogs/camera/camera_libraries.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "dialogs/camera/camera_names.h"

#include <atomic>
#include <exception>

namespace Orvantel {

namespace {

std::atomic<bool> count_error_shown{false};

bool is_native_row(int sdk)
{
    return sdk >= 0 && sdk < camera_sdk_count && sdk != sdk_framework;
}

} // namespace

Camera_Libraries::Camera_Libraries(Camera_Factory factory) : makers(std::move(factory)) {}

void Camera_Libraries::reset_count_error_shown()
{
    count_error_shown = false;
}

void Camera_Libraries::camera_factory()
{
    for (int sdk = 0; sdk < camera_sdk_count; ++sdk)
        if (is_native_row(sdk))
            holders[size_t(sdk)].reset();
    for (int sdk = 0; sdk < camera_sdk_count; ++sdk) {
        if (!is_native_row(sdk))
            continue;
        try {
            holders[size_t(sdk)] = makers.make(sdk);
        } catch (const std::exception& e) {
            holders[size_t(sdk)].reset();
            log_line("[CONNECT] Error instantiating camera class " + std::to_string(sdk) + " " + e.what(),
                     Log_Level::error);
        }
    }
    count_all_cameras();
}

void Camera_Libraries::count_all_cameras()
{
    bool error = false;
    std::string error_text;
    counts[sdk_libuvc] = 0;
    for (const uint16_t sdk : native_counting_order)
        counts[sdk] = count_sdk_cameras(sdk, error, error_text);
    if (error && !count_error_shown.exchange(true))
        message_box(error_text, "Error", wxOK | wxICON_ERROR);
}

uint16_t Camera_Libraries::count_sdk_cameras(int sdk, bool& error, std::string& error_text)
{
    Cam_Processor* camera = object(sdk);
    if (!camera) {
        log_line("[CONNECT] Object is null, camera is not active", Log_Level::error);
        return 0;
    }
    try {
        const int found = camera->scan_cameras();
        // A library never lists more than the u16 count can hold; a negative answer is none.
        if (found <= 0)
            return 0;
        return found > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(found);
    } catch (const std::exception& e) {
        error_text = e.what();
        error = true;
        log_line("[CONNECT] The application was unable to count all cameras for this class: " +
                     replace_all(e.what(), "\n\n", false),
                 Log_Level::error);
        return 0;
    }
}

void Camera_Libraries::list_sdk_cameras(int sdk)
{
    if (!is_native_row(sdk))
        return;
    const uint16_t n = counts[size_t(sdk)];
    const std::string label(camera_sdk_table[size_t(sdk)].label);
    Cam_Processor* camera = object(sdk);
    try {
        for (uint16_t i = 0; i < n; ++i) {
            if (!camera)
                throw std::runtime_error("The camera library is not loaded");
            const std::string name = sanitise_camera_name(camera->get_camera_entry(i));
            table.push_back({uint16_t(sdk), i, camera_list_label(name, label)});
        }
        log_line_value("[CONNECT] " + label + " Count is = ", n, Log_Level::info);
    } catch (const std::exception& e) {
        message_box(label + ": Initialisation problem\n\n" + e.what(), "Error", wxOK | wxICON_ERROR);
        log_line("[CONNECT] " + label + ": Initialisation problem: " + e.what(), Log_Level::info);
    }
}

void Camera_Libraries::list_native_cameras()
{
    table.clear();
    for (const uint16_t sdk : native_listing_order)
        list_sdk_cameras(sdk);
}

uint16_t Camera_Libraries::count(int sdk) const
{
    return sdk >= 0 && sdk < camera_sdk_count ? counts[size_t(sdk)] : 0;
}

void Camera_Libraries::set_count(int sdk, uint16_t value)
{
    if (sdk >= 0 && sdk < camera_sdk_count)
        counts[size_t(sdk)] = value;
}

Cam_Processor* Camera_Libraries::object(int sdk) const
{
    return is_native_row(sdk) ? holders[size_t(sdk)].get() : nullptr;
}

std::unique_ptr<Cam_Processor> Camera_Libraries::take(int sdk)
{
    return is_native_row(sdk) ? std::move(holders[size_t(sdk)]) : nullptr;
}

void Camera_Libraries::give_back(int sdk, std::unique_ptr<Cam_Processor> driver)
{
    if (is_native_row(sdk) && !holders[size_t(sdk)])
        holders[size_t(sdk)] = std::move(driver);
}

} // namespace Orvantel
