// The keyboard repeat of the X server of $DISPLAY (a virtual one of the
// test's own), set as a person sets it in the desktop's keyboard settings:
// how long a key is held before it repeats, and how often it repeats then.
// A test that holds a key sets it, so that the count of repeats a hold
// gives does not rest on the server's defaults.
#pragma once

// The first repeat ADelayMs after a key's press, then one every
// AIntervalMs while it is held; false without a display, without the
// keyboard extension or when the server keeps other values.
bool SetKeyRepeat(unsigned ADelayMs, unsigned AIntervalMs);
