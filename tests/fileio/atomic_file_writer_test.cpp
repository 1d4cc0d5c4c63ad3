#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    EXPECT_FALSE(writeFileAtomically(path, [](QFileDevice& file) {
        file.write("partial");
        return false;
    }));
    EXPECT_EQ(contents(path), "original");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"document.quelm"});

    // A writer may go back to complete what it wrote.
    ASSERT_TRUE(writeFileAtomically(path, [](QFileDevice& file) {
        return file.write("header?body") == 11 && file.seek(6) && file.write("!") == 1 &&
               file.seek(11);
    }));
    EXPECT_EQ(contents(path), "header!body");
}

}  // namespace
}  // namespace velvik::fileio
