// The makers' side of the module: the same reader, WAV header and frame-by-frame decoding as
// the tool's writing loop (wave_file_fill), called by the page's maker workers.
#include "audio/wave_maker.h"

#include <cstdlib>

#include <emscripten.h>

#include "audio/wav_header.h"

namespace {

// Every file the tool writes is mono.
constexpr int32_t kChannels = 1;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE WindowedReader* wavsift_web_maker_open(const char* path)
{
    return reader_open(path);
}

extern "C" EMSCRIPTEN_KEEPALIVE void wavsift_web_maker_close(WindowedReader* reader)
{
    reader_close(reader);
}

extern "C" EMSCRIPTEN_KEEPALIVE WaveFile* wavsift_web_wave_new(uint32_t first_frame, int32_t sample_count,
                                                               int32_t sample_rate, const int16_t* coefficients)
{
    WaveFile* file = static_cast<WaveFile*>(std::malloc(sizeof(WaveFile)));
    if (file == nullptr) {
        return nullptr;
    }
    uint8_t header[kWavHeaderSize];
    build_wav_header(header, sample_count, sample_rate, kChannels);
    wave_file_start(file, header, first_frame, sample_count, coefficients);
    return file;
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t wavsift_web_wave_fill(WaveFile* file, int16_t* block, uint32_t capacity,
                                                               WindowedReader* reader)
{
    return static_cast<uint32_t>(wave_file_fill(file, block, capacity, reader));
}

extern "C" EMSCRIPTEN_KEEPALIVE void wavsift_web_wave_free(WaveFile* file)
{
    std::free(file);
}

extern "C" EMSCRIPTEN_KEEPALIVE void* wavsift_web_alloc(uint32_t bytes)
{
    return std::malloc(bytes);
}

extern "C" EMSCRIPTEN_KEEPALIVE void wavsift_web_free(void* memory)
{
    std::free(memory);
}
