// The block each WAV file is written from, as the tests of sounds around it count it.
#pragma once

#include <cstdint>

// 16-bit values in the block: 512 KiB, the 44-byte header's 22 values at the front of the first.
constexpr int32_t kWriteBlockValues = 1 << 18;
constexpr int32_t kWriteBlockHeaderValues = 22;
// Samples of one frame.
constexpr int32_t kWriteBlockFrameValues = 14;
// Frames that fill the first block behind the header exactly, and that fit each later block,
// which they leave 8 values short.
constexpr int32_t kFirstBlockFrames = (kWriteBlockValues - kWriteBlockHeaderValues) / kWriteBlockFrameValues;
constexpr int32_t kLaterBlockFrames = kWriteBlockValues / kWriteBlockFrameValues;
static_assert(kFirstBlockFrames * kWriteBlockFrameValues + kWriteBlockHeaderValues == kWriteBlockValues,
              "the header and whole frames fill the first block");
