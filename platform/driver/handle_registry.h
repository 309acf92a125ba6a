#pragma once
// Objects behind opaque driver handles. A handle is a number that is never reused within a
// process, so a destroyed or never-made handle is always recognised without being followed.
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace standin {

// One counter for every kind of handle: a stream handle passed as an event is unknown too.
std::uintptr_t next_handle_value();

template <class T>
class HandleRegistry {
public:
    // Takes the object and gives its new handle.
    std::uintptr_t add(std::unique_ptr<T> object) {
        const std::uintptr_t handle = next_handle_value();
        object->handle = handle;
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    T* find(std::uintptr_t handle) const {
        const auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second.get();
    }

    template <class H>
    T* find(H* handle) const {
        return find(reinterpret_cast<std::uintptr_t>(handle));
    }

    std::unique_ptr<T> take(std::uintptr_t handle) {
        const auto it = objects_.find(handle);
        if (it == objects_.end())
            return nullptr;
        std::unique_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

    std::size_t size() const { return objects_.size(); }

    template <class F>
    void for_each(F&& f) const {
        for (const auto& [handle, object] : objects_)
            f(*object);
    }

private:
    std::unordered_map<std::uintptr_t, std::unique_ptr<T>> objects_;
};

template <class H>
H as_handle(std::uintptr_t value) {
    return reinterpret_cast<H>(value);
}

} // namespace standin
