#pragma once

namespace platform {

// Leaves a per-user marker named `name` that exists exactly as long as the
// process. Whether it existed already is not looked at, and failing to make
// it is no error: a second copy of the program runs like the first.
void CreateNamedMarker(const char* name);

}  // namespace platform
