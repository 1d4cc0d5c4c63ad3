// Save or Save As, then at once a close or a quit, while the write is still under way: the
// document shows clean, but its changes are only safe once the file has landed. A failed write
// must keep the document open and dirty, leave the old file as it was, tell the user, and stop
// the close or the quit; a write that lands lets the close go on without a question.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>

#include "ShellFixture.h"
#include "app/ContentView.h"
#include "app/DocumentTabBar.h"
#include "app/DocumentWriting.h"
#include "app/FileFlows.h"
#include "commands/PixelCommands.h"
#include "fileio/AtomicFileWriter.h"
#include "fileio/DocumentLoad.h"
#include "fileio/DocumentWriter.h"

namespace velvik::testing {
namespace {

// How long a held write waits to be let go. It is let go as soon as the close or quit has been
// asked; the limit only keeps a broken close (one that blocks the event loop) from hanging.
constexpr int kHoldLimitMs = 10000;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The temporary file as a disk with room for its first `room` bytes: a write past them stores
// what fits and fails with the full disk's error, as write(2) does.
class FullDisk : public QIODevice {
public:
    FullDisk(QFileDevice& file, qint64 room) : file_(file), room_(room) {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    bool seek(qint64 position) override {
        return QIODevice::seek(position) && file_.seek(position);
    }
    qint64 size() const override { return file_.size(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 fits = std::clamp<qint64>(room_ - file_.pos(), 0, length);
        if (fits > 0 && file_.write(data, fits) != fits)
            return -1;
        if (fits < length) {
            setErrorString(QString::fromLocal8Bit(std::strerror(ENOSPC)));
            return -1;
        }
        return length;
    }

private:
    QFileDevice& file_;
    qint64 room_;
};

// Takes away the right to create files in a folder: its write permission, and where that binds
// nobody (the tests may run as root) its immutable attribute too. Undone when destroyed.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        permissions_ = QFile::permissions(path_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (!canCreateFiles())
            return;
        const int folder = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (folder >= 0 && ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (folder >= 0)
            ::close(folder);
    }
    ~ReadOnlyFolder() {
        if (immutable_) {
            const int folder = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (folder >= 0 && ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
            }
            if (folder >= 0)
                ::close(folder);
        }
        QFile::setPermissions(path_, permissions_);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool canCreateFiles() const { return refusal().isEmpty(); }

    // What the system says when a file is made in the folder ("Permission denied"); empty
    // when it can be.
    QString refusal() const {
        QFile probe(QDir(path_).filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return probe.errorString();
        probe.remove();
        return {};
    }

private:
    QString path_;
    QFile::Permissions permissions_;
    bool immutable_ = false;
};

enum class DiskFailure {
    writerFailsPartWay,  // the archive goes into the temporary file, then the writer gives up
    readOnlyFolder,      // the real writer, in a folder where no file can be made
    noSpace,             // the disk fills up a few bytes into the archive
};

enum class Route {
    saveThenCloseBox,     // Ctrl+S, then the window's close box
    saveThenTabClose,     // Ctrl+S, then the tab's close button
    saveThenCloseOthers,  // Ctrl+S, then "Close Others" on another document's tab
    saveThenCloseAll,     // Ctrl+S, then "Close All"
    saveThenQuit,         // Ctrl+S, then Ctrl+Q
    saveAsThenCloseBox,   // Ctrl+Shift+S over another document file, then the close box
};

std::string routeName(Route route) {
    switch (route) {
        case Route::saveThenCloseBox:
            return "SaveThenCloseBox";
        case Route::saveThenTabClose:
            return "SaveThenTabClose";
        case Route::saveThenCloseOthers:
            return "SaveThenCloseOthers";
        case Route::saveThenCloseAll:
            return "SaveThenCloseAll";
        case Route::saveThenQuit:
            return "SaveThenQuit";
        case Route::saveAsThenCloseBox:
            return "SaveAsThenCloseBox";
    }
    return "?";
}

std::string failureName(DiskFailure failure) {
    switch (failure) {
        case DiskFailure::writerFailsPartWay:
            return "WriterFailsPartWay";
        case DiskFailure::readOnlyFolder:
            return "ReadOnlyFolder";
        case DiskFailure::noSpace:
            return "NoSpace";
    }
    return "?";
}

// A document opened from Holiday.quelm and then painted over, beside Copy.quelm (the Save As
// target) and, for the routes that close others, a clean document "Other" listed first.
class SavingUnderFailureTest : public ShellFixture {
protected:
    void TearDown() override {
        state().saveQueue().setFileWriter({});
        ShellFixture::TearDown();
    }

    void openEditedDocument(bool withOther) {
        holidayPath = writeDocument(QStringLiteral("Holiday"));
        copyPath = writeDocument(QStringLiteral("Copy"));
        if (withOther)
            other = addDocument(QStringLiteral("Other"));
        openFiles({holidayPath});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return windowState().documents().size() == (withOther ? 2u : 1u); }));
        QCoreApplication::processEvents();
        document = windowState().activeDocument();
        ASSERT_EQ(document->name(), "Holiday");
        fill(*document, {0.1f, 0.7f, 0.3f, 1.0f}, std::nullopt, state().gpuContext());
        ASSERT_TRUE(document->isDirty());
        holidayBefore = fileBytes(holidayPath);
        copyBefore = fileBytes(copyPath);
    }

    QString writeDocument(const QString& name) {
        const DocumentPtr saved =
            Document::create(name, 16, 16, ColorMode::rgb8, state().gpuContext());
        const QString path = folder.filePath(name + QStringLiteral(".quelm"));
        EXPECT_TRUE(state().saveQueue().saveSync(*saved, path, state().gpuContext()).ok());
        return path;
    }

    // Every later save writes with `write` once it is let go: the save is still under way
    // whatever the test does until the close or quit has been asked.
    void holdWrites(fileio::DocumentSaveQueue::FileWriter write) {
        state().saveQueue().setFileWriter([gate = gate, write = std::move(write)](
                                              const fileio::SaveSnapshot& snapshot,
                                              const QString& path, const gpu::GpuContext& context) {
            gate->tryAcquire(1, kHoldLimitMs);
            return write(snapshot, path, context);
        });
    }

    void save(Route route) {
        if (route == Route::saveAsThenCloseBox) {
            prompter.savePanelAnswers = {copyPath};
            pressKey(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
        } else {
            pressKey(Qt::Key_S, Qt::ControlModifier);
        }
    }

    // Lets the held write go as soon as the event loop runs, then closes or quits.
    void closeOrQuit(Route route) {
        QTimer::singleShot(0, window.get(), [gate = gate] { gate->release(); });
        DocumentTabBar& tabBar = *window->contentView()->tabBar();
        switch (route) {
            case Route::saveThenCloseBox:
            case Route::saveAsThenCloseBox:
                EXPECT_FALSE(window->close());  // a document was open: the window stays
                break;
            case Route::saveThenTabClose: {
                DocumentTab* tab = tabBar.tabs().back();
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(tab, &enter);
                QTest::mouseClick(tab->closeButton(), Qt::LeftButton);
                break;
            }
            case Route::saveThenCloseOthers:
                tabBar.tabs().front()->contextActions()[2]->trigger();
                break;
            case Route::saveThenCloseAll:
                tabBar.tabs().front()->contextActions()[1]->trigger();
                break;
            case Route::saveThenQuit:
                pressKey(Qt::Key_Q, Qt::ControlModifier);
                break;
        }
    }

    static bool closesOthers(Route route) {
        return route == Route::saveThenCloseOthers || route == Route::saveThenCloseAll;
    }

    QStringList filesInFolder() const {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir folder;
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    QString holidayPath;
    QString copyPath;
    QByteArray holidayBefore;
    QByteArray copyBefore;
    DocumentPtr other;
    DocumentPtr document;
};

class FailedWriteTest : public SavingUnderFailureTest,
                        public ::testing::WithParamInterface<std::tuple<DiskFailure, Route>> {};

TEST_P(FailedWriteTest, KeepsTheDocumentOpenDirtyAndTheFileAsItWasAndTellsTheUser) {
    const auto [failure, route] = GetParam();
    ASSERT_NO_FATAL_FAILURE(openEditedDocument(closesOthers(route)));
    std::unique_ptr<ReadOnlyFolder> readOnly;
    switch (failure) {
        case DiskFailure::writerFailsPartWay:
            holdWrites([](const fileio::SaveSnapshot& snapshot, const QString& path,
                          const gpu::GpuContext& context) -> fileio::IOStatus {
                (void)fileio::writeFileAtomically(path, [&](QFileDevice& file) {
                    (void)fileio::writeDocumentArchive(snapshot, file, context);
                    return fileio::IOStatus(fileio::DocumentIOError::saveFailed);
                });
                return fileio::DocumentIOError::saveFailed;
            });
            break;
        case DiskFailure::readOnlyFolder:
            readOnly = std::make_unique<ReadOnlyFolder>(folder.path());
            if (readOnly->canCreateFiles())
                GTEST_SKIP() << "no way to make a folder read-only here";
            holdWrites(fileio::writeSnapshot);
            break;
        case DiskFailure::noSpace:
            holdWrites([](const fileio::SaveSnapshot& snapshot, const QString& path,
                          const gpu::GpuContext& context) -> fileio::IOStatus {
                return fileio::writeFileAtomically(path, [&](QFileDevice& file) {
                    FullDisk disk(file, 64);
                    return fileio::writeDocumentArchive(snapshot, disk, context);
                });
            });
            break;
    }

    save(route);
    // Shown clean while the file is written, as before.
    EXPECT_FALSE(document->isDirty());
    closeOrQuit(route);

    const QString name = route == Route::saveAsThenCloseBox ? "Copy" : "Holiday";
    EXPECT_EQ(documentNames(),
              closesOthers(route) ? QStringList({"Other", name}) : QStringList({name}));
    EXPECT_EQ(quitCount, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(prompter.askedToSave.isEmpty())
        << "the failure stops the close; nothing more is asked";
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Save");
    // The system's reason and the file it refused, where the system refused; a writer that
    // gave up on its own has no reason to give.
    const QString& text = prompter.warnings[0].text;
    const QString target = route == Route::saveAsThenCloseBox ? copyPath : holidayPath;
    switch (failure) {
        case DiskFailure::writerFailsPartWay:
            EXPECT_EQ(text, "The document could not be written to the file.");
            break;
        case DiskFailure::readOnlyFolder:
            EXPECT_EQ(text,
                      QStringLiteral("The document could not be written to \u201C%1\u201D: %2.")
                          .arg(target, readOnly->refusal()));
            break;
        case DiskFailure::noSpace:
            EXPECT_EQ(text,
                      QStringLiteral("The document could not be written to \u201C%1\u201D: %2.")
                          .arg(target, QString::fromLocal8Bit(std::strerror(ENOSPC))));
            break;
    }
    readOnly.reset();
    EXPECT_EQ(fileBytes(holidayPath), holidayBefore);
    EXPECT_EQ(fileBytes(copyPath), copyBefore);
    EXPECT_EQ(filesInFolder(), QStringList({"Copy.quelm", "Holiday.quelm"}));
}

INSTANTIATE_TEST_SUITE_P(
    SavesThenCloses, FailedWriteTest,
    ::testing::Combine(::testing::Values(DiskFailure::writerFailsPartWay,
                                         DiskFailure::readOnlyFolder, DiskFailure::noSpace),
                       ::testing::Values(Route::saveThenCloseBox, Route::saveThenTabClose,
                                         Route::saveThenCloseOthers, Route::saveThenCloseAll,
                                         Route::saveThenQuit, Route::saveAsThenCloseBox)),
    [](const ::testing::TestParamInfo<std::tuple<DiskFailure, Route>>& info) {
        return failureName(std::get<0>(info.param)) + routeName(std::get<1>(info.param));
    });

class LandedWriteTest : public SavingUnderFailureTest,
                        public ::testing::WithParamInterface<Route> {};

TEST_P(LandedWriteTest, ClosesWithoutAQuestionOnceTheFileIsWritten) {
    const Route route = GetParam();
    ASSERT_NO_FATAL_FAILURE(openEditedDocument(closesOthers(route)));
    holdWrites(fileio::writeSnapshot);

    save(route);
    closeOrQuit(route);

    EXPECT_EQ(documentNames(),
              route == Route::saveThenCloseOthers ? QStringList({"Other"}) : QStringList());
    EXPECT_TRUE(prompter.askedToSave.isEmpty());
    EXPECT_TRUE(prompter.warnings.empty());
    // Written by the time the document was gone.
    const QString path = route == Route::saveAsThenCloseBox ? copyPath : holidayPath;
    fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(path, state().gpuContext());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(textureBytes(*Document::allLayers((*loaded)->rootNodes())[0]->texture()),
              textureBytes(*Document::allLayers(document->rootNodes())[0]->texture()));
    EXPECT_EQ(filesInFolder(), QStringList({"Copy.quelm", "Holiday.quelm"}));
}

INSTANTIATE_TEST_SUITE_P(SavesThenCloses, LandedWriteTest,
                         ::testing::Values(Route::saveThenCloseBox, Route::saveThenTabClose,
                                           Route::saveThenCloseOthers, Route::saveThenCloseAll,
                                           Route::saveAsThenCloseBox),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return routeName(info.param);
                         });

// Writing a flattened image, for an export or for Save back into the image a document came
// from, into a folder that takes no file or does not exist: the alert names the file and says
// what the system said.
TEST_F(SavingUnderFailureTest, FailedImageWritesNameTheFileAndSayWhy) {
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    const QString photoPath = folder.filePath("photo.png");
    ASSERT_TRUE(image.save(photoPath));
    openFiles({photoPath});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowState().documents().size() == 1u; }));
    document = windowState().activeDocument();
    fill(*document, {0.1f, 0.7f, 0.3f, 1.0f}, std::nullopt, state().gpuContext());
    const QByteArray photoBefore = fileBytes(photoPath);
    const QString noSuchFolder = QString::fromLocal8Bit(std::strerror(ENOENT));

    struct Case {
        const char* what;
        bool readOnlyFolder;
        std::optional<QString> exportPath;  // none: Save, back into the image's file
        QString target;
    };
    const QString missingPhoto = folder.filePath("missing/photo.png");
    const Case cases[] = {
        {"export into a missing folder", false, folder.filePath("missing/photo.jpg"),
         folder.filePath("missing/photo.jpg")},
        {"save back into a file whose folder is gone", false, std::nullopt, missingPhoto},
        {"export into a read-only folder", true, folder.filePath("photo.jpg"),
         folder.filePath("photo.jpg")},
        {"save back into a read-only folder", true, std::nullopt, photoPath},
    };
    for (const Case& c : cases) {
        prompter.warnings.clear();
        std::unique_ptr<ReadOnlyFolder> readOnly;
        QString reason = noSuchFolder;
        if (c.readOnlyFolder) {
            readOnly = std::make_unique<ReadOnlyFolder>(folder.path());
            if (readOnly->canCreateFiles())
                GTEST_SKIP() << "no way to make a folder read-only here";
            reason = readOnly->refusal();
        }
        document->setSourceFileURL(
            QUrl::fromLocalFile(c.target == missingPhoto ? missingPhoto : photoPath));
        if (c.exportPath) {
            prompter.exportAnswer = Prompter::ExportChoice{*c.exportPath, 1};  // JPEG
            pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            pressKey(Qt::Key_S, Qt::ControlModifier);
        }
        ASSERT_EQ(prompter.warnings.size(), 1u) << c.what;
        EXPECT_EQ(prompter.warnings[0].title, c.exportPath ? "Failed to Export" : "Failed to Save")
            << c.what;
        EXPECT_EQ(prompter.warnings[0].text,
                  QStringLiteral("The image could not be written to \u201C%1\u201D: %2.")
                      .arg(c.target, reason))
            << c.what;
        EXPECT_TRUE(document->isDirty()) << c.what;
    }
    EXPECT_EQ(fileBytes(photoPath), photoBefore);
    EXPECT_EQ(filesInFolder(), QStringList({"photo.png"}));
}

TEST_F(SavingUnderFailureTest, ACloseOrQuitAskedForWhileAnotherWaitsIsRefused) {
    ASSERT_NO_FATAL_FAILURE(openEditedDocument(true));
    holdWrites(fileio::writeSnapshot);
    save(Route::saveThenCloseBox);
    // User input is held back while the close waits for the write, but timers and queued
    // calls still run.
    QStringList listedAfterSecondClose;
    QTimer::singleShot(0, window.get(), [&] {
        gate->release();
        EXPECT_FALSE(windowState().closeDocument(document->id()));
        EXPECT_FALSE(windowState().closeAllDocuments());
        EXPECT_FALSE(requestQuit());
        listedAfterSecondClose = documentNames();
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(listedAfterSecondClose, QStringList({"Other", "Holiday"}));
    // The first close went on alone: Holiday closed, Other left open and active.
    EXPECT_EQ(documentNames(), QStringList({"Other"}));
    EXPECT_EQ(windowState().activeDocument(), other);
    EXPECT_TRUE(prompter.askedToSave.isEmpty());
    EXPECT_EQ(quitCount, 0);
}

}  // namespace
}  // namespace velvik::testing
