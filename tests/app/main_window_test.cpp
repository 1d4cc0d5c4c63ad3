/*
 * Exercises the main window as a user would: opening, saving and closing documents, quitting, and
 * using the About window and the status bar. Dialogs are answered by a scripted prompter: a test
 * fills its answer lists before acting, then reads back what was asked, proposed or warned about.
 * Quitting is counted in quitCount rather than carried out, except in the one test that runs the
 * real event loop. Saved files are loaded again and compared layer by layer, so a test covers what
 * reached the disk and not just the state of the window.
 */
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "ShellFixture.h"
#include "app/AboutWindow.h"
#include "app/AppActions.h"
#include "app/ContentView.h"
#include "app/DocumentTabBar.h"
#include "app/EmptyCanvasView.h"
#include "app/FileActivity.h"
#include "app/RecentDocuments.h"
#include "app/StatusBarPane.h"
#include "app/VelvikApplication.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentLoad.h"

namespace velvik::testing {
namespace {

using Answer = Prompter::UnsavedChangesAnswer;

// Adds to the shared shell fixture the one question several views have to answer together.
class MainWindowTest : public ShellFixture {
protected:
    // Tests both views, because they must exclude each other: an empty view lying over a visible
    // canvas would not count.
    bool showsEmptyCanvasView() const {
        return window->emptyCanvasView()->isVisible() &&
               !window->contentView()->canvasPane().widget->isVisible();
    }
};

TEST_F(MainWindowTest, WithoutDocumentsShowsOnlyTheEmptyCanvasView) {
    EXPECT_TRUE(showsEmptyCanvasView());
    EXPECT_FALSE(window->contentView()->tabBar()->isVisible());
    QStringList texts;
    for (const QLabel* label : window->emptyCanvasView()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("No Document Open"));

    // The first document must switch all three views at once: tabs and canvas on, empty view off.
    addDocument("One");
    EXPECT_TRUE(window->contentView()->tabBar()->isVisible());
    EXPECT_TRUE(window->contentView()->canvasPane().widget->isVisible());
    EXPECT_FALSE(window->emptyCanvasView()->isVisible());
}

TEST_F(MainWindowTest, TheEmptyCanvasViewDrawsItsSymbolAboveTheTextsAtEveryScale) {
    EmptyCanvasView* view = window->emptyCanvasView();
    const QLabel* title = nullptr;
    // The title is found by its text, so the test does not depend on how the labels are nested.
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == "No Document Open")
            title = label;
    }
    ASSERT_NE(title, nullptr);
    // The symbol's colour is the hint's dimmed text colour, laid over the view's background.
    QImage reference(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The placeholder colour may be translucent. Painting it over the window colour in the same
    // pixel format as the rendered image gives the exact blended value to search for.
    reference.fill(view->palette().color(QPalette::Window));
    // The temporary painter is destroyed at the end of this statement, so the drawing is finished
    // before the pixel is read.
    QPainter(&reference).fillRect(0, 0, 1, 1, view->palette().color(QPalette::PlaceholderText));
    const QRgb symbolColour = reference.pixel(0, 0);
    int pixelsAtScaleOne = 0;
    for (const int scale : {1, 2}) {
        // The image has scale times the pixels in each direction, and the device pixel ratio keeps
        // the view drawing in its usual units.
        QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        view->render(&image);
        int above = 0;
        // The label's top is converted to image rows: a title at y = 100 starts at row 200 at
        // scale 2. Counting stops there, so text in the same dimmed colour is left out.
        const int titleTop = title->mapTo(view, QPoint(0, 0)).y() * scale;
        for (int y = 0; y < titleTop; ++y) {
            for (int x = 0; x < image.width(); ++x)
                above += image.pixel(x, y) == symbolColour ? 1 : 0;
        }
        // Drawn at the display's resolution: four times the full pixels at twice the scale.
        EXPECT_GT(above, 150) << scale;
        // Twice the scale means about four times the area. Blended edge pixels do not match the
        // colour exactly and their share varies, so the check asks only for more than three times.
        if (scale == 1)
            pixelsAtScaleOne = above;
        else
            EXPECT_GT(above, 3 * pixelsAtScaleOne) << scale;
    }
}

TEST_F(MainWindowTest, UiTestingOpensTheTestDocumentInOneTab) {
    const LaunchOptions options = parseLaunchOptions({"velvik", "--uitesting"});
    EXPECT_TRUE(options.uiTesting);
    EXPECT_TRUE(options.files.isEmpty());
    // Launching with the parsed options is what creates the document; the test adds none itself.
    finishLaunching(options);
    ASSERT_EQ(windowState().documents().size(), 1u);
    const DocumentPtr document = windowState().activeDocument();
    EXPECT_EQ(document->name(), "Test");
    EXPECT_EQ(document->canvasWidth(), 256);
    EXPECT_EQ(document->canvasHeight(), 256);
    EXPECT_EQ(document->colorMode(), ColorMode::rgb16);
    const QList<DocumentTab*> tabs = window->contentView()->tabBar()->tabs();
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs[0]->title(), "Test");
}

TEST(LaunchOptionsTest, FilesAndOptions) {
    EXPECT_FALSE(parseLaunchOptions({"velvik"}).uiTesting);
    // A shortened option is not taken for the full one.
    EXPECT_FALSE(parseLaunchOptions({"velvik", "--uitest"}).uiTesting);
    const LaunchOptions options =
        parseLaunchOptions({"velvik", "/tmp/a.quelm", "--", "--uitesting", "-x.png"});
    // After "--" the same word is a file name, so the switch stays off.
    EXPECT_FALSE(options.uiTesting);
    // Relative names are resolved against the current folder, so "-x.png" becomes an absolute path
    // that can no longer be mistaken for an option. A path that is already absolute stays as it
    // is.
    EXPECT_EQ(options.files,
              QStringList({"/tmp/a.quelm", QDir::current().absoluteFilePath("--uitesting"),
                           QDir::current().absoluteFilePath("-x.png")}));
}

TEST_F(MainWindowTest, CloseBoxClosesTheActiveDocumentThenQuits) {
    addDocument("First");
    const DocumentPtr second = addDocument("Second");
    second->setIsDirty(true);
    // Second was added last and is active, so the close box concerns it, and being dirty it brings
    // up the question.
    prompter.saveAnswers = {Answer::cancel};
    EXPECT_FALSE(window->close());  // the dirty one stays, and so does the window
    EXPECT_EQ(documentNames(), QStringList({"First", "Second"}));
    prompter.saveAnswers = {Answer::dontSave};
    // Returns false although the document does close: the close box used up its effect on the tab,
    // and the window stays.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(documentNames(), QStringList({"First"}));
    // First is clean and closes without needing an answer.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(documentNames().isEmpty());
    EXPECT_EQ(quitCount, 0);
    // Only with no document left is the close accepted, and that is also what asks to quit.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(quitCount, 1);
}

TEST_F(MainWindowTest, QuitAsksAboutDirtyDocumentsInTabOrderAndStopsAtTheFirstCancel) {
    const DocumentPtr first = addDocument("First");
    addDocument("Second");
    const DocumentPtr third = addDocument("Third");
    first->setIsDirty(true);
    third->setIsDirty(true);
    // Used up in order: First gets dontSave, Second is clean and never asked about, Third gets
    // cancel.
    prompter.saveAnswers = {Answer::dontSave, Answer::cancel};
    pressKey(Qt::Key_Q, Qt::ControlModifier);  // File > Quit
    EXPECT_EQ(prompter.askedToSave, QStringList({"First", "Third"}));
    EXPECT_EQ(quitCount, 0);
    // Answering dontSave for First must not close it at once, since the cancel that follows calls
    // off the whole quit.
    EXPECT_EQ(documentNames(), QStringList({"First", "Second", "Third"}));
    EXPECT_TRUE(first->isDirty());

    // The cancelled attempt remembers nothing, so both dirty documents are asked about again and
    // two answers are needed.
    prompter.saveAnswers = {Answer::dontSave, Answer::dontSave};
    pressKey(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitCount, 1);
}

TEST_F(MainWindowTest, CloseTimeSaveWritesAFileThatLoadsBackIdentical) {
    QTemporaryDir folder;
    const DocumentPtr document = addDocument("Holiday", 8, 6);
    addLayer(*document, "Layer", state().gpuContext());
    fill(*document, {0.2f, 0.4f, 0.6f, 1.0f}, std::nullopt, state().gpuContext());
    ASSERT_TRUE(document->isDirty());
    const QString path = folder.filePath("Holiday.quelm");
    // Closing a document that has never been saved asks twice: whether to save, then where. Each
    // question takes its answer from its own list.
    prompter.saveAnswers = {Answer::save};
    prompter.savePanelAnswers = {path};
    EXPECT_TRUE(windowState().closeDocument(document->id()));
    // The proposed name is the document's name with the extension added.
    EXPECT_EQ(prompter.savePanelProposals, QStringList({"Holiday.quelm"}));
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(document->sourceFileURL(), QUrl::fromLocalFile(path));

    fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(path, state().gpuContext());
    ASSERT_TRUE(loaded.ok());
    const DocumentPtr copy = *loaded;
    // The layer a new document starts with and the one added above. The count is asserted first
    // because the loop indexes both lists together.
    ASSERT_EQ(Document::allLayers(copy->rootNodes()).size(), 2u);
    const auto layers = Document::allLayers(document->rootNodes());
    const auto copies = Document::allLayers(copy->rootNodes());
    // Compares by position, so a file that stored the layers in another order would fail as well.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(copies[i]->name(), layers[i]->name());
        EXPECT_EQ(textureBytes(*copies[i]->texture()), textureBytes(*layers[i]->texture()));
    }
}

TEST_F(MainWindowTest, AFailedCloseTimeSaveKeepsTheDocumentOpenAndDirty) {
    const DocumentPtr document = addDocument("Holiday");
    document->setIsDirty(true);
    prompter.saveAnswers = {Answer::save};
    // The folder does not exist, so the write fails after the user has chosen a path.
    prompter.savePanelAnswers = {QStringLiteral("/nonexistent-folder/Holiday.quelm")};
    EXPECT_FALSE(windowState().closeDocument(document->id()));
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Save");
    // The failed save must leave no trace: taking over the name or path, or clearing the dirty
    // flag, would let a later close drop the work without asking.
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->name(), "Holiday");
    EXPECT_FALSE(document->sourceFileURL().has_value());
    EXPECT_EQ(documentNames(), QStringList({"Holiday"}));
}

TEST_F(MainWindowTest, QuitWithADocumentOpenEndsTheProgramAndClosesNothing) {
    // An empty function takes the place of the one that counts, so requestQuit() really ends the
    // event loop below.
    setQuitFunction({});  // the program's own quit, in the application's own event loop
    addDocument("Open");
    // Fires only once exec() is running, because there has to be a loop for the quit to end.
    QTimer::singleShot(0, window.get(), [] { EXPECT_TRUE(requestQuit()); });
    // Only reached when the quit was refused.
    bool refused = false;
    // Keeps a refused quit from hanging the test. The window is the timer's context, so the timer
    // goes with it and cannot write to the local flag after the test has returned.
    QTimer::singleShot(30000, window.get(), [&refused] {
        refused = true;
        QApplication::exit(1);
    });
    // An accepted quit gives 0, and the timeout gives 1.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(refused);
    EXPECT_EQ(documentNames(), QStringList({"Open"}));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, QuittingDuringABackgroundSaveLeavesACompleteFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Big.quelm");
    // Larger than the other documents here, to give the background save more to write when the
    // quit comes.
    const DocumentPtr document = addDocument("Big", 512, 512, ColorMode::rgb16);
    fill(*document, {0.9f, 0.1f, 0.3f, 1.0f}, std::nullopt, state().gpuContext());
    prompter.savePanelAnswers = {path};
    pressKey(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);  // Save As: background save
    // The document counts as clean once the save has been handed over, even if the file is still
    // being written. Quitting therefore cannot go by the dirty flag and has to wait for the queue.
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(requestQuit());  // no prompt: the document is clean
    EXPECT_EQ(quitCount, 1);
    // requestQuit returned only once the file was in place.
    EXPECT_FALSE(state().saveQueue().isSaving());
    // Loading the file and comparing its pixels would reveal one that was cut short by the quit.
    fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(path, state().gpuContext());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(textureBytes(*Document::allLayers((*loaded)->rootNodes())[0]->texture()),
              textureBytes(*Document::allLayers(document->rootNodes())[0]->texture()));
}

TEST_F(MainWindowTest, NotificationHubActsOnTheActiveDocument) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Without a document every request does nothing.
    for (const QString& name : {notifications::deselect, notifications::clearSelection,
                                notifications::fillWithForegroundColor,
                                notifications::freeTransform, notifications::commitMRUCycle})
        center.post(name);
    // The posted freeTransform must not have changed the tool, which is still the hand.
    EXPECT_EQ(state().toolState().currentTool(), Tool::hand);

    const DocumentPtr document = addDocument("Doc");
    document->setForegroundColor(QColor(255, 0, 0));
    center.post(notifications::fillWithForegroundColor);
    // Each request must end up as an ordinary undoable command, so the name of the top step tells
    // which one ran.
    EXPECT_EQ(document->undoStack().undoActionName(), std::optional<QString>("Fill"));
    center.post(notifications::clearSelection);
    EXPECT_EQ(document->undoStack().undoActionName(), std::optional<QString>("Clear"));

    state().toolState().selectTool(Tool::move);
    center.post(notifications::freeTransform);
    center.post(notifications::freeTransform);  // already current: not pushed twice
    // Free transform is put on top of the move tool rather than replacing it, and posting it twice
    // adds it once.
    EXPECT_EQ(state().toolState().toolStack(),
              (std::vector<Tool>{Tool::move, Tool::freeTransform}));

    // A created document is added and made active, and is not noted as recent.
    const DocumentPtr created =
        Document::create("New", 4, 4, ColorMode::rgb8, state().gpuContext());
    // The notification carries a plain pointer, while created holds the document; the window state
    // must come to share that same document.
    center.post(notifications::createdNewDocument, created.get());
    EXPECT_EQ(windowState().activeDocument(), created);
    EXPECT_TRUE(state().recentDocuments().paths().isEmpty());
    center.post(notifications::createdNewDocument, nullptr);  // ignored
    // Doc and New; the null post has added nothing.
    EXPECT_EQ(windowState().documents().size(), 2u);
}

}  // namespace
}  // namespace velvik::testing

namespace velvik::testing {
namespace {

TEST_F(MainWindowTest, ANewMainWindowStartsAtTheLastSize) {
    window->resize(900, 640);
    // Lets the resize reach the window before it closes, so that the new size is the one
    // remembered.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->close());  // no document: the window closes (and asks to quit)
    // A second window built from nothing but the remembered state, as at the next start.
    MainWindow next;
    EXPECT_EQ(next.size(), QSize(900, 640));
}

TEST_F(MainWindowTest, AboutWindowIsOneFixedWindow) {
    pressKey(Qt::Key_Q, Qt::NoModifier);  // nothing: no such key of ours
    QAction* about = window->actions().action(ActionID::about);
    about->trigger();
    auto* aboutWindow = window->findChild<AboutWindow*>();
    ASSERT_NE(aboutWindow, nullptr);
    EXPECT_TRUE(aboutWindow->isVisible());
    EXPECT_EQ(aboutWindow->width(), 300);
    // Equal minimum and maximum sizes are what keep the user from resizing it.
    EXPECT_EQ(aboutWindow->minimumSize(), aboutWindow->maximumSize());
    QStringList texts;
    for (const QLabel* label : aboutWindow->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Velvik"));
    EXPECT_TRUE(texts.contains("Version 0.1"));
    about->trigger();
    // The second trigger must bring back the existing window instead of adding another child.
    EXPECT_EQ(window->findChildren<AboutWindow*>().size(), 1);
}

TEST_F(MainWindowTest, AboutWindowHasNoTitleBarShowsTheIconAndClosesFromItsOwnControls) {
    QAction* about = window->actions().action(ActionID::about);
    about->trigger();
    auto* aboutWindow = window->findChild<AboutWindow*>();
    ASSERT_NE(aboutWindow, nullptr);
    // It is a child of the main window, which is how findChild() reaches it, but still a top-level
    // window of its own.
    EXPECT_TRUE(aboutWindow->isWindow());
    EXPECT_TRUE(aboutWindow->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The application's own icon, 128 points square.
    auto* icon = aboutWindow->findChild<QLabel*>("aboutIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(128, 128));
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    const QImage expected = applicationIcon().pixmap(QSize(128, 128)).toImage();
    ASSERT_FALSE(expected.isNull());
    // Both images are brought to one format first, so that the comparison is about pixels and not
    // about how each pixmap stores them.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
              expected.convertToFormat(QImage::Format_ARGB32));
    // Its close button sits in the top-left corner, clear of the content.
    QToolButton* close = aboutWindow->closeButton();
    ASSERT_TRUE(close->isVisible());
    // The whole button, not just its corner, has to lie within the top-left 40 by 40 points.
    EXPECT_TRUE(QRect(0, 0, 40, 40).contains(close->geometry()));

    // Three ways to close follow: the button, Escape and Ctrl+W. The window is shown again before
    // each of the others, so each one has something to close.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(aboutWindow->isVisible());
    about->trigger();
    ASSERT_TRUE(aboutWindow->isVisible());
    QTest::keyClick(aboutWindow, Qt::Key_Escape);
    EXPECT_FALSE(aboutWindow->isVisible());
    about->trigger();
    ASSERT_TRUE(aboutWindow->isVisible());
    QTest::keyClick(aboutWindow, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(aboutWindow->isVisible());
    // After four triggers there is still one window, so closing only hides it and the action shows
    // it again.
    EXPECT_EQ(window->findChildren<AboutWindow*>().size(), 1);
}

TEST_F(MainWindowTest, BackgroundSavesShowInTheStatusBar) {
    QTemporaryDir folder;
    addDocument("Sketch");
    StatusBarPane& bar = *window->contentView()->statusBar();
    // What the bar shows at each change of the file activity. A small save may end within the
    // key click's own event processing, so the text is caught as it changes, not read after.
    QStringList shown;
    // Connected after the window was built, so slots connected earlier to this signal run first.
    // The bar as context ends the connection along with it.
    QObject::connect(&state().fileActivity(), &FileActivity::changed, &bar,
                     [&] { shown << bar.activityText(); });
    prompter.savePanelAnswers = {folder.filePath("Sketch.quelm")};
    pressKey(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_FALSE(shown.isEmpty());
    // The first change belongs to the start of the save and names the document, not the file.
    EXPECT_EQ(shown.front(), QString::fromUtf8("Saving Sketch…"));
    // Waits for the write only. The end of the activity reaches the bar through the event loop,
    // which is why the next line goes on processing events.
    state().saveQueue().waitForIdle();
    // Generous: the queued end of the save waits its turn behind a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.activityText().isEmpty(); }, 60000));
    // One change at the start and one at the end; more would mean the text flickers during a
    // single save.
    EXPECT_EQ(shown.size(), 2);
}

}  // namespace
}  // namespace velvik::testing
