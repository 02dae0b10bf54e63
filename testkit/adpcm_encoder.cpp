#include "testkit/adpcm_encoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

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
constexpr size_t kMaxTrainingFrames = 1u << 14;
// Refinement passes of the coefficient fit after seeding.
constexpr int32_t kRefinePasses = 8;
// Distance kept from the edge of the stable region, in units of 1.0.
constexpr double kStabilityMargin = 2.0 / kCoefficientOne;
// Scales tried on either side of the one estimated for a pair, and the scales tried in all.
constexpr int32_t kScaleReach = 1;
constexpr int32_t kScalesTried = 2 * kScaleReach + 1;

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
    if (first >= kHistory && first + kSamplesPerFrame <= count) {
        const int16_t* source = pcm + (first - kHistory);
        for (int32_t i = 0; i < kHistory + kSamplesPerFrame; ++i) {
            x[i] = source[i];
        }
        return;
    }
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

// Offset that makes every value floor_shift meets non-negative; a multiple of any 2^shift used.
constexpr int64_t kFloorBias = int64_t{1} << 40;

// floor(value / 2^shift) for value > -kFloorBias and shift <= 40, without a branch on the sign.
inline int64_t floor_shift(int64_t value, int32_t shift)
{
    return ((value + kFloorBias) >> shift) - (kFloorBias >> shift);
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
        const int64_t distance = std::llabs(int64_t{target} - decode_step(code, shift, c1, c2, h1, h2));
        if (distance < best_distance) {
            best_distance = distance;
            best = code;
        }
    }
    return best;
}

// One way of coding a frame: a pair and a scale, and what they give.
struct FrameTrial {
    int32_t pair;                     // index into the coefficient table
    int32_t shift;                    // scale exponent
    int64_t error;                    // squared error against the source, or at least the limit
    int32_t steps[kSamplesPerFrame];  // code times 2^shift, per sample
    int32_t out[kSamplesPerFrame];    // the decoder's output
};

// Codes one frame of x with pair (c1, c2) at one scale from the decoder's history, exactly as
// the decoder will see it, wrapped sums included; stops once the squared error reaches limit.
void try_exact(const int32_t* x, int32_t c1, int32_t c2, int32_t h1, int32_t h2, int64_t limit, FrameTrial* trial)
{
    const int32_t shift = trial->shift;
    const int64_t step = int64_t{1} << shift;
    const int64_t lowest = kCodeMin * step;
    const int64_t highest = kCodeMax * step;
    // Rounding a residual to a multiple of step: add half a step, then clear the low bits
    // (on a value made non-negative by kFloorBias, itself a multiple of step).
    const int64_t round_bias = (step >> 1) + kFloorBias;
    const uint64_t step_mask = ~static_cast<uint64_t>(step - 1);
    trial->error = 0;
    for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
        // p is the decoder's sum without the code term; pred its share of the output.
        const int64_t p = static_cast<int64_t>(c1) * h1 + static_cast<int64_t>(c2) * h2 + 1024;
        const int64_t pred = floor_shift(p, 11);
        int64_t steps;
        int32_t sample;
        if (p + lowest * 2048 >= INT32_MIN && p + highest * 2048 <= INT32_MAX) {
            // No code can wrap the sum, so the output rises with the code: rounding is nearest.
            const uint64_t biased = static_cast<uint64_t>(x[k] - pred + round_bias);
            steps = static_cast<int64_t>(biased & step_mask) - kFloorBias;
            steps = steps < lowest ? lowest : (steps > highest ? highest : steps);
            sample = clamp_s16(static_cast<int32_t>(steps + pred));
        } else {
            const int32_t code = nearest_code_by_search(x[k], shift, c1, c2, h1, h2);
            steps = code * step;
            sample = decode_step(code, shift, c1, c2, h1, h2);
        }
        trial->steps[k] = static_cast<int32_t>(steps);
        trial->out[k] = sample;
        const int64_t e = x[k] - sample;
        trial->error += e * e;
        if (trial->error >= limit) {
            return;
        }
        h2 = h1;
        h1 = sample;
    }
}

// Smallest scale at which rounded codes reach every prediction residual of pair (c1, c2) on x,
// predicting from the source itself after the decoder's history; *error gets the residual energy.
int32_t estimate_scale(const int32_t* x, int32_t c1, int32_t c2, int32_t h1, int32_t h2, int64_t* error)
{
    int64_t above = 0;
    int64_t below = 0;
    int64_t energy = 0;
    for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
        const int64_t p = static_cast<int64_t>(c1) * h1 + static_cast<int64_t>(c2) * h2 + 1024;
        const int64_t e = x[k] - floor_shift(p, 11);
        above = e > above ? e : above;
        below = -e > below ? -e : below;
        energy += e * e;
        h2 = h1;
        h1 = x[k];
    }
    *error = energy;
    // Code 7 rounds up to 7.5 steps, code -8 down to 8.5 steps.
    int32_t shift = 0;
    while (shift < kMaxScale &&
           ((2 * kCodeMax + 1) << shift < 2 * above || (1 - 2 * kCodeMin) << shift < 2 * below)) {
        ++shift;
    }
    return shift;
}

}  // namespace

void adpcm_fit_coefficients(const int16_t* pcm, size_t count, int16_t* coefficients)
{
    const size_t frame_count = (count + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const size_t stride =
        frame_count > kMaxTrainingFrames ? (frame_count + kMaxTrainingFrames - 1) / kMaxTrainingFrames : 1;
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

    // Pair 0 stays (0, 0), the safe choice for frames that nothing predicts.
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
    // Stops early once no frame changes its pair.
    std::vector<uint8_t> owners(stats.size(), 0);
    bool changed = true;
    for (int32_t pass = 0; pass < kRefinePasses && used > 1 && changed; ++pass) {
        FrameStats sums[kPairCount] = {};
        size_t members[kPairCount] = {};
        changed = false;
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
            changed = changed || owners[i] != owner;
            owners[i] = static_cast<uint8_t>(owner);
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
    // Two records: the best trial so far and the one being tried, swapped on improvement.
    FrameTrial records[2] = {};
    FrameTrial* best = &records[0];
    FrameTrial* trial = &records[1];
    for (size_t f = 0; f < frame_count; ++f) {
        load_frame(pcm, count, f, x);
        const int32_t* frame = x + kHistory;

        // Estimate a scale per pair, then try the most promising pairs first so that the
        // early stop cuts the others short.
        int32_t order[kPairCount];
        int32_t scale[kPairCount];
        int64_t residual[kPairCount];
        for (int32_t i = 0; i < distinct_count; ++i) {
            const int32_t k = distinct[i];
            const int32_t c1 = coefficients[2 * k];
            const int32_t c2 = coefficients[2 * k + 1];
            scale[k] = estimate_scale(frame, c1, c2, h1, h2, &residual[k]);
            int32_t j = i;
            while (j > 0 && residual[order[j - 1]] > residual[k]) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = k;
        }

        best->error = INT64_MAX;
        for (int32_t i = 0; i < distinct_count; ++i) {
            const int32_t k = order[i];
            // Once a pair has been tried, a scale coarser than the best one's rarely wins:
            // later pairs only try scales up to it, and are skipped when they have none.
            const int32_t coarsest = i == 0 ? kMaxScale : best->shift;
            if (scale[k] - kScaleReach > coarsest) {
                continue;
            }
            for (int32_t t = 0; t < kScalesTried; ++t) {
                // The estimate first, then alternately below and above it.
                const int32_t offset = (t + 1) / 2 * (t % 2 == 1 ? -1 : 1);
                trial->pair = k;
                trial->shift = scale[k] + offset;
                if (trial->shift < 0 || trial->shift > coarsest) {
                    continue;
                }
                try_exact(frame, coefficients[2 * k], coefficients[2 * k + 1], h1, h2, best->error, trial);
                if (trial->error < best->error) {
                    FrameTrial* swap = best;
                    best = trial;
                    trial = swap;
                }
            }
        }

        uint8_t* bytes = &wave.frames[f * kBytesPerFrame];
        bytes[0] = static_cast<uint8_t>((best->pair << 4) | best->shift);
        for (int32_t k = 0; k < kSamplesPerFrame; k += 2) {
            // The codes' low four bits are their two's-complement nibbles.
            const uint32_t high = static_cast<uint32_t>(floor_shift(best->steps[k], best->shift)) & 15u;
            const uint32_t low = static_cast<uint32_t>(floor_shift(best->steps[k + 1], best->shift)) & 15u;
            bytes[1 + k / 2] = static_cast<uint8_t>((high << 4) | low);
        }
        int16_t* decoded = &wave.decoded[f * kSamplesPerFrame];
        for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
            decoded[k] = static_cast<int16_t>(best->out[k]);
        }
        h1 = best->out[kSamplesPerFrame - 1];
        h2 = best->out[kSamplesPerFrame - 2];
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
