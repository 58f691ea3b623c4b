#pragma once
// The value the launcher puts into ORV_LAUNCHER before it starts the main binary; the main
// binary refuses to start without it.
inline constexpr const char* launcher_variable = "ORV_LAUNCHER";
inline constexpr const char* launcher_token = "orv-launcher-1";
inline constexpr const char* main_binary_name = "orvantel-zivizuv-bin";
