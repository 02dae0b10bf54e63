// The web build's marks: standard output is flushed first, so that the page's count of report
// bytes stands exactly where the mark is, and the mark goes to the page's worker, which set
// the module's onSoundBegins and onSoundLine.
#include "app/sound_marks.h"

#include <cstdio>
#include <cstring>

#include <emscripten.h>

namespace {

// The marks as calls into the worker; a name is handed over as its bytes (without the NUL),
// null as null.
EM_JS(void, js_sound_begins, (uint32_t index), { Module["onSoundBegins"](index >>> 0); });

EM_JS(void, js_sound_line,
      (int32_t kind, const char* player, uint32_t player_length, const char* group, uint32_t group_length,
       const char* sound, uint32_t sound_length, const char* external, uint32_t external_length,
       uint32_t line_break),
      {
          const bytes = (at, length) => at === 0 ? null : HEAPU8.slice(at, at + (length >>> 0));
          Module["onSoundLine"](kind, bytes(player, player_length), bytes(group, group_length),
                                bytes(sound, sound_length), bytes(external, external_length), line_break >>> 0);
      });

uint32_t length_of(const char* name)
{
    return name == nullptr ? 0 : static_cast<uint32_t>(std::strlen(name));
}

}  // namespace

void mark_sound_begins(uint32_t index)
{
    std::fflush(stdout);
    js_sound_begins(index);
}

void mark_sound_line(SoundLineKind kind, const char* player, const char* group, const char* sound,
                     const char* external, uint32_t line_break)
{
    std::fflush(stdout);
    js_sound_line(kind, player, length_of(player), group, length_of(group), sound, length_of(sound), external,
                  length_of(external), line_break);
}
