#pragma once

namespace platform {

// Keeps the account password out of core dumps: the process makes none and
// other processes of the user cannot read its memory, as password managers
// do. Call it first thing.
void DisableCoreDumps();

}  // namespace platform
