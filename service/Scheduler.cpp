// The poll scheduler: the period field switches polling on and off, the poll
// timer refreshes the graphs, the minute timer counts minutes since a poll.
#include "shell/untMain.h"

#include "platform/PeriodEdit.h"
#include "platform/StatusPane.h"
#include "platform/Timer.h"

#include <stdexcept>

namespace {

// The longest period whose interval still fits a signed 32-bit count of
// milliseconds; longer or negative periods are refused like non-numbers.
constexpr std::int64_t kMaxPollMinutes = 2147483647 / 60000;  // 35791

// Plain decimal digits only (leading zeros allowed); anything else, and any
// value past the bound, is refused with the conversion message.
std::int32_t toPollMinutes(const QString& text)
{
    const auto refuse = [&] {
        return std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    };
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw refuse();
        value = value * 10 + (c.unicode() - '0');
        if (value > kMaxPollMinutes)
            throw refuse();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void TfrmMain::Edit1Change(QObject*)
{
    const QString text = Edit1->text();
    const std::int32_t minutes = text.isEmpty() ? 0 : toPollMinutes(text);
    if (minutes == 0) {
        Timer1->setEnabled(false);
        Timer2->setEnabled(false);
        RzP2->setCaption(QStringLiteral("Timer OFF"));
        return;
    }
    PollMinutes = minutes;
    Timer1->setInterval(static_cast<std::uint32_t>(minutes) * 60u * 1000u);
    Timer1->setEnabled(true);
    Timer2->setEnabled(true);
    Timer2->Tag = 0;  // ElapsedMinutes
    RzP2->setCaption(QStringLiteral("Timer ON"));
}

void TfrmMain::CheckEditKey(QObject*, char& Key)
{
    const bool digit = Key >= '0' && Key <= '9';
    if (!digit && Key != '\b' && Key != '\t')
        Key = '\n';  // never inserted by the single-line field: the key is dropped
}

void TfrmMain::Timer1Timer(QObject*)
{
    // The next minute tick comes a full minute after the poll.
    Timer2->setEnabled(false);
    Timer2->setEnabled(true);
    Timer2->Tag = 0;
    RzP3->setCaption(QStringLiteral("Elapsed: 0 min"));
    Button1Click(Timer1);
}

void TfrmMain::Timer2Timer(QObject*)
{
    ++Timer2->Tag;
    RzP3->setCaption(QStringLiteral("Elapsed: ") + QString::number(Timer2->Tag) + QStringLiteral(" min"));
}
