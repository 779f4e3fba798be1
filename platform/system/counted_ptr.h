// An owned reference to anything counted with AddRef and Release: a COM
// object, or one of the mixer's own counted objects.
#pragma once

#include <utility>

namespace sys {

// Holds one reference; releases it once.
template <class T> class CountedPtr {
public:
    CountedPtr() = default;
    // Takes over a reference the caller already holds.
    static CountedPtr Adopt(T* object)
    {
        CountedPtr owner;
        owner.object_ = object;
        return owner;
    }
    // Takes a reference of its own.
    static CountedPtr Share(T* object)
    {
        if (object) {
            object->AddRef();
        }
        return Adopt(object);
    }
    ~CountedPtr() { reset(); }
    CountedPtr(const CountedPtr& other) : object_(other.object_)
    {
        if (object_) {
            object_->AddRef();
        }
    }
    CountedPtr& operator=(const CountedPtr& other)
    {
        CountedPtr copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    CountedPtr(CountedPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        CountedPtr moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Gives the reference to the caller.
    T* detach() { return std::exchange(object_, nullptr); }
    void reset()
    {
        if (object_) {
            std::exchange(object_, nullptr)->Release();
        }
    }

private:
    T* object_ = nullptr;
};

} // namespace sys
