// Reading the head of a login answer: its status line and header lines.
#pragma once

#include <string>
#include <string_view>

namespace net {

// Follows the status and header lines of one response as they arrive and
// decides what the response means: 100 heads are skipped; a 3xx other than
// 304, or any "Location" header, is a redirect (never followed); any other
// status outside 200-299 fails; a status that cannot be read counts as -1.
class ResponseHeadReader {
public:
    enum class Verdict { Pending, Accepted, Rejected, LineTooLong };

    // One line as received, line end included. Returns false when reading
    // must stop at once (a line over kMaxResponseLineLength, or an
    // informational head that is rejected and so ends the exchange).
    bool feedLine(std::string_view line);

    Verdict verdict() const { return verdict_; }
    // The status line of the head that decided, without its line end.
    const std::string& statusLine() const { return statusLine_; }
    int statusCode() const { return statusCode_; }
    // Whether the head that decided carried a "Location" header.
    bool hasLocation() const { return sawLocation_; }

private:
    void finishHead();

    Verdict verdict_ = Verdict::Pending;
    bool expectingStatusLine_ = true;
    bool sawLocation_ = false;
    std::string statusLine_;
    int statusCode_ = -1;
};

// The second word of a status line as a number, -1 when it is not one.
int statusCodeOf(std::string_view statusLine);

// The line without its "\n" or "\r\n".
std::string_view withoutLineEnd(std::string_view line);

// Whether a header line (no line end) has this field name, in any case.
bool headerNameIs(std::string_view headerLine, std::string_view name);

}  // namespace net
