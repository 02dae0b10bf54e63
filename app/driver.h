// The whole run: banner, archive header, chunk table, symbols, info and the sound walk.
#pragma once

// Runs the tool on its command line and returns the exit status, 0 or 1.
int wavsift_run(int argc, char** argv);
