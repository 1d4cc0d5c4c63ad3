/*
 * Lays out the main window's panes and points them at the active document. The constructor builds
 * the panes, hands the inspector callbacks that go through the shell's commands, and subscribes to
 * the window state. From then on a change of the document list or of the active document leads to
 * showActiveDocument, which switches the centre view, passes the document to the panes and the
 * status bar, and finally tells the commands.
 */
#include "app/ContentView.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/DocumentTabBar.h"
#include "app/EmptyCanvasView.h"
#include "app/FileFlows.h"
#include "app/ShellColors.h"
#include "app/ShellCommands.h"
#include "app/StatusBarPane.h"
#include "app/WindowState.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "commands/LayerTreeCommands.h"

namespace velvik {
namespace {

// Fixes the thickness at one pixel and leaves the length to the layout. A plain child widget
// paints its Window colour only with autoFillBackground on, so without it the line would not show.
QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, shellColors::divider());
    line->setPalette(palette);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

}  // namespace

ContentView::ContentView(AppState& state, ShellCommands& commands, QWidget* parent)
    : QWidget(parent),
      state_(state),
      commands_(commands),
      toolOptionsPane_(makeToolOptionsPane(state, this)),
      toolPalettePane_(makeToolPalettePane(state, this)),
      canvasPane_(makeCanvasPane(state, commands, this)),
      tabBar_(new DocumentTabBar(state.windowState(), this)),
      tabBarDivider_(makeDivider(Qt::Horizontal, this)),
      canvasStack_(new QStackedWidget(this)),
      emptyCanvasView_(new EmptyCanvasView(this)),
      statusBar_(new StatusBarPane(this)) {
    // The inspector is made here and not in the initialiser list because makeInspectorPane needs
    // its callbacks filled in first.
    InspectorActions actions;
    actions.addLayer = [this, &commands] {
        commands.editActiveDocument([this](Document& document) {
            addLayer(document, QStringLiteral("Layer"), state_.gpuContext());
        });
    };
    actions.addFolder = [&commands] {
        commands.editActiveDocument(
            [](Document& document) { addFolder(document, QStringLiteral("Folder")); });
    };
    actions.deleteNode = [&commands](const QUuid& nodeID) {
        commands.editActiveDocument(
            [&](Document& document) { deleteSelectedNode(document, nodeID); });
    };
    actions.edit = [&commands](Document& document, const std::function<void()>& change) {
        commands.edit(document, change);
    };
    inspectorPane_ = makeInspectorPane(state, actions, this);

    emptyCanvasView_->setFileDropHandler([](const QString& path) { openFiles({path}); });
    canvasStack_->addWidget(emptyCanvasView_);
    canvasStack_->addWidget(canvasPane_.widget);

    auto* centreColumn = new QVBoxLayout;
    centreColumn->setSpacing(0);
    centreColumn->addWidget(tabBar_);
    centreColumn->addWidget(tabBarDivider_);
    // Stretch 1 gives the spare height to the canvas; the tab bar and its divider keep their own.
    centreColumn->addWidget(canvasStack_, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(toolPalettePane_.widget);
    row->addWidget(makeDivider(Qt::Vertical, this));
    row->addLayout(centreColumn, 1);
    row->addWidget(makeDivider(Qt::Vertical, this));
    row->addWidget(inspectorPane_.widget);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(toolOptionsPane_.widget);
    root->addWidget(makeDivider(Qt::Horizontal, this));
    root->addLayout(row, 1);
    root->addWidget(makeDivider(Qt::Horizontal, this));
    root->addWidget(statusBar_);

    WindowState& windowState = state.windowState();
    // Both signals are needed: the tab bar's visibility depends on the list, the panes on the
    // active document. A change that raises both runs the slot twice.
    connect(&windowState, &WindowState::documentsChanged, this, &ContentView::showActiveDocument);
    connect(&windowState, &WindowState::activeDocumentIDChanged, this,
            &ContentView::showActiveDocument);
    // The signals report later changes only, so the starting state is applied by hand. This also
    // calls activeDocumentShown on the commands before the constructor returns.
    showActiveDocument();
}

void ContentView::showActiveDocument() {
    WindowState& windowState = state_.windowState();
    // The tab bar follows the list while the centre follows the active document, so with documents
    // open but none active the tabs stay above the empty-canvas view.
    const bool hasDocuments = !windowState.documents().empty();
    tabBar_->setVisible(hasDocuments);
    tabBarDivider_->setVisible(hasDocuments);
    const DocumentPtr active = windowState.activeDocument();
    canvasStack_->setCurrentWidget(active ? canvasPane_.widget
                                          : static_cast<QWidget*>(emptyCanvasView_));
    // A null document is passed on as well, so showDocument of each pane has to accept null.
    for (const MainWindowPane* pane :
         {&toolOptionsPane_, &toolPalettePane_, &canvasPane_, &inspectorPane_})
        pane->showDocument(active);
    statusBar_->setDocument(active);
    // Comes last, when the panes and the status bar already hold the new document.
    commands_.activeDocumentShown();
}

// The canvas pane exists even with no document, so the active document is checked separately. The
// cast gives null if the pane's widget is not a CanvasPane.
CanvasView* ContentView::activeCanvasView() const {
    auto* pane = qobject_cast<CanvasPane*>(canvasPane_.widget);
    if (pane == nullptr || !state_.windowState().activeDocument())
        return nullptr;
    return &pane->canvasView();
}

}  // namespace velvik
