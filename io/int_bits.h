// Two's-complement views of 32-bit values, for sums that wrap at 32 bits.
#pragma once

#include <cstdint>

// The signed 32-bit value whose two's-complement bits are bits: what a cast gives, without
// leaning on the platform for values of 0x80000000 and above.
inline int32_t int32_from_bits(uint32_t bits)
{
    return bits <= 0x7FFFFFFFu ? static_cast<int32_t>(bits) : static_cast<int32_t>(bits - 0x80000000u) - 0x7FFFFFFF - 1;
}
