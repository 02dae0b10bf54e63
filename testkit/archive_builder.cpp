/*
 * Turns an in-memory plan of an archive into the bytes of an RSAR image. The add functions only
 * append to the plan's vectors and hand back indices, so a player or group has to be added before
 * a sound can refer to it. build_archive then lays out SYMB, INFO and FILE in that order,
 * reserving room for headers and entries first and filling in sizes and offsets once they are
 * known. Offsets are kept absolute while building and made relative only as they are written.
 * save_archives puts finished images on disk.
 */
#include "testkit/archive_builder.h"

#include <cstdio>

namespace {

constexpr uint32_t kArchiveHeaderSize = 64;
// The table starts right behind the 16-byte header. With 8 bytes per entry, the 64 header bytes
// leave room for six entries, of which build_archive fills three.
constexpr uint32_t kChunkTableAt = 16;
constexpr uint32_t kChunkAlign = 32;
constexpr uint32_t kChunkHeader = 8;
// Six references of 8 bytes each, a mark word and an offset word, matching the six tables listed
// in build_archive.
constexpr uint32_t kInfoReferences = 48;
constexpr uint32_t kPlayerEntrySize = 16;
constexpr uint32_t kGroupItemSize = 16;
constexpr uint32_t kTreeHeader = 8;
constexpr uint32_t kReferenceMark = 0x01000000;

// A name tree holding n names has 2n - 1 nodes.
uint32_t tree_nodes_for(size_t names)
{
    // Three names give 5 nodes and one name gives 1. Zero needs its own case because 2 * 0 - 1
    // would wrap around in unsigned arithmetic and give a huge count.
    return names == 0 ? 0 : static_cast<uint32_t>(2 * names - 1);
}

// Writes a table of count references whose offsets (relative to info_base) are entries.
uint32_t put_table(ByteImage* image, uint32_t info_base, const std::vector<uint32_t>& entries)
{
    // One count word, then 8 bytes per reference. For k = 1 the mark lands at table + 12 and the
    // offset at table + 16. An empty list still yields a table, made of a zero count alone.
    const uint32_t table = image_append(image, 4 + 8 * static_cast<uint32_t>(entries.size()));
    put_be32(image, table, static_cast<uint32_t>(entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) {
        put_be32(image, table + 4 + 8 * static_cast<uint32_t>(k), kReferenceMark);
        // Entries arrive as absolute offsets, so none may lie before info_base or the unsigned
        // subtraction wraps.
        put_be32(image, table + 8 + 8 * static_cast<uint32_t>(k), entries[k] - info_base);
    }
    return table;
}

// Adds a file entry and a sound that uses it; returns the sound's index.
uint32_t add_sound_with_file(ArchiveSpec* plan, uint32_t player, const std::string& name, const FileSpec& file,
                             uint32_t kind, int32_t subfile)
{
    // The file goes in first so that size() - 1 below is its index. Each call makes a new file
    // entry, so two sounds added this way never share one.
    plan->files.push_back(file);
    SoundSpec sound;
    sound.name = add_name(plan, name);
    sound.file = static_cast<uint32_t>(plan->files.size() - 1);
    sound.player = player;
    sound.kind = kind;
    sound.subfile = subfile;
    plan->sounds.push_back(sound);
    return static_cast<uint32_t>(plan->sounds.size() - 1);
}


}  // namespace

uint32_t add_name(ArchiveSpec* plan, const std::string& name)
{
    plan->names.push_back(name);
    return static_cast<uint32_t>(plan->names.size() - 1);
}

uint32_t add_player(ArchiveSpec* plan, const std::string& name)
{
    // Two indices are in play: the player list stores the name's index in the string table, while
    // the caller gets the position in the player list, which is what a sound's player field takes.
    plan->player_names.push_back(add_name(plan, name));
    return static_cast<uint32_t>(plan->player_names.size() - 1);
}

uint32_t add_group(ArchiveSpec* plan, const std::string& name)
{
    GroupSpec group;
    group.name = static_cast<int32_t>(add_name(plan, name));
    plan->groups.push_back(group);
    return static_cast<uint32_t>(plan->groups.size() - 1);
}

uint32_t add_unnamed_group(ArchiveSpec* plan)
{
    // The default name is kNoName, so no string is added and the group is left out when the group
    // tree's node count is derived.
    plan->groups.push_back(GroupSpec());
    return static_cast<uint32_t>(plan->groups.size() - 1);
}

uint32_t add_placed_sound(ArchiveSpec* plan, uint32_t player, uint32_t group, const std::string& name,
                          const ByteImage& file, const ByteImage& wave_data, uint32_t kind, int32_t subfile)
{
    GroupItemSpec item;
    item.file = file;
    item.wave_data = wave_data;
    // group must be an index returned by an earlier add; it is not checked. The item is pushed
    // before the file entry is made because the entry's item_index is taken from the new item
    // count: the third item of a group gets index 2.
    plan->groups[group].items.push_back(item);

    FileSpec entry;
    entry.group_index = group;
    entry.item_index = static_cast<uint32_t>(plan->groups[group].items.size() - 1);
    return add_sound_with_file(plan, player, name, entry, kind, subfile);
}

uint32_t add_wave_sound(ArchiveSpec* plan, uint32_t player, uint32_t group, const std::string& name,
                        const RwsdSpec& rwsd, int32_t subfile)
{
    ByteImage file;
    ByteImage wave_data;
    RwsdLayout layout;
    build_rwsd(rwsd, &file, &wave_data, &layout);
    return add_placed_sound(plan, player, group, name, file, wave_data, kKindWave, subfile);
}

uint32_t add_external_sound(ArchiveSpec* plan, uint32_t player, const std::string& name,
                            const std::string& external_name)
{
    FileSpec entry;
    // group_index keeps its default, kUnplacedGroup, so the entry points at no group and is found
    // by its external name.
    entry.external = true;
    entry.external_name = external_name;
    return add_sound_with_file(plan, player, name, entry, kKindWave, 0);
}

uint32_t add_unplaced_sound(ArchiveSpec* plan, uint32_t player, const std::string& name, int32_t subfile)
{
    FileSpec entry;
    entry.group_index = kUnplacedGroup;
    return add_sound_with_file(plan, player, name, entry, kKindWave, subfile);
}

void put_rsar_header(ByteImage* image, uint32_t file_size, uint16_t header_size, uint16_t chunk_count)
{
    put_tag(image, 0, "RSAR");
    // The upper half is the byte order mark FEFF, stored high byte first to show big-endian data;
    // the lower half is the version.
    put_be32(image, 4, 0xFEFF0104);
    put_be32(image, 8, file_size);
    put_be16(image, 12, header_size);
    put_be16(image, 14, chunk_count);
}

void put_chunk_entry(ByteImage* image, uint32_t j, uint32_t chunk_offset, uint32_t listed_size)
{
    // Entry 2, for example, has its offset at byte 32 and its size at byte 36.
    put_be32(image, kChunkTableAt + 8 * j, chunk_offset);
    put_be32(image, kChunkTableAt + 8 * j + 4, listed_size);
}

void put_chunk_header(ByteImage* image, uint32_t at, const char* tag, uint32_t size)
{
    put_tag(image, at, tag);
    put_be32(image, at + 4, size);
}

uint32_t put_symb_body(ByteImage* image, uint32_t body, const std::vector<std::string>& names,
                       const uint32_t tree_nodes[4])
{
    const uint32_t count = static_cast<uint32_t>(names.size());
    // Holds five words: the string table's offset, then one offset per tree. They are reserved
    // before anything is appended, so the table, names and trees land behind them. All offsets
    // written here count from body, not from the start of the chunk.
    image_reserve(image, body + 20);
    const uint32_t table = image_append(image, 4 + 4 * count);
    put_be32(image, body, table - body);
    put_be32(image, table, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Alignment 1 packs the names without gaps, and the extra byte leaves room for a
        // terminating zero after each.
        const uint32_t at = image_append(image, static_cast<uint32_t>(names[i].size() + 1), 1);
        put_text(image, at, names[i]);
        put_be32(image, table + 4 + 4 * i, at - body);
    }
    for (uint32_t t = 0; t < 4; ++t) {
        const uint32_t tree = image_append(image, kTreeHeader);
        put_be32(image, tree, 0xFFFFFFFF);
        put_be32(image, tree + 4, tree_nodes[t]);
        put_be32(image, body + 4 + 4 * t, tree - body);
    }
    return image_append(image, 0) - body;
}

ByteImage build_archive(const ArchiveSpec& plan, ArchiveLayout* layout_out)
{
    ArchiveLayout layout;
    ByteImage image;
    image_reserve(&image, kArchiveHeaderSize);

    // SYMB: names and trees sized from what the archive holds.
    size_t named_groups = 0;
    for (const GroupSpec& group : plan.groups) {
        named_groups += group.name >= 0 ? 1 : 0;
    }
    // The order must match the tree order of put_symb_body and of plan.tree_nodes: sounds,
    // players, groups, banks.
    const size_t kinds[4] = {plan.sounds.size(), plan.player_names.size(), named_groups, plan.bank_count};
    uint32_t nodes[4];
    for (int t = 0; t < 4; ++t) {
        // Only a negative value asks for a derived count; an explicit 0 is written as 0 even when
        // there are names.
        nodes[t] = plan.tree_nodes[t] >= 0 ? static_cast<uint32_t>(plan.tree_nodes[t]) : tree_nodes_for(kinds[t]);
    }
    // The 64 header bytes already end on a 32-byte boundary, so this chunk starts at 64 and its
    // base is 72.
    layout.symb_chunk = image_append(&image, kChunkHeader, kChunkAlign);
    layout.symb_base = layout.symb_chunk + kChunkHeader;
    put_symb_body(&image, layout.symb_base, plan.names, nodes);
    // Appending nothing with an alignment gives the padded end of the chunk. The size therefore
    // counts the 8-byte header and the padding: a chunk from 64 whose body ends at 150 is padded
    // to 160 and gets size 96.
    const uint32_t symb_size = image_append(&image, 0, kChunkAlign) - layout.symb_chunk;
    put_chunk_header(&image, layout.symb_chunk, "SYMB", symb_size);

    // INFO: references, then entries, then the tables that point at them.
    layout.info_chunk = image_append(&image, kChunkHeader, kChunkAlign);
    const uint32_t info = layout.info_chunk + kChunkHeader;
    layout.info_base = info;
    // The references come first in the chunk but can be filled only after the tables exist, so
    // their room is set aside here.
    image_reserve(&image, info + kInfoReferences);

    for (const SoundSpec& sound : plan.sounds) {
        const uint32_t entry = image_append(&image, kSoundEntrySize);
        layout.sound_entries.push_back(entry);
        put_be32(&image, entry + kSoundEntryName, sound.name);
        put_be32(&image, entry + kSoundEntryFile, sound.file);
        put_be32(&image, entry + kSoundEntryPlayer, sound.player);
        put_be32(&image, entry + kSoundEntryKind, sound.kind);
        // A negative subfile keeps its bit pattern, so -1 is stored as 0xFFFFFFFF.
        put_be32(&image, entry + kSoundEntrySubfile, static_cast<uint32_t>(sound.subfile));
    }
    for (uint32_t name : plan.player_names) {
        const uint32_t entry = image_append(&image, kPlayerEntrySize);
        layout.player_entries.push_back(entry);
        put_be32(&image, entry, name);
    }
    for (const FileSpec& file : plan.files) {
        const uint32_t position = image_append(&image, 8);
        layout.file_positions.push_back(position);
        put_be32(&image, position, file.group_index);
        // The text starts 28 bytes into the entry, so growing the entry by the name's length plus
        // one always leaves room for it.
        const uint32_t extra = file.external ? static_cast<uint32_t>(file.external_name.size()) + 1 : 0;
        const uint32_t entry = image_append(&image, kFileEntrySize + extra);
        layout.file_entries.push_back(entry);
        // These words must be written before the external name. A name longer than 8 characters
        // reaches byte 36 and covers the position word, and writing them afterwards would cut into
        // the text.
        put_be32(&image, entry + kFileEntryPosition, position - info);
        put_be32(&image, entry + kFileEntryItemWord, file.item_word);
        put_be32(&image, entry + kFileEntryItemIndex, file.item_index);
        if (file.external) {
            put_be32(&image, entry + kFileEntryExternal, kExternalFile);
            // The name runs on over the words behind it, as a long external name does.
            put_text(&image, entry + kFileEntryExternalName, file.external_name);
        }
    }
    std::vector<uint32_t> group_entries;
    for (const GroupSpec& group : plan.groups) {
        const uint32_t items = static_cast<uint32_t>(group.items.size());
        const uint32_t entry = image_append(&image, kGroupEntryItems + 8 * items);
        layout.group_entries.push_back(entry);
        put_be32(&image, entry + kGroupEntryName, static_cast<uint32_t>(group.name));
        put_be32(&image, entry + 44, items);
        // Item entries are only given their place here. Their contents depend on where the files
        // and wave data land, so the FILE loop fills them in later.
        std::vector<uint32_t> item_entries;
        for (uint32_t k = 0; k < items; ++k) {
            const uint32_t item = image_append(&image, kGroupItemSize);
            item_entries.push_back(item);
            put_be32(&image, entry + kGroupEntryItems + 8 * k, item - info);
        }
        layout.item_entries.push_back(item_entries);
    }
    layout.sound_table = put_table(&image, info, layout.sound_entries);
    layout.bank_table = image_append(&image, 4);
    put_be32(&image, layout.bank_table, plan.bank_count);
    layout.player_table = put_table(&image, info, layout.player_entries);
    layout.file_table = put_table(&image, info, layout.file_entries);
    layout.group_table = put_table(&image, info, layout.group_entries);
    // Gives the sixth reference a real target: a table that is just a zero count.
    const uint32_t unknown = put_table(&image, info, std::vector<uint32_t>());
    // A table is identified only by its slot in this list, so the order is part of the format.
    const uint32_t tables[6] = {layout.sound_table, layout.bank_table, layout.player_table,
                                layout.file_table, layout.group_table, unknown};
    for (uint32_t r = 0; r < 6; ++r) {
        put_be32(&image, info + 8 * r, kReferenceMark);
        put_be32(&image, info + 8 * r + 4, tables[r] - info);
    }
    const uint32_t info_size = image_append(&image, 0, kChunkAlign) - layout.info_chunk;
    put_chunk_header(&image, layout.info_chunk, "INFO", info_size);

    // FILE: each group's files, then its wave data.
    layout.file_chunk = image_append(&image, kChunkHeader, kChunkAlign);
    layout.file_base = layout.file_chunk + kChunkHeader;
    for (size_t g = 0; g < plan.groups.size(); ++g) {
        const GroupSpec& group = plan.groups[g];
        const uint32_t data = image_append(&image, 0, kChunkAlign);
        std::vector<uint32_t> files;
        // Files and wave data are appended in two passes over the same items in the same order, so
        // files[k] and waves[k] belong to item k.
        for (const GroupItemSpec& item : group.items) {
            files.push_back(append_bytes(&image, item.file.bytes, kChunkAlign));
        }
        const uint32_t wave_data = image_append(&image, 0, kChunkAlign);
        std::vector<uint32_t> waves;
        for (const GroupItemSpec& item : group.items) {
            waves.push_back(append_bytes(&image, item.wave_data.bytes, kChunkAlign));
        }
        const uint32_t entry = layout.group_entries[g];
        // Group offsets are absolute in the archive, while item offsets count from their group's
        // start. With group data at 1024 and a second file at 1088, that item stores 64.
        put_be32(&image, entry + kGroupEntryData, data);
        put_be32(&image, entry + 20, image_size(image) - data);
        put_be32(&image, entry + kGroupEntryWaveData, wave_data);
        put_be32(&image, entry + 28, image_size(image) - wave_data);
        for (size_t k = 0; k < group.items.size(); ++k) {
            const uint32_t item = layout.item_entries[g][k];
            put_be32(&image, item, static_cast<uint32_t>(k));
            put_be32(&image, item + kGroupItemFile, files[k] - data);
            put_be32(&image, item + 8, image_size(group.items[k].file));
            put_be32(&image, item + kGroupItemWaveData, waves[k] - wave_data);
        }
        layout.item_files.push_back(files);
        layout.item_wave_data.push_back(waves);
    }
    const uint32_t file_size = image_append(&image, 0, kChunkAlign) - layout.file_chunk;
    // Makes sure the image reaches the padded end of the chunk, because the archive size is read
    // from the image just below.
    image_reserve(&image, layout.file_chunk + file_size);
    put_chunk_header(&image, layout.file_chunk, "FILE", file_size);

    layout.size = image_size(image);
    // Written last, since the header needs the total size and the table needs all three chunk
    // sizes. The count of 3 must match the entries written below.
    put_rsar_header(&image, layout.size, static_cast<uint16_t>(kArchiveHeaderSize), 3);
    put_chunk_entry(&image, 0, layout.symb_chunk, symb_size);
    put_chunk_entry(&image, 1, layout.info_chunk, info_size);
    put_chunk_entry(&image, 2, layout.file_chunk, file_size);
    if (layout_out != nullptr) {
        *layout_out = layout;
    }
    return image;
}

bool save_archives(const std::vector<NamedArchive>& archives, const std::string& directory)
{
    for (const NamedArchive& archive : archives) {
        const std::string path = directory + "/" + archive.name + ".brsar";
        // Stops at the first failure, leaving archives written earlier in place. An empty list
        // succeeds.
        if (!save_image(archive.image, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
