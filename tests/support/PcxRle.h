// PCX run-length encoding, for making PCX samples in the tests and benchmarks.
#pragma once

#include <QByteArray>

namespace testing_support {

// Runs of up to 63 equal bytes as a count byte (0xC0 | n) and the value; a
// single byte with both top bits set needs a count of its own.
inline QByteArray pcxRle(const QByteArray& data)
{
    QByteArray out;
    for (int i = 0; i < data.size();) {
        int run = 1;
        while (i + run < data.size() && run < 63 && data[i + run] == data[i])
            ++run;
        if (run > 1 || (uchar(data[i]) & 0xC0) == 0xC0)
            out.append(char(0xC0 | run));
        out.append(data[i]);
        i += run;
    }
    return out;
}

}  // namespace testing_support
