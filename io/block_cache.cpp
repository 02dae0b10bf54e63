#include "io/block_cache.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace {

#if !defined(_WIN32)
static_assert(sizeof(off_t) >= sizeof(int64_t), "blocks past 2 GiB need a 64-bit off_t");
#endif

// Seeks stream to position, counted from the start of the file; the 64-bit seek, since a block
// may start past what a long holds (32 bits on Windows and in WebAssembly).
bool seek_to(FILE* stream, int64_t position)
{
#if defined(_WIN32)
    return _fseeki64(stream, position, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The slot holding the block that starts at start, or null. Refills mostly go on in the block of
// the last one, so that slot is looked at first.
CachedBlock* find_block(BlockCache* cache, int64_t start)
{
    if (cache->slots[cache->recent].start == start) {
        return &cache->slots[cache->recent];
    }
    for (CachedBlock& slot : cache->slots) {
        if (slot.start == start) {
            return &slot;
        }
    }
    return nullptr;
}

// The slot whose block served a read longest ago; a slot never used comes first.
CachedBlock* least_recently_used(BlockCache* cache)
{
    CachedBlock* oldest = &cache->slots[0];
    for (CachedBlock& slot : cache->slots) {
        if (slot.last_used < oldest->last_used) {
            oldest = &slot;
        }
    }
    return oldest;
}

// Reads the block at start into slot: one seek and one read of a whole block. False, with the
// slot left empty, when the seek fails; a read that delivers less leaves a short block.
bool load_block(CachedBlock* slot, int64_t start, FILE* stream)
{
    slot->start = kNoBlock;
    slot->valid = 0;
    if (!seek_to(stream, start)) {
        return false;
    }
    slot->valid = static_cast<uint32_t>(std::fread(slot->bytes, 1, kBlockSize, stream));
    slot->start = start;
    return true;
}

}  // namespace

bool block_cache_open(BlockCache* cache)
{
    // Not cleared: a block's bytes are read only as far as a read of the file filled them.
    cache->storage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kBlockCount) * kBlockSize));
    if (cache->storage == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < kBlockCount; ++i) {
        cache->slots[i].start = kNoBlock;
        cache->slots[i].valid = 0;
        cache->slots[i].last_used = 0;
        cache->slots[i].bytes = cache->storage + static_cast<size_t>(i) * kBlockSize;
    }
    cache->clock = 0;
    cache->recent = 0;
    return true;
}

void block_cache_close(BlockCache* cache)
{
    std::free(cache->storage);
    cache->storage = nullptr;
}

bool block_cache_read(uint8_t* dst, int64_t offset, uint32_t length, FILE* stream, BlockCache* cache,
                      uint32_t* got)
{
    *got = 0;
    // No seek reaches a position before the start of the file.
    if (offset < 0) {
        return false;
    }
    uint32_t done = 0;
    while (done < length) {
        const int64_t position = offset + done;
        const int64_t start = position - position % kBlockSize;
        const uint32_t within = static_cast<uint32_t>(position - start);
        const uint32_t room = kBlockSize - within;
        const uint32_t wanted = length - done < room ? length - done : room;
        CachedBlock* block = find_block(cache, start);
        // A block that the file ended in (or whose read failed) serves only the bytes it holds:
        // a request past them reads it again, so that bytes appended since are seen.
        if (block == nullptr || block->valid < within + wanted) {
            if (block == nullptr) {
                block = least_recently_used(cache);
            }
            if (!load_block(block, start, stream)) {
                // As a read that fails part way: what came before counts; a first seek that
                // fails fails the whole read.
                *got = done;
                return done != 0;
            }
        }
        block->last_used = ++cache->clock;
        cache->recent = static_cast<uint32_t>(block - cache->slots);
        const uint32_t held = block->valid > within ? block->valid - within : 0;
        const uint32_t piece = held < wanted ? held : wanted;
        std::memcpy(dst + done, block->bytes + within, piece);
        done += piece;
        if (piece < wanted) {
            break;
        }
    }
    *got = done;
    return true;
}
