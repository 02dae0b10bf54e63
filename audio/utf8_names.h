// The web's name rule: path components must be valid UTF-8, since a browser's file system
// holds names as Unicode strings and would map stray bytes to U+FFFD, making names collide.
#pragma once

#include <cstddef>

// Replaces, in place, each of the first length bytes of text that is not part of a valid UTF-8
// sequence by '_'; valid sequences (at most U+10FFFF, shortest form, no surrogate) stay.
void mend_utf8(char* text, size_t length);
