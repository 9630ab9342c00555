// Reading the fields of a picture body by position. Positions are qint64, so
// header fields added to them cannot overflow; a field that does not lie
// wholly within the body reads as 0, so a header check that forgets has()
// stays in bounds.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace pictures {

class PictureBytes {
public:
    explicit PictureBytes(const QByteArray& body)
        : data_(reinterpret_cast<const uchar*>(body.constData())),
          size_(body.size())
    {}

    qint64 size() const { return size_; }
    const uchar* data() const { return data_; }

    // True when the count bytes from pos lie within the body.
    bool has(qint64 pos, qint64 count) const { return pos >= 0 && count >= 0 && pos <= size_ - count; }

    quint8 byte(qint64 pos) const { return has(pos, 1) ? data_[pos] : 0; }
    quint16 le16(qint64 pos) const { return has(pos, 2) ? qFromLittleEndian<quint16>(data_ + pos) : 0; }
    quint32 le32(qint64 pos) const { return has(pos, 4) ? qFromLittleEndian<quint32>(data_ + pos) : 0; }
    quint16 be16(qint64 pos) const { return has(pos, 2) ? qFromBigEndian<quint16>(data_ + pos) : 0; }
    quint32 be32(qint64 pos) const { return has(pos, 4) ? qFromBigEndian<quint32>(data_ + pos) : 0; }

    // True when the body holds these count bytes at pos.
    bool holds(qint64 pos, const char* bytes, qint64 count) const
    {
        return has(pos, count) && std::memcmp(data_ + pos, bytes, size_t(count)) == 0;
    }

    // The position of the first byte equal to value at or after from, or -1.
    qint64 indexOf(quint8 value, qint64 from) const
    {
        const void* hit = from >= 0 && from < size_ ? std::memchr(data_ + from, value, size_t(size_ - from)) : nullptr;
        return hit ? static_cast<const uchar*>(hit) - data_ : -1;
    }

private:
    const uchar* data_;
    qint64 size_;
};

}  // namespace pictures
