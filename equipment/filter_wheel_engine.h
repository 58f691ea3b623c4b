#pragma once
// A filter wheel's slots as the rest of the program sees them: one filter name and one
// exposure ratio per slot, kept in memory and written to the "filter_wheel" file. The device
// side (moving the wheel, ZWO and framework wheels) derives from this class.
#include <cstdint>
#include <string>
#include <vector>

class FilterWheel_Engine {
public:
    // slots: the wheel's slot count; filter_file: the path of its "filter_wheel" file.
    // Every slot starts as "Filter N" with ratio 1.
    FilterWheel_Engine(int slots, std::string filter_file);
    virtual ~FilterWheel_Engine() = default;

    int slot_count() const;
    // Both throw std::runtime_error "Invalid Filter Index" for an index outside 0..slot_count-1.
    std::string filter_name(int index) const;
    double exposure_ratio(int index) const;
    // Stores name and ratio of a slot in memory; same failure, nothing stored then.
    void set_filter(const std::string& name, double ratio, int index);

    // "Do not manually edit this file", the names one per line, then the ratios one per line.
    // Throws std::runtime_error with the system's error text when the file cannot be written.
    void save_filter_file() const;

    const std::string& filter_file_path() const { return filter_file; }

    // The wheel itself. A wheel without a device keeps the chosen slot in memory; device
    // wheels override these. Positions count from 1; -1 means not known.
    // Throws std::runtime_error "Attempt to move the filter wheel to an invalid position." for
    // an index outside the slots; answers the new position.
    virtual int move(int index);
    virtual int get_position() const { return position; }
    // The "Use Filter Exposure Ratios" setting.
    bool use_exposure_ratios() const { return exposure_ratios_on; }
    void set_use_exposure_ratios(bool on) { exposure_ratios_on = on; }

protected:
    void check_index(int index) const;

    std::vector<std::string> names;
    std::vector<double> ratios;
    std::string filter_file;
    int position = -1;
    bool exposure_ratios_on = false;
};
