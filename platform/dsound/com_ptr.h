// An owned reference to a COM object, or to anything counted the same way
// (AddRef and Release).
#pragma once

#include <utility>

namespace dsound {

// Holds one reference; releases it once.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Adopt(T* object)
    {
        ComPtr owner;
        owner.object_ = object;
        return owner;
    }
    // Takes a reference of its own.
    static ComPtr Share(T* object)
    {
        if (object) {
            object->AddRef();
        }
        return Adopt(object);
    }
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : object_(other.object_)
    {
        if (object_) {
            object_->AddRef();
        }
    }
    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr moved(std::move(other));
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

} // namespace dsound
