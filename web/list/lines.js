// How the report's line of a sound names its place, as the tool's worker gives it.

// PLAYER/GROUP/SOUND: the sound is extracted, or passed over with a note.
export const LINE_PLACED = 0;
// PLAYER/SOUND = FILE: kept in a file of its own outside the archive.
export const LINE_EXTERNAL = 1;
// PLAYER/SOUND where?[N]: placed in no group.
export const LINE_UNPLACED = 2;
