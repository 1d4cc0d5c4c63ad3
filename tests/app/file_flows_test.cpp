/*
 * Exercises opening, saving, exporting and dropping files against real files in a temporary
 * folder. Most tests press the window's shortcuts and let the fixture's prompter answer the
 * panels, then check its recorded warnings, the documents and the files on disk. Opens and
 * document saves finish in the background, so a test has to wait for them, with waitForOpens or
 * the save queue's waitForIdle, before it looks at their outcome. A few tests run the real file
 * dialogs instead.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "app/EmptyCanvasView.h"
#include "app/ExportFileDialog.h"
#include "app/ExportFormats.h"
#include "app/FileFlows.h"
#include "app/QtPrompter.h"
#include "app/RecentDocuments.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "engine/LayerFolder.h"
#include "fileio/DocumentLoad.h"

namespace velvik::testing {
namespace {

class FileFlowsTest : public ShellFixture {
protected:
    // With no format given Qt chooses it from the file name's suffix, so a name without a suffix,
    // such as "plain", needs one passed in. The picture is 6 x 4 in a single colour.
    QString writeImage(const QString& name, const char* format = nullptr) {
        QImage image(6, 4, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30));
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The stored document is named "Saved" whatever the file is called, so a test can tell a name
    // read from the file from one made out of the path.
    QString writeDocument(const QString& name) {
        const DocumentPtr document =
            Document::create("Saved", 5, 3, ColorMode::rgb8, state().gpuContext());
        const QString path = folder.filePath(name);
        EXPECT_TRUE(state().saveQueue().saveSync(*document, path, state().gpuContext()).ok());
        return path;
    }
    // The file is closed when the local QFile goes out of scope, so the bytes are on disk before a
    // caller opens the path.
    QString writeBytes(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Runs the event loop until the opens under way have finished.
    void waitForOpens(std::size_t documents, std::size_t warnings = 0) {
        // Both numbers are totals reached, not increases: with one document already open, a test
        // that opens two more waits for 3. Running out of time fails the test.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return windowState().documents().size() >= documents &&
                   prompter.warnings.size() >= warnings;
        }));
        // One more pass delivers events still queued when the counts were reached.
        QCoreApplication::processEvents();
    }
    QAction* action(ActionID id) const { return window->actions().action(id); }

    // Removed together with its contents when the test ends, so tests cannot see each other's
    // files.
    QTemporaryDir folder;
};

TEST_F(FileFlowsTest, OpensAMixAndGathersTheFailuresInOneAlert) {
    // Three of these can be opened and two cannot; the folder added below makes a third failure.
    // The positions in the list are used again when the recent files are checked.
    const QStringList paths = {writeDocument("Picture.QUELM"), writeImage("photo.png"),
                               writeBytes("broken.png", "not an image"),
                               writeBytes("copy.png", "PK\x03\x04 a document under an image name"),
                               writeImage("plain", "PNG")};
    QStringList chosen = paths;
    chosen << folder.path();  // a folder is handed to the document loader
    prompter.openPanelAnswer = chosen;
    pressKey(Qt::Key_O, Qt::ControlModifier);
    // Three failures still make one warning, hence the 1.
    waitForOpens(3, 1);

    // The documents come in the order chosen. The first bears the name stored inside its file, not
    // "Picture"; the images take theirs from the file name without the suffix.
    EXPECT_EQ(documentNames(), QStringList({"Saved", "photo", "plain"}));
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Open 3 Files");
    // One line for each failure, in the order chosen, beginning with the file's name.
    const QStringList lines = prompter.warnings[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("broken.png: "));
    EXPECT_TRUE(lines[1].startsWith("copy.png: "));
    EXPECT_TRUE(lines[2].startsWith(QFileInfo(folder.path()).fileName() + ": "));

    // The opened files are recent, most recent first, in the Open Recent menu.
    EXPECT_EQ(state().recentDocuments().paths().mid(0, 3),
              QStringList({chosen[4], chosen[1], chosen[0]}));
    QMenu* recent = window->actions().openRecentMenu();
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(recent->actions()[0]->text(), "plain");
    recent->actions().last()->trigger();  // "Clear Menu"
    EXPECT_TRUE(state().recentDocuments().paths().isEmpty());
    EXPECT_FALSE(recent->isEnabled());
}

// Runs the real open panel, lets `drive` act on it once it is up, and answers what the panel
// returned.
QStringList runRealOpenPanel(const std::function<void(QFileDialog&)>& drive) {
    // The panel runs its own event loop and does not return until closed, so the test reaches it
    // through a timer that looks every 10 ms for an active modal file dialog.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before drive is called: drive may run the event loop while it waits, and the
            // timer would then fire again and start a second drive.
            poll.stop();
            drive(*panel);
        }
    });
    poll.start();
    return QtPrompter().runOpenPanel();
}

TEST_F(FileFlowsTest, EveryNameTypedInTheOpenPanelOpensOrIsListedAsAFailure) {
    // Three kinds of name: an image with its suffix, a file that is no image, and an image without
    // a suffix.
    const QString listed = writeImage("c.png");
    const QString unreadable = writeBytes("noext", "not an image");
    const QString plain = writeImage("plain", "PNG");
    const QStringList chosen = runRealOpenPanel([&](QFileDialog& panel) {
        panel.setDirectory(folder.path());
        // Typed once the folder is listed, as a user would: the panel then picks out the one
        // name its filter shows.
        auto* list = panel.findChild<QListView*>(QStringLiteral("listView"));
        // "listView" and "fileNameEdit" are the object names of widgets inside Qt's own file
        // dialog; a native platform dialog would not have them.
        auto* field = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!list || !field) {
            ADD_FAILURE() << "the panel has no file list or name field";
            // The panel must be closed even on this path, or runOpenPanel would wait for ever.
            panel.reject();
            return;
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }));
        field->setFocus();
        // Names in double quotes with spaces between them are how Qt's dialog takes several files
        // from its name field.
        field->setText(R"("c.png" "noext" "plain")");
        // accept is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(&panel, "accept");
    });
    EXPECT_EQ(chosen, QStringList({listed, unreadable, plain}));

    // The panel's answer goes on into the normal open path: two files open and "noext" ends up in
    // the alert.
    openFiles(chosen);
    waitForOpens(2, 1);
    EXPECT_EQ(documentNames(), QStringList({"c", "plain"}));
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Open");
    EXPECT_TRUE(prompter.warnings[0].text.startsWith("noext: "));
    // A lone failure stays on one line, unlike the list given for several.
    EXPECT_FALSE(prompter.warnings[0].text.contains('\n'));
}

TEST_F(FileFlowsTest, OneFailureIsFailedToOpen) {
    openFiles({writeBytes("bad.quelm", "garbage")});
    waitForOpens(0, 1);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Open");
    EXPECT_TRUE(prompter.warnings[0].text.startsWith("bad.quelm: "));
    // An empty list, as from a cancelled panel, must not raise an alert of its own.
    openFiles({});
    EXPECT_EQ(prompter.warnings.size(), 1u);
}

TEST_F(FileFlowsTest, SaveInPlaceIgnoresTheExtensionsCase) {
    const QString path = writeDocument("Sketch.QUELM");
    openFiles({path});
    waitForOpens(1);
    const DocumentPtr document = windowState().activeDocument();
    // An edit is needed so that there is something to save and new pixels to look for in the file.
    fill(*document, {0, 0, 1, 1}, std::nullopt, state().gpuContext());
    pressKey(Qt::Key_S, Qt::ControlModifier);
    // The document counts as clean as soon as the save has been handed to the queue; the write
    // itself is waited for below.
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(prompter.savePanelProposals.isEmpty());
    state().saveQueue().waitForIdle();
    // A failure would be reported through the event loop, so events are run before the warnings
    // are declared empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompter.warnings.empty());
    // Reads the file afresh from disk, so the comparison covers what was written and not what is
    // in memory.
    fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(path, state().gpuContext());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(textureBytes(*Document::allLayers((*loaded)->rootNodes())[0]->texture()),
              textureBytes(*Document::allLayers(document->rootNodes())[0]->texture()));
}

TEST_F(FileFlowsTest, AFailedBackgroundSaveMakesTheDocumentDirtyAgain) {
    const QString path = writeDocument("Gone.quelm");
    openFiles({path});
    waitForOpens(1);
    const DocumentPtr document = windowState().activeDocument();
    // The folder "missing" does not exist, so the background write is bound to fail.
    document->setSourceFileURL(QUrl::fromLocalFile(folder.filePath("missing/Gone.quelm")));
    fill(*document, {0, 0, 1, 1}, std::nullopt, state().gpuContext());
    pressKey(Qt::Key_S, Qt::ControlModifier);
    state().saveQueue().waitForIdle();
    // waitForIdle covers the work in the queue, but the alert arrives through the event loop,
    // which has to run for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter.warnings.empty(); }));
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Save");
    // The document must end up dirty, so that closing it later still asks about the unsaved edit.
    EXPECT_TRUE(document->isDirty());
}

TEST_F(FileFlowsTest, SinglePlainLayerImagesAreWrittenBackInTheirFormat) {
    const QString path = writeImage("photo.png");
    openFiles({path});
    waitForOpens(1);
    const DocumentPtr document = windowState().activeDocument();
    // Red replaces the green the image was written with, so an old picture left on disk cannot
    // pass.
    fill(*document, {1, 0, 0, 1}, std::nullopt, state().gpuContext());
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(prompter.warnings.empty());
    EXPECT_TRUE(prompter.savePanelProposals.isEmpty());
    // Read straight after the key press with no wait for the queue: an image save must be complete
    // when the shortcut returns.
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    const QImage written = reader.read();
    EXPECT_EQ(written.pixelColor(2, 2), QColor(255, 0, 0));  // the new pixels, not stale ones
    EXPECT_EQ(document->sourceFileFormat(), std::optional(ImageFileFormat::png));
}

TEST_F(FileFlowsTest, OtherDocumentsFallToSaveAs) {
    const QString png = writeImage("photo.png");
    openFiles({png});
    waitForOpens(1);
    const DocumentPtr document = windowState().activeDocument();
    // A second layer cannot be kept in a PNG, so Save may no longer write back to the image and
    // asks for a document file instead.
    addLayer(*document, "Layer", state().gpuContext());
    // The image's bytes are taken before the save, to prove afterwards that the file was not
    // touched.
    const QByteArray before = [&] {
        QFile file(png);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const QString target = folder.filePath("photo.quelm");
    prompter.savePanelAnswers = {target};
    pressKey(Qt::Key_S, Qt::ControlModifier);
    // The proposal keeps the document's name and puts the document extension in place of the
    // image's.
    EXPECT_EQ(prompter.savePanelProposals, QStringList({"photo.quelm"}));
    EXPECT_EQ(document->sourceFileURL(), QUrl::fromLocalFile(target));
    // The document now belongs to the new file: with the image format cleared, the next plain save
    // goes to the document file and not to the PNG.
    EXPECT_FALSE(document->sourceFileFormat().has_value());
    EXPECT_FALSE(document->isDirty());
    state().saveQueue().waitForIdle();
    QFile original(png);
    original.open(QIODevice::ReadOnly);
    EXPECT_EQ(original.readAll(), before);  // the PNG is left alone
    EXPECT_TRUE(fileio::loadDocumentSync(target, state().gpuContext()).ok());

    // An image of a type Velvik cannot write back (HEIC) asks too; a cancelled panel changes
    // nothing.
    const DocumentPtr heic = addDocument("camera");
    // The path alone decides here; no such file is written by the test.
    heic->setSourceFileURL(QUrl::fromLocalFile(folder.filePath("camera.heic")));
    heic->setIsDirty(true);
    pressKey(Qt::Key_S, Qt::ControlModifier);
    // The single panel answer was used up above, so this second panel counts as cancelled.
    EXPECT_EQ(prompter.savePanelProposals.last(), "camera.quelm");
    EXPECT_TRUE(heic->isDirty());
    EXPECT_EQ(heic->name(), "camera");
}

TEST_F(FileFlowsTest, ExportWritesEachFormatAndLeavesTheDocumentAlone) {
    const DocumentPtr document = addDocument("Sketch");
    addLayer(*document, "Layer", state().gpuContext());
    document->setIsDirty(true);
    const char* readerFormats[] = {"png", "jpeg", "tiff", "gif", "bmp"};
    // The index stands for the same format in three places: the export format table, the panel's
    // answer and the expected reader names. Their orders must stay alike.
    for (int index = 0; index < 5; ++index) {
        const QString path =
            folder.filePath("Sketch." + exportFormats()[static_cast<std::size_t>(index)].extension);
        prompter.exportAnswer = Prompter::ExportChoice{path, index};
        pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), readerFormats[index]) << path.toStdString();
        // 16 x 16 is the size addDocument gives when none is passed.
        EXPECT_EQ(reader.size(), QSize(16, 16));
    }
    EXPECT_EQ(prompter.exportPanelBaseNames.first(), "Sketch");
    EXPECT_TRUE(prompter.warnings.empty());
    // Exporting is not saving: the document stays dirty and takes on no source file.
    EXPECT_TRUE(document->isDirty());
    EXPECT_FALSE(document->sourceFileURL().has_value());

    // Points into a folder that does not exist, so the write fails and must be reported.
    prompter.exportAnswer = Prompter::ExportChoice{folder.filePath("missing/Sketch.png"), 0};
    pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Export");
}

// The tree as text: names, kinds, properties and a digest of every layer's pixels.
QString describeTree(const std::vector<LayerNode>& nodes) {
    QStringList parts;
    for (const LayerNode& node : nodes) {
        if (node.isFolder()) {
            const LayerFolder& folder = *node.folder();
            // Children are described by the same function and set in brackets, so a layer moved
            // out of its folder changes the text too.
            parts << QStringLiteral("folder %1 %2 %3 %4 [%5]")
                         .arg(folder.name())
                         .arg(folder.opacity())
                         .arg(rawValue(folder.blendMode()))
                         .arg(folder.isVisible())
                         .arg(describeTree(folder.children()));
        } else {
            const Layer& layer = *node.layer();
            // The pixels go in as a hash, which keeps the text short while a changed byte would
            // still be expected to show. qHash uses the same default seed for both descriptions.
            const std::vector<std::byte> bytes = textureBytes(*layer.texture());
            parts << QStringLiteral("layer %1 %2 %3 %4 %5 %6")
                         .arg(layer.name())
                         .arg(layer.opacity())
                         .arg(rawValue(layer.blendMode()))
                         .arg(layer.isVisible())
                         .arg(layer.isLocked())
                         .arg(qHash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size()))));
        }
    }
    return parts.join(QStringLiteral("; "));
}

TEST_F(FileFlowsTest, ADocumentSavedClosedAndOpenedAgainIsIdentical) {
    const DocumentPtr document = addDocument("Tree", 12, 9, ColorMode::rgb16);
    fill(*document, {0.25f, 0.5f, 0.75f, 1.0f}, std::nullopt, state().gpuContext());
    addFolder(*document, "Folder");
    addLayer(*document, "Inner", state().gpuContext());
    fill(*document, {1.0f, 0.0f, 0.0f, 0.5f}, std::nullopt, state().gpuContext());
    // The layer just added is the selected one, so these changes apply to "Inner".
    const std::shared_ptr<Layer> inner = document->selectedLayer()->layer();
    inner->setOpacity(0.5f);
    inner->setBlendMode(BlendMode::multiply);
    inner->setIsVisible(false);
    inner->setIsLocked(true);
    // Taken before saving, as the reference for the tree read back from the file.
    const QString expected = describeTree(document->rootNodes());

    const QString path = folder.filePath("Tree.quelm");
    prompter.savePanelAnswers = {path};
    pressKey(Qt::Key_S, Qt::ControlModifier);  // never saved: Save falls to Save As
    state().saveQueue().waitForIdle();
    // Lets a failed save put up its warning before the list is checked and the document closed.
    QCoreApplication::processEvents();
    ASSERT_TRUE(prompter.warnings.empty());
    pressKey(Qt::Key_Escape);  // nothing selected: changes nothing
    // The document is clean after the save, so closing must succeed without asking.
    EXPECT_TRUE(windowState().closeDocument(document->id()));
    EXPECT_TRUE(prompter.askedToSave.isEmpty());

    openFiles({path});
    waitForOpens(1);
    const DocumentPtr reopened = windowState().activeDocument();
    EXPECT_EQ(reopened->name(), "Tree");
    EXPECT_EQ(reopened->canvasWidth(), 12);
    EXPECT_EQ(reopened->colorMode(), ColorMode::rgb16);
    EXPECT_EQ(describeTree(reopened->rootNodes()), expected);
}

TEST(ExportFileDialogTest, TheNameFollowsTheFormatPopUp) {
    ExportFileDialog dialog({}, "Sketch");
    EXPECT_EQ(dialog.formatIndex(), 0);
    EXPECT_EQ(dialog.fileNameText(), "Sketch.png");
    dialog.formatPopUp()->setCurrentIndex(1);
    EXPECT_EQ(dialog.fileNameText(), "Sketch.jpg");
    EXPECT_EQ(dialog.nameFilters(), QStringList({exportFormats()[1].nameFilter}));
    // A name put in by hand does not survive a change of format: the name is built anew from the
    // base name given to the constructor, hence "Sketch.tiff".
    dialog.selectFile("Typed.jpg");
    dialog.formatPopUp()->setCurrentIndex(2);
    EXPECT_EQ(dialog.fileNameText(), "Sketch.tiff");
}

TEST(ExportFormatsTest, TheFileNameAgreesWithTheFormat) {
    // These values are used as indices into exportFormats(), so their order has to match that
    // table.
    enum Row { png, jpeg, tiff, gif, bmp };
    // The format's own extension is kept in either spelling and in capitals. The extension of
    // another image or of a document is replaced. Other endings count as part of the name:
    // "my.photo" becomes "my.photo.jpg", and a leading full stop does not start an extension. Full
    // stops in a folder's name are left alone.
    const struct {
        Row format;
        QString typed;
        QString written;
    } cases[] = {
        {jpeg, "picture.jpg", "picture.jpg"},    // the format's own extension
        {jpeg, "picture.jpeg", "picture.jpeg"},  // its other spelling
        {jpeg, "picture.JPG", "picture.JPG"},    // in capitals
        {tiff, "scan.tif", "scan.tif"},
        {jpeg, "picture.png", "picture.jpg"},  // another image format's extension
        {png, "picture.JPEG", "picture.png"},
        {tiff, "scan.gif", "scan.tiff"},
        {bmp, "photo.heic", "photo.bmp"},  // a format Velvik reads but does not export
        {png, "Sketch.quelm", "Sketch.png"},
        {jpeg, "picture", "picture.jpg"},  // no extension
        {gif, "picture.", "picture.gif"},
        {jpeg, "my.photo", "my.photo.jpg"},  // a full stop inside the name
        {png, ".hidden", ".hidden.png"},
        {jpeg, "/tmp/a.b/picture", "/tmp/a.b/picture.jpg"},  // a full stop in a folder's name
        {jpeg, "/tmp/a.b/picture.PNG", "/tmp/a.b/picture.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathForExportFormat(c.typed, exportFormats()[c.format]), c.written)
            << c.typed.toStdString() << " as " << exportFormats()[c.format].label.toStdString();
    }
}

TEST(ExportFileDialogTest, SaveMakesATypedNameAgreeWithTheFormat) {
    QTemporaryDir folder;
    // A folder whose name looks like an image file, for the second half of the test.
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub.png"));
    ExportFileDialog dialog(folder.path(), "Sketch");
    dialog.formatPopUp()->setCurrentIndex(1);  // JPEG
    dialog.selectFile("picture.png");
    // Invoked by name because accept is protected; it stands for a press of Save.
    QMetaObject::invokeMethod(&dialog, "accept");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList({folder.filePath("picture.jpg")}));

    // A folder's name opens the folder; it is not made into a file name.
    ExportFileDialog intoFolder(folder.path(), "Sketch");
    intoFolder.selectFile("sub.png");
    QMetaObject::invokeMethod(&intoFolder, "accept");
    // The dialog has to stay open and move into the folder, as file dialogs do when a folder is
    // chosen.
    EXPECT_NE(intoFolder.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(intoFolder.directory()).absolutePath(),
              QDir(folder.filePath("sub.png")).absolutePath());
}

TEST_F(FileFlowsTest, ExportWritesTheFileNamedForItsFormat) {
    addDocument("Sketch");
    // The prompter answers directly with a PNG name for the JPEG format, so the correction is made
    // in the export flow as well and does not depend on the real dialog.
    prompter.exportAnswer = Prompter::ExportChoice{folder.filePath("picture.png"), 1};  // JPEG
    pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(prompter.warnings.empty());
    EXPECT_FALSE(QFile::exists(folder.filePath("picture.png")));
    EXPECT_EQ(QImageReader(folder.filePath("picture.jpg")).format(), "jpeg");
}

TEST_F(FileFlowsTest, SaveAndExportPanelsOpenBesideTheDocumentsFileOrWhereTheLastOneSaved) {
    const QDir root(folder.path());
    // "gone", used further down, is deliberately not among these.
    for (const char* sub : {"art", "photos", "new", "exports"})
        ASSERT_TRUE(root.mkdir(sub));
    const auto saveAs = [&] { pressKey(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); };
    const auto exportImage = [&] { pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); };

    // Before any panel chose a file, a new document's panels open in the user's own folder,
    // whatever folder the program was started in.
    const DocumentPtr untitled = addDocument("Untitled");
    saveAs();  // cancelled
    exportImage();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the system's documents folder does not exist.
    const QString userFolder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(prompter.savePanelFolders, QStringList({userFolder}));
    EXPECT_EQ(prompter.exportPanelFolders, QStringList({userFolder}));

    // Beside the file the document came from: a document file, an image.
    openFiles({writeDocument("art/Art.quelm"), writeImage("photos/photo.png")});
    // Three, because the untitled document is already open and stays first in the list.
    waitForOpens(3);
    const DocumentPtr art = windowState().documents()[1];
    for (const DocumentPtr& document : {art, windowState().documents()[2]}) {
        windowState().activateDocument(document->id());
        saveAs();
        exportImage();
    }
    // The first entry belongs to the untitled document's panel above and is skipped.
    EXPECT_EQ(prompter.savePanelFolders.mid(1),
              QStringList({root.filePath("art"), root.filePath("photos")}));
    // The proposals follow the documents' names, so the file Art.quelm gives "Saved.quelm".
    EXPECT_EQ(prompter.savePanelProposals.mid(1), QStringList({"Saved.quelm", "photo.quelm"}));
    EXPECT_EQ(prompter.exportPanelFolders.mid(1),
              QStringList({root.filePath("art"), root.filePath("photos")}));
    EXPECT_EQ(prompter.exportPanelBaseNames.mid(1), QStringList({"Saved", "photo"}));

    // A document without a file of its own, or whose folder is gone, opens where a save or
    // export panel last chose a file.
    windowState().activateDocument(untitled->id());
    // Saving into "new" makes it the folder that later panels fall back on.
    prompter.savePanelAnswers = {root.filePath("new/Untitled.quelm")};
    saveAs();
    state().saveQueue().waitForIdle();
    const DocumentPtr second = addDocument("Second");
    saveAs();
    EXPECT_EQ(prompter.savePanelFolders.last(), root.filePath("new"));
    prompter.exportAnswer = Prompter::ExportChoice{root.filePath("exports/Second.png"), 0};
    exportImage();
    // The folder is recorded as the panel opens, before its answer takes effect, so this is still
    // "new". The folder "exports" shows from the next panel on.
    EXPECT_EQ(prompter.exportPanelFolders.last(), root.filePath("new"));
    // The document now has a source file, but its folder does not exist, so the panel falls back
    // on "exports".
    second->setSourceFileURL(QUrl::fromLocalFile(root.filePath("gone/Second.png")));
    saveAs();
    EXPECT_EQ(prompter.savePanelFolders.last(), root.filePath("exports"));
    // The panel of the unsaved-changes question too.
    const DocumentPtr third = addDocument("Third");
    third->setIsDirty(true);
    prompter.saveAnswers = {Prompter::UnsavedChangesAnswer::save};
    EXPECT_FALSE(windowState().closeDocument(third->id()));  // its panel is cancelled
    EXPECT_EQ(prompter.savePanelFolders.last(), root.filePath("exports"));
    EXPECT_EQ(prompter.savePanelProposals.last(), "Third.quelm");
    EXPECT_TRUE(prompter.warnings.empty());
}

// The real panels open in the folder and with the name they are given.
TEST_F(FileFlowsTest, TheRealSaveAndExportPanelsShowTheFolderAndNameTheyAreGiven) {
    QString shownFolder;
    QString shownName;
    const auto lookAndCancel = [&] {
        // Queued before the panel is opened and run by the panel's own event loop. The variables
        // it fills outlive it, since the panel call returns after it is done.
        QTimer::singleShot(0, [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel) {
                ADD_FAILURE() << "no panel";
                return;
            }
            shownFolder = panel->directory().absolutePath();
            if (const auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                shownName = field->text();
            // Closes the panel, which lets the blocked call return with no path.
            panel->reject();
        });
    };
    QtPrompter real;
    lookAndCancel();
    EXPECT_EQ(real.runSavePanel(folder.path(), "Sketch.quelm"), std::nullopt);
    EXPECT_EQ(shownFolder, folder.path());
    EXPECT_EQ(shownName, "Sketch.quelm");
    lookAndCancel();
    EXPECT_EQ(real.runExportPanel(folder.path(), "Sketch"), std::nullopt);
    EXPECT_EQ(shownFolder, folder.path());
    // The export panel is given a bare base name and adds the first format's extension itself.
    EXPECT_EQ(shownName, "Sketch.png");
}

TEST_F(FileFlowsTest, DropsOnTheEmptyViewOpenAfterTheDropReturns) {
    const QString document = writeDocument("art.quelm");
    const QString image = writeImage("photo.PNG");
    const QString bitmap = writeImage("scan.bmp");
    // The events below hold just a pointer to the data, so it has to live until both have been
    // sent.
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(document), QUrl::fromLocalFile(bitmap), QUrl::fromLocalFile(image)});
    EmptyCanvasView* view = window->emptyCanvasView();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not return to the event loop, so the check right after
    // the drop still sees the state inside it.
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(windowState().documents().empty());  // nothing opened inside the drop
    waitForOpens(2);
    // Sorted so that the test does not depend on which file finishes first; capitals sort before
    // small letters, hence "Saved" first.
    QStringList names = documentNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"Saved", "photo"}));  // the BMP is not taken
}

}  // namespace
}  // namespace velvik::testing

namespace velvik::testing {
namespace {

TEST_F(FileFlowsTest, ImagesDroppedOnTheCanvasAreImportedAndNotedByTheWindow) {
    const QString image = writeImage("photo.JPG", "JPEG");
    // Unlike the drops on the empty view, the results are checked right after the calls, with no
    // wait in between.
    importDroppedImage(image);
    importDroppedImage(writeBytes("broken.png", "nothing"));
    // The broken file opens no document and is not noted as recent; it shows up just as the one
    // warning.
    EXPECT_EQ(documentNames(), QStringList({"photo"}));
    // The window's handler notes the file as recent.
    EXPECT_EQ(state().recentDocuments().paths(), QStringList({image}));
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Open Image");
}

}  // namespace
}  // namespace velvik::testing
