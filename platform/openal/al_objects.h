// Owners of OpenAL objects and of interface references, results as values,
// and the turning of OpenAL errors into DirectSound codes.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include "platform/dsound/dsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <utility>

// Buffer storage that can be written while it plays (OpenAL Soft's
// experimental map-buffer extension, found at run time).
using AlMapFlags = unsigned int;
#ifndef AL_MAP_WRITE_BIT_SOFT
#define AL_MAP_WRITE_BIT_SOFT 0x00000002
#endif
#ifndef AL_MAP_PERSISTENT_BIT_SOFT
#define AL_MAP_PERSISTENT_BIT_SOFT 0x00000004
#endif

namespace openal {

// A value or the DirectSound code saying why there is none.
template <class T> class Result {
public:
    Result(T value) : value_(std::move(value)), code_(DS_OK) {}
    static Result Fail(HRESULT code) { return Result(code, 0); }
    bool ok() const { return SUCCEEDED(code_); }
    HRESULT code() const { return code_; }
    T& value() { return value_; }
    const T& value() const { return value_; }

private:
    Result(HRESULT code, int) : value_(), code_(code) {}
    T value_;
    HRESULT code_;
};

// Reads and clears OpenAL's pending error, as a DirectSound code.
HRESULT TakeAlError();
HRESULT TakeAlcError(ALCdevice* device);

// Makes `context` current for this thread if it is not already.
void MakeCurrent(ALCcontext* context);

struct AlcDeviceDeleter {
    void operator()(ALCdevice* device) const
    {
        if (device) {
            alcCloseDevice(device);
        }
    }
};

// Owns an ALCdevice; closes it once.
class AlcDeviceOwner {
public:
    AlcDeviceOwner() = default;
    explicit AlcDeviceOwner(ALCdevice* device) : device_(device) {}
    ~AlcDeviceOwner() { reset(); }
    AlcDeviceOwner(const AlcDeviceOwner&) = delete;
    AlcDeviceOwner& operator=(const AlcDeviceOwner&) = delete;
    AlcDeviceOwner(AlcDeviceOwner&& other) noexcept : device_(std::exchange(other.device_, nullptr)) {}
    AlcDeviceOwner& operator=(AlcDeviceOwner&& other) noexcept
    {
        if (this != &other) {
            reset();
            device_ = std::exchange(other.device_, nullptr);
        }
        return *this;
    }
    ALCdevice* get() const { return device_; }
    void reset()
    {
        AlcDeviceDeleter()(device_);
        device_ = nullptr;
    }

private:
    ALCdevice* device_ = nullptr;
};

// Owns an ALCcontext; destroys it once, leaving no context current on it.
class AlcContextOwner {
public:
    AlcContextOwner() = default;
    explicit AlcContextOwner(ALCcontext* context) : context_(context) {}
    ~AlcContextOwner() { reset(); }
    AlcContextOwner(const AlcContextOwner&) = delete;
    AlcContextOwner& operator=(const AlcContextOwner&) = delete;
    ALCcontext* get() const { return context_; }
    // Destroys the context held, then holds `context`.
    void reset(ALCcontext* context = nullptr);

private:
    ALCcontext* context_ = nullptr;
};

// Owns up to two OpenAL sources or buffers of one context; deletes them once.
template <bool IsSource> class AlNames {
public:
    static constexpr int kMaxCount = 2;
    AlNames() = default;
    ~AlNames() { reset(); }
    AlNames(const AlNames&) = delete;
    AlNames& operator=(const AlNames&) = delete;

    // Generates `count` names in `context` (left current).
    HRESULT Generate(ALCcontext* context, int count)
    {
        reset();
        if (count < 1 || count > kMaxCount) {
            return DSERR_INVALIDPARAM;
        }
        MakeCurrent(context);
        TakeAlError();
        ALuint made[kMaxCount] = {};
        if constexpr (IsSource) {
            alGenSources(count, made);
        } else {
            alGenBuffers(count, made);
        }
        if (FAILED(TakeAlError())) {
            return DSERR_OUTOFMEMORY; // OpenAL ran out of sources or buffers
        }
        context_ = context;
        count_ = count;
        for (int index = 0; index < count; ++index) {
            names_[index] = made[index];
        }
        return DS_OK;
    }
    void reset()
    {
        if (!context_) {
            return;
        }
        MakeCurrent(context_);
        if constexpr (IsSource) {
            alSourceStopv(count_, names_);
            alDeleteSources(count_, names_);
        } else {
            alDeleteBuffers(count_, names_);
        }
        TakeAlError();
        context_ = nullptr;
        count_ = 0;
        for (ALuint& name : names_) {
            name = 0;
        }
    }
    int count() const { return count_; }
    ALuint operator[](int index) const { return names_[index]; }
    const ALuint* data() const { return names_; }

private:
    ALCcontext* context_ = nullptr;
    int count_ = 0;
    ALuint names_[kMaxCount] = {};
};

using AlSources = AlNames<true>;
using AlBuffers = AlNames<false>;

// Holds one reference to a COM object; releases it once.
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

} // namespace openal
