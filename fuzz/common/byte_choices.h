// Choices drawn from a fuzzer's input, front to back: integers in a range,
// booleans and floats. When the input runs out every choice is the lowest
// one, so any bytes make a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace fuzz {

class ByteChoices {
public:
    ByteChoices(const uint8_t* data, size_t size) : next(data), left(size) {}

    size_t remaining_bytes() const { return left; }

    template <typename T> T ConsumeIntegral()
    {
        return ConsumeIntegralInRange<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    // A value in [low, high], from as few bytes as the range needs.
    template <typename T> T ConsumeIntegralInRange(T low, T high)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
        if (low >= high) {
            return low;
        }
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        uint64_t value = 0;
        for (uint64_t covered = 0; covered < span && left > 0; covered = (covered << 8) | 0xFF) {
            value = (value << 8) | *next++;
            --left;
        }
        if (span != std::numeric_limits<uint64_t>::max()) {
            value %= span + 1;
        }
        return static_cast<T>(static_cast<uint64_t>(low) + value);
    }

    bool ConsumeBool() { return (ConsumeIntegral<uint8_t>() & 1) != 0; }

    // A float in [low, high], 2^32 steps apart.
    float ConsumeFloatingPointInRange(float low, float high)
    {
        const uint32_t step = ConsumeIntegral<uint32_t>();
        const double fraction = static_cast<double>(step) / std::numeric_limits<uint32_t>::max();
        return static_cast<float>(low + (static_cast<double>(high) - low) * fraction);
    }

private:
    const uint8_t* next;
    size_t left;
};

} // namespace fuzz
