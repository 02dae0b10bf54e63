#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/dsp_decoder.h"
#include "io/windowed_reader.h"
#include "testkit/adpcm_encoder.h"
#include "testkit/pcm_synth.h"

namespace {

constexpr int32_t kRate = 32000;

// Writes the frames to a file under the test temp directory, decodes them frame by frame
// with the library's decoder and removes the file again.
std::vector<int16_t> decode_through_file(const AdpcmWave& wave, const std::string& name)
{
    const std::string path = testing::TempDir() + "adpcm_encoder_" + name + ".bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return {};
    }
    const size_t written = wave.frames.empty() ? 0 : std::fwrite(wave.frames.data(), 1, wave.frames.size(), file);
    std::fclose(file);
    EXPECT_EQ(written, wave.frames.size());

    std::vector<int16_t> pcm(static_cast<size_t>(wave.sample_count));
    WindowedReader* reader = reader_open(path.c_str());
    EXPECT_NE(reader, nullptr);
    if (reader != nullptr) {
        int32_t hist1 = 0;
        int32_t hist2 = 0;
        for (int32_t start = 0; start < wave.sample_count; start += kSamplesPerFrame) {
            decode_dsp_samples(&pcm[static_cast<size_t>(start)], 0, 1, reader, start, kSamplesPerFrame,
                               &hist1, &hist2, wave.coefficients);
        }
        reader_close(reader);
    }
    std::remove(path.c_str());
    return pcm;
}

// 10 log10(signal energy / error energy) over the source's length; 200 for an exact copy.
double snr_db(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        const double e = static_cast<double>(source[i]) - decoded[i];
        signal += static_cast<double>(source[i]) * source[i];
        noise += e * e;
    }
    return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// Largest |source - decoded| over the source's length.
int32_t max_deviation(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    int32_t largest = 0;
    for (size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        const int32_t d = std::abs(static_cast<int32_t>(source[i]) - decoded[i]);
        largest = d > largest ? d : largest;
    }
    return largest;
}

// Index of the first sample where a and b differ, or -1 when they are equal.
int64_t first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    if (a.size() != b.size()) {
        return static_cast<int64_t>(a.size() < b.size() ? a.size() : b.size());
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// Sign changes of pcm in [first, first + length).
int32_t zero_crossings(const std::vector<int16_t>& pcm, size_t first, size_t length)
{
    int32_t count = 0;
    for (size_t i = first + 1; i < first + length && i < pcm.size(); ++i) {
        count += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    return count;
}

struct SignalCase {
    const char* name;
    std::vector<int16_t> pcm;
    double min_snr_db;      // quality floor of the round trip
    int32_t max_deviation;  // largest error a working encoder leaves; clipping or instability goes far past it
    double min_gain_db;     // what fitted pairs must add over no prediction at all
};

std::vector<SignalCase> signal_cases()
{
    std::vector<int16_t> decaying = pcm_sine(1000.0, kRate, 24001, 0.9);
    pcm_apply_decay(&decaying, 4000.0);
    // SNR floors: a tone is predicted so well that only a few quantiser steps are left to code,
    // so 50 dB (45 for the fading one, 30 for a sweep up to near the Nyquist frequency) is
    // modest. White noise cannot be predicted; four bits on a uniform signal give about 24 dB,
    // less what power-of-two scales lose, hence 20 dB. The error bounds are small fractions of
    // full scale (1/64 for the steady tones, 1/4 for noise): a clamped or wrapped sum or a
    // predictor running away misses by tens of thousands.
    return {
        {"sine440", pcm_sine(440.0, kRate, kRate, 0.5), 50.0, 512, 20.0},
        {"chord", pcm_chord({261.63, 329.63, 392.0, 523.25}, kRate, 40003, 0.95), 50.0, 512, 20.0},
        {"chirp", pcm_chirp(50.0, 15000.0, kRate, 48011, 0.9), 30.0, 4096, 5.0},
        {"noise", pcm_white_noise(12345u, 20009, 0.99), 20.0, 8192, 0.0},
        {"decaying", decaying, 45.0, 1024, 20.0},
    };
}

}  // namespace

TEST(AdpcmEncoder, RoundTripsThroughTheDecoder)
{
    for (const SignalCase& c : signal_cases()) {
        SCOPED_TRACE(c.name);
        const AdpcmWave wave = adpcm_encode(c.pcm);
        const size_t frames = (c.pcm.size() + kSamplesPerFrame - 1) / kSamplesPerFrame;
        ASSERT_EQ(wave.sample_count, static_cast<int32_t>(frames * kSamplesPerFrame));
        ASSERT_EQ(wave.frames.size(), frames * kBytesPerFrame);
        ASSERT_EQ(wave.decoded.size(), static_cast<size_t>(wave.sample_count));

        const std::vector<int16_t> decoded = decode_through_file(wave, c.name);
        EXPECT_EQ(first_difference(decoded, wave.decoded), -1);

        const double snr = snr_db(c.pcm, decoded);
        const int32_t deviation = max_deviation(c.pcm, decoded);
        std::printf("[ signal   ] %-9s SNR %6.2f dB, largest error %d\n", c.name, snr, deviation);
        RecordProperty(std::string(c.name) + "_snr_db", std::to_string(snr));
        EXPECT_GE(snr, c.min_snr_db);
        EXPECT_LE(deviation, c.max_deviation);
    }
}

TEST(AdpcmEncoder, FittedPairsAreStableAndBeatNoPrediction)
{
    const int16_t no_prediction[kCoefficientCount] = {};
    for (const SignalCase& c : signal_cases()) {
        SCOPED_TRACE(c.name);
        int16_t fitted[kCoefficientCount];
        adpcm_fit_coefficients(c.pcm.data(), c.pcm.size(), fitted);
        for (int32_t k = 0; k < kCoefficientCount; k += 2) {
            // Inside the stability triangle |c2| < 1, |c1| < 1 - c2.
            EXPECT_LT(std::abs(fitted[k + 1]), 2048) << "pair " << k / 2;
            EXPECT_LT(std::abs(fitted[k]), 2048 - fitted[k + 1]) << "pair " << k / 2;
        }
        const double with_fit = snr_db(c.pcm, adpcm_encode_with(c.pcm.data(), c.pcm.size(), fitted).decoded);
        const double without =
            snr_db(c.pcm, adpcm_encode_with(c.pcm.data(), c.pcm.size(), no_prediction).decoded);
        // Tones gain a lot from prediction; noise has little to gain but must not lose.
        std::printf("[ signal   ] %-9s SNR %6.2f dB with fitted pairs, %6.2f dB without prediction\n", c.name,
                    with_fit, without);
        EXPECT_GE(with_fit, without + c.min_gain_db);
    }
}

TEST(AdpcmEncoder, MatchesTheDecoderWithWrappingAndClampingPairs)
{
    // Tables far outside sensible predictors, the encoder's reconstruction has to follow the
    // decoder sample for sample: with the first the 32-bit sum wraps, with the second it cannot,
    // but predictions run past the 16-bit range and the output clamps.
    const int16_t tables[][kCoefficientCount] = {
        {32767, 32767, -32768, -32768, 32767, -32768, -32768, 32767,
         30000, 30000, -30000, 20000, 16384, 16384, 20000, -20000},
        {4096, 0, 0, 4096, -4096, 0, 6000, -1000, 3000, 3000, 8192, -8192, -6000, -6000, 2048, 2048},
    };
    const std::vector<int16_t> signals[] = {
        pcm_white_noise(99u, 7001, 1.0),
        pcm_chirp(20.0, 9000.0, kRate, 7001, 1.0),
        // Held at the bottom rail, (-32768, -32768) sums to 2^31 + 1024, which wraps.
        std::vector<int16_t>(7001, -32768),
    };
    int32_t index = 0;
    for (const auto& table : tables) {
        for (const std::vector<int16_t>& pcm : signals) {
            SCOPED_TRACE(index);
            const AdpcmWave wave = adpcm_encode_with(pcm.data(), pcm.size(), table);
            const std::vector<int16_t> decoded = decode_through_file(wave, "wrap" + std::to_string(index));
            EXPECT_EQ(first_difference(decoded, wave.decoded), -1);
            ++index;
        }
    }
}

TEST(AdpcmEncoder, PadsToWholeFrames)
{
    const struct {
        size_t length;
        int32_t samples;
    } cases[] = {{0, 0}, {1, 14}, {13, 14}, {14, 14}, {15, 28}, {29, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<int16_t> pcm = pcm_white_noise(7u, static_cast<int32_t>(c.length), 0.8);
        const AdpcmWave wave = adpcm_encode(pcm);
        EXPECT_EQ(wave.sample_count, c.samples);
        EXPECT_EQ(wave.frames.size(), static_cast<size_t>(c.samples / kSamplesPerFrame * kBytesPerFrame));
        EXPECT_EQ(first_difference(decode_through_file(wave, "pad" + std::to_string(c.length)), wave.decoded), -1);
    }
}

TEST(PcmSynth, SineFollowsItsOwnSeriesAndTheLibrary)
{
    for (int32_t i = -4000; i <= 4000; ++i) {
        const double turns = i * 0.0013;
        ASSERT_NEAR(synth_sin_turns(turns), std::sin(6.283185307179586 * turns), 1e-12) << turns;
    }
    // A quarter of the rate lands on exact quarter turns: 0, peak, 0, -peak.
    const std::vector<int16_t> quarter = pcm_sine(8000.0, kRate, 8, 1.0);
    EXPECT_EQ(quarter, (std::vector<int16_t>{0, 32767, 0, -32767, 0, 32767, 0, -32767}));
}

TEST(PcmSynth, ToneFrequenciesAndPeaks)
{
    const std::vector<int16_t> chirp = pcm_chirp(200.0, 2000.0, kRate, kRate, 0.7);
    const struct {
        const char* name;
        std::vector<int16_t> pcm;
        size_t first;
        int32_t crossings;  // twice the mean frequency over the window of 3200 samples (0.1 s)
        int32_t peak;
    } cases[] = {
        {"sine", pcm_sine(440.0, kRate, kRate, 0.5), 0, 88, 16384},
        {"chirp start", chirp, 0, 58, 22937},
        {"chirp end", chirp, kRate - 3200, 382, 22937},
        {"chord", pcm_chord({500.0, 500.0}, kRate, kRate, 0.6), 16000, 100, 19660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(zero_crossings(c.pcm, c.first, 3200), c.crossings, 2);
        int32_t peak = 0;
        for (int16_t s : c.pcm) {
            peak = std::abs(s) > peak ? std::abs(s) : peak;
        }
        EXPECT_LE(peak, c.peak);
        EXPECT_GE(peak, c.peak - c.peak / 50);  // the tones reach their peak to within 2%
    }
}

TEST(PcmSynth, NoiseIsSeededUniformAndBounded)
{
    const std::vector<int16_t> a = pcm_white_noise(1u, 100000, 0.5);
    EXPECT_EQ(a, pcm_white_noise(1u, 100000, 0.5));
    EXPECT_NE(a, pcm_white_noise(2u, 100000, 0.5));
    double sum = 0.0;
    double squares = 0.0;
    int32_t peak = 0;
    for (int16_t s : a) {
        sum += s;
        squares += static_cast<double>(s) * s;
        peak = std::abs(s) > peak ? std::abs(s) : peak;
    }
    const double limit = 16384.0;  // 0.5 of full scale, rounded
    EXPECT_LE(peak, limit);
    EXPECT_GE(peak, limit - 16);
    EXPECT_NEAR(sum / a.size(), 0.0, 0.02 * limit);
    // A uniform signal on [-A, A] has an RMS of A / sqrt(3).
    EXPECT_NEAR(std::sqrt(squares / a.size()), limit / std::sqrt(3.0), 0.01 * limit);
}

TEST(PcmSynth, DecayAndSampleCounts)
{
    std::vector<int16_t> flat(3001, 20000);
    pcm_apply_decay(&flat, 1000.0);
    EXPECT_EQ(flat[0], 20000);
    EXPECT_NEAR(flat[1000], 20000.0 / std::exp(1.0), 20.0);
    EXPECT_NEAR(flat[3000], 20000.0 / std::exp(3.0), 5.0);
    EXPECT_EQ(pcm_samples_for(1.5, 32000), 48000);
    EXPECT_EQ(pcm_samples_for(0.00003, 32000), 1);  // 0.96 samples, rounded
    EXPECT_EQ(pcm_samples_for(-1.0, 32000), 0);
}
