// The whole run: banner, archive header, chunk table, symbols, info and the sound walk.
#pragma once

// Runs the tool on its command line and returns the exit status, 0 or 1.
int wavsift_run(int argc, char** argv);

// Runs the tool as wavsift_run does with threads threads (1: every file written by the walk as
// it comes), for tests that hold the run to one way or the other.
int wavsift_run_threads(int argc, char** argv, int threads);
