/*
 * Parses the head of an HTTP response one line at a time. feedLine strips each line end, stops on
 * over-long lines, takes the first line of a head as its status line and watches later lines for a
 * Location header. The empty line ending a head calls finishHead, which either waits for a new
 * status line after a 100 or sets the verdict. Once the verdict is set, later lines are only
 * measured.
 */
#include "ResponseHead.h"

#include "AnswerLimits.h"

#include <QByteArrayView>

#include <charconv>

namespace net {

std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool headerNameIs(std::string_view headerLine, std::string_view name)
{
    const auto colon = headerLine.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view field = headerLine.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    // Blanks before the colon are trimmed and the case is ignored, so "location :" matches.
    return QByteArrayView(field).compare(name, Qt::CaseInsensitive) == 0;
}

int statusCodeOf(std::string_view statusLine)
{
    const auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    std::string_view word = statusLine.substr(firstSpace + 1);
    // Keeps the word only up to the next space: "HTTP/1.1 404 Not Found" gives "404".
    word = word.substr(0, word.find(' '));
    // Digits only: no sign, no blanks.
    if (word.empty() || word.front() < '0' || word.front() > '9')
        return -1;
    int code = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
    // The whole word must parse and fit an int: "20x" or "99999999999" gives -1.
    return error == std::errc() && end == word.data() + word.size() ? code : -1;
}

bool ResponseHeadReader::feedLine(std::string_view line)
{
    const std::string_view content = withoutLineEnd(line);
    if (content.size() > kMaxResponseLineLength) {
        verdict_ = Verdict::LineTooLong;
        return false;
    }
    if (verdict_ != Verdict::Pending)
        return true;  // trailer lines after a chunked body: only their length counts
    if (expectingStatusLine_) {
        statusLine_.assign(content);
        statusCode_ = statusCodeOf(content);
        // Each head starts with no Location seen, so a Location in a 100 head does not count
        // against the head that follows.
        sawLocation_ = false;
        expectingStatusLine_ = false;
        return true;
    }
    if (content.empty()) {
        finishHead();
        // A refused informational head ends the exchange here; libcurl would
        // otherwise read on, expecting another head.
        return !(verdict_ == Verdict::Rejected && statusCode_ >= 100 && statusCode_ <= 199);
    }
    if (headerNameIs(content, "Location"))
        sawLocation_ = true;
    return true;
}

void ResponseHeadReader::finishHead()
{
    if (statusCode_ == 100) {
        expectingStatusLine_ = true;  // "100 Continue": the real answer follows
        return;
    }
    // Example: a 204 without Location is Accepted; a 200 with Location is Rejected, and so is a
    // 304, since it lies outside 200-299.
    const bool redirect = (statusCode_ / 100 == 3 && statusCode_ != 304) || sawLocation_;
    const bool success = statusCode_ >= 200 && statusCode_ <= 299;
    verdict_ = (success && !redirect) ? Verdict::Accepted : Verdict::Rejected;
}

}  // namespace net
