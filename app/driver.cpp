#include "app/driver.h"

#include <cstdio>
#include <cstring>

#include "app/chunk_table.h"
#include "app/info.h"
#include "app/sound_walk.h"
#include "app/symbols.h"
#include "app/wave_pool.h"
#include "io/console.h"
#include "io/field_readers.h"

namespace {

// Archive header.
constexpr uint32_t kHeaderProbeLength = 8;
constexpr size_t kMagicLength = 6;  // "RSAR" and the byte-order mark FE FF
constexpr int32_t kVersionMajor = 6;
constexpr int32_t kVersionMinor = 7;
constexpr uint32_t kFileSize = 8;
constexpr int32_t kHeaderSize = 12;
constexpr int32_t kChunkCount = 14;

const uint8_t kArchiveMagic[kMagicLength] = {0x52, 0x53, 0x41, 0x52, 0xFE, 0xFF};

// Name shown in the usage line when the command line carries none.
constexpr const char* kProgramName = "wavsift";

// Everything after the archive is open; the caller closes it. With more than one thread, the
// files are written by a pool beside the walk.
int run_archive(WindowedReader* reader, const char* path, int threads)
{
    uint8_t probe[kHeaderProbeLength];
    if (reader_read(probe, 0, kHeaderProbeLength, reader) != kHeaderProbeLength) {
        console_error("error reading\n");
        return 1;
    }
    if (std::memcmp(probe, kArchiveMagic, kMagicLength) != 0) {
        console_error("not any .brsar I've ever seen\n");
        return 1;
    }

    const uint32_t real_size = static_cast<uint32_t>(reader_size(reader));
    const uint32_t recorded_size = static_cast<uint32_t>(read_be32_at(kFileSize, reader));
    std::printf("Ok, so I'm reading %s.\nFilesize: %#x ", path, real_size);
    if (real_size == recorded_size) {
        std::printf("(header agrees)\n");
    } else {
        std::printf("(header says %#x)\n", recorded_size);
    }
    const int32_t major = read_byte(kVersionMajor, reader);
    const int32_t minor = read_byte(kVersionMinor, reader);
    std::printf("Version: %d.%d\n", major, minor);
    const int32_t header_size = read_be16(kHeaderSize, reader);
    const int32_t chunk_count = read_be16(kChunkCount, reader);
    std::printf("Header size: %#x\nChunk count: %d\n", static_cast<uint32_t>(header_size), chunk_count);

    ChunkBases bases = {0, 0, 0};
    if (scan_chunk_table(reader, header_size, chunk_count, &bases) != 0) {
        return 1;
    }
    if (bases.symb_base == 0 || bases.info_base == 0 || bases.file_base == 0) {
        console_error("we expect at least a SYMB, INFO, and FILE chunk in a .brsar\n");
        return 1;
    }

    report_symbols(reader, bases.symb_base);
    const SymbolTable symbols = load_symbol_table(reader, bases.symb_base);
    const InfoTables info = report_info(reader, bases.info_base);
    WavePool* pool = threads > 1 ? wave_pool_create(reader, path, threads) : nullptr;
    const int status = walk_sounds(reader, &symbols, &info, pool);
    wave_pool_destroy(pool);
    return status;
}

}  // namespace

int wavsift_run(int argc, char** argv)
{
    return wavsift_run_threads(argc, argv, wave_pool_threads());
}

int wavsift_run_threads(int argc, char** argv, int threads)
{
    std::printf("wavsift 0.0\n");
    if (argc != 2) {
        console_error("usage: %s infile.brsar\n", argc > 0 && argv[0] != nullptr ? argv[0] : kProgramName);
        return 1;
    }
    WindowedReader* reader = reader_open(argv[1]);
    if (reader == nullptr) {
        console_error("error opening %s for input\n", argv[1]);
        return 1;
    }
    const int status = run_archive(reader, argv[1], threads);
    reader_close(reader);
    // The report is complete before the process ends, also when the tool runs in-process.
    std::fflush(stdout);
    return status;
}
