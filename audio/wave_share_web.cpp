// The web build's share: the worker that runs the tool says, through the module's onWaveShare,
// whether a wave is its to decode.
#include "audio/wave_share.h"

#include <emscripten.h>

namespace {

EM_JS(int32_t, js_wave_in_share, (uint32_t first_frame), { return Module["onWaveShare"](first_frame >>> 0) ? 1 : 0; });

}  // namespace

bool wave_in_share(uint32_t first_frame)
{
    return js_wave_in_share(first_frame) != 0;
}
