// The web build's hook: the walker's worker, which set the module's onWave, keeps the facts of
// the wave whose file the tool is writing, and the file gets only its header.
#include "audio/wave_elsewhere.h"

#include <emscripten.h>

namespace {

EM_JS(int32_t, js_wave, (uint32_t first_frame, int32_t sample_count, const int16_t* coefficients), {
    return Module["onWave"](first_frame >>> 0, sample_count, HEAP16.slice(coefficients >> 1, (coefficients >> 1) + 16)) ? 1 : 0;
});

}  // namespace

bool wave_made_elsewhere(uint32_t first_frame, int32_t sample_count, const int16_t* coefficients)
{
    return js_wave(first_frame, sample_count, coefficients) != 0;
}
