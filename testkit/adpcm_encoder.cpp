#include "testkit/adpcm_encoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Prediction pairs in a coefficient table.
constexpr int32_t kPairCount = kCoefficientCount / 2;
// Coefficient value of a weight of 1.0.
constexpr double kCoefficientOne = 2048.0;
// Largest scale exponent a frame header holds.
constexpr int32_t kMaxScale = 15;
// Range of a 4-bit two's-complement code.
constexpr int32_t kCodeMin = -8;
constexpr int32_t kCodeMax = 7;
// Source samples a predictor looks back at, kept in front of each loaded frame.
constexpr int32_t kHistory = 2;
// Frames the coefficient fit looks at, at most; longer inputs are sampled evenly.
constexpr size_t kMaxTrainingFrames = 1u << 16;
// Refinement passes of the coefficient fit after seeding.
constexpr int32_t kRefinePasses = 8;
// Distance kept from the edge of the stable region, in units of 1.0.
constexpr double kStabilityMargin = 2.0 / kCoefficientOne;
// Scales tried on either side of the one estimated for a pair.
constexpr int32_t kScaleReach = 1;

// Sums of products of a frame's samples x[n] with themselves and their two predecessors.
struct FrameStats {
    double r00, r01, r02, r11, r12, r22;
};

// A second-order predictor in units of 1.0: x[n] ~ c1 * x[n-1] + c2 * x[n-2].
struct Predictor {
    double c1, c2;
};

// Loads frame number frame of pcm into x with its two preceding source samples first; zero outside pcm.
void load_frame(const int16_t* pcm, size_t count, size_t frame, int32_t* x)
{
    const size_t first = frame * kSamplesPerFrame;
    for (int32_t i = 0; i < kHistory + kSamplesPerFrame; ++i) {
        const size_t shifted = first + static_cast<size_t>(i);  // position + kHistory
        x[i] = shifted >= kHistory && shifted - kHistory < count ? pcm[shifted - kHistory] : 0;
    }
}

// Correlation sums of one loaded frame (history first).
FrameStats frame_stats(const int32_t* x)
{
    FrameStats s = {0, 0, 0, 0, 0, 0};
    for (int32_t k = kHistory; k < kHistory + kSamplesPerFrame; ++k) {
        const double x0 = x[k];
        const double x1 = x[k - 1];
        const double x2 = x[k - 2];
        s.r00 += x0 * x0;
        s.r01 += x0 * x1;
        s.r02 += x0 * x2;
        s.r11 += x1 * x1;
        s.r12 += x1 * x2;
        s.r22 += x2 * x2;
    }
    return s;
}

// Adds b into a.
void add_stats(FrameStats* a, const FrameStats& b)
{
    a->r00 += b.r00;
    a->r01 += b.r01;
    a->r02 += b.r02;
    a->r11 += b.r11;
    a->r12 += b.r12;
    a->r22 += b.r22;
}

// Summed squared prediction error of p over the frames behind s.
double prediction_error(const FrameStats& s, const Predictor& p)
{
    return s.r00 - 2.0 * (p.c1 * s.r01 + p.c2 * s.r02) + p.c1 * p.c1 * s.r11 +
           2.0 * p.c1 * p.c2 * s.r12 + p.c2 * p.c2 * s.r22;
}

// Moves p inside the stability triangle |c2| < 1, |c1| < 1 - c2, so decoding errors die away.
Predictor make_stable(Predictor p)
{
    const double c2_limit = 1.0 - kStabilityMargin;
    p.c2 = p.c2 > c2_limit ? c2_limit : (p.c2 < -c2_limit ? -c2_limit : p.c2);
    const double c1_limit = 1.0 - p.c2 - kStabilityMargin;
    p.c1 = p.c1 > c1_limit ? c1_limit : (p.c1 < -c1_limit ? -c1_limit : p.c1);
    return p;
}

// Least-squares predictor for the frames behind s, made stable.
Predictor solve_predictor(const FrameStats& s)
{
    // A touch of ridge keeps nearly collinear histories (pure tones) from blowing up.
    const double ridge = 1e-9 * (s.r11 + s.r22);
    const double a = s.r11 + ridge;
    const double d = s.r22 + ridge;
    const double det = a * d - s.r12 * s.r12;
    Predictor p = {0.0, 0.0};
    if (a > 0.0 && d > 0.0 && det > 1e-12 * a * d) {
        p.c1 = (s.r01 * d - s.r02 * s.r12) / det;
        p.c2 = (s.r02 * a - s.r01 * s.r12) / det;
    } else if (a > 0.0) {
        p.c1 = s.r01 / a;
    }
    return make_stable(p);
}

// Nearest coefficient value, saturated to 16 bits.
int16_t to_coefficient(double weight)
{
    const double v = std::floor(weight * kCoefficientOne + 0.5);
    return static_cast<int16_t>(v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v));
}

// Index of the largest value of v, or v.size() when none is above 0.
size_t index_of_largest(const std::vector<double>& v)
{
    size_t best = v.size();
    double largest = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] > largest) {
            largest = v[i];
            best = i;
        }
    }
    return best;
}

// floor(value / 2^shift) for either sign.
inline int64_t floor_shift(int64_t value, int32_t shift)
{
    return value >= 0 ? value >> shift : ~(~value >> shift);
}

// The signed value of the 32 bits of value.
inline int32_t wrap32(uint32_t value)
{
    return value <= 0x7FFFFFFFu ? static_cast<int32_t>(value)
                                : static_cast<int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

// One output sample exactly as the decoder computes it, 32-bit wrap and clamp included.
inline int32_t decode_step(int32_t code, int32_t shift, int32_t c1, int32_t c2, int32_t h1, int32_t h2)
{
    const uint32_t sum = static_cast<uint32_t>(code * (1 << shift) * 2048) + static_cast<uint32_t>(c1 * h1) +
                         static_cast<uint32_t>(c2 * h2) + 1024u;
    return clamp_s16(static_cast<int32_t>(floor_shift(wrap32(sum), 11)));
}

// Code whose decoded sample is nearest target, found by trying all of them.
int32_t nearest_code_by_search(int32_t target, int32_t shift, int32_t c1, int32_t c2, int32_t h1, int32_t h2)
{
    int32_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (int32_t code = kCodeMin; code <= kCodeMax; ++code) {
        const int64_t distance = std::llabs(static_cast<int64_t>(target) - decode_step(code, shift, c1, c2, h1, h2));
        if (distance < best_distance) {
            best_distance = distance;
            best = code;
        }
    }
    return best;
}

// Encodes one frame of x with pair (c1, c2) and the given scale from the decoder's history;
// stops early once the squared error reaches limit. Returns the squared error.
int64_t try_frame(const int32_t* x, int32_t c1, int32_t c2, int32_t shift, int32_t h1, int32_t h2,
                  int64_t limit, int32_t* codes, int32_t* out)
{
    const int64_t step = int64_t{1} << shift;
    const int64_t half = step >> 1;
    const int64_t code_lo = kCodeMin * step * 2048;
    const int64_t code_hi = kCodeMax * step * 2048;
    int64_t error = 0;
    for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
        // p is the decoder's sum without the code term; pred its contribution to the output.
        const int64_t p = static_cast<int64_t>(c1) * h1 + static_cast<int64_t>(c2) * h2 + 1024;
        const int64_t pred = floor_shift(p, 11);
        int32_t code;
        int32_t sample;
        if (p + code_lo >= INT32_MIN && p + code_hi <= INT32_MAX) {
            // No code can wrap the sum, so the output rises with the code: rounding is nearest.
            const int64_t rounded = floor_shift(x[k] - pred + half, shift);
            code = static_cast<int32_t>(rounded < kCodeMin ? kCodeMin : (rounded > kCodeMax ? kCodeMax : rounded));
            sample = clamp_s16(static_cast<int32_t>(code * step + pred));
        } else {
            code = nearest_code_by_search(x[k], shift, c1, c2, h1, h2);
            sample = decode_step(code, shift, c1, c2, h1, h2);
        }
        codes[k] = code;
        out[k] = sample;
        const int64_t e = x[k] - sample;
        error += e * e;
        if (error >= limit) {
            return error;
        }
        h2 = h1;
        h1 = sample;
    }
    return error;
}

// Smallest scale whose codes reach the largest prediction residual of pair (c1, c2) on x,
// predicting from the source itself after the decoder's history; *error gets the residual energy.
int32_t estimate_scale(const int32_t* x, int32_t c1, int32_t c2, int32_t h1, int32_t h2, int64_t* error)
{
    int64_t largest = 0;
    int64_t energy = 0;
    for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
        const int64_t p = static_cast<int64_t>(c1) * h1 + static_cast<int64_t>(c2) * h2 + 1024;
        const int64_t e = x[k] - floor_shift(p, 11);
        const int64_t magnitude = e < 0 ? -e : e;
        largest = magnitude > largest ? magnitude : largest;
        energy += e * e;
        h2 = h1;
        h1 = x[k];
    }
    *error = energy;
    int32_t shift = 0;
    while (shift < kMaxScale && (int64_t{kCodeMax} << shift) < largest) {
        ++shift;
    }
    return shift;
}

}  // namespace

void adpcm_fit_coefficients(const int16_t* pcm, size_t count, int16_t* coefficients)
{
    const size_t frame_count = (count + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const size_t stride = frame_count > kMaxTrainingFrames ? (frame_count + kMaxTrainingFrames - 1) / kMaxTrainingFrames : 1;
    std::vector<FrameStats> stats;
    stats.reserve(frame_count / stride + 1);
    int32_t x[kHistory + kSamplesPerFrame];
    for (size_t f = 0; f < frame_count; f += stride) {
        load_frame(pcm, count, f, x);
        const FrameStats s = frame_stats(x);
        if (s.r00 > 0.0) {  // silent frames are predicted perfectly by anything
            stats.push_back(s);
        }
    }

    // Pair 0 stays (0, 0): it never makes a frame worse than plain scaled codes.
    Predictor pairs[kPairCount] = {};
    std::vector<double> least(stats.size());
    for (size_t i = 0; i < stats.size(); ++i) {
        least[i] = stats[i].r00;
    }
    // Seed each further pair with the own predictor of the frame predicted worst so far.
    int32_t used = 1;
    while (used < kPairCount) {
        const size_t worst = index_of_largest(least);
        if (worst == least.size()) {
            break;
        }
        pairs[used] = solve_predictor(stats[worst]);
        least[worst] = 0.0;
        for (size_t i = 0; i < stats.size(); ++i) {
            const double e = prediction_error(stats[i], pairs[used]);
            least[i] = e < least[i] ? e : least[i];
        }
        ++used;
    }

    // Refine: give each frame to its best pair, refit each pair to its frames, repeat.
    for (int32_t pass = 0; pass < kRefinePasses && used > 1; ++pass) {
        FrameStats sums[kPairCount] = {};
        size_t members[kPairCount] = {};
        for (size_t i = 0; i < stats.size(); ++i) {
            int32_t owner = 0;
            double best = prediction_error(stats[i], pairs[0]);
            for (int32_t k = 1; k < used; ++k) {
                const double e = prediction_error(stats[i], pairs[k]);
                if (e < best) {
                    best = e;
                    owner = k;
                }
            }
            least[i] = best;
            add_stats(&sums[owner], stats[i]);
            ++members[owner];
        }
        for (int32_t k = 1; k < used; ++k) {
            if (members[k] > 0) {
                pairs[k] = solve_predictor(sums[k]);
                continue;
            }
            // A pair nobody wants moves to the frame predicted worst.
            const size_t worst = index_of_largest(least);
            if (worst != least.size()) {
                pairs[k] = solve_predictor(stats[worst]);
                least[worst] = 0.0;
            }
        }
    }

    for (int32_t k = 0; k < kPairCount; ++k) {
        coefficients[2 * k] = k < used ? to_coefficient(pairs[k].c1) : 0;
        coefficients[2 * k + 1] = k < used ? to_coefficient(pairs[k].c2) : 0;
    }
}

AdpcmWave adpcm_encode_with(const int16_t* pcm, size_t count, const int16_t* coefficients)
{
    AdpcmWave wave;
    std::memcpy(wave.coefficients, coefficients, sizeof(wave.coefficients));
    const size_t frame_count = (count + kSamplesPerFrame - 1) / kSamplesPerFrame;
    wave.sample_count = static_cast<int32_t>(frame_count * kSamplesPerFrame);
    wave.frames.resize(frame_count * kBytesPerFrame);
    wave.decoded.resize(frame_count * kSamplesPerFrame);

    // Pairs worth trying: a repeat of an earlier pair can only tie with it.
    int32_t distinct[kPairCount];
    int32_t distinct_count = 0;
    for (int32_t k = 0; k < kPairCount; ++k) {
        bool repeat = false;
        for (int32_t j = 0; j < distinct_count; ++j) {
            const int32_t d = distinct[j];
            repeat = repeat || (coefficients[2 * d] == coefficients[2 * k] &&
                                coefficients[2 * d + 1] == coefficients[2 * k + 1]);
        }
        if (!repeat) {
            distinct[distinct_count++] = k;
        }
    }

    int32_t h1 = 0;
    int32_t h2 = 0;
    int32_t x[kHistory + kSamplesPerFrame];
    int32_t codes[kSamplesPerFrame];
    int32_t out[kSamplesPerFrame];
    int32_t best_codes[kSamplesPerFrame];
    int32_t best_out[kSamplesPerFrame];
    for (size_t f = 0; f < frame_count; ++f) {
        load_frame(pcm, count, f, x);
        const int32_t* frame = x + kHistory;

        // Estimate a scale per pair, then try the pairs most promising first so that
        // the early stop in try_frame cuts the rest short.
        int32_t order[kPairCount];
        int32_t scale[kPairCount];
        int64_t residual[kPairCount];
        for (int32_t i = 0; i < distinct_count; ++i) {
            const int32_t k = distinct[i];
            scale[k] = estimate_scale(frame, coefficients[2 * k], coefficients[2 * k + 1], h1, h2, &residual[k]);
            int32_t j = i;
            while (j > 0 && residual[order[j - 1]] > residual[k]) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = k;
        }

        int64_t best_error = INT64_MAX;
        int32_t best_pair = 0;
        int32_t best_scale = 0;
        for (int32_t i = 0; i < distinct_count; ++i) {
            const int32_t k = order[i];
            const int32_t c1 = coefficients[2 * k];
            const int32_t c2 = coefficients[2 * k + 1];
            for (int32_t d = 0; d <= 2 * kScaleReach; ++d) {
                // The estimate first, then alternately below and above it.
                const int32_t offset = (d + 1) / 2 * (d % 2 == 1 ? -1 : 1);
                const int32_t s = scale[k] + offset;
                if (s < 0 || s > kMaxScale) {
                    continue;
                }
                const int64_t e = try_frame(frame, c1, c2, s, h1, h2, best_error, codes, out);
                if (e < best_error) {
                    best_error = e;
                    best_pair = k;
                    best_scale = s;
                    std::memcpy(best_codes, codes, sizeof(codes));
                    std::memcpy(best_out, out, sizeof(out));
                }
            }
        }

        uint8_t* bytes = &wave.frames[f * kBytesPerFrame];
        bytes[0] = static_cast<uint8_t>((best_pair << 4) | best_scale);
        for (int32_t k = 0; k < kSamplesPerFrame; k += 2) {
            bytes[1 + k / 2] = static_cast<uint8_t>(((best_codes[k] & 15) << 4) | (best_codes[k + 1] & 15));
        }
        int16_t* decoded = &wave.decoded[f * kSamplesPerFrame];
        for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
            decoded[k] = static_cast<int16_t>(best_out[k]);
        }
        h1 = best_out[kSamplesPerFrame - 1];
        h2 = best_out[kSamplesPerFrame - 2];
    }
    return wave;
}

AdpcmWave adpcm_encode(const int16_t* pcm, size_t count)
{
    int16_t coefficients[kCoefficientCount];
    adpcm_fit_coefficients(pcm, count, coefficients);
    return adpcm_encode_with(pcm, count, coefficients);
}

AdpcmWave adpcm_encode(const std::vector<int16_t>& pcm)
{
    return adpcm_encode(pcm.data(), pcm.size());
}
