#include "testkit/pcm_synth.h"

#include <cmath>

// Every product rounded on its own, never fused into a multiply-add, so that the samples
// come out the same on processors with and without fused instructions.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Largest sample value; amplitudes are fractions of it.
constexpr double kFullScale = 32767.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
// Terms of the sine series: odd powers up to x^(2 * kSineTerms - 1).
constexpr int32_t kSineTerms = 10;

// 1 / ((2k)(2k + 1)): the ratio of neighbouring terms of the sine series.
struct SineFactors {
    double value[kSineTerms];
};
constexpr SineFactors make_sine_factors()
{
    SineFactors f = {};
    for (int32_t k = 1; k < kSineTerms; ++k) {
        f.value[k] = 1.0 / static_cast<double>((2 * k) * (2 * k + 1));
    }
    return f;
}
constexpr SineFactors kSineFactors = make_sine_factors();

// Rounds to the nearest integer, halves away from zero, and saturates to 16 bits.
int16_t to_sample(double value)
{
    const double rounded = value < 0.0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
    if (rounded > 32767.0) {
        return 32767;
    }
    if (rounded < -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(rounded);
}

// PCG-RXS-M-XS step on 32 bits of state: small, fast and identical everywhere.
uint32_t next_random(uint32_t* state)
{
    *state = *state * 747796405u + 2891336453u;
    const uint32_t s = *state;
    const uint32_t word = ((s >> ((s >> 28) + 4u)) ^ s) * 277803737u;
    return (word >> 22) ^ word;
}

}  // namespace

double synth_sin_turns(double turns)
{
    // Reduce to [-1/2, 1/2) of a turn, then fold onto [-1/4, 1/4] where the series converges fast.
    double r = turns - std::floor(turns + 0.5);
    if (r > 0.25) {
        r = 0.5 - r;
    } else if (r < -0.25) {
        r = -0.5 - r;
    }
    const double x = kTwoPi * r;
    const double x2 = x * x;
    // Horner form of x - x^3/3! + x^5/5! - ...; the error is below 1e-13 on [-pi/2, pi/2].
    double sum = 1.0;
    for (int32_t k = kSineTerms - 1; k >= 1; --k) {
        sum = 1.0 - sum * x2 * kSineFactors.value[k];
    }
    return x * sum;
}

std::vector<int16_t> pcm_sine(double frequency, int32_t sample_rate, int32_t count, double amplitude)
{
    return pcm_chord({frequency}, sample_rate, count, amplitude);
}

std::vector<int16_t> pcm_chord(const std::vector<double>& frequencies, int32_t sample_rate,
                               int32_t count, double amplitude)
{
    std::vector<int16_t> pcm(count > 0 ? static_cast<size_t>(count) : 0);
    if (frequencies.empty() || sample_rate <= 0) {
        return pcm;
    }
    const double weight = amplitude * kFullScale / static_cast<double>(frequencies.size());
    for (size_t n = 0; n < pcm.size(); ++n) {
        double sum = 0.0;
        for (double frequency : frequencies) {
            // The phase from n each time, not accumulated, so long tones do not drift.
            sum += synth_sin_turns(frequency * static_cast<double>(n) / sample_rate);
        }
        pcm[n] = to_sample(weight * sum);
    }
    return pcm;
}

std::vector<int16_t> pcm_chirp(double f0, double f1, int32_t sample_rate, int32_t count, double amplitude)
{
    std::vector<int16_t> pcm(count > 0 ? static_cast<size_t>(count) : 0);
    if (sample_rate <= 0) {
        return pcm;
    }
    const double duration = static_cast<double>(count) / sample_rate;
    const double sweep = (f1 - f0) / (2.0 * duration);
    for (size_t n = 0; n < pcm.size(); ++n) {
        // Phase is the integral of f0 + (f1 - f0) * t / duration.
        const double t = static_cast<double>(n) / sample_rate;
        pcm[n] = to_sample(amplitude * kFullScale * synth_sin_turns(f0 * t + sweep * t * t));
    }
    return pcm;
}

std::vector<int16_t> pcm_white_noise(uint32_t seed, int32_t count, double amplitude)
{
    std::vector<int16_t> pcm(count > 0 ? static_cast<size_t>(count) : 0);
    const int32_t peak = to_sample(amplitude < 0.0 ? 0.0 : amplitude * kFullScale);
    const uint64_t span = 2u * static_cast<uint64_t>(peak) + 1u;
    uint32_t state = seed;
    for (int16_t& sample : pcm) {
        // Scale 32 random bits onto 0 .. 2 * peak without a modulo bias worth noticing.
        const uint64_t r = (static_cast<uint64_t>(next_random(&state)) * span) >> 32;
        sample = static_cast<int16_t>(static_cast<int32_t>(r) - peak);
    }
    return pcm;
}

void pcm_apply_decay(std::vector<int16_t>* pcm, double time_constant)
{
    const double factor = time_constant > 1.0 ? 1.0 - 1.0 / time_constant : 0.0;
    double envelope = 1.0;
    for (int16_t& sample : *pcm) {
        sample = to_sample(sample * envelope);
        envelope *= factor;
    }
}

int32_t pcm_samples_for(double seconds, int32_t sample_rate)
{
    const double samples = seconds * sample_rate;
    if (samples <= 0.0) {
        return 0;
    }
    return samples >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::floor(samples + 0.5));
}
