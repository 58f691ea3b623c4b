// The camera's settings through libgphoto2's configuration tree: finding a setting's widget,
// reading its choices or text, and writing a choice or the bulb release.
#include "drivers/dslr_processor.h"

#include "app/log.h"
#include "drivers/detail/dslr_internal.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Orvantel {

namespace {

// A camera that stays busy is tried 5 times with 500 ms after each try, so set_camera_config can
// block its caller for about 2.5 s.
constexpr int busy_attempts = 5;
constexpr int busy_pause_ms = 500;

// The outer index is the Dslr_Kind value, so the rows must stay in the enum's order: kind 3 gives
// "F-Number", then "aperture". Within a row the names are tried from left to right. The index is
// not checked here; query_dslr_param and write_camera_widget reject kinds out of range first.
const std::vector<std::string>& widget_names(int kind)
{
    static const std::array<std::vector<std::string>, 13> names = {{
        {"batterylevel"},
        {"imagesize"},
        {"shutterspeed"},
        {"F-Number", "aperture"},
        {"iso"},
        {"imagequality", "imageformat"},
        {"whitebalance"},
        {"capturetarget"},
        {"colormodel", "colorspace"},
        {"eosremoterelease", "bulb"},
        {"eosremoterelease", "bulb"},
        {"remotetimeout", "autopoweroff"},
        {"cameramodel"},
    }};
    return names[size_t(kind)];
}

// Whole-text decimal conversion in the manner of std::stoi: leading blanks, a sign, digits.
int to_int(const std::string& text)
{
    // Text after the digits is ignored, so "50 " gives 50. Text without a leading number throws
    // std::invalid_argument and a number too large for int throws std::out_of_range;
    // parse_text_value catches both.
    return std::stoi(text);
}

} // namespace

using namespace dslr_detail;

// ---- configuration access -----------------------------------------------------------------------
void dslr_Processor::release_tree(CameraWidget* tree)
{
    // The tree is still null when get_config failed before it produced one, and open_camera_widget
    // passes it here all the same.
    if (!tree) {
        log_line("[DSLR] Critical, unable to deallocate a null widget, memory may leak", Log_Level::error);
        return;
    }
    // Freeing the root also frees its children, so a widget found in this tree and the strings
    // read from it must not be used afterwards. The caller's pointer keeps its old value.
    gp.widget_free(tree);
}

// Reads one setting into params or model_name. The tree is fetched anew for each call. Helpers
// that raise an error free it first, because the exception skips the release at the end; helpers
// that return normally leave it to this method.
void dslr_Processor::query_dslr_param(int kind)
{
    log_line_value("[DSLR] Querying DSLR parameters, the key is: ", kind, Log_Level::info);
    if (kind < dslr_battery || kind > dslr_model) {
        log_line("CAMRA DSLR: Fallen though query_dslar_param() function", Log_Level::error);
        return;
    }
    CameraWidget* tree = nullptr;
    std::string found;
    CameraWidget* widget = open_camera_widget(tree, kind, "read", found);
    // For the two bulb kinds the lookup is the whole query: it raises an error when the camera
    // offers neither name, and no value is read.
    if (kind != dslr_bulb_press && kind != dslr_bulb_release) {
        CameraWidgetType type;
        const int rc = gp.widget_type(widget, &type);
        if (rc != GP_OK) {
            release_tree(tree);
            raise_widget_error(rc, kind, "trying to get the widget type in query mode.");
        }
        // A widget of another type, such as a toggle or a range, leaves the stored values as they
        // were.
        if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU)
            read_choice_widget(tree, widget, kind);
        else if (type == GP_WIDGET_TEXT)
            query_txt_obj(tree, widget, kind);
    }
    release_tree(tree);
    log_line("[DSLR] Got DSLR parameters", Log_Level::info);
}

// On success the caller owns the tree and must free it once; the returned widget lives inside it.
// On failure the tree has already been freed when the exception leaves, so the caller must not
// free it again.
CameraWidget* dslr_Processor::open_camera_widget(CameraWidget*& tree, int kind, const std::string& access,
                                                 std::string& found_name)
{
    if (!handle_ok)
        raise_simple_error("The DSLR camera is not open");
    const int rc = gp.get_config(camera, &tree, context);
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind, "querying the camera's configuration for " + access + " access.");
    }
    return find_camera_widget(tree, kind, found_name);
}

CameraWidget* dslr_Processor::find_camera_widget(CameraWidget* tree, int kind, std::string& found_name)
{
    log_line("[DSLR] Looking up camera widget", Log_Level::info);
    // Cleared before each search, so the flag tells a setting the camera lacks apart from a
    // failure that comes after the lookup.
    widget_missing = false;
    int rc = GP_OK;
    for (const auto& name : widget_names(kind)) {
        CameraWidget* child = nullptr;
        // The label is tried only when the internal name fails, and both are tried before the next
        // name in the row. After a complete miss, rc holds the result of the last label lookup,
        // which goes into the error.
        if (gp.child_by_name(tree, name.c_str(), &child) == GP_OK ||
            (rc = gp.child_by_label(tree, name.c_str(), &child)) == GP_OK) {
            log_line("[DSLR] Got camera widget: " + name, Log_Level::info);
            found_name = name;
            return child;
        }
    }
    widget_missing = true;
    std::string action = "looking up a camera id. ( ";
    for (const auto& name : widget_names(kind))
        action += name + " ";
    action += ")";
    release_tree(tree);
    raise_widget_error(rc, kind, action);
}

// The image size may come as a choice widget, but only its current text is wanted, so it takes the
// text path and no list is filled.
void dslr_Processor::read_choice_widget(CameraWidget* tree, CameraWidget* widget, int kind)
{
    log_line("[DSLR] Querying choice parameters", Log_Level::info);
    if (kind == dslr_image_size) {
        query_txt_obj(tree, widget, kind);
    } else if (is_choice_kind(kind)) {
        fill_choice_list(tree, widget, kind);
    } else {
        log_line("[DSLR] Query DSLR parameters, control not implemented: " + parameter_label(kind), Log_Level::error);
        return;
    }
    log_line("[DSLR] Got choice parameters", Log_Level::info);
}

void dslr_Processor::fill_choice_list(CameraWidget* tree, CameraWidget* widget, int kind)
{
    const int count = gp.count_choices(widget);
    // libgphoto2 answers a failure with a negative result code, not a size.
    if (count < 0) {
        release_tree(tree);
        raise_widget_error(count, kind, "counting the choices of a camera setting.");
    }
    const char* value = nullptr;
    int rc = gp.get_value(widget, &value);
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind, "querying DSLR parameters.");
    }
    // The value is copied because the library's string belongs to the widget and goes with the
    // tree.
    const std::string current = value ? value : "";
    std::vector<std::string> texts(static_cast<size_t>(count));
    // Starts from the index already stored, so a current value that matches no choice leaves it
    // unchanged.
    int32_t current_index = params.lists[size_t(kind)].current;
    for (int i = 0; i < count; ++i) {
        const char* choice = nullptr;
        rc = gp.get_choice(widget, i, &choice);
        if (rc != GP_OK) {
            release_tree(tree);
            raise_widget_error(rc, kind, "getting parameters from the DSLR.");
        }
        texts[size_t(i)] = choice ? choice : "";
        // The loop runs on after a match because it must collect every text; of two equal texts
        // the later index wins. With "100", "200", "400" and the value "200" the index becomes 1.
        if (texts[size_t(i)] == current)
            current_index = i;
    }
    // Stored only once the whole list has been read, so a failed read keeps the earlier one.
    Choice_List& list = params.lists[size_t(kind)];
    list.count = count;
    list.texts = std::move(texts);
    list.current = current_index;
}

void dslr_Processor::query_txt_obj(CameraWidget* tree, CameraWidget* widget, int kind)
{
    const char* value = nullptr;
    const int rc = gp.get_value(widget, &value);
    if (rc != GP_OK) {
        // A failed text read does not raise an error: the earlier value stays, and the caller
        // frees the tree as after a good read.
        report_minor_error(rc, minor_battery_read, "Deallocating dslr object (query_txt_obj)");
        return;
    }
    parse_text_value(tree, kind, value ? value : "");
}

// Turns a widget's text into the stored value. A bad image size raises an error, while an
// unreadable battery level is only reported.
void dslr_Processor::parse_text_value(CameraWidget* tree, int kind, const std::string& text)
{
    if (kind == dslr_model) {
        model_name = text;
    } else if (kind == dslr_image_size) {
        // "6000x4000" gives 6000 and 4000. Without a lower-case x the height is empty, the
        // conversion throws and the catch below raises the error.
        const auto x = text.find('x');
        const std::string w = text.substr(0, x);
        const std::string h = x == std::string::npos ? std::string() : text.substr(x + 1);
        try {
            // Both numbers are converted before either is stored, so a bad height cannot leave a
            // new width beside an old height.
            const int parsed_w = to_int(w);
            const int parsed_h = to_int(h);
            params.image_width = parsed_w;
            params.image_height = parsed_h;
        } catch (const std::exception& e) {
            release_tree(tree);
            raise_gphoto_error(e.what(), "Unable to parse the camera's image size.", true);
        }
    } else if (kind == dslr_battery) {
        // "75%" becomes "75"; without a percent sign the whole text is kept.
        const std::string level = text.substr(0, text.find('%'));
        std::string lower = level;
        // The unsigned char parameter matters: std::tolower is undefined for negative values other
        // than EOF, which a plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == "low") {
            params.battery_level = 1;
            return;
        }
        // A word other than "low" makes the conversion throw, and the earlier level stays, which
        // is -999 before the first good read.
        try {
            params.battery_level = to_int(level);
            log_line("[DSLR] Got battery level, the level is: " + text, Log_Level::info);
        } catch (const std::exception& e) {
            report_minor_error(-1, minor_battery_read, e.what());
        }
    }
}

// Writes one setting to the camera. For choice kinds, value is an index into the list read last;
// for the bulb kinds it is ignored. A caller that already owns exposure_lock must pass true, since
// locking a std::mutex twice from one thread is undefined and may hang.
void dslr_Processor::write_camera_widget(int kind, int value, bool caller_holds_lock)
{
    log_line_value("[DSLR] Writing DSLR parameters, the key is: ", kind, Log_Level::info);
    // The write waits for a frame in progress and keeps the next one from starting until it is
    // done: libgphoto2 must not talk to one camera from two threads at once.
    std::unique_lock<std::mutex> no_frame(exposure_lock, std::defer_lock);
    // The bulb kinds never take the lock here, whatever the flag says. A frame holds it from start
    // to end, so a release that waited for it could not end the exposure of that same frame.
    if (kind != dslr_bulb_press && kind != dslr_bulb_release && !caller_holds_lock)
        no_frame.lock();
    // Battery level, image size and model lie outside this range and are not written; the call
    // logs and returns without an error.
    if (kind < dslr_shutter || kind > dslr_power) {
        log_line("CAMRA DSLR: Fallen though write_camera_widget() function", Log_Level::error);
        return;
    }
    CameraWidget* tree = nullptr;
    std::string found;
    CameraWidget* widget = open_camera_widget(tree, kind, "write", found);
    // The number depends on which widget name matched: "eosremoterelease" gets 2 for press and 4
    // for release, "bulb" gets 1 and 0. This is why the lookup reports the name it found.
    if (kind == dslr_bulb_press)
        write_bulb_value(tree, widget, kind, found == "eosremoterelease" ? 2 : 1);
    else if (kind == dslr_bulb_release)
        write_bulb_value(tree, widget, kind, found == "eosremoterelease" ? 4 : 0);
    else
        write_choice_value(tree, widget, kind, value);
    release_tree(tree);
    log_line("[DSLR] Written DSLR parameters", Log_Level::info);
}

void dslr_Processor::write_choice_value(CameraWidget* tree, CameraWidget* widget, int kind, int index)
{
    log_line("[DSLR] Setting dslr parameter", Log_Level::info);
    if (!is_choice_kind(kind)) {
        log_line("[DSLR] Failed to set a camera value, fallen through function", Log_Level::info);
        return;
    }
    const auto& texts = params.lists[size_t(kind)].texts;
    // The list must have been read before: while it is empty, every index is refused, 0 included.
    // With 3 texts, 0 to 2 are accepted.
    if (index < 0 || size_t(index) >= texts.size()) {
        release_tree(tree);
        raise_widget_error(GP_ERROR_BAD_PARAMETERS, kind, "trying to set a camera control value (char).");
    }
    // This changes only the local copy of the tree; the camera receives it in set_camera_config.
    // The stored current index is not touched and follows at the next read.
    int rc = gp.set_value(widget, texts[size_t(index)].c_str());
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind, "trying to set a camera control value (char).");
    }
    rc = set_camera_config(tree, kind);
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind, "trying to set the camera's configuration (char).");
    }
    log_line("[DSLR] dslr parameter set", Log_Level::info);
}

void dslr_Processor::write_bulb_value(CameraWidget* tree, CameraWidget* widget, int kind, int bulb_value)
{
    log_line("[DSLR] Setting dslr parameter", Log_Level::info);
    CameraWidgetType type;
    int rc = gp.widget_type(widget, &type);
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind, "trying to get the widget type.");
    }
    if (type == GP_WIDGET_TOGGLE) {
        // A toggle takes the address of an int, whereas the choice widgets below take the text
        // pointer itself.
        rc = gp.set_value(widget, &bulb_value);
        if (rc != GP_OK) {
            release_tree(tree);
            raise_widget_error(rc, kind, "trying to set a camera control value by toggle.");
        }
    } else if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
        // Here bulb_value serves as a choice index: 2 selects the third entry, whose text is then
        // set.
        const char* choice = nullptr;
        rc = gp.get_choice(widget, bulb_value, &choice);
        if (rc != GP_OK) {
            release_tree(tree);
            raise_widget_error(rc, kind, "trying to get choice values.");
        }
        rc = gp.set_value(widget, choice);
        if (rc != GP_OK) {
            release_tree(tree);
            raise_widget_error(rc, kind, "trying to set value by choice widget.");
        }
    } else {
        log_line("[DSLR] Widget type error for set - not implemented", Log_Level::info);
    }
    rc = set_camera_config(tree, kind);
    if (rc != GP_OK) {
        release_tree(tree);
        raise_widget_error(rc, kind,
                           bulb_mode.load() ? "trying to set the camera's configuration (int).\n\n*** NOTE: Many Nikon "
                                              "DSLRs do not support tethered bulb.***"
                                            : "trying to set the camera's configuration (int).");
    }
    log_line("[DSLR] dslr parameter set", Log_Level::info);
}

// Sends the tree to the camera and returns the result code instead of raising an error, so the
// tree stays with the caller, who frees it before raising one.
int dslr_Processor::set_camera_config(CameraWidget* tree, int kind)
{
    int rc = GP_OK;
    for (int attempt = 0; attempt < busy_attempts; ++attempt) {
        rc = gp.set_config(camera, tree, context);
        // Only the busy result is worth another try; success and other errors end the loop at
        // once.
        if (rc != busy_result)
            break;
        log_line_value("[DSLR] Busy in set_camera_config, retrying - the key is: ", kind, Log_Level::info);
        gp.sleep_ms(busy_pause_ms);
    }
    if (rc == busy_result)
        return rc;
    if (rc != GP_OK) {
        log_line_value("[DSLR] set_camera_config() fallen through - the key is: ", kind, Log_Level::info);
        return rc;
    }
    log_line_value("[DSLR] Set config success, the key is: ", kind, Log_Level::info);
    return GP_OK;
}

} // namespace Orvantel
