#include "support/RecordingDesktop.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testing_support {

void RecordingDesktop::showMessage(const QString& text, const QString& caption, desktop::MessageIcon icon,
                                   std::function<void()> closed)
{
    // As the real desktop: none opens once the program is ending.
    if (programEnded)
        return;
    const ShownMessage shown{text, caption, icon};
    messages.push_back(shown);
    open_.push_back({shown, std::move(closed)});
}

const ShownMessage& RecordingDesktop::openMessage() const
{
    if (open_.empty())
        throw std::logic_error("no message box is open");
    return open_.front().message;
}

void RecordingDesktop::closeMessage()
{
    if (open_.empty()) {
        ADD_FAILURE() << "no message box is open";
        return;
    }
    std::function<void()> closed = std::move(open_.front().closed);
    open_.pop_front();
    if (closed)
        closed();
}

void RecordingDesktop::endProgram()
{
    ++programEnded;
    open_.clear();  // closed with the program; what would follow never runs
}

}  // namespace testing_support
