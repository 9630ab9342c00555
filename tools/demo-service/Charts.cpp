/*
 * Produces repeatable made-up daily figures for an account, paints them into chart images and
 * encodes an image as PNG. demoStats calls statsFor once per day, oldest first, and statsFor seeds
 * a generator from the account's hash and the date, so the same pair always yields the same
 * numbers. Each of the two public drawing functions builds a ChartCanvas, picks an Axis from the
 * largest value it plots, and draws in a fixed order: header and legend, then grid, then data, so
 * later layers cover earlier ones. All plot geometry is mapped through kPlotArea by slotWidth,
 * slotCentre and yFor.
 */
#include "Charts.h"

#include <QBuffer>
#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace demo {

namespace {

const QColor kHitsColour(31, 119, 180);
const QColor kVisitorsColour(242, 121, 24);
const QColor kPagesColour(52, 160, 90);
const QColor kAverageColour(120, 120, 130);
const QColor kGridColour(226, 229, 234);
const QColor kWeekendColour(246, 247, 250);
const QColor kAxisColour(95, 99, 104);
const QColor kTextColour(40, 44, 52);
const QColor kMutedTextColour(110, 114, 122);

// Margins are 62 left, 72 top, 22 right and 48 bottom, leaving 554 x 278 pixels for the plot; the
// top margin holds the title and legend, the left one the value labels, the bottom one the dates
// and the axis caption.
const QRectF kPlotArea(62, 72, kChartWidth - 62 - 22, kChartHeight - 72 - 48);

// FNV-1a: a hash that stays the same across runs and Qt versions.
quint32 stableHash(const QString& text)
{
    quint32 hash = 2166136261u;
    for (char byte : text.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

DailyStats statsFor(const QString& account, QDate day)
{
    const quint32 accountHash = stableHash(account);
    const qint64 julian = day.toJulianDay();
    // The Julian day is split into its low and high 32 bits so the whole 64-bit value goes into
    // the seed.
    const quint32 seed[] = {accountHash, static_cast<quint32>(julian), static_cast<quint32>(julian >> 32)};
    QRandomGenerator random(seed, std::size(seed));

    // Gives the account a typical day of 150 to 499 visitors; season moves it by up to 18% along a
    // slow sine of the day, phased by the account hash.
    const double baseVisitors = 150 + accountHash % 350;
    const double season = 1 + 0.18 * std::sin(julian / 9.0 + (accountHash % 100) / 10.0);
    // Saturday and Sunday get 68% of the traffic and Monday 106%.
    const double week = day.dayOfWeek() >= 6 ? 0.68 : (day.dayOfWeek() == 1 ? 1.06 : 1.0);
    // noise lies in [0.88, 1.12). The three generateDouble calls come in a fixed order, so
    // reordering them changes every day's figures.
    const double noise = 0.88 + 0.24 * random.generateDouble();

    DailyStats stats;
    stats.day = day;
    stats.visitors = static_cast<int>(std::lround(baseVisitors * season * week * noise));
    // Hits are 2.4 to 3.3 times the visitors and pages 0.72 to 0.92 times the hits, so pages never
    // exceed hits.
    stats.hits = static_cast<int>(std::lround(stats.visitors * (2.4 + 0.9 * random.generateDouble())));
    stats.pages = static_cast<int>(std::lround(stats.hits * (0.72 + 0.2 * random.generateDouble())));
    return stats;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` grid lines.
double niceStep(double maxValue, int ticks)
{
    // Example: maxValue 1234 and 5 ticks give raw 246.8, magnitude 100 and normalised 2.468, which
    // moves up to 5, a step of 500. The floor of 1 keeps log10 away from zero.
    const double raw = std::max(maxValue, 1.0) / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalised = raw / magnitude;
    const double nice = normalised <= 1 ? 1 : normalised <= 2 ? 2 : normalised <= 5 ? 5 : 10;
    return nice * magnitude;
}

QFont chartFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

struct Axis {
    double top = 1;   // value at the top of the plot area
    double step = 1;  // between grid lines
};

Axis axisFor(int maxValue)
{
    Axis axis;
    axis.step = niceStep(maxValue, 5);
    // Adds 8% headroom and rounds up to a whole step: for maxValue 1234 the step is 500 and
    // 1332.72 becomes a top of 1500.
    axis.top = std::ceil(maxValue * 1.08 / axis.step) * axis.step;
    return axis;
}

// With 30 days each slot is about 18.5 pixels wide; slotCentre puts a day's point in the middle of
// its slot.
double slotWidth(std::size_t days) { return kPlotArea.width() / static_cast<double>(days); }

double slotCentre(std::size_t index, std::size_t days) { return kPlotArea.left() + (index + 0.5) * slotWidth(days); }

// Value 0 maps to the plot's bottom edge and axis.top to its top edge; larger values go up because
// y grows downwards.
double yFor(double value, const Axis& axis) { return kPlotArea.bottom() - value / axis.top * kPlotArea.height(); }

struct LegendEntry {
    QColor colour;
    QString label;
    enum class Mark { Line, Box, Dashed } mark;
};

void drawHeader(QPainter& painter, const QString& title, const QString& account, const std::vector<LegendEntry>& legend)
{
    painter.setPen(kTextColour);
    painter.setFont(chartFont(17, true));
    // Title and account share one 26-pixel strip, aligned to opposite ends.
    painter.drawText(QRectF(16, 10, kChartWidth - 32, 26), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(kMutedTextColour);
    painter.setFont(chartFont(11));
    painter.drawText(QRectF(16, 10, kChartWidth - 32, 26), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("account: %1").arg(account));

    painter.setFont(chartFont(12));
    double x = kPlotArea.left();
    const double y = 46;
    // Entries run left to right in one row at y 46, each mark 18 pixels wide before its label.
    for (const LegendEntry& entry : legend) {
        switch (entry.mark) {
        case LegendEntry::Mark::Box:
            painter.fillRect(QRectF(x, y - 5, 14, 10), entry.colour);
            break;
        case LegendEntry::Mark::Line:
        case LegendEntry::Mark::Dashed:
            painter.setPen(QPen(entry.colour, 2.5,
                                entry.mark == LegendEntry::Mark::Dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(x, y), QPointF(x + 18, y));
            break;
        }
        painter.setPen(kTextColour);
        const QRectF labelBox(x + 24, y - 9, 200, 18);
        painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, entry.label);
        // Advances by the label's measured width plus the mark space and a 22-pixel gap, so
        // entries do not overlap whatever their text.
        x += 24 + painter.fontMetrics().horizontalAdvance(entry.label) + 22;
    }
}

void drawGrid(QPainter& painter, const std::vector<DailyStats>& stats, const Axis& axis)
{
    const QLocale english(QLocale::English);
    const std::size_t days = stats.size();
    // Weekend columns are filled first so grid lines and series are drawn over them.
    for (std::size_t i = 0; i < days; ++i) {
        if (stats[i].day.dayOfWeek() >= 6)
            painter.fillRect(
                QRectF(kPlotArea.left() + i * slotWidth(days), kPlotArea.top(), slotWidth(days), kPlotArea.height()),
                kWeekendColour);
    }

    painter.setFont(chartFont(11));
    // Half a step of slack still admits the top line when repeated adding leaves value slightly
    // above axis.top.
    for (double value = 0; value <= axis.top + axis.step / 2; value += axis.step) {
        // Rounding and adding 0.5 centres each 1-pixel line on a pixel row, so anti-aliasing keeps
        // it sharp.
        const double y = std::round(yFor(value, axis)) + 0.5;
        painter.setPen(QPen(kGridColour, 1));
        painter.drawLine(QPointF(kPlotArea.left(), y), QPointF(kPlotArea.right(), y));
        painter.setPen(kMutedTextColour);
        painter.drawText(QRectF(0, y - 8, kPlotArea.left() - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         english.toString(static_cast<qlonglong>(std::llround(value))));
    }

    painter.setPen(QPen(kAxisColour, 1));
    const double bottom = std::round(kPlotArea.bottom()) + 0.5;
    painter.drawLine(QPointF(kPlotArea.left(), bottom), QPointF(kPlotArea.right(), bottom));
    painter.drawLine(QPointF(kPlotArea.left() + 0.5, kPlotArea.top()), QPointF(kPlotArea.left() + 0.5, bottom));

    // A tick under every day, a date under every fifth, counted back from today.
    for (std::size_t i = 0; i < days; ++i) {
        const double x = slotCentre(i, days);
        // With 30 days, indices 29, 24, 19, 14, 9 and 4 get the longer tick and a date, so the
        // last day always has a label.
        const bool labelled = (days - 1 - i) % 5 == 0;
        painter.setPen(QPen(kAxisColour, 1));
        painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + (labelled ? 5 : 3)));
        if (labelled) {
            painter.setPen(kMutedTextColour);
            painter.drawText(QRectF(x - 30, bottom + 6, 60, 16), Qt::AlignHCenter | Qt::AlignTop,
                             english.toString(stats[i].day, QStringLiteral("d MMM")));
        }
    }
    painter.setPen(kMutedTextColour);
    painter.drawText(QRectF(kPlotArea.left(), kChartHeight - 20, kPlotArea.width(), 16),
                     Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("day"));
}

// field selects which DailyStats member is plotted, so one function serves both hits and visitors.
QPolygonF seriesPoints(const std::vector<DailyStats>& stats, const Axis& axis, int DailyStats::*field)
{
    QPolygonF points;
    for (std::size_t i = 0; i < stats.size(); ++i)
        points << QPointF(slotCentre(i, stats.size()), yFor(stats[i].*field, axis));
    return points;
}

void drawLineSeries(QPainter& painter, const QPolygonF& points, const QColor& colour, bool filled)
{
    // The fill runs from the plot's bottom up to the line and back down, in the series colour at
    // low alpha, and goes first so the line stays on top.
    if (filled && !points.isEmpty()) {
        QPainterPath area;
        area.moveTo(points.first().x(), kPlotArea.bottom());
        for (const QPointF& p : points)
            area.lineTo(p);
        area.lineTo(points.last().x(), kPlotArea.bottom());
        area.closeSubpath();
        QColor fill = colour;
        fill.setAlpha(38);
        painter.fillPath(area, fill);
    }
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points);
    // Each point gets a white-filled ring; the brush is reset afterwards so later shapes are not
    // filled.
    painter.setBrush(Qt::white);
    painter.setPen(QPen(colour, 1.6));
    for (const QPointF& p : points)
        painter.drawEllipse(p, 2.6, 2.6);
    painter.setBrush(Qt::NoBrush);
}

// A white chart-sized picture with an anti-aliasing painter on it.
struct ChartCanvas {
    QImage image{kChartWidth, kChartHeight, QImage::Format_RGB32};
    QPainter painter;
    ChartCanvas()
    {
        image.fill(Qt::white);
        // The painter stays active on the image from construction until finish.
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
    }
    QImage finish()
    {
        // Ending the painter completes the drawing before the image is returned.
        painter.end();
        return image;
    }
};

}  // namespace

std::vector<DailyStats> demoStats(const QString& account, QDate lastDay)
{
    std::vector<DailyStats> stats;
    // back counts down to 0, so the vector runs oldest first and ends with lastDay.
    for (int back = kChartDays - 1; back >= 0; --back)
        stats.push_back(statsFor(account, lastDay.addDays(-back)));
    return stats;
}

QImage drawHitsChart(const QString& account, const std::vector<DailyStats>& stats)
{
    ChartCanvas canvas;
    QPainter& painter = canvas.painter;

    // Both series share one axis, scaled to the larger of hits and visitors on any day.
    int maxValue = 0;
    for (const DailyStats& day : stats)
        maxValue = std::max({maxValue, day.hits, day.visitors});
    const Axis axis = axisFor(maxValue);

    drawHeader(painter, QStringLiteral("Hits and visitors \u2014 last %1 days").arg(stats.size()), account,
               {{kHitsColour, QStringLiteral("Hits"), LegendEntry::Mark::Line},
                {kVisitorsColour, QStringLiteral("Visitors"), LegendEntry::Mark::Line}});
    drawGrid(painter, stats, axis);
    // Hits are filled and drawn first, visitors over them as a plain line.
    drawLineSeries(painter, seriesPoints(stats, axis, &DailyStats::hits), kHitsColour, true);
    drawLineSeries(painter, seriesPoints(stats, axis, &DailyStats::visitors), kVisitorsColour, false);
    return canvas.finish();
}

QImage drawPagesChart(const QString& account, const std::vector<DailyStats>& stats)
{
    ChartCanvas canvas;
    QPainter& painter = canvas.painter;

    int maxValue = 0;
    for (const DailyStats& day : stats)
        maxValue = std::max(maxValue, day.pages);
    const Axis axis = axisFor(maxValue);
    // An empty vector gives an average of 0 instead of a division by zero.
    const double average = stats.empty()
        ? 0
        : std::accumulate(stats.begin(), stats.end(), 0.0, [](double sum, const DailyStats& d) {
              return sum + d.pages;
          }) / stats.size();

    drawHeader(painter, QStringLiteral("Pages viewed \u2014 last %1 days").arg(stats.size()), account,
               {{kPagesColour, QStringLiteral("Pages viewed"), LegendEntry::Mark::Box},
                {kAverageColour,
                 QStringLiteral("Average: %1 a day")
                     .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(std::llround(average)))),
                 LegendEntry::Mark::Dashed}});
    drawGrid(painter, stats, axis);

    // Bars take 68% of a slot, leaving a gap between days; weekend bars use a lighter shade.
    const double barWidth = slotWidth(stats.size()) * 0.68;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        const double top = yFor(stats[i].pages, axis);
        const QRectF bar(slotCentre(i, stats.size()) - barWidth / 2, top, barWidth, kPlotArea.bottom() - top);
        painter.fillRect(bar, stats[i].day.dayOfWeek() >= 6 ? kPagesColour.lighter(125) : kPagesColour);
    }
    // The dashed average goes after the bars so it stays visible across them.
    painter.setPen(QPen(kAverageColour, 1.6, Qt::DashLine));
    const double averageY = yFor(average, axis);
    painter.drawLine(QPointF(kPlotArea.left(), averageY), QPointF(kPlotArea.right(), averageY));
    return canvas.finish();
}

QByteArray toPng(const QImage& image)
{
    // The QBuffer writes the encoded image straight into png.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace demo
