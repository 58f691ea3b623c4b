#pragma once
// A filter wheel the program drives itself: finding wheels, opening one, moving it and reading
// its position, and for every slot a filter name and an exposure ratio, kept in memory and in
// the "filter_wheel" file that every wheel shares (read back by line position).
//
// Slot indices passed in count from 0; positions returned count from 1, -1 meaning none.
// GUI thread only; moves and position reads block until the wheel stands still.
//
// The base class is a wheel without a device: it finds no wheels, keeps the chosen slot in
// memory and answers at once. Device wheels (zwo_FilterWheel) override the wheel operations.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FilterWheel_Engine {
public:
    // slots: the slot count of a wheel without a device (device wheels pass 0 and take theirs
    // from connect_wheel); filter_file: the path of the "filter_wheel" file. Every slot starts
    // as "Filter N" with ratio 1.
    FilterWheel_Engine(int slots, std::string filter_file);
    virtual ~FilterWheel_Engine() = default;

    // Lists the wheels attached and returns how many (wheel_count, wheel_name).
    virtual int scan_wheels();
    // Opens the wheel at this place of the scan's list and gives every slot the defaults.
    virtual void connect_wheel(int wheel);
    virtual void close_wheel();
    // Throws std::runtime_error "Attempt to move the filter wheel to an invalid position." for
    // an index outside the slots; returns the position reached.
    virtual int move_to_position(int index);
    virtual int get_position();

    int wheel_count() const { return int(wheel_names.size()); }
    // Throws the "not been initialised" text for an index outside the list.
    std::string wheel_name(int index) const;

    int slot_count() const;
    // Both throw std::runtime_error "Invalid Filter Index" for an index outside 0..slot_count-1.
    std::string filter_name(int index) const;
    double exposure_ratio(int index) const;
    // Stores name and ratio of a slot in memory; same failure, nothing stored then. Line breaks
    // are taken out of the name: in the file one would move every later line.
    void set_filter(const std::string& name, double ratio, int index);

    // "Do not manually edit this file", the names one per line, then the ratios one per line;
    // written like every settings file (never through a link, whole or not at all). Throws
    // std::runtime_error with the system's error text when it cannot be written.
    void save_filter_file();
    // Takes names and ratios from the file by line position (read_filter_text). Ratios it
    // cannot use are 1, the file is named in the box of files that could not be read and left
    // as it is until a filter is changed (set_filter) and saved. Throws
    // std::runtime_error with the system's text (a missing file on first use) or with what is
    // wrong with the file; names and ratios stay as they are then.
    void load_filter_file();
    // The text of the last failure to write or read the file, or of the ratios it could not use.
    const std::string& file_error() const { return last_file_error; }
    const std::string& filter_file_path() const { return filter_file; }

    // The file's text applied to a wheel's slots: line 1 is skipped, names come from the next
    // lines and the ratios from the lines after the names of all slots; for k = min(lines read,
    // slots) the first k slots take theirs, the others keep what they have. Lines past the ones
    // the slots need are not read. A ratio line that is not one number greater than 0 and
    // finite (abc, -2, 0, nan, 1e400, empty) gives 1, and `replaced` (when given) names it.
    // A line it would use that is not text (not UTF-8, or with control characters) spoils the
    // file: nothing is taken, and the return says which line ("line 3 is not text"); "" when
    // the file was taken.
    static std::string read_filter_text(const std::string& text, std::vector<std::string>& names,
                                        std::vector<double>& ratios, std::vector<std::string>* replaced = nullptr);

    // The "Use Filter Exposure Ratios" setting.
    bool use_exposure_ratios() const { return exposure_ratios_on; }
    void set_use_exposure_ratios(bool on) { exposure_ratios_on = on; }

protected:
    void check_index(int index) const;
    // n slots named "Filter 1".."Filter n" with ratio 1.
    void reset_slots(int n);

    std::vector<std::string> wheel_names;
    std::vector<std::string> names;
    std::vector<double> ratios;
    std::string filter_file;
    std::string last_file_error;
    int position = -1;
    bool exposure_ratios_on = false;
    bool changed_by_user = false;   // set_filter since the file was loaded
};

// Stands for the wheel drivers that are not supported: no wheel is ever found through it.
class generic_FilterWheel : public FilterWheel_Engine {
public:
    explicit generic_FilterWheel(std::string filter_file) : FilterWheel_Engine(0, std::move(filter_file)) {}
    // Throws std::runtime_error "*** Driver not yet supported ***".
    int scan_wheels() override;
    void connect_wheel(int) override {}
    void close_wheel() override {}
    int move_to_position(int) override { return -1; }
    int get_position() override { return -1; }
};
