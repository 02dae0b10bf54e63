// The archive read in aligned blocks, a few of them kept in memory: the buffer under the
// windowed reader's stream, so that a refill whose bytes were read before costs no system call.
#pragma once

#include <cstdint>
#include <cstdio>

// Bytes in one block; block n holds the file's bytes from n * kBlockSize on.
constexpr uint32_t kBlockSize = 64 * 1024;
// Blocks kept in memory at once; the least recently used one makes room for a new one.
constexpr uint32_t kBlockCount = 64;
// The start of a slot that holds no block.
constexpr int64_t kNoBlock = -1;

// One slot of the cache: a block of file bytes as its last read delivered them.
struct CachedBlock {
    int64_t start;      // file offset of the block's first byte, or kNoBlock
    uint32_t valid;     // bytes at the front that the read delivered, 0 to kBlockSize
    uint64_t last_used; // the cache's clock when the block last served a read
    uint8_t* bytes;     // kBlockSize bytes
};

// The blocks of one open stream.
struct BlockCache {
    CachedBlock slots[kBlockCount]; // in no particular order
    uint8_t* storage;               // the kBlockCount * kBlockSize bytes the slots point into
    uint64_t clock;                 // ticks once per block used
    uint32_t recent;                // the slot used last, looked at first
};

// Gives the cache its memory, every slot empty; false when the memory cannot be had.
bool block_cache_open(BlockCache* cache);

// Frees the cache's memory.
void block_cache_close(BlockCache* cache);

// A seek to offset and a read of length bytes into dst, from the blocks; *got counts them, false if the seek fails.
bool block_cache_read(uint8_t* dst, int64_t offset, uint32_t length, FILE* stream, BlockCache* cache,
                      uint32_t* got);
