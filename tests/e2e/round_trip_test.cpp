// Round trip: synthesised PCM encoded into an archive, extracted by the tool, read back from its
// WAV files by a RIFF parser of our own and compared with the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/adpcm_encoder.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// RIFF layout: the file header, then chunks of an id, a size and a body padded to even length.
constexpr size_t kRiffHeader = 12;
constexpr size_t kChunkHeader = 8;
constexpr size_t kFmtMinimum = 16;
constexpr uint16_t kWaveFormatPcm = 1;

// The least signal-to-noise ratio the extracted sound must keep.
constexpr double kMinimumSnrDb = 25.0;

uint32_t le16_at(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
}

uint32_t le32_at(const std::string& bytes, size_t at)
{
    return le16_at(bytes, at) | (le16_at(bytes, at + 2) << 16);
}

// What a WAV file says about itself; problem is empty when it parsed.
struct ParsedWav {
    std::string problem;
    uint32_t riff_size = 0;
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

// Walks the RIFF chunks of bytes: one "fmt " and one "data" chunk, in whatever order and
// among whatever other chunks.
ParsedWav parse_wav(const std::string& bytes)
{
    ParsedWav wav;
    if (bytes.size() < kRiffHeader || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        wav.problem = "no RIFF/WAVE header";
        return wav;
    }
    wav.riff_size = le32_at(bytes, 4);
    bool have_fmt = false;
    bool have_data = false;
    size_t at = kRiffHeader;
    while (at < bytes.size()) {
        if (bytes.size() - at < kChunkHeader) {
            wav.problem = "truncated chunk header at " + std::to_string(at);
            return wav;
        }
        const std::string id = bytes.substr(at, 4);
        const size_t size = le32_at(bytes, at + 4);
        const size_t body = at + kChunkHeader;
        if (size > bytes.size() - body) {
            wav.problem = "chunk " + id + " runs past the end";
            return wav;
        }
        if (id == "fmt ") {
            if (size < kFmtMinimum) {
                wav.problem = "short fmt chunk";
                return wav;
            }
            wav.format = static_cast<uint16_t>(le16_at(bytes, body));
            wav.channels = static_cast<uint16_t>(le16_at(bytes, body + 2));
            wav.rate = le32_at(bytes, body + 4);
            wav.byte_rate = le32_at(bytes, body + 8);
            wav.block_align = static_cast<uint16_t>(le16_at(bytes, body + 12));
            wav.bits = static_cast<uint16_t>(le16_at(bytes, body + 14));
            have_fmt = true;
        } else if (id == "data") {
            for (size_t k = 0; k + 1 < size; k += 2) {
                wav.samples.push_back(static_cast<int16_t>(le16_at(bytes, body + k)));
            }
            have_data = true;
        }
        at = body + size + (size & 1);
    }
    if (!have_fmt || !have_data) {
        wav.problem = "missing fmt or data chunk";
    }
    return wav;
}

// Signal-to-noise ratio in dB of decoded against source, the source zero-padded to decoded's length.
double snr_db(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    double signal = 0;
    double noise = 0;
    for (size_t k = 0; k < decoded.size(); ++k) {
        const double s = k < source.size() ? source[k] : 0.0;
        const double error = decoded[k] - s;
        signal += s * s;
        noise += error * error;
    }
    return noise == 0 ? INFINITY : 10.0 * std::log10(signal / noise);
}

// One synthesised sound of the round trip.
struct Source {
    std::string name;
    int32_t rate;
    std::vector<int16_t> pcm;
};

TEST(RoundTrip, SynthesisedSoundComesBackCloseToTheSource)
{
    const std::vector<double> chord = {261.63, 329.63, 392.00, 523.25};
    // Lengths that are not whole frames: the tool writes the encoder's zero padding too.
    const Source sources[] = {
        {"chord_22050", 22050, pcm_chord(chord, 22050, pcm_samples_for(0.5, 22050), 0.8)},
        {"chord_32000", 32000, pcm_chord(chord, 32000, pcm_samples_for(0.5, 32000), 0.8)},
        {"chirp_22050", 22050, pcm_chirp(100, 8000, 22050, pcm_samples_for(0.75, 22050), 0.7)},
        {"chirp_32000", 32000, pcm_chirp(100, 12000, 32000, pcm_samples_for(0.75, 32000), 0.7)},
    };

    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "ROUND_TRIP");
    const uint32_t group = add_group(&plan, "SYNTH");
    std::string walk;
    for (const Source& source : sources) {
        const AdpcmWave encoded = adpcm_encode(source.pcm);
        add_wave_sound(&plan, player, group, source.name,
                       single_wave_rwsd(make_wave(encoded.frames, encoded.coefficients,
                                                  static_cast<uint16_t>(source.rate))));
        walk += "ROUND_TRIP/SYNTH/" + source.name + "\n";
    }
    ArchiveLayout layout;
    const ByteImage image = build_archive(plan, &layout);
    const std::string input = make_temp_dir("round-in");
    const std::string work = make_temp_dir("round-out");
    const std::string archive = join_path(input, "synth.brsar");
    ASSERT_TRUE(save_image(image, archive));

    const ToolRun run = run_wavsift({archive}, work);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, report_head(archive, image, layout) + walk);

    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const std::string bytes = read_file(join_path(work, "ROUND_TRIP/SYNTH/" + source.name + ".wav"));
        const ParsedWav wav = parse_wav(bytes);
        ASSERT_EQ(wav.problem, "");
        EXPECT_EQ(wav.riff_size, bytes.size() - 8);
        EXPECT_EQ(wav.format, kWaveFormatPcm);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.block_align, 2);
        EXPECT_EQ(wav.rate, static_cast<uint32_t>(source.rate));
        EXPECT_EQ(wav.byte_rate, static_cast<uint32_t>(source.rate) * 2);
        const size_t whole_frames = (source.pcm.size() + kSamplesPerFrame - 1) / kSamplesPerFrame * kSamplesPerFrame;
        EXPECT_NE(source.pcm.size(), whole_frames) << "the source should end inside a frame";
        EXPECT_EQ(wav.samples.size(), whole_frames);
        const double snr = snr_db(source.pcm, wav.samples);
        std::printf("%s: %zu samples at %d Hz, SNR %.2f dB\n", source.name.c_str(), source.pcm.size(), source.rate,
                    snr);
        EXPECT_GE(snr, kMinimumSnrDb);
    }
    remove_tree(input);
    remove_tree(work);
}

}  // namespace
