// The floor of the whole-run benchmark: the least any tool must do to write the WAV files of
// a bench archive. Given the list of waves, it maps the archive, decodes each wave with the
// direct loop into one buffer and writes each file with one write. No report, no reader.
// Run in the output directory: floor ARCHIVE WAVE_LIST.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wav_header.h"
#include "bench/direct_decode.h"
#include "bench/wave_list.h"

namespace {

// The WAV header's length in 16-bit values.
constexpr size_t kHeaderValues = kWavHeaderSize / 2;

// True when the host stores the low byte of a 16-bit value first, as WAV files do.
bool host_is_little_endian()
{
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Makes dir unless it was made already in this run.
void make_directory_once(const std::string& dir, std::vector<std::string>* made)
{
    for (const std::string& known : *made) {
        if (known == dir) {
            return;
        }
    }
    mkdir(dir.c_str(), 0777);
    made->push_back(dir);
}

// Writes size bytes of data to a new file at path; false on failure.
bool write_whole_file(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE WAVE_LIST\n", argc > 0 ? argv[0] : "floor");
        return 1;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const size_t archive_size = static_cast<size_t>(info.st_size);
    void* mapping = mmap(nullptr, archive_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr, "cannot map %s\n", argv[1]);
        return 1;
    }
    const uint8_t* archive = static_cast<const uint8_t*>(mapping);
    FILE* list = std::fopen(argv[2], "r");
    if (list == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    const bool little_endian = host_is_little_endian();
    std::vector<std::string> made;
    // Header and samples in one block of 16-bit values, so the samples need no copy; the header
    // is written through a byte pointer, which may alias anything.
    std::vector<int16_t> buffer;
    ListedWave wave;
    int status = 0;
    while (status == 0 && read_listed_wave(list, &wave)) {
        const size_t frame_bytes = static_cast<size_t>(wave.frame_count) * kBytesPerFrame;
        if (wave.frame_count < 0 || wave.first_frame > archive_size || frame_bytes > archive_size - wave.first_frame) {
            std::fprintf(stderr, "%s lies outside the archive\n", wave.sound.c_str());
            status = 1;
            break;
        }
        const int32_t sample_count = wave.frame_count * kSamplesPerFrame;
        buffer.resize(kHeaderValues + static_cast<size_t>(sample_count));
        uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        build_wav_header(bytes, sample_count, wave.sample_rate, 1);
        int16_t* samples = buffer.data() + kHeaderValues;
        direct_decode(archive + wave.first_frame, wave.frame_count, wave.coefficients, samples);
        if (!little_endian) {
            bytes += kWavHeaderSize;
            for (int32_t k = 0; k < sample_count; ++k) {
                put_le16(bytes + 2 * k, static_cast<uint16_t>(samples[k]));
            }
        }
        make_directory_once(wave.player, &made);
        const std::string dir = wave.player + "/" + wave.group;
        make_directory_once(dir, &made);
        const std::string path = dir + "/" + wave.sound + ".wav";
        if (!write_whole_file(path, reinterpret_cast<const uint8_t*>(buffer.data()), 2 * buffer.size())) {
            std::fprintf(stderr, "error writing %s\n", path.c_str());
            status = 1;
        }
    }
    std::fclose(list);
    munmap(mapping, archive_size);
    close(fd);
    return status;
}
