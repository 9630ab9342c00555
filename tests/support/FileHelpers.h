// Reading and writing whole files in tests of what the program keeps on disk.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <string>

#include <sys/stat.h>

namespace testing_support {

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Writes `bytes` as the whole file, creating its folders.
inline void writeFile(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes.data(), qint64(bytes.size()));
}

// The file's permission bits, 0 when it does not exist.
inline unsigned fileMode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

}  // namespace testing_support
