// Micro-benchmarks: decoding a long wave through the windowed reader against the direct loop
// over the same bytes in memory, and the reader's fast path for one byte.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/dsp_decoder.h"
#include "bench/direct_decode.h"
#include "io/field_readers.h"
#include "io/windowed_reader.h"
#include "testkit/adpcm_encoder.h"
#include "testkit/byte_image.h"
#include "testkit/pcm_synth.h"

namespace {

// The long wave: 20 s of a chord at 32 kHz.
constexpr int32_t kRate = 32000;
constexpr int32_t kWaveSamples = 20 * kRate;
// Bytes in front of the frames in the file, so that they start at no particular boundary.
constexpr uint32_t kLeadingBytes = 100;
// Single-byte reads per iteration of the fast-path benchmark: the whole window.
constexpr int32_t kReadsPerIteration = static_cast<int32_t>(kDefaultWindowSize);

// The wave, its file and a reader open on it, made once for all benchmarks.
struct LongWave {
    AdpcmWave encoded;
    std::string path;
    WindowedReader* reader;
    int32_t frame_count;
};

LongWave* long_wave()
{
    static LongWave* wave = nullptr;
    if (wave != nullptr) {
        return wave;
    }
    wave = new LongWave();
    wave->encoded = adpcm_encode(pcm_chord({220.0, 277.18, 329.63}, kRate, kWaveSamples, 0.7));
    wave->frame_count = static_cast<int32_t>(wave->encoded.frames.size() / kBytesPerFrame);
    ByteImage image;
    image_reserve(&image, kLeadingBytes);
    put_bytes(&image, kLeadingBytes, wave->encoded.frames.data(), static_cast<uint32_t>(wave->encoded.frames.size()));
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/wavsift_bench_XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        std::fprintf(stderr, "cannot make a file for the long wave\n");
        std::exit(1);
    }
    close(fd);
    wave->path = pattern;
    if (!save_image(image, wave->path) || (wave->reader = reader_open(wave->path.c_str())) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", wave->path.c_str());
        std::exit(1);
    }
    return wave;
}

// Decodes the whole wave as the tool does: one decode_dsp_samples call per frame, each frame's
// samples going on where the last frame's ended, as in the block the tool writes from.
void decode_through_reader(LongWave* wave, std::vector<int16_t>* out)
{
    int32_t hist1 = 0;
    int32_t hist2 = 0;
    int16_t* samples = out->data();
    for (int32_t frame = 0; frame < wave->frame_count; ++frame) {
        decode_dsp_samples(samples + static_cast<size_t>(frame) * kSamplesPerFrame, kLeadingBytes, 1, wave->reader,
                           frame * kSamplesPerFrame, kSamplesPerFrame, &hist1, &hist2, wave->encoded.coefficients);
    }
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
}

// Decodes the whole wave with the direct loop over the frames in memory.
void decode_direct(LongWave* wave, std::vector<int16_t>* out)
{
    direct_decode(wave->encoded.frames.data(), wave->frame_count, wave->encoded.coefficients, out->data());
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
}

// Nanoseconds between two clock readings.
double nanoseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// Both decodes alternately in every iteration, each timed on its own; reports nanoseconds per
// sample of each and their ratio. Also checks once that both give the encoder's samples.
void BM_decode_reader_vs_direct(benchmark::State& state)
{
    LongWave* wave = long_wave();
    const double samples = static_cast<double>(wave->frame_count) * kSamplesPerFrame;
    std::vector<int16_t> out(static_cast<size_t>(samples));
    std::vector<int16_t> through(static_cast<size_t>(samples));
    decode_direct(wave, &out);
    decode_through_reader(wave, &through);
    if (out != wave->encoded.decoded || through != wave->encoded.decoded) {
        state.SkipWithError("a decode does not give the encoder's samples");
        return;
    }
    double reader_ns = 0;
    double direct_ns = 0;
    bool reader_first = true;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            if (reader_first == (pass == 0)) {
                decode_through_reader(wave, &through);
                reader_ns += nanoseconds(start, std::chrono::steady_clock::now());
            } else {
                decode_direct(wave, &out);
                direct_ns += nanoseconds(start, std::chrono::steady_clock::now());
            }
        }
        reader_first = !reader_first;
    }
    const double total = samples * static_cast<double>(state.iterations());
    state.counters["reader_ns_per_sample"] = reader_ns / total;
    state.counters["direct_ns_per_sample"] = direct_ns / total;
    state.counters["ratio"] = reader_ns / direct_ns;
}
BENCHMARK(BM_decode_reader_vs_direct)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Only the decode through the reader, the way the tool calls it.
void BM_decode_through_reader(benchmark::State& state)
{
    LongWave* wave = long_wave();
    const double samples = static_cast<double>(wave->frame_count) * kSamplesPerFrame;
    std::vector<int16_t> out(static_cast<size_t>(samples));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        decode_through_reader(wave, &out);
    }
    const double elapsed = nanoseconds(start, std::chrono::steady_clock::now());
    state.counters["ns_per_sample"] = elapsed / (samples * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_decode_through_reader)->Unit(benchmark::kMillisecond);

// Only the direct loop.
void BM_decode_direct(benchmark::State& state)
{
    LongWave* wave = long_wave();
    const double samples = static_cast<double>(wave->frame_count) * kSamplesPerFrame;
    std::vector<int16_t> out(static_cast<size_t>(samples));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        decode_direct(wave, &out);
    }
    const double elapsed = nanoseconds(start, std::chrono::steady_clock::now());
    state.counters["ns_per_sample"] = elapsed / (samples * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_decode_direct)->Unit(benchmark::kMillisecond);

// read_byte on bytes that are all in the window: the fast path, no refill.
void BM_read_byte_window_hit(benchmark::State& state)
{
    LongWave* wave = long_wave();
    WindowedReader* reader = wave->reader;
    const int32_t base = static_cast<int32_t>(kLeadingBytes);
    read_byte(base, reader);   // fills the window from base on
    if (reader->window_start != base || reader->window_valid != kDefaultWindowSize) {
        state.SkipWithError("the window does not hold a whole window of the file");
        return;
    }
    int32_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int32_t i = 0; i < kReadsPerIteration; ++i) {
            sum += read_byte(base + i, reader);
        }
        benchmark::DoNotOptimize(sum);
    }
    const double elapsed = nanoseconds(start, std::chrono::steady_clock::now());
    if (reader->window_start != base) {
        state.SkipWithError("a read left the window");
        return;
    }
    state.counters["ns_per_call"] = elapsed / (static_cast<double>(kReadsPerIteration) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_read_byte_window_hit);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LongWave* wave = long_wave();
    reader_close(wave->reader);
    std::remove(wave->path.c_str());
    delete wave;
    return 0;
}
