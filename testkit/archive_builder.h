// Builds whole RSAR archives for tests, the demo and benchmarks: header and chunk table,
// SYMB names, INFO tables and entries, and a FILE chunk with the groups' files and wave data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/byte_image.h"
#include "testkit/rwsd_builder.h"

// Words with a meaning of their own in INFO entries.
constexpr uint32_t kKindWave = 0x01030000;
constexpr uint32_t kKindSequence = 0x01010000;
constexpr uint32_t kUnplacedGroup = 0x01000000;
constexpr uint32_t kExternalFile = 0x01000000;
constexpr uint32_t kNoGroupItem = 0x01000000;
constexpr int32_t kNoName = -1;

// Positions inside INFO entries, for tests that patch a built archive.
constexpr uint32_t kSoundEntrySize = 64;
constexpr uint32_t kSoundEntryName = 0;
constexpr uint32_t kSoundEntryFile = 4;
constexpr uint32_t kSoundEntryPlayer = 8;
constexpr uint32_t kSoundEntryKind = 24;
constexpr uint32_t kSoundEntrySubfile = 44;
constexpr uint32_t kFileEntrySize = 48;
constexpr uint32_t kFileEntryExternal = 12;
constexpr uint32_t kFileEntryExternalName = 28;
constexpr uint32_t kFileEntryPosition = 36;
constexpr uint32_t kFileEntryItemWord = 40;
constexpr uint32_t kFileEntryItemIndex = 44;
constexpr uint32_t kGroupEntryName = 0;
constexpr uint32_t kGroupEntryData = 16;
constexpr uint32_t kGroupEntryWaveData = 24;
constexpr uint32_t kGroupEntryItems = 48;
constexpr uint32_t kGroupItemFile = 4;
constexpr uint32_t kGroupItemWaveData = 12;

// Content of one group item: a file (RWSD, RSEQ, ...) and the wave data its waves use.
struct GroupItemSpec {
    ByteImage file;
    ByteImage wave_data;
};

// A group: a name index (kNoName for none) and its items in order.
struct GroupSpec {
    int32_t name = kNoName;
    std::vector<GroupItemSpec> items;
};

// A file-table entry: external (by name), unplaced, or an item of a group.
struct FileSpec {
    bool external = false;
    std::string external_name;
    uint32_t group_index = kUnplacedGroup;
    uint32_t item_word = 0;          // kNoGroupItem: the group's own offsets apply
    uint32_t item_index = 0;
};

// A sound entry.
struct SoundSpec {
    uint32_t name = 0;
    uint32_t file = 0;
    uint32_t player = 0;
    uint32_t kind = kKindWave;
    int32_t subfile = 0;
};

// A whole archive: the string table, and the INFO tables built from it.
struct ArchiveSpec {
    std::vector<std::string> names;
    std::vector<uint32_t> player_names;   // name index of each player
    std::vector<GroupSpec> groups;
    std::vector<FileSpec> files;
    std::vector<SoundSpec> sounds;
    uint32_t bank_count = 0;
    // Node counts of the four name trees (sounds, players, groups, banks); -1 derives them.
    int64_t tree_nodes[4] = {-1, -1, -1, -1};
};

// Where the builder put things, all absolute offsets in the archive.
struct ArchiveLayout {
    uint32_t symb_chunk = 0, info_chunk = 0, file_chunk = 0;
    uint32_t symb_base = 0, info_base = 0, file_base = 0;
    uint32_t sound_table = 0, bank_table = 0, player_table = 0, file_table = 0, group_table = 0;
    std::vector<uint32_t> sound_entries, file_entries, file_positions, player_entries, group_entries;
    std::vector<std::vector<uint32_t>> item_entries;     // per group, per item
    std::vector<std::vector<uint32_t>> item_files;       // where each item's file starts
    std::vector<std::vector<uint32_t>> item_wave_data;   // where each item's wave data starts
    uint32_t size = 0;
};

// Adds a name to the string table; returns its index.
uint32_t add_name(ArchiveSpec* plan, const std::string& name);

// Adds a player named name; returns its index.
uint32_t add_player(ArchiveSpec* plan, const std::string& name);

// Adds a group named name; returns its index.
uint32_t add_group(ArchiveSpec* plan, const std::string& name);

// Adds a group without a name; returns its index.
uint32_t add_unnamed_group(ArchiveSpec* plan);

// Adds an item holding file and wave data to a group, a file entry for it and a sound of kind;
// returns the sound's index.
uint32_t add_placed_sound(ArchiveSpec* plan, uint32_t player, uint32_t group, const std::string& name,
                          const ByteImage& file, const ByteImage& wave_data, uint32_t kind = kKindWave,
                          int32_t subfile = 0);

// Adds a wave sound whose wave-sound file is built from rwsd; returns the sound's index.
uint32_t add_wave_sound(ArchiveSpec* plan, uint32_t player, uint32_t group, const std::string& name,
                        const RwsdSpec& rwsd, int32_t subfile = 0);

// Adds a sound whose file entry names an external file; returns the sound's index.
uint32_t add_external_sound(ArchiveSpec* plan, uint32_t player, const std::string& name,
                            const std::string& external_name);

// Adds a sound whose file belongs to no group; returns the sound's index.
uint32_t add_unplaced_sound(ArchiveSpec* plan, uint32_t player, const std::string& name, int32_t subfile = 0);

// Lays the archive out; fills layout when it is not null.
ByteImage build_archive(const ArchiveSpec& plan, ArchiveLayout* layout = nullptr);

// Writes the 16-byte RSAR header: magic, version 1.4, file size, header size and chunk count.
void put_rsar_header(ByteImage* image, uint32_t file_size, uint16_t header_size, uint16_t chunk_count);

// Writes chunk-table entry j: the chunk's offset and its listed size.
void put_chunk_entry(ByteImage* image, uint32_t j, uint32_t chunk_offset, uint32_t listed_size);

// Writes a chunk's tag and size word at at.
void put_chunk_header(ByteImage* image, uint32_t at, const char* tag, uint32_t size);

// Writes a SYMB body at body: string table, names and four trees of the given node counts;
// returns the body's length.
uint32_t put_symb_body(ByteImage* image, uint32_t body, const std::vector<std::string>& names,
                       const uint32_t tree_nodes[4]);

// An archive to write into a directory: its name without the extension, and its bytes.
struct NamedArchive {
    std::string name;
    ByteImage image;
};

// Writes each archive to DIRECTORY/NAME.brsar; false, with a message on standard error, at the
// first that cannot be written.
bool save_archives(const std::vector<NamedArchive>& archives, const std::string& directory);
