// The host's Value and Matrix channels, and the velocity scale source.
// Channels that change over time read the frame clock of their engine.
#pragma once

#include "platform/host/channels/channel_interfaces.h"

#include <cstddef>
#include <vector>

// Memory of the host's small Value and Matrix channels: objects of up to one
// cache line come from dense blocks in the order they are made, one line
// each, so a frame that reads many children reads them one after another;
// larger ones come from the ordinary heap.
struct TOVRIN_API HostChannelMemory {
    static void* Take(std::size_t bytes);                         // throws std::bad_alloc
    static void Return(void* memory, std::size_t bytes) noexcept; // with the size Take was given
};

#define ORV_HOST_CHANNEL_MEMORY                                                                                        \
    static void* operator new(std::size_t bytes)                                                                       \
    {                                                                                                                  \
        return HostChannelMemory::Take(bytes);                                                                         \
    }                                                                                                                  \
    static void operator delete(void* memory, std::size_t bytes) noexcept                                              \
    {                                                                                                                  \
        HostChannelMemory::Return(memory, bytes);                                                                      \
    }

// A value that stays as set.
class TOVRIN_API Orv_ConstantValue : public Orv_ValueChannel {
public:
    ORV_HOST_CHANNEL_MEMORY
    explicit Orv_ConstantValue(float value = 0.0f);
    float GetValue() override { return value; }
    void SetValue(float newValue) { value = newValue; }

private:
    float value;
};

// A value between keys (time in seconds, value), linear in between, held
// at the first key before it and at the last key after it; 0 with no keys.
class TOVRIN_API Orv_KeyframedValue : public Orv_ValueChannel {
public:
    struct Key {
        double time;
        float value;
    };

    ORV_HOST_CHANNEL_MEMORY
    Orv_KeyframedValue();
    explicit Orv_KeyframedValue(std::vector<Key> keys); // sorted by time on entry
    float GetValue() override;
    float ValueAt(double seconds) const;

private:
    std::vector<Key> keys;
};

// The shared channel found by VelocityScaleGuid: scales derived velocities.
class TOVRIN_API Orv_VelocityScale : public Orv_ConstantValue {
public:
    explicit Orv_VelocityScale(float value = 1.0f);
};

// Base of the host's matrix channels: a position placed in the translation
// (elements 12..14) of an otherwise identity row-major 4x4 matrix.
class TOVRIN_API Orv_PositionMatrix : public Orv_MatrixChannel {
public:
    ORV_HOST_CHANNEL_MEMORY
    Orv_PositionMatrix();
    void ReservedMatrixSlot() override;
    float* GetMatrix(float scratch[16]) override;
    // The position at a time, in x, y, z.
    virtual void PositionAt(double seconds, float position[3]) const = 0;
};

class TOVRIN_API Orv_FixedMatrix : public Orv_PositionMatrix {
public:
    Orv_FixedMatrix(float x, float y, float z);
    void PositionAt(double seconds, float position[3]) const override;
    void SetPosition(float x, float y, float z);

private:
    float fixed[3];
};

// Circles a centre in the horizontal (x, z) plane, starting at centre + (radius, 0, 0)
// and turning from +x towards +z once per period.
class TOVRIN_API Orv_OrbitMatrix : public Orv_PositionMatrix {
public:
    Orv_OrbitMatrix(float centreX, float centreY, float centreZ, float radius, double periodSeconds);
    void PositionAt(double seconds, float position[3]) const override;

private:
    float centre[3];
    float radius;
    double period;
};
