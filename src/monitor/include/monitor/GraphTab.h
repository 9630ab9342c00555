#pragma once

namespace monitor {

// The two graph tabs, in their order on the window.
enum class GraphTab { Hits = 0, Pages = 1 };

}  // namespace monitor
