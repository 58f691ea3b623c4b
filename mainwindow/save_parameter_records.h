#pragma once
// The user's save parameters as a snapshot or a plate-solver image borrows the capture's saving
// path: kept aside on the GUI thread while the one frame is saved, then put back.
#include <cstdint>
#include <string>

struct Snapshot_State {
    int32_t output_format = 0;
    int32_t capture_kind = 0;
    int32_t sixteen_bit_mapping = 0;
    int32_t sub_folder_flag = 0;
    int32_t sub_folder_naming = 0;
    int32_t debayer_algorithm = 0;
    int32_t debayer_output = 0;
    int32_t file_index = 0;
    bool debayer_for_output = false;
    std::string extension;
    std::string object_name;   // put in front of snapshot files; edited by the configuration dialog
    std::string prefix;
    bool running = false;      // from the start of a snapshot until its parameters are back
};

struct Save_Parameters {
    int32_t output_format = -1;
    int32_t capture_kind = -1;
    int32_t file_index = -1;
    bool timestamp_toggle = false;
    bool filter_name_switch = false;
    bool skip_directory_creation = false;
    std::string path;
    std::string prefix;
    std::string extension;
    bool lent = false;         // from a plate-solver request taken until its restore
};
