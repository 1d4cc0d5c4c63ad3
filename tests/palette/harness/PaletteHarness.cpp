// Shows the tool palette (with and without a document), the options bar of several tools and
// the colour picker in one window, to be looked at under a display. "--menu" also holds the
// rectangle cell down until its variant menu opens.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "engine/Document.h"
#include "engine/ToolState.h"
#include "palette/ColorPickerWindow.h"
#include "palette/ToolOptionsPane.h"
#include "palette/ToolPalettePane.h"
#include "palette/ToolSlotButton.h"
#include "palette/ToolSlotButtonView.h"

using namespace velvik;

int main(int argc, char** argv) {
    // The style is set before the application exists, so widgets start out with it. Fusion is
    // drawn by Qt itself and looks much alike on different platforms.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    const bool holdMenu = application.arguments().contains(QStringLiteral("--menu"));

    // This pointer keeps the document alive until the event loop ends; the panes are handed only
    // the raw pointer.
    const std::shared_ptr<Document> document =
        Document::createEmpty(QStringLiteral("Untitled"), 64, 64, ColorMode::rgb8);
    document->setForegroundColor(QColor(200, 40, 60));
    document->setBackgroundColor(QColor(250, 220, 120));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Palette harness"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);

    ToolState paletteState;
    paletteState.selectTool(Tool::rectangleSelect);
    auto* palette = new ToolPalettePane(paletteState);
    palette->setDocument(document.get());
    palette->setFixedHeight(420);
    row->addWidget(palette, 0, Qt::AlignTop);

    // No document is set on this second palette, so its idle look stands beside the working one.
    ToolState idleState;
    auto* idlePalette = new ToolPalettePane(idleState);
    idlePalette->setFixedHeight(420);
    row->addWidget(idlePalette, 0, Qt::AlignTop);

    auto* bars = new QVBoxLayout;
    bars->setSpacing(6);
    // Each pane is built on a reference to its ToolState. Holding the states by pointer keeps
    // their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<ToolState>> states;
    const std::vector<std::optional<Tool>> tools = {
        Tool::brush, Tool::eraser, Tool::magicWand,     Tool::lassoSelect,
        Tool::zoom,  Tool::hand,   Tool::freeTransform, std::nullopt};
    for (const std::optional<Tool>& tool : tools) {
        states.push_back(std::make_unique<ToolState>());
        if (tool)
            states.back()->selectTool(*tool);
        auto* bar = new ToolOptionsPane(*states.back());
        // The entry without a tool stands for the bar with no document.
        bar->setDocument(tool ? document.get() : nullptr);
        bar->setFixedWidth(900);
        bars->addWidget(new QLabel(tool ? displayName(*tool) : QStringLiteral("(no document)")));
        bars->addWidget(bar);
    }
    // The stretch takes up the spare height, so the bars keep their own heights at the top.
    bars->addStretch(1);
    row->addLayout(bars);

    window.move(0, 0);
    window.show();

    // The picker's panel is built at its first showing, so editColor has to come before panel() is
    // used.
    palette->editColor(ToolPalettePane::ColorTarget::foreground);
    palette->colorPicker().panel()->move(1040, 60);

    if (holdMenu) {
        ToolSlotButtonView* rectangle = palette->slotButtons()[2]->buttonView();
        // The delay lets the event loop show the window first. Naming the button as context drops
        // the call if the button is gone by then.
        QTimer::singleShot(300, rectangle, [rectangle] {
            const QPointF at(18, 18);
            // Only a press is sent and no release, so the button counts as held until its own
            // timer opens the menu.
            QMouseEvent press(QEvent::MouseButtonPress, at, rectangle->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(rectangle, &press);
        });
    }
    return application.exec();
}
