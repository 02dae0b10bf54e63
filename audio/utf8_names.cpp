#include "audio/utf8_names.h"

#include <cstdint>

namespace {

// Stands in for each byte outside a valid sequence.
constexpr char kReplacement = '_';

// Lead bytes: ASCII below 0x80; 0xC2 to 0xDF lead two bytes, 0xE0 to 0xEF three, 0xF0 to 0xF4
// four. 0x80 to 0xC1 (continuations and the overlong 0xC0, 0xC1) and 0xF5 up lead nothing.
constexpr uint8_t kFirstTwoByteLead = 0xC2;
constexpr uint8_t kFirstThreeByteLead = 0xE0;
constexpr uint8_t kFirstFourByteLead = 0xF0;
constexpr uint8_t kLastFourByteLead = 0xF4;
constexpr uint8_t kFirstNonAscii = 0x80;

// Continuation bytes are 10xxxxxx.
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuationBits = 0x80;
constexpr uint8_t kLowestContinuation = 0x80;
constexpr uint8_t kHighestContinuation = 0xBF;

// Second-byte limits that rule out overlong forms, surrogates and values past U+10FFFF:
// after 0xE0 at least 0xA0 (below is overlong), after 0xED at most 0x9F (above are the
// surrogates U+D800 to U+DFFF), after 0xF0 at least 0x90 (overlong), after 0xF4 at most 0x8F.
constexpr uint8_t kOverlongThreeByteLead = 0xE0;
constexpr uint8_t kSurrogateLead = 0xED;
constexpr uint8_t kOverlongFourByteLead = 0xF0;
constexpr uint8_t kLastPlaneLead = 0xF4;
constexpr uint8_t kLowestAfterE0 = 0xA0;
constexpr uint8_t kHighestAfterED = 0x9F;
constexpr uint8_t kLowestAfterF0 = 0x90;
constexpr uint8_t kHighestAfterF4 = 0x8F;

bool is_continuation(uint8_t byte)
{
    return (byte & kContinuationMask) == kContinuationBits;
}

// Length of the valid sequence that starts at bytes[0], of at most available bytes; 0 when
// no valid sequence starts there.
size_t valid_sequence_length(const uint8_t* bytes, size_t available)
{
    const uint8_t lead = bytes[0];
    if (lead < kFirstNonAscii) {
        return 1;
    }
    size_t length = 0;
    if (lead >= kFirstTwoByteLead && lead < kFirstThreeByteLead) {
        length = 2;
    } else if (lead >= kFirstThreeByteLead && lead < kFirstFourByteLead) {
        length = 3;
    } else if (lead >= kFirstFourByteLead && lead <= kLastFourByteLead) {
        length = 4;
    } else {
        return 0;
    }
    if (available < length) {
        return 0;
    }
    uint8_t lowest = kLowestContinuation;
    uint8_t highest = kHighestContinuation;
    if (lead == kOverlongThreeByteLead) {
        lowest = kLowestAfterE0;
    } else if (lead == kSurrogateLead) {
        highest = kHighestAfterED;
    } else if (lead == kOverlongFourByteLead) {
        lowest = kLowestAfterF0;
    } else if (lead == kLastPlaneLead) {
        highest = kHighestAfterF4;
    }
    if (bytes[1] < lowest || bytes[1] > highest) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (!is_continuation(bytes[k])) {
            return 0;
        }
    }
    return length;
}

}  // namespace

void mend_utf8(char* text, size_t length)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
    size_t i = 0;
    while (i < length) {
        const size_t valid = valid_sequence_length(bytes + i, length - i);
        if (valid == 0) {
            // Only this byte goes: the next may start a valid sequence of its own.
            bytes[i] = static_cast<uint8_t>(kReplacement);
            ++i;
        } else {
            i += valid;
        }
    }
}
