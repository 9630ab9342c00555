// Made-up statistics for the demo account and the graph pictures drawn from
// them.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>

#include <vector>

namespace demo {

struct DailyStats {
    QDate day;
    int hits = 0;
    int visitors = 0;
    int pages = 0;
};

constexpr int kChartDays = 30;
// The drawing area of the program's 640 x 400 graph view, inside its
// one-pixel border: a graph of this size shows whole, without scroll bars.
constexpr int kChartWidth = 638;
constexpr int kChartHeight = 398;

// The kChartDays days ending with lastDay. Each day's numbers depend only on
// the account and the date, so a graph looks the same on every reload and
// yesterday keeps its numbers tomorrow.
std::vector<DailyStats> demoStats(const QString& account, QDate lastDay);

QImage drawHitsChart(const QString& account, const std::vector<DailyStats>& stats);
QImage drawPagesChart(const QString& account, const std::vector<DailyStats>& stats);

QByteArray toPng(const QImage& image);

}  // namespace demo
