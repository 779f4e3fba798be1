/*
 * Supplies the value and matrix channels whose results are worked out on request, with nothing
 * kept between calls. GetValue and GetMatrix fetch the engine's time through EngineTime and hand
 * it to ValueAt or PositionAt, which depend on that time and the channel's own settings alone. The
 * constructors give each channel its name and type record, and HostChannelMemory places the
 * objects.
 */
#include "platform/host/channels/host_channels.h"

#include "platform/host/engine.h"
#include "platform/system/block_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace {
double EngineTime(EngineInterface* engine)
{
    // The stored pointer is looked up through Alive before use; a null answer reads as time 0.
    Orv_Engine* live = Orv_Engine::Alive(engine);
    return live ? live->Time() : 0.0;
}

ChannelType TypeRecord(const char* name, const GUID& type)
{
    ChannelType record;
    // ChannelType's constructor zeroed the record, so copying at most 79 characters leaves a
    // terminator in place.
    std::strncpy(record.typeName, name, sizeof record.typeName - 1);
    record.typeGuid = type;
    record.interfaceGuid = type;
    record.interfaceVersion = 1;
    return record;
}

// Index of the last key at or before t, given t lies inside the keys.
template <typename Key> size_t SegmentStart(const std::vector<Key>& keys, double t)
{
    // Finds the first key later than t and steps back one: keys at 0, 1 and 3 with t = 1 give
    // index 1. A t before the first key would wrap below zero.
    auto after =
        std::upper_bound(keys.begin(), keys.end(), t, [](double time, const Key& key) { return time < key.time; });
    return static_cast<size_t>(after - keys.begin()) - 1;
}
} // namespace

namespace {
using SmallChannelPool = BlockPool<kCacheLineBytes, 256, kCacheLineBytes>;
} // namespace

void* HostChannelMemory::Take(std::size_t bytes)
{
    void* memory = bytes <= kCacheLineBytes ? SmallChannelPool::Take() : ::operator new(bytes, std::nothrow);
    if (!memory) {
        throw std::bad_alloc();
    }
    return memory;
}

void HostChannelMemory::Return(void* memory, std::size_t bytes) noexcept
{
    // Must split sizes exactly as Take does, or memory goes back to the wrong allocator.
    if (bytes <= kCacheLineBytes) {
        SmallChannelPool::Return(memory);
    } else {
        ::operator delete(memory);
    }
}

Orv_ConstantValue::Orv_ConstantValue(float value) : value(value)
{
    SetChannelName("Value");
    SetChannelTypeRecord(TypeRecord("Value", ValueTypeGuid));
}

Orv_KeyframedValue::Orv_KeyframedValue() : Orv_KeyframedValue(std::vector<Key>{}) {}

Orv_KeyframedValue::Orv_KeyframedValue(std::vector<Key> keys) : keys(std::move(keys))
{
    // Stable, so keys with equal times keep their given order. The parameter of the same name has
    // been moved from, hence this->.
    std::stable_sort(this->keys.begin(), this->keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    SetChannelName("Value");
    SetChannelTypeRecord(TypeRecord("Value", ValueTypeGuid));
}

float Orv_KeyframedValue::GetValue()
{
    return ValueAt(EngineTime(engine));
}

float Orv_KeyframedValue::ValueAt(double t) const
{
    if (keys.empty()) {
        return 0.0f;
    }
    if (t <= keys.front().time) {
        return keys.front().value;
    }
    if (t >= keys.back().time) {
        return keys.back().value;
    }
    // Here t lies strictly between the end keys, so key i + 1 exists and is later than t, which
    // keeps the divisor above zero. Keys (0, 10) and (2, 20) at t = 0.5 give fraction 0.25 and
    // value 12.5.
    const size_t i = SegmentStart(keys, t);
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    const double fraction = (t - a.time) / (b.time - a.time);
    return static_cast<float>(a.value + (b.value - a.value) * fraction);
}

Orv_VelocityScale::Orv_VelocityScale(float value) : Orv_ConstantValue(value)
{
    // Replaces the name and type that the base constructor has just set.
    SetChannelName("Velocity Scale");
    SetChannelTypeRecord(TypeRecord("Velocity Scale", VelocityScaleGuid));
}

Orv_PositionMatrix::Orv_PositionMatrix()
{
    SetChannelName("Matrix");
    SetChannelTypeRecord(TypeRecord("Matrix", MatrixTypeGuid));
}

void Orv_PositionMatrix::ReservedMatrixSlot() {}

float* Orv_PositionMatrix::GetMatrix(float scratch[16])
{
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(scratch, kIdentity, sizeof kIdentity);
    // Writes elements 12 to 14 only; element 15 keeps its 1 from the identity.
    PositionAt(EngineTime(engine), scratch + 12);
    return scratch;
}

Orv_FixedMatrix::Orv_FixedMatrix(float x, float y, float z) : fixed{x, y, z} {}

void Orv_FixedMatrix::PositionAt(double, float position[3]) const
{
    position[0] = fixed[0];
    position[1] = fixed[1];
    position[2] = fixed[2];
}

void Orv_FixedMatrix::SetPosition(float x, float y, float z)
{
    fixed[0] = x;
    fixed[1] = y;
    fixed[2] = z;
}

Orv_OrbitMatrix::Orv_OrbitMatrix(float centreX, float centreY, float centreZ, float radius, double periodSeconds)
    : centre{centreX, centreY, centreZ}, radius(radius), period(periodSeconds)
{
}

// Only the fraction of the current turn counts: period 4 at t = 5 gives 1.25 turns, kept as 0.25,
// a quarter circle, so x is the centre's and z is the centre's plus the radius.
void Orv_OrbitMatrix::PositionAt(double t, float position[3]) const
{
    // A period of zero or less stands still at the start of the circle.
    const double angle = period > 0 ? 2.0 * std::numbers::pi * std::fmod(t / period, 1.0) : 0.0;
    position[0] = static_cast<float>(centre[0] + radius * std::cos(angle));
    position[1] = centre[1];
    position[2] = static_cast<float>(centre[2] + radius * std::sin(angle));
}
