#pragma once
// A bus client for the INDIGO library's tests: records what every callback saw (copied inside
// the callback, where the record may be read freely) and runs a test's hook there.
#include "sdk/indigo/indigo_bus.h"
#include "sdk/indigo/indigo_client.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

struct Seen {
    std::string kind;     // "define", "update", "delete", "message", "detach"
    std::string sender;   // the adapter device
    std::string device, name, message;
    indigo_property_state state = INDIGO_IDLE_STATE;
    indigo_property* record = nullptr;
    std::map<std::string, std::string> values;   // item name -> value as text
    std::vector<unsigned char> blob;             // the first item's inline data
    std::string url;
    long blob_size = 0;
    std::thread::id thread;
};

class Test_Client {
public:
    explicit Test_Client(const char* name)
    {
        std::strncpy(client.name, name, sizeof client.name - 1);
        client.client_context = this;
        client.version = INDIGO_VERSION_CURRENT;
        client.define_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
            return self(c)->seen("define", d, p, m);
        };
        client.update_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
            return self(c)->seen("update", d, p, m);
        };
        client.delete_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
            return self(c)->seen("delete", d, p, m);
        };
        client.send_message = [](indigo_client* c, indigo_device* d, const char* m) {
            return self(c)->seen("message", d, nullptr, m);
        };
        client.detach = [](indigo_client* c) { return self(c)->seen("detach", nullptr, nullptr, nullptr); };
    }
    ~Test_Client() { indigo_detach_client(&client); }
    Test_Client(const Test_Client&) = delete;
    Test_Client& operator=(const Test_Client&) = delete;

    // Runs inside every callback, after the record was copied (kind, sender, record).
    std::function<void(const Seen&)> hook;

    std::vector<Seen> all()
    {
        std::lock_guard g(lock);
        return log;
    }
    std::vector<Seen> with(const std::string& kind, const std::string& name = "", const std::string& sender = "")
    {
        std::vector<Seen> out;
        for (auto& s : all())
            if (s.kind == kind && (name.empty() || s.name == name) && (sender.empty() || s.sender == sender))
                out.push_back(s);
        return out;
    }
    int count(const std::string& kind, const std::string& name = "", const std::string& sender = "")
    {
        return int(with(kind, name, sender).size());
    }
    void clear()
    {
        std::lock_guard g(lock);
        log.clear();
    }
    bool wait_for(const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Waits for a callback of that kind and name and returns the last such one.
    bool wait_seen(const std::string& kind, const std::string& name, Seen& out, int ms = 10000,
                   const std::function<bool(const Seen&)>& also = nullptr)
    {
        return wait_for(
            [&] {
                for (auto& s : with(kind, name))
                    if (!also || also(s)) {
                        out = s;
                        return true;
                    }
                return false;
            },
            ms);
    }

    indigo_client client{};

private:
    static Test_Client* self(indigo_client* c) { return static_cast<Test_Client*>(c->client_context); }

    indigo_result seen(const char* kind, indigo_device* d, indigo_property* p, const char* m)
    {
        Seen s;
        s.kind = kind;
        s.thread = std::this_thread::get_id();
        if (d)
            s.sender = d->name;
        if (m)
            s.message = m;
        if (p) {
            s.device = p->device;
            s.name = p->name;
            s.state = p->state;
            s.record = p;
            for (int i = 0; i < p->count; ++i) {
                const indigo_item& it = p->items[i];
                switch (p->type) {
                case INDIGO_TEXT_VECTOR: s.values[it.name] = it.text.value; break;
                case INDIGO_NUMBER_VECTOR: s.values[it.name] = std::to_string(it.number.value); break;
                case INDIGO_SWITCH_VECTOR: s.values[it.name] = it.sw.value ? "On" : "Off"; break;
                case INDIGO_LIGHT_VECTOR: s.values[it.name] = std::to_string(int(it.light.value)); break;
                case INDIGO_BLOB_VECTOR:
                    if (i == 0) {
                        s.url = it.blob.url;
                        s.blob_size = it.blob.size;
                        if (it.blob.value)
                            s.blob.assign(static_cast<unsigned char*>(it.blob.value),
                                          static_cast<unsigned char*>(it.blob.value) + it.blob.size);
                    }
                    break;
                }
            }
        }
        // The test's hook runs before the report is logged: a test that waits for the report
        // in the log then finds what its hook did with it.
        if (hook)
            hook(s);
        {
            std::lock_guard g(lock);
            log.push_back(s);
        }
        return INDIGO_OK;
    }

    std::mutex lock;
    std::vector<Seen> log;
};

} // namespace Orvantel::Testing
