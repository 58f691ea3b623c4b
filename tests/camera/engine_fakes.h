#pragma once
// Fakes around the capture engine: a recording event sink, a recording writer, a preview
// without a display, a manual clock, and a bundle that wires them into Engine_Services.
#include "camera/engine_ports.h"
#include "output/output_engine.h"

#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

struct Notice {
    int id = 0;
    int value = 0;
    std::string text;
    bool immediate = false;   // delivered on the sender's thread, not queued
};

// Records every notice; queued ones are recorded at once instead of waiting for an event loop.
// Counts are exact; of each id only the first kept_per_id notices are kept in the list, so a
// stream that floods the sink while a test waits (or fails) uses bounded memory.
class Recording_Sink : public wxEvtHandler {
public:
    std::function<void(const Notice&)> on_notice;   // runs on the sender's thread

    void QueueEvent(wxEvent* event) override
    {
        record(*event, false);
        delete event;
    }
    bool ProcessEvent(wxEvent& event) override
    {
        record(event, true);
        return true;
    }
    std::vector<Notice> notices()
    {
        std::lock_guard g(lock);
        return list;
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& n : notices())
            out.push_back(n.id);
        return out;
    }
    std::vector<Notice> with_id(int id)
    {
        std::vector<Notice> out;
        for (const auto& n : notices())
            if (n.id == id)
                out.push_back(n);
        return out;
    }
    // Kept apart from the list, so that waiting on a stream that floods the sink costs the
    // same at the millionth notice as at the first.
    int count(int id)
    {
        std::lock_guard g(lock);
        const auto it = counts.find(id);
        return it == counts.end() ? 0 : it->second;
    }
    void clear()
    {
        std::lock_guard g(lock);
        list.clear();
        counts.clear();
    }
    // Waits (real time) until the predicate holds or `ms` milliseconds pass. The default is
    // generous: a wait ends as soon as the state is there, and on a loaded machine (or under
    // ThreadSanitizer) an engine thread that needs thousands of steps can take seconds.
    bool wait_for(const std::function<bool()>& done, int ms = 60000)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= give_up)
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    void record(wxEvent& event, bool immediate)
    {
        Notice n;
        n.id = event.GetId();
        n.immediate = immediate;
        if (auto* c = dynamic_cast<wxCommandEvent*>(&event)) {
            n.value = c->GetInt();
            n.text = c->GetString().utf8_string();
        }
        {
            std::lock_guard g(lock);
            if (++counts[n.id] <= kept_per_id)
                list.push_back(n);
        }
        if (on_notice)
            on_notice(n);
    }
    static constexpr int kept_per_id = 200000;
    std::mutex lock;
    std::vector<Notice> list;
    std::map<int, int> counts;
};

// What the recording writers saw, shared by every writer one factory made.
struct Writer_Log {
    std::mutex lock;
    std::vector<Writer_Request> requests;
    int writers = 0;
    int frames_8 = 0, frames_16 = 0;
    int opened = 0;
    std::vector<int> closed_with;
    std::vector<uint16_t> last_16;
    std::vector<uint8_t> last_8;
    std::vector<Frame_Record> records;              // the record each frame was written with
    bool fail_open = false, fail_write = false, fail_close = false;
    bool throw_overwrite = false;
    std::string container = "SER";
    std::function<void()> before_write_16;          // runs before a 16-bit frame is copied
};

class Recording_Writer : public Output_Engine {
public:
    Recording_Writer(Writer_Log& l, const Writer_Request& r) : log(l), request(r) {}
    bool write_frame_8bit(const uint8_t* frame) override
    {
        std::lock_guard g(log.lock);
        if (log.throw_overwrite)
            throw OverWrite_Exception();
        if (log.fail_write) {
            if (request.error_text) *request.error_text = "disk full";
            return false;
        }
        ++log.frames_8;
        log.records.push_back(current_frame_record());
        const size_t n = size_t(request.width) * request.height * request.channels;
        log.last_8.assign(frame, frame + n);
        return true;
    }
    bool write_frame_16bit(const uint16_t* frame) override
    {
        if (log.before_write_16)
            log.before_write_16();
        std::lock_guard g(log.lock);
        if (log.fail_write) {
            if (request.error_text) *request.error_text = "disk full";
            return false;
        }
        ++log.frames_16;
        log.records.push_back(current_frame_record());
        const size_t n = size_t(request.width) * request.height * request.channels;
        log.last_16.assign(frame, frame + n);
        return true;
    }
    bool open_container() override
    {
        std::lock_guard g(log.lock);
        ++log.opened;
        if (log.fail_open && request.error_text) *request.error_text = "cannot open";
        return !log.fail_open;
    }
    bool close_container(int frames) override
    {
        std::lock_guard g(log.lock);
        log.closed_with.push_back(frames);
        if (log.fail_close && request.error_text) *request.error_text = "cannot close";
        return !log.fail_close;
    }
    std::string container_name() override { return log.container; }

private:
    Writer_Log& log;
    Writer_Request request;
};

inline Writer_Factory recording_factory(Writer_Log& log)
{
    return [&log](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
        {
            std::lock_guard g(log.lock);
            log.requests.push_back(r);
            ++log.writers;
        }
        return std::make_unique<Recording_Writer>(log, r);
    };
}

class Fake_Preview : public Preview_Port {
public:
    struct Upload { int channels, bit_depth; bool raw_display; bool sixteen; };
    std::mutex lock;
    std::vector<Upload> uploads;
    std::vector<std::string> messages;
    std::atomic<int> clears{0};
    Capture_State* state = nullptr;
    std::vector<uint8_t> last_8;
    bool throw_on_upload = false;
    std::function<void()> on_upload;   // runs on the capture thread at each 8-bit upload

    void upload_frame_8(const uint8_t* d, int32_t ch, int32_t bits, int32_t, int32_t, bool, bool raw) override
    {
        if (on_upload)
            on_upload();
        if (throw_on_upload)
            throw std::runtime_error("display memory missing");
        std::lock_guard g(lock);
        uploads.push_back({ch, bits, raw, false});
        last_8.assign(d, d + 4);
    }
    void upload_frame_16(const uint16_t*, int32_t ch, int32_t bits, int32_t, int32_t, bool, bool raw) override
    {
        std::lock_guard g(lock);
        uploads.push_back({ch, bits, raw, true});
    }
    void show_message(const std::string& text, int32_t, int32_t) override
    {
        std::lock_guard g(lock);
        messages.push_back(text);
    }
    void clear_message(bool) override { ++clears; }
    void acknowledge_first_frame() override;
    uint8_t* get_frame_buffer_8(int32_t) override { return nullptr; }
    uint16_t* get_frame_buffer_16(int32_t) override { return nullptr; }
    void set_stacking_engine(void*) override {}
    void set_stacking_active(bool) override {}
    void set_stack_view_option(int32_t) override {}
    void request_view_save(int32_t, const std::string&, const std::string&) override {}
    void on_stacking_status(const std::string&) override {}
    void resize(unsigned, unsigned) override {}
    std::atomic<int> stops{0}, starts{0};
    void stop() override { ++stops; }
    void start() override { ++starts; }
};

// Time moves only when the engine sleeps: each sleep advances it by exactly its length.
class Manual_Clock : public Engine_Clock {
public:
    std::atomic<int64_t> now{1'000'000'000};
    int64_t now_ns() override { return now.load(); }
    void sleep_us(int64_t us) override
    {
        now += us * 1000;
        std::this_thread::yield();
    }
};

class Fake_Capture_Log : public Capture_Log_Port {
public:
    std::atomic<int> starts{0}, writes{0}, filters_noted{0};
    double last_rate = 0;
    int last_frames = -1;
    void set_fits_keyword_source(int, const void*) override {}
    void record_capture_start() override { ++starts; }
    void note_frame_filter() override { ++filters_noted; }
    void set_master_frames(int32_t frames) override { master_frames = frames; }
    std::atomic<int32_t> master_frames{-1};
    void write_log_file(int frames, double rate, int) override
    {
        ++writes;
        last_frames = frames;
        last_rate = rate;
    }
};

} // namespace Orvantel::Testing
