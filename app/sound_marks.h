// Marks in the run where each sound's part of the report begins and where its line ends, for
// the web page, which lists the sounds beside the report. Other builds have no use for them:
// there they are empty and leave no code behind.
#pragma once

#include <cstdint>

// How a sound's line names it.
enum SoundLineKind : int32_t {
    kSoundLinePlaced = 0,    // PLAYER/GROUP/SOUND: the sound is extracted or passed over with a note
    kSoundLineExternal = 1,  // PLAYER/SOUND = FILE: kept in a file of its own outside the archive
    kSoundLineUnplaced = 2,  // PLAYER/SOUND where?[N]: placed in no group
};

#if defined(__EMSCRIPTEN__)
// The walk is at sound entry index: everything printed from here on, up to the next mark, is its part.
void mark_sound_begins(uint32_t index);
// The sound's line has been printed; its last line_break bytes are the line's own break. group is
// the group's name as the line prints it, and null for a line without one; external likewise.
void mark_sound_line(SoundLineKind kind, const char* player, const char* group, const char* sound,
                     const char* external, uint32_t line_break);
#else
// The walk is at sound entry index (nothing to do in this build).
inline void mark_sound_begins(uint32_t) {}
// The sound's line has been printed (nothing to do in this build).
inline void mark_sound_line(SoundLineKind, const char*, const char*, const char*, const char*, uint32_t) {}
#endif
