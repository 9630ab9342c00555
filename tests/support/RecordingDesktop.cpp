#include "support/RecordingDesktop.h"

#include <QCoreApplication>

namespace testing_support {

void RecordingDesktop::showMessage(const QString& text, const QString& caption, desktop::MessageIcon icon)
{
    const ShownMessage shown{text, caption, icon};
    messages.push_back(shown);
    if (whileMessageShown)
        whileMessageShown(shown);
}

void RecordingDesktop::processPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace testing_support
