// Owners of OpenAL objects: each deletes what it holds once.
#pragma once

#include "platform/openal/core/al_error.h"

#include <utility>

namespace openal {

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
    Outcome Generate(ALCcontext* context, int count)
    {
        reset();
        if (count < 1 || count > kMaxCount) {
            return Outcome::InvalidValue;
        }
        MakeCurrent(context);
        TakeAlError();
        ALuint made[kMaxCount] = {};
        if constexpr (IsSource) {
            alGenSources(count, made);
        } else {
            alGenBuffers(count, made);
        }
        if (Failed(TakeAlError())) {
            return Outcome::OutOfMemory; // OpenAL ran out of sources or buffers
        }
        context_ = context;
        count_ = count;
        for (int index = 0; index < count; ++index) {
            names_[index] = made[index];
        }
        return Outcome::Done;
    }
    // Takes ownership of one name already made in `context`.
    void Adopt(ALCcontext* context, ALuint name)
    {
        reset();
        context_ = context;
        count_ = 1;
        names_[0] = name;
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

} // namespace openal
