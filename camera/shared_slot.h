#pragma once
// How the capture engine lends an object it owns (the calibration engine, the frame
// integrator, the live stacker) to the preview thread, and takes it back before freeing it.
//
// The reader takes a Use for the span of one render and reads the object only through it.
// The owner takes the object back with withdraw(): from then on no new Use is handed out, and
// withdraw() returns once every Use already held has ended; only then may the object be freed
// or its memory changed. A thread holding a Use must not withdraw the same slot.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvantel {

template <typename T>
class Shared_Slot {
public:
    class Use {
    public:
        Use() = default;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Use(Use&& other) noexcept : slot(other.slot), object(other.object)
        {
            other.slot = nullptr;
            other.object = nullptr;
        }
        Use& operator=(Use&&) = delete;
        ~Use()
        {
            if (slot != nullptr)
                slot->leave();
        }

        T* get() const { return object; }
        T* operator->() const { return object; }
        explicit operator bool() const { return object != nullptr; }

    private:
        friend class Shared_Slot;
        Use(Shared_Slot* s, T* o) : slot(s), object(o) {}
        Shared_Slot* slot = nullptr;
        T* object = nullptr;
    };

    Shared_Slot() = default;
    Shared_Slot(const Shared_Slot&) = delete;
    Shared_Slot& operator=(const Shared_Slot&) = delete;

    // Reader: an empty Use when nothing is lent.
    Use use()
    {
        std::lock_guard guard(lock);
        if (object == nullptr)
            return Use();
        ++users;
        return Use(this, object);
    }

    // Owner: lends the object (null lends nothing). Whatever was lent before must have been
    // withdrawn.
    void publish(T* lent)
    {
        std::lock_guard guard(lock);
        object = lent;
    }

    // Owner: stops new uses, waits for the uses in progress, clears the slot and returns what
    // was lent (null when nothing was), for the caller to free or change.
    T* withdraw()
    {
        std::unique_lock guard(lock);
        T* taken = object;
        object = nullptr;
        idle.wait(guard, [this] { return users == 0; });
        return taken;
    }

    bool is_lent() const
    {
        std::lock_guard guard(lock);
        return object != nullptr;
    }

private:
    void leave()
    {
        std::lock_guard guard(lock);
        if (--users == 0)
            idle.notify_all();
    }

    mutable std::mutex lock;
    std::condition_variable idle;
    T* object = nullptr;
    int32_t users = 0;
};

} // namespace Orvantel
