/*
 * Stores a wave as one line of tab-separated text, numbers first and names last, and parses it
 * back. Both directions rely on the same field order, so they must change together.
 */
#include "bench/wave_list.h"

#include <cstdlib>
#include <cstring>

namespace {

// Longest line of the list: numbers, sixteen coefficients and three names.
constexpr size_t kMaxLine = 1024;

// Takes the next field up to a tab or the line's end from *cursor; null when there is none.
char* next_field(char** cursor)
{
    // The cursor turns null after the last field, so further calls keep returning null.
    if (*cursor == nullptr || **cursor == 0) {
        return nullptr;
    }
    char* field = *cursor;
    char* tab = std::strchr(field, '\t');
    if (tab != nullptr) {
        *tab = 0;
        *cursor = tab + 1;
    } else {
        // Cuts at CR or LF, or at the existing terminator if the line has neither.
        field[std::strcspn(field, "\r\n")] = 0;
        *cursor = nullptr;
    }
    return field;
}

}  // namespace

void write_listed_wave(FILE* list, const ListedWave& wave)
{
    std::fprintf(list, "%u\t%d\t%d", wave.first_frame, wave.frame_count, wave.sample_rate);
    for (int32_t j = 0; j < kCoefficientCount; ++j) {
        std::fprintf(list, "\t%d", wave.coefficients[j]);
    }
    std::fprintf(list, "\t%s\t%s\t%s\n", wave.player.c_str(), wave.group.c_str(), wave.sound.c_str());
}

bool read_listed_wave(FILE* list, ListedWave* wave)
{
    char line[kMaxLine];
    if (std::fgets(line, sizeof line, list) == nullptr) {
        return false;
    }
    char* cursor = line;
    const int numbers = 3 + kCoefficientCount;
    long values[3 + kCoefficientCount];
    for (int i = 0; i < numbers; ++i) {
        const char* field = next_field(&cursor);
        if (field == nullptr) {
            return false;
        }
        values[i] = std::strtol(field, nullptr, 10);
    }
    const char* names[3];
    for (int i = 0; i < 3; ++i) {
        names[i] = next_field(&cursor);
        // Two tabs in a row give an empty string, not null, so empty names need their own test.
        if (names[i] == nullptr || names[i][0] == 0) {
            return false;
        }
    }
    // Filled only once every field is present, so a false return leaves the caller's wave
    // unchanged.
    wave->first_frame = static_cast<uint32_t>(values[0]);
    wave->frame_count = static_cast<int32_t>(values[1]);
    wave->sample_rate = static_cast<int32_t>(values[2]);
    for (int32_t j = 0; j < kCoefficientCount; ++j) {
        wave->coefficients[j] = static_cast<int16_t>(values[3 + j]);
    }
    // The names point into the local line buffer, so they are copied into the strings before
    // returning.
    wave->player = names[0];
    wave->group = names[1];
    wave->sound = names[2];
    return true;
}
