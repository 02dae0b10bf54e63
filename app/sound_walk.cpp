#include "app/sound_walk.h"

#include <cstdio>
#include <cstdlib>

#include "app/sound_marks.h"
#include "app/wave_pool.h"
#include "audio/wave_dump.h"
#include "io/console.h"
#include "io/field_readers.h"

namespace {

// Sound entry.
constexpr uint32_t kSoundName = 0;
constexpr uint32_t kSoundFileIndex = 4;
constexpr uint32_t kSoundPlayerIndex = 8;
constexpr uint32_t kSoundKind = 24;
constexpr uint32_t kSoundSubfileIndex = 44;
// File entry.
constexpr uint32_t kFileExternalWord = 12;
constexpr uint32_t kFileExternalName = 28;
constexpr uint32_t kFilePosition = 36;
constexpr uint32_t kFileItemWord = 40;
constexpr uint32_t kFileItemIndex = 44;
// Player entry.
constexpr uint32_t kPlayerName = 0;
// Group entry.
constexpr uint32_t kGroupName = 0;
constexpr uint32_t kGroupDataOffset = 16;
constexpr uint32_t kGroupWaveDataOffset = 24;
constexpr uint32_t kGroupItems = 48;
constexpr uint32_t kGroupItemStride = 8;
// Group item.
constexpr uint32_t kItemFileOffset = 4;
constexpr uint32_t kItemWaveDataOffset = 12;

// Marks: an external file, an unplaced file or a file without an item, and a wave sound.
constexpr uint32_t kMarkExternal = 0x01000000;
constexpr uint32_t kMarkUnplaced = 0x01000000;
constexpr uint32_t kMarkNoItem = 0x01000000;
constexpr uint32_t kKindWaveSound = 0x01030000;

// What a placed sound's line prints for a group without a name.
constexpr const char* kNoGroupName = "NOGROUPNAME";

constexpr int64_t kWordSize = 4;
constexpr uint32_t kFirstInvalidOffset = 0x80000000u;

// Unsigned, so that sums of offsets wrap instead of overflowing a signed type.
uint32_t word(uint32_t position, WindowedReader* reader)
{
    return static_cast<uint32_t>(read_be32_at(position, reader));
}

// Number of sound entries whose offset word lies wholly inside the file.
uint32_t sound_entries_in_file(uint32_t table_position, int32_t file_length)
{
    // Computed in 64 bits, so that a position near the top of the 32-bit range cannot wrap and
    // pass the test below.
    const int64_t first_word_end = static_cast<int64_t>(table_position) + kInfoTableFirstOffset + kWordSize;
    if (table_position >= kFirstInvalidOffset || first_word_end > file_length) {
        return 0;
    }
    // For a table at 100 in a file of 130 bytes the first word ends at 112, and (130 - 112) / 8 +
    // 1 = 3 entries fit, their words ending at 112, 120 and 128.
    return static_cast<uint32_t>((file_length - first_word_end) / kInfoTableReferenceSize + 1);
}

// The names one sound needs; each is freed before the walk goes on.
struct SoundNames {
    char* sound;
    char* player;
    char* group;
};

void release_names(SoundNames* names)
{
    // free ignores null, so names that a visit never looked up need no test.
    std::free(names->group);
    std::free(names->sound);
    std::free(names->player);
}

// Writes the wave sound's file, or hands it to the pool; 0 to go on, 1 to end the walk, or an
// outcome of the pool's.
int extract_wave(WindowedReader* reader, const SoundNames* names, uint32_t file_offset, uint32_t wave_data_offset,
                 int32_t subfile_index, WavePool* pool)
{
    if (pool == nullptr) {
        if (dump_wave_sound(names->sound, names->group, names->player, file_offset, wave_data_offset, subfile_index,
                            reader) != 0) {
            console_error("dump of %s failed\n", names->sound);
            return 1;
        }
        return 0;
    }
    WaveFileFacts facts;
    const int found = find_wave_file(names->sound, names->group, names->player, file_offset, wave_data_offset,
                                     subfile_index, reader, &facts);
    if (found == kWavePassedOver) {
        return 0;
    }
    if (found == kWaveFailed) {
        console_error("dump of %s failed\n", names->sound);
        return 1;
    }
    make_wave_directories(&facts);
    const int taken = wave_pool_take(pool, &facts, names->sound);
    if (taken == 1) {
        console_error("dump of %s failed\n", names->sound);
    }
    return taken;
}

// Reports and extracts sound entry i; 0 to go on, 1 to end the walk, or an outcome of the pool's.
int visit_sound(WindowedReader* reader, const SymbolTable* symbols, const InfoTables* info, uint32_t i,
                SoundNames* names, WavePool* pool)
{
    mark_sound_begins(i);
    const uint32_t base = info->info_base;
    const uint32_t sound = info_table_entry(reader, info->sounds.position, i, base);
    names->sound = symbol_name(symbols, word(sound + kSoundName, reader));
    if (names->sound == nullptr) {
        console_error("out of memory\n");
        return 1;
    }
    const uint32_t file = info_table_entry(reader, info->files.position, word(sound + kSoundFileIndex, reader), base);
    const uint32_t player =
        info_table_entry(reader, info->players.position, word(sound + kSoundPlayerIndex, reader), base);
    names->player = symbol_name(symbols, word(player + kPlayerName, reader));
    if (names->player == nullptr) {
        console_error("out of memory\n");
        return 1;
    }
    const uint32_t group_index = word(base + word(file + kFilePosition, reader), reader);
    const uint32_t group = info_table_entry(reader, info->groups.position, group_index, base);

    if (word(file + kFileExternalWord, reader) == kMarkExternal) {
        char* external = read_string(file + kFileExternalName, info->info_size, reader);
        if (external == nullptr) {
            console_error("out of memory\n");
            return 1;
        }
        console_print("%s/%s = %s\n", names->player, names->sound, external);
        mark_sound_line(kSoundLineExternal, names->player, nullptr, names->sound, external, 1);
        std::free(external);
        return 0;
    }
    if (group_index == kMarkUnplaced) {
        console_print("%s/%s where?[%d]\n", names->player, names->sound,
                      read_be32_at(sound + kSoundSubfileIndex, reader));
        mark_sound_line(kSoundLineUnplaced, names->player, nullptr, names->sound, nullptr, 1);
        return 0;
    }

    const int32_t group_name_index = read_be32_at(group + kGroupName, reader);
    if (group_name_index < 0) {
        console_print("%s/NOGROUPNAME/%s", names->player, names->sound);
        mark_sound_line(kSoundLinePlaced, names->player, kNoGroupName, names->sound, nullptr, 0);
    } else {
        names->group = symbol_name(symbols, static_cast<uint32_t>(group_name_index));
        if (names->group == nullptr) {
            console_error("out of memory\n");
            return 1;
        }
        console_print("%s/%s/%s", names->player, names->group, names->sound);
        mark_sound_line(kSoundLinePlaced, names->player, names->group, names->sound, nullptr, 0);
    }
    uint32_t file_offset = word(group + kGroupDataOffset, reader);
    uint32_t wave_data_offset = word(group + kGroupWaveDataOffset, reader);
    const uint32_t item_index = word(file + kFileItemIndex, reader);
    if (word(file + kFileItemWord, reader) != kMarkNoItem) {
        const uint32_t item = base + word(group + kGroupItems + kGroupItemStride * item_index, reader);
        file_offset += word(item + kItemFileOffset, reader);
        wave_data_offset += word(item + kItemWaveDataOffset, reader);
    }
    if (word(sound + kSoundKind, reader) != kKindWaveSound) {
        console_print("\n\tI don't get it ******SKIPPING******\n");
        return 0;
    }
    const int32_t subfile_index = read_be32_at(sound + kSoundSubfileIndex, reader);
    console_print("\n");
    return extract_wave(reader, names, file_offset, wave_data_offset, subfile_index, pool);
}

// Visits sound entries from first on, then checks the table's count against the file; 0 when all
// were visited, 1 when the walk stopped, or an outcome of the pool's.
int visit_sounds(WindowedReader* reader, const SymbolTable* symbols, const InfoTables* info, uint32_t first,
                 WavePool* pool)
{
    // An unreadable or damaged count cannot make the walk run past what the file holds.
    const uint32_t fit = sound_entries_in_file(info->sounds.position, reader_size(reader));
    const uint32_t count = info->sounds.count;
    const uint32_t visits = count < fit ? count : fit;
    for (uint32_t i = first; i < visits; ++i) {
        if (pool != nullptr) {
            wave_pool_sound_begins(pool, i);
            const int outcome = wave_pool_poll(pool);
            if (outcome != kPoolGoOn) {
                return outcome;
            }
        }
        SoundNames names = {nullptr, nullptr, nullptr};
        const int stop = visit_sound(reader, symbols, info, i, &names, pool);
        release_names(&names);
        if (stop != 0) {
            return stop;
        }
    }
    if (pool != nullptr) {
        wave_pool_sound_begins(pool, visits);
    }
    if (count > fit) {
        console_error("sound table lists %u entries but only %u fit in the file\n", count, fit);
        return 1;
    }
    return 0;
}

}  // namespace

int walk_sounds(WindowedReader* reader, const SymbolTable* symbols, const InfoTables* info, WavePool* pool)
{
    console_print("sounds:\n");
    uint32_t first = 0;
    while (true) {
        const int result = visit_sounds(reader, symbols, info, first, pool);
        if (pool == nullptr) {
            return result;
        }
        // Whatever ended the walk, the files before it decide whether it stands.
        const int outcome = result == 0 || result == 1 ? wave_pool_settle(pool) : result;
        if (outcome == kPoolGoOn) {
            wave_pool_finish(pool);
            return result;
        }
        if (outcome == kPoolStopped) {
            return 1;
        }
        // A file failed where writing them in order might not have: from its sound on, one at a time.
        first = wave_pool_rewind_sound(pool);
        pool = nullptr;
    }
}
