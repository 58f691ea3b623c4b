#pragma once
// The camera libraries the connection dialog knows, by their fixed Camera_SDK index: the
// index picks the driver class the factory builds, the label shown beside each camera of the
// list, the slot of the dialog's camera counts and the engine mode set on the chosen driver.
#include "app/version_info.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Orvantel {

enum Camera_SDK : uint16_t {
    sdk_tis = 0,
    sdk_libuvc = 1,
    sdk_v4l2 = 2,
    sdk_winuvc = 3,
    sdk_orvuvc = 4,
    sdk_zwo = 5,
    sdk_qhy = 6,
    sdk_atik_cloudmakers = 7,
    sdk_atik_artemis = 8,
    sdk_dslr = 9,
    sdk_svbony = 10,
    sdk_deprecated = 11,
    sdk_lucam = 12,
    sdk_picam = 13,
    sdk_altair = 14,
    sdk_toupcam = 15,
    sdk_omegon = 16,
    sdk_starshoot = 17,
    sdk_risingcam = 18,
    sdk_ogma = 19,
    sdk_mallin = 20,
    sdk_bresser = 21,
    sdk_svbony_toup = 22,
    sdk_playerone = 23,
    sdk_framework = 24,
    sdk_simulator = 25,
};

inline constexpr int camera_sdk_count = 26;

struct Camera_SDK_Row {
    std::string_view label;   // shown as "name ( label )" in the camera list
    Ids::Engine_Mode engine_mode;   // selects the capture engine
};

// Rows 10 and 22 share "SVBONY": two libraries reach SVBONY cameras.
inline constexpr std::array<Camera_SDK_Row, camera_sdk_count> camera_sdk_table{{
    {"TIS", Ids::engine_uvc},
    {"libuvc", Ids::engine_uvc},
    {"V4L2", Ids::engine_uvc},
    {Orvantel::uvc_system_name, Ids::engine_uvc},
    {"OrvUVC", Ids::engine_uvc},
    {"ZWO", Ids::engine_zwo},
    {"QHY", Ids::engine_qhy},
    {"ATIK Cloudmakers", Ids::engine_atik},
    {"ATIK Artemis", Ids::engine_atik},
    {"DSLR", Ids::engine_dslr},
    {"SVBONY", Ids::engine_svbony},
    {"Deprecated Driver", Ids::engine_svbony},
    {"LuCam", Ids::engine_lumenera},
    {"PiCam", Ids::engine_placeholder},
    {"Altair", Ids::engine_touptek},
    {"Toupcam", Ids::engine_touptek},
    {"Omegon Pro", Ids::engine_touptek},
    {"Orion Starshoot", Ids::engine_touptek},
    {"RisingCam", Ids::engine_touptek},
    {"OGMA", Ids::engine_touptek},
    {"Mallin", Ids::engine_touptek},
    {"Bresser", Ids::engine_touptek},
    {"SVBONY", Ids::engine_touptek},
    {"PlayerCam", Ids::engine_player_one},
    {"Non-native Camera", Ids::engine_framework},
    {"Simulated Camera", Ids::engine_simulator},
}};

// The order in which the native libraries are listed (and so the order of the camera list).
inline constexpr std::array<uint16_t, 25> native_listing_order{
    2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 22, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25};

// The rows counted by a counting run, in order; row 1 (libuvc) is never asked and row 24
// keeps the count of the last device-framework listing.
inline constexpr std::array<uint16_t, 24> native_counting_order{
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25};

} // namespace Orvantel
