#pragma once

// What the seed-corpus generators share: their command line and how a seed file is written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <optional>

namespace velvik::fuzz {

// The corpus folder named by the only argument, created if missing; none (after a message on
// standard error) when the arguments are wrong or the folder cannot be made.
inline std::optional<QDir> seedFolder(int argc, char** argv, const char* program) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", program);
        return std::nullopt;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("."))
        return std::nullopt;
    return dir;
}

// Writes one non-empty seed; false (after a message) when it could not be written whole.
inline bool writeSeed(const QDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(name));
    return false;
}

}  // namespace velvik::fuzz
