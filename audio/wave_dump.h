// One wave sound of the archive, from its RWSD file to PLAYER/GROUP/SOUND.wav.
#pragma once

#include <cstdint>

#include "io/windowed_reader.h"

// Writes the wave sound (group_name null: NOGROUPNAME) or passes it over (0), or fails (1).
int dump_wave_sound(const char* sound_name, const char* group_name, const char* player_name,
                    uint32_t rwsd_offset, uint32_t wave_data_offset, int32_t subfile_index,
                    WindowedReader* reader);
