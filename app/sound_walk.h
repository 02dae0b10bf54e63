// The walk over the INFO sound table: one report line per sound, and each wave sound extracted.
#pragma once

#include "app/info.h"
#include "app/symbols.h"
#include "app/wave_pool.h"
#include "io/windowed_reader.h"

// Visits every sound entry, handing the files to pool (null: writing each as it comes); 0 when
// all were visited, 1 when the walk stopped early.
int walk_sounds(WindowedReader* reader, const SymbolTable* symbols, const InfoTables* info, WavePool* pool);
