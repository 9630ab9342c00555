#include "StatusNotifierItem.h"

namespace desktop {

// Windows has one notification area, which Qt's tray icon reaches.
std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(const QIcon&, const QString&, QMenu*) { return nullptr; }

}  // namespace desktop
