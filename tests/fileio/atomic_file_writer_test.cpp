#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fileio/AtomicFileWriter.h"

namespace velvik::fileio {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicFileWriterTest, WritesAndReplacesLeavingNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(contents(path), "first");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(contents(path), "second, longer");
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
        << "the destination keeps its permissions";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"});
}

TEST(AtomicFileWriterTest, FailuresLeaveEverythingAsItWas) {
    QTemporaryDir dir;
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/picture.png"), "x"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));

    // A destination that is a folder is not replaced by a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    ASSERT_TRUE(writeFileAtomically(dir.filePath("folder.png/inside.txt"), "kept"));
    EXPECT_FALSE(writeFileAtomically(dir.filePath("folder.png"), "x"));
    EXPECT_EQ(contents(dir.filePath("folder.png/inside.txt")), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

TEST(AtomicFileWriterTest, StreamedContentIsAllOrNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("document.quelm");
    ASSERT_TRUE(writeFileAtomically(path, "original"));
    // A writer that wrote part of its content and then failed.
    EXPECT_FALSE(writeFileAtomically(path, [](QFileDevice& file) -> IOStatus {
        file.write("partial");
        return DocumentIOError::saveFailed;
    }));
    EXPECT_EQ(contents(path), "original");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"document.quelm"});

    // A writer may go back to complete what it wrote.
    ASSERT_TRUE(writeFileAtomically(path, [](QFileDevice& file) -> IOStatus {
        if (file.write("header?body") == 11 && file.seek(6) && file.write("!") == 1 &&
            file.seek(11))
            return Done{};
        return DocumentIOError::saveFailed;
    }));
    EXPECT_EQ(contents(path), "header!body");
}

// Each failure names the file and carries the system's own description of the error, which is
// what the user is shown.
TEST(AtomicFileWriterTest, FailuresCarryTheSystemErrorAndThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    const QString diskFull = QString::fromLocal8Bit(std::strerror(ENOSPC));
    struct Case {
        const char* what;
        QString path;
        std::function<IOStatus(QFileDevice&)> write;
        QString description;
    };
    const auto writesSomething = [](QFileDevice& file) -> IOStatus {
        return file.write("x") == 1 ? IOStatus(Done{}) : IOStatus(DocumentIOError::saveFailed);
    };
    const Case cases[] = {
        {"missing folder", dir.filePath("missing/picture.png"), writesSomething,
         QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"a folder in the way", dir.filePath("folder.png"), writesSomething,
         QString::fromLocal8Bit(std::strerror(EISDIR))},
        // A writer that knows why it failed keeps its words; the path is added.
        {"writer's own error", dir.filePath("document.quelm"),
         [&](QFileDevice&) -> IOStatus {
             return IOFailure{DocumentIOError::saveFailed, std::nullopt, SystemError{diskFull, {}}};
         },
         diskFull},
    };
    for (const Case& c : cases) {
        const IOStatus status = writeFileAtomically(c.path, c.write);
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error(), DocumentIOError::saveFailed) << c.what;
        ASSERT_TRUE(status.failure().systemError.has_value()) << c.what;
        EXPECT_EQ(status.failure().systemError->description, c.description) << c.what;
        EXPECT_EQ(status.failure().systemError->path, c.path) << c.what;
    }
    // A writer that fails for reasons of its own, with the file in good order, names none.
    const IOStatus own = writeFileAtomically(dir.filePath("other.quelm"), [](QFileDevice&) {
        return IOStatus(DocumentIOError::saveFailed);
    });
    ASSERT_FALSE(own);
    EXPECT_FALSE(own.failure().systemError.has_value());
}

}  // namespace
}  // namespace velvik::fileio
