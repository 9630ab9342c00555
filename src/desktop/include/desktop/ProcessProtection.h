#pragma once

namespace desktop {

// Keeps the account password out of core dumps: the process makes none and
// other processes of the user cannot read its memory, as password managers
// do. Call it first thing.
void disableCoreDumps();

// Leaves a per-user marker named `name` that lives exactly as long as the
// process. Whether it existed already is not looked at, and failing to make
// it is no error: a second copy of the program runs like the first.
void holdSingleInstanceMarker(const char* name);

}  // namespace desktop
