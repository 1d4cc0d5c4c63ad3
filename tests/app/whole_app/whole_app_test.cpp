// The whole program as a person uses it: the real velvik binary on a virtual X display, driven
// by X input events (xdotool) through one piece of work from a new document to an exported PNG,
// then the saved document and the PNG checked against what was drawn.
//
// Every step waits for something it can observe (a window with a title, the program's test
// probe reporting a new state, a file whose size has settled) with a generous time limit, so a
// slow, loaded machine or a sanitizer build only makes it slower. A step that does not come
// about fails with its name and a screenshot of the screen at that moment.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>

#include "ProbeReport.h"
#include "XSession.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/Tool.h"
#include "fileio/DocumentLoad.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::wholeapp {
namespace {

// A loaded 2-core machine running the sanitizer build is slow; nothing here waits this long
// unless something is wrong.
constexpr int kStepTimeoutMs = 90000;

// The drawing, in document pixels.
constexpr int kWidth = 300;
constexpr int kHeight = 200;
const QRect kRectangle(QPoint(40, 30), QPoint(180, 130));    // dragged corner to corner
const QRect kEllipseBox(QPoint(120, 80), QPoint(260, 180));  // the ellipse's bounding box
constexpr double kTopOpacity = 0.75;                         // typed as "75"
constexpr int kDifferenceItem = 6;  // Normal, Multiply, Screen, Overlay, Darken, Lighten, ...
// The probe writes the current tool as its number.
constexpr int kRectangleSelectTool = static_cast<int>(Tool::rectangleSelect);
constexpr int kEllipseSelectTool = static_cast<int>(Tool::ellipseSelect);

// Black (the foreground) on the white background layer, white (the background colour) on the
// top layer, which is blended with Difference at 75% opacity.
constexpr double kBackdrop = 1.0, kRectangleColor = 0.0, kEllipseColor = 1.0;

double differenceOver(double backdrop, double source, double opacity) {
    return backdrop + opacity * (std::abs(backdrop - source) - backdrop);
}

struct SamplePoint {
    QString name;
    QPoint point;  // well inside or well outside the shapes
    bool inRectangle;
    bool inEllipse;
};

const SamplePoint kSamples[] = {
    {"outside both shapes", {20, 180}, false, false},
    {"outside both shapes, top right", {285, 15}, false, false},
    {"rectangle only", {60, 50}, true, false},
    {"ellipse only", {230, 150}, false, true},
    {"rectangle and ellipse", {160, 115}, true, true},
};

double expectedComposite(const SamplePoint& sample) {
    const double bottom = sample.inRectangle ? kRectangleColor : kBackdrop;
    return sample.inEllipse ? differenceOver(bottom, kEllipseColor, kTopOpacity) : bottom;
}

class WholeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XSession::toolsAvailable())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
        ASSERT_TRUE(work_.isValid());
        output_ = QStringLiteral(VELVIK_WHOLE_APP_OUTPUT_DIR);
        QDir().mkpath(output_);
        for (const QString& old :
             QDir(output_).entryList({QStringLiteral("*.png"), QStringLiteral("*.log")}))
            QFile::remove(QDir(output_).filePath(old));
        probePath_ = work_.filePath(QStringLiteral("probe.txt"));
    }

    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(10000);
        }
    }

    // Names the step the following waits belong to.
    void step(const QString& name) {
        step_ = name;
        std::cout << "[ step     ] " << name.toStdString() << std::endl;
    }

    // Fails the current step, with a screenshot, what the probe said last and the end of the
    // program's output.
    bool fail(const QString& what) {
        QString slug = step_.toLower();
        slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        const QString shot = QDir(output_).filePath(QStringLiteral("failed-") + slug + ".png");
        const bool shotTaken = x_.screenshot(shot);
        ADD_FAILURE() << "step \"" << step_.toStdString() << "\": " << what.toStdString()
                      << "\n  screenshot: "
                      << (shotTaken ? shot.toStdString() : std::string("(could not be taken)"))
                      << "\n  probe:\n"
                      << ProbeReport::read(probePath_).text.toStdString()
                      << "  program output (end):\n"
                      << appOutputTail().toStdString();
        return false;
    }

    QString appOutputTail() const {
        QFile log(appLogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(log.readAll().right(3000));
    }
    // The program's output goes to a file beside the screenshots, so it never waits on a full
    // pipe and stays there to read.
    QString appLogPath() const { return QDir(output_).filePath(QStringLiteral("velvik.log")); }

    // Polls condition until it holds; fails the step when it does not within the time limit.
    bool waitFor(const QString& what, const std::function<bool()>& condition,
                 int timeoutMs = kStepTimeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (app_.state() == QProcess::NotRunning)
                return fail(QStringLiteral("the program ended while waiting until ") + what);
            if (deadline.hasExpired())
                return fail(QStringLiteral("timed out waiting until ") + what);
            QThread::msleep(50);
        }
        return true;
    }

    ProbeReport probe() const { return ProbeReport::read(probePath_); }

    bool waitForProbe(const QString& what, const std::function<bool(const ProbeReport&)>& check) {
        return waitFor(what, [&] { return check(probe()); });
    }

    // Waits until the active document has taken one more (or one less) step in its history.
    bool waitForUndoIndex(const QString& what, int index) {
        return waitForProbe(what + QStringLiteral(" (history at step %1)").arg(index),
                            [index](const ProbeReport& report) {
                                return report.active && report.active->undoIndex == index &&
                                       report.active->composited;
                            });
    }

    int undoIndex() const {
        const ProbeReport report = probe();
        return report.active ? report.active->undoIndex : -2;
    }

    bool xdotool(const QStringList& arguments) {
        if (x_.xdotool(arguments))
            return true;
        return fail(QStringLiteral("xdotool ") + arguments.join(QLatin1Char(' ')) +
                    QStringLiteral(" failed"));
    }

    bool key(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }
    bool type(const QString& text) {
        return xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    // --sync waits for the pointer to move, which it never does when it is there already.
    bool moveTo(QPoint point) {
        QString location;
        x_.xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &location);
        if (location.contains(QStringLiteral("X=%1\n").arg(point.x())) &&
            location.contains(QStringLiteral("Y=%1\n").arg(point.y())))
            return true;
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                        QString::number(point.x()), QString::number(point.y())});
    }
    bool click(QPoint point) {
        return moveTo(point) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // A press at from, a few moves and a release at to: a drag a tool sees as one gesture.
    bool drag(QPoint from, QPoint to) {
        if (!moveTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        constexpr int kMoves = 6;
        for (int i = 1; i <= kMoves; ++i) {
            if (!moveTo(from + (to - from) * i / kMoves))
                return false;
        }
        return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    std::optional<QPoint> documentPoint(QPoint point) const {
        return probe().screenPoint(point.x(), point.y(), kWidth, kHeight);
    }

    // With no window manager, the keyboard focus is set here: on the window, and confirmed.
    bool focus(const QString& windowID) {
        QString focused;
        x_.xdotool({QStringLiteral("getwindowfocus")}, &focused);
        if (focused.trimmed() == windowID)
            return true;
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowID});
    }

    bool waitForWindow(const QString& title, QString* windowID) {
        return waitFor(QStringLiteral("a window titled \"%1\" is shown").arg(title), [&] {
            const std::optional<QString> found = x_.findWindow(title);
            if (found)
                *windowID = *found;
            return found.has_value();
        });
    }
    bool waitForWindowGone(const QString& title) {
        return waitFor(QStringLiteral("the window titled \"%1\" is gone").arg(title),
                       [&] { return !x_.findWindow(title); });
    }

    // A file panel: the path typed into its name field and accepted. Return is pressed again
    // while the panel stays up, since the first one may only close the name field's completion
    // list.
    bool completeFilePanel(const QString& title, const QString& path) {
        QString panel;
        if (!waitForWindow(title, &panel) || !focus(panel))
            return false;
        if (!key(QStringLiteral("ctrl+a")) || !type(path))
            return false;
        const QDeadlineTimer deadline(kStepTimeoutMs);
        while (x_.findWindow(title)) {
            if (deadline.hasExpired())
                return fail(QStringLiteral("the panel \"%1\" did not close on Return").arg(title));
            if (!key(QStringLiteral("Return")))
                return false;
            const QDeadlineTimer closing(5000);
            while (!closing.hasExpired() && x_.findWindow(title))
                QThread::msleep(100);
        }
        return true;
    }

    // Waits until the file exists and its size has stayed the same for a few polls.
    bool waitForFile(const QString& path) {
        qint64 lastSize = -1;
        int stablePolls = 0;
        return waitFor(QStringLiteral("%1 is written").arg(path), [&] {
            const QFileInfo info(path);
            if (!info.exists() || info.size() == 0) {
                stablePolls = 0;
                return false;
            }
            stablePolls = info.size() == lastSize ? stablePolls + 1 : 0;
            lastSize = info.size();
            QThread::msleep(100);
            return stablePolls >= 5;
        });
    }

    bool screenshot(const QString& name) {
        const QString path = QDir(output_).filePath(name + QStringLiteral(".png"));
        if (!x_.screenshot(path))
            return fail(QStringLiteral("the screenshot %1 could not be taken").arg(path));
        std::cout << "[ shot     ] " << path.toStdString() << std::endl;
        return true;
    }

    // M (which goes on to the slot's next tool when the slot's tool is current) until tool is
    // current, then a drag between two document points, which makes the history step history.
    bool selectWithMarquee(int tool, const QString& shape, QPoint from, QPoint to, int history) {
        if (!key(QStringLiteral("m")) ||
            !waitForProbe(QStringLiteral("the %1 select tool is current").arg(shape),
                          [tool](const ProbeReport& report) {
                              return report.active && report.active->tool == tool;
                          }))
            return false;
        const std::optional<QPoint> start = documentPoint(from);
        const std::optional<QPoint> end = documentPoint(to);
        if (!start || !end)
            return fail(QStringLiteral("the canvas does not show the document"));
        return drag(*start, *end) &&
               waitForUndoIndex(QStringLiteral("the %1 is selected").arg(shape), history);
    }

    // The whole piece of work; false as soon as a step fails (it has reported why).
    bool drive();

    QTemporaryDir work_;
    QString output_;
    QString probePath_;
    QString step_;
    XSession x_;
    QProcess app_;
    QString mainWindow_;
};

bool WholeAppTest::drive() {
    const QString documentPath = work_.filePath(QStringLiteral("drawing.quelm"));
    const QString pngPath = work_.filePath(QStringLiteral("drawing.png"));

    step(QStringLiteral("start the program"));
    QString failure;
    if (!x_.start(&failure))
        return fail(failure);
    QProcessEnvironment environment = x_.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("VELVIK_UITEST_PROBE"), probePath_);
    // The whole program links the desktop's libraries (D-Bus, fontconfig, ...), which keep
    // allocations for the life of the process; leaks are the unit tests' to find. Any other
    // sanitizer report still ends the program with an error, which the last step sees.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0")
                                           : sanitizer + QStringLiteral(":detect_leaks=0"));
    app_.setProcessEnvironment(environment);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.setStandardOutputFile(appLogPath());
    app_.setWorkingDirectory(work_.path());
    app_.start(QStringLiteral(VELVIK_BINARY), {});
    if (!app_.waitForStarted(kStepTimeoutMs))
        return fail(QStringLiteral("velvik did not start: ") + app_.errorString());
    if (!waitForWindow(QStringLiteral("Velvik"), &mainWindow_) ||
        !waitForProbe(QStringLiteral("the empty window is up"),
                      [](const ProbeReport& report) { return report.documents == 0; }) ||
        !focus(mainWindow_))
        return false;

    step(QStringLiteral("create a document with the New Document dialog"));
    if (!key(QStringLiteral("ctrl+n")))
        return false;
    QString dialog;
    if (!waitForWindow(QStringLiteral("New Document"), &dialog) || !focus(dialog))
        return false;
    // The width field has the focus; Tab goes on to the height.
    if (!key(QStringLiteral("ctrl+a")) || !type(QString::number(kWidth)) ||
        !key(QStringLiteral("Tab")) || !key(QStringLiteral("ctrl+a")) ||
        !type(QString::number(kHeight)) || !key(QStringLiteral("Return")))
        return false;
    if (!waitForWindowGone(QStringLiteral("New Document")) ||
        !waitForProbe(QStringLiteral("the new document is shown on the canvas"),
                      [](const ProbeReport& report) {
                          return report.documents == 1 && report.active &&
                                 report.active->composited && report.active->canvasTopLeft;
                      }) ||
        !focus(mainWindow_))
        return false;

    step(QStringLiteral("select a rectangle"));
    int history = undoIndex();
    if (!selectWithMarquee(kRectangleSelectTool, QStringLiteral("rectangle"), kRectangle.topLeft(),
                           kRectangle.bottomRight(), ++history))
        return false;

    step(QStringLiteral("fill the rectangle with the foreground colour"));
    if (!key(QStringLiteral("alt+BackSpace")) ||
        !waitForUndoIndex(QStringLiteral("the rectangle is filled"), ++history) ||
        !screenshot(QStringLiteral("1-rectangle-filled")))
        return false;

    step(QStringLiteral("add a layer"));
    std::optional<QPoint> addLayer = probe().widgetCentre(QStringLiteral("addLayerButton"));
    if (!addLayer)
        return fail(QStringLiteral("the Add Layer button is not shown"));
    if (!click(*addLayer) ||
        !waitForProbe(QStringLiteral("the document has two layers"),
                      [](const ProbeReport& r) { return r.active && r.active->layers == 2; }))
        return false;
    history = undoIndex();

    step(QStringLiteral("select an ellipse"));
    // From the corner outside the rectangle: a press inside a selection would move it.
    if (!selectWithMarquee(kEllipseSelectTool, QStringLiteral("ellipse"), kEllipseBox.bottomRight(),
                           kEllipseBox.topLeft(), ++history))
        return false;

    step(QStringLiteral("fill the ellipse with the background colour"));
    if (!key(QStringLiteral("ctrl+BackSpace")) ||
        !waitForUndoIndex(QStringLiteral("the ellipse is filled"), ++history))
        return false;

    step(QStringLiteral("choose the Difference blend mode in the inspector"));
    std::optional<QPoint> blendMode = probe().widgetCentre(QStringLiteral("blendModePopup"));
    if (!blendMode)
        return fail(QStringLiteral("the blend mode pop-up is not shown"));
    if (!click(*blendMode))
        return false;
    // The list is open with Normal current: down to Difference, and chosen.
    for (int i = 0; i < kDifferenceItem; ++i) {
        if (!key(QStringLiteral("Down")))
            return false;
    }
    if (!key(QStringLiteral("Return")) ||
        !waitForUndoIndex(QStringLiteral("the blend mode is changed"), ++history))
        return false;

    step(QStringLiteral("type the opacity in the inspector"));
    std::optional<QPoint> opacity = probe().widgetCentre(QStringLiteral("opacityValue"));
    if (!opacity)
        return fail(QStringLiteral("the opacity value is not shown"));
    if (!click(*opacity) || !key(QStringLiteral("ctrl+a")) ||
        !type(QString::number(std::lround(kTopOpacity * 100))) || !key(QStringLiteral("Return")) ||
        !waitForUndoIndex(QStringLiteral("the opacity is changed"), ++history) ||
        !screenshot(QStringLiteral("2-blend-mode-and-opacity")))
        return false;

    step(QStringLiteral("undo the opacity change"));
    if (!focus(mainWindow_) || !key(QStringLiteral("ctrl+z")) ||
        !waitForUndoIndex(QStringLiteral("the opacity change is undone"), history - 1))
        return false;
    step(QStringLiteral("redo the opacity change"));
    if (!key(QStringLiteral("ctrl+shift+z")) ||
        !waitForUndoIndex(QStringLiteral("the opacity change is redone"), history))
        return false;

    step(QStringLiteral("save the document as drawing.quelm"));
    if (!key(QStringLiteral("ctrl+shift+s")) ||
        !completeFilePanel(QStringLiteral("Save"), documentPath) || !waitForFile(documentPath) ||
        !waitForProbe(QStringLiteral("the document is saved"),
                      [](const ProbeReport& report) {
                          return report.active && !report.active->dirty &&
                                 report.active->name == QLatin1String("drawing");
                      }) ||
        !focus(mainWindow_))
        return false;

    // With the tab's close button: Ctrl+W, shown in the tab's context menu, is not a shortcut.
    step(QStringLiteral("close the document"));
    const std::optional<QPoint> tab = probe().widgetCentre(QStringLiteral("documentTab"));
    if (!tab)
        return fail(QStringLiteral("the document's tab is not shown"));
    std::optional<QPoint> closeButton;
    if (!moveTo(*tab) ||
        !waitForProbe(QStringLiteral("the tab's close button shows under the pointer"),
                      [&](const ProbeReport& report) {
                          closeButton =
                              report.widgetCentre(QStringLiteral("documentTabCloseButton"));
                          return closeButton.has_value();
                      }) ||
        !click(*closeButton) ||
        !waitForProbe(QStringLiteral("no document is open"),
                      [](const ProbeReport& report) { return report.documents == 0; }))
        return false;

    step(QStringLiteral("open drawing.quelm again"));
    if (!key(QStringLiteral("ctrl+o")) ||
        !completeFilePanel(QStringLiteral("Open"), documentPath) ||
        !waitForProbe(QStringLiteral("the document is open again"),
                      [](const ProbeReport& report) {
                          return report.documents == 1 && report.active &&
                                 report.active->name == QLatin1String("drawing") &&
                                 report.active->layers == 2 && report.active->composited &&
                                 report.active->canvasTopLeft;
                      }) ||
        !screenshot(QStringLiteral("3-reopened")) || !focus(mainWindow_))
        return false;

    step(QStringLiteral("export drawing.png"));
    if (!key(QStringLiteral("ctrl+shift+e")) ||
        !completeFilePanel(QStringLiteral("Export Image"), pngPath) || !waitForFile(pngPath) ||
        !waitFor(QStringLiteral("drawing.png decodes"), [&] { return !QImage(pngPath).isNull(); }))
        return false;

    step(QStringLiteral("quit"));
    if (!focus(mainWindow_) || !key(QStringLiteral("ctrl+q")))
        return false;
    if (!app_.waitForFinished(kStepTimeoutMs))
        return fail(QStringLiteral("the program did not quit"));
    if (app_.exitStatus() != QProcess::NormalExit || app_.exitCode() != 0)
        return fail(
            QStringLiteral("the program ended with an error (exit code %1)").arg(app_.exitCode()));
    return true;
}

int channel(double value) {
    return static_cast<int>(std::lround(value * 255));
}

TEST_F(WholeAppTest, DrawsSavesReopensAndExportsADocument) {
    ASSERT_TRUE(drive());
    constexpr int kTolerance = 3;

    // The PNG is the composite.
    const QImage png = QImage(work_.filePath(QStringLiteral("drawing.png")))
                           .convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(png.size(), QSize(kWidth, kHeight));
    for (const SamplePoint& sample : kSamples) {
        const QColor pixel = png.pixelColor(sample.point);
        const int expected = channel(expectedComposite(sample));
        SCOPED_TRACE(sample.name.toStdString());
        EXPECT_NEAR(pixel.red(), expected, kTolerance);
        EXPECT_NEAR(pixel.green(), expected, kTolerance);
        EXPECT_NEAR(pixel.blue(), expected, kTolerance);
        EXPECT_EQ(pixel.alpha(), 255);
    }

    // The document holds what was drawn: the background layer with the rectangle, and above
    // it the ellipse's layer, with its blend mode and opacity.
    const fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(
        work_.filePath(QStringLiteral("drawing.quelm")), gpu::GpuContext::shared());
    ASSERT_TRUE(loaded.ok()) << loaded.failureDescription().toStdString();
    const Document& document = **loaded;
    EXPECT_EQ(document.canvasWidth(), kWidth);
    EXPECT_EQ(document.canvasHeight(), kHeight);
    ASSERT_EQ(document.rootNodes().size(), 2u);
    ASSERT_TRUE(document.rootNodes()[0].isLayer());
    ASSERT_TRUE(document.rootNodes()[1].isLayer());
    const Layer& bottom = *document.rootNodes()[0].layer();
    const Layer& top = *document.rootNodes()[1].layer();
    EXPECT_EQ(bottom.blendMode(), BlendMode::normal);
    EXPECT_FLOAT_EQ(bottom.opacity(), 1.0f);
    EXPECT_EQ(top.blendMode(), BlendMode::difference);
    EXPECT_NEAR(top.opacity(), kTopOpacity, 0.005);
    ASSERT_TRUE(bottom.texture() && top.texture());
    ASSERT_EQ(bottom.texture()->pixelFormat(), gpu::PixelFormat::RGBA8Unorm);
    ASSERT_EQ(top.texture()->pixelFormat(), gpu::PixelFormat::RGBA8Unorm);

    // Premultiplied RGBA: opaque black or white, or nothing at all.
    const auto rgba = [](const Layer& layer, QPoint point) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(
            layer.texture()->deviceData() +
            static_cast<std::size_t>(point.y()) * layer.texture()->bytesPerRow());
        const std::uint8_t* pixel = row + 4 * point.x();
        return std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]};
    };
    for (const SamplePoint& sample : kSamples) {
        SCOPED_TRACE(sample.name.toStdString());
        const int bottomValue = channel(sample.inRectangle ? kRectangleColor : kBackdrop);
        EXPECT_EQ(rgba(bottom, sample.point),
                  (std::array<int, 4>{bottomValue, bottomValue, bottomValue, 255}));
        const int topValue = sample.inEllipse ? channel(kEllipseColor) : 0;
        const int topAlpha = sample.inEllipse ? 255 : 0;
        EXPECT_EQ(rgba(top, sample.point),
                  (std::array<int, 4>{topValue, topValue, topValue, topAlpha}));
    }
}

}  // namespace
}  // namespace velvik::wholeapp
