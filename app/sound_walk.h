// The walk over the INFO sound table: one report line per sound, and each wave sound extracted.
#pragma once

#include "app/info.h"
#include "app/symbols.h"
#include "io/windowed_reader.h"

// Visits every sound entry; 0 when all were visited, 1 when the walk stopped early.
int walk_sounds(WindowedReader* reader, const SymbolTable* symbols, const InfoTables* info);
