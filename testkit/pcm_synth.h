// Synthesised 16-bit PCM for test material: tones, chords, chirps and noise.
// Only IEEE double arithmetic and integer code, so the output is the same on every platform.
#pragma once

#include <cstdint>
#include <vector>

// sin(2 * pi * turns) from a polynomial of our own, not the C library's.
double synth_sin_turns(double turns);

// A sine of frequency Hz at sample_rate, count samples, peak amplitude as a fraction of full scale.
std::vector<int16_t> pcm_sine(double frequency, int32_t sample_rate, int32_t count, double amplitude);

// Sines of frequencies summed with equal weight so that the peak stays within amplitude.
std::vector<int16_t> pcm_chord(const std::vector<double>& frequencies, int32_t sample_rate,
                               int32_t count, double amplitude);

// A sine whose frequency goes linearly from f0 at the first sample to f1 at the end.
std::vector<int16_t> pcm_chirp(double f0, double f1, int32_t sample_rate, int32_t count, double amplitude);

// Uniform white noise within amplitude of full scale from its own generator seeded with seed.
std::vector<int16_t> pcm_white_noise(uint32_t seed, int32_t count, double amplitude);

// Multiplies pcm in place by an envelope that falls by a factor of e every time_constant samples.
void pcm_apply_decay(std::vector<int16_t>* pcm, double time_constant);

// Converts seconds at sample_rate to a sample count, rounded to the nearest sample.
int32_t pcm_samples_for(double seconds, int32_t sample_rate);
