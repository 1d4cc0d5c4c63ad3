#include "app/ContentView.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/DocumentTabBar.h"
#include "app/EmptyCanvasView.h"
#include "app/FileFlows.h"
#include "app/RecentDocuments.h"
#include "app/ShellColors.h"
#include "app/StatusBarPane.h"
#include "app/WindowState.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik {
namespace {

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

gpu::Rgba srgbComponents(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
            static_cast<float>(rgb.blueF()), static_cast<float>(rgb.alphaF())};
}

}  // namespace

ContentView::ContentView(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      toolOptionsPane_(makeToolOptionsPane(state, this)),
      toolPalettePane_(makeToolPalettePane(state, this)),
      canvasPane_(makeCanvasPane(state, this)),
      tabBar_(new DocumentTabBar(state.windowState(), this)),
      tabBarDivider_(makeDivider(Qt::Horizontal, this)),
      canvasStack_(new QStackedWidget(this)),
      emptyCanvasView_(new EmptyCanvasView(this)),
      statusBar_(new StatusBarPane(this)) {
    InspectorActions actions;
    actions.addLayer = [this] {
        withActiveDocument([this](Document& document) {
            addLayer(document, QStringLiteral("Layer"), state_.gpuContext());
        });
    };
    actions.addFolder = [this] {
        withActiveDocument(
            [](Document& document) { addFolder(document, QStringLiteral("Folder")); });
    };
    actions.deleteNode = [this](const QUuid& nodeID) {
        withActiveDocument([&](Document& document) { deleteSelectedNode(document, nodeID); });
    };
    inspectorPane_ = makeInspectorPane(state, actions, this);

    emptyCanvasView_->setFileDropHandler([](const QString& path) { openFiles({path}); });
    canvasStack_->addWidget(emptyCanvasView_);
    canvasStack_->addWidget(canvasPane_.widget);

    auto* centreColumn = new QVBoxLayout;
    centreColumn->setSpacing(0);
    centreColumn->addWidget(tabBar_);
    centreColumn->addWidget(tabBarDivider_);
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
    connect(&windowState, &WindowState::documentsChanged, this, &ContentView::showActiveDocument);
    connect(&windowState, &WindowState::activeDocumentIDChanged, this,
            &ContentView::showActiveDocument);
    subscribe();
    showActiveDocument();
}

void ContentView::showActiveDocument() {
    WindowState& windowState = state_.windowState();
    const bool hasDocuments = !windowState.documents().empty();
    tabBar_->setVisible(hasDocuments);
    tabBarDivider_->setVisible(hasDocuments);
    const DocumentPtr active = windowState.activeDocument();
    canvasStack_->setCurrentWidget(active ? canvasPane_.widget
                                          : static_cast<QWidget*>(emptyCanvasView_));
    for (const MainWindowPane* pane :
         {&toolOptionsPane_, &toolPalettePane_, &canvasPane_, &inspectorPane_})
        pane->showDocument(active);
    statusBar_->setDocument(active);
}

CanvasView* ContentView::activeCanvasView() const {
    auto* pane = qobject_cast<CanvasPane*>(canvasPane_.widget);
    if (pane == nullptr || !state_.windowState().activeDocument())
        return nullptr;
    return &pane->canvasView();
}

void ContentView::withActiveDocument(const std::function<void(Document&)>& action) {
    if (const DocumentPtr active = state_.windowState().activeDocument()) {
        // Like the menu commands: an open free transform or Levels preview ends first.
        state_.finishPendingEdits(*active);
        action(*active);
    }
}

void ContentView::fillWithColor(bool foreground) {
    withActiveDocument([this, foreground](Document& document) {
        const QColor& color = foreground ? document.foregroundColor() : document.backgroundColor();
        fill(document, srgbComponents(color), std::nullopt, state_.gpuContext());
    });
}

void ContentView::subscribe() {
    namespace names = notifications;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    WindowState& windowState = state_.windowState();
    const auto on = [&](const QString& name, std::function<void(Document*)> handler) {
        center.addObserver(name, this, std::move(handler));
    };

    on(names::openedImageDocument, [this, &windowState](Document* object) {
        if (object == nullptr)
            return;
        const DocumentPtr document = object->shared_from_this();
        windowState.addDocument(document);
        if (document->sourceFileURL()) {
            state_.recentDocuments().note(document->sourceFileURL()->toLocalFile());
            NotificationCenter::defaultCenter().post(names::recentDocumentsChanged);
        }
    });
    on(names::createdNewDocument, [&windowState](Document* object) {
        if (object != nullptr)
            windowState.addDocument(object->shared_from_this());
    });
    on(names::cycleNextTab,
       [&windowState](Document*) { windowState.cycleTab(WindowState::TabDirection::next); });
    on(names::cyclePreviousTab,
       [&windowState](Document*) { windowState.cycleTab(WindowState::TabDirection::previous); });
    on(names::cycleNextDocument, [&windowState](Document*) {
        windowState.cycleDocumentMRU(WindowState::MRUDirection::forward);
    });
    on(names::cyclePreviousDocument, [&windowState](Document*) {
        windowState.cycleDocumentMRU(WindowState::MRUDirection::backward);
    });
    on(names::commitMRUCycle, [&windowState](Document*) {
        if (windowState.activeDocumentID())
            windowState.touchMRU(*windowState.activeDocumentID());
    });
    on(names::saveAsDocument, [](Document*) { runSaveAsPanel(); });
    on(names::deselect, [this](Document*) {
        withActiveDocument([this](Document& document) { deselect(document, state_.gpuContext()); });
    });
    on(names::clearSelection, [this](Document*) {
        withActiveDocument([this](Document& document) { clear(document, state_.gpuContext()); });
    });
    on(names::fillWithBackgroundColor, [this](Document*) { fillWithColor(false); });
    on(names::fillWithForegroundColor, [this](Document*) { fillWithColor(true); });
    on(names::freeTransform, [this](Document*) {
        ToolState& toolState = state_.toolState();
        if (state_.windowState().activeDocument() && toolState.currentTool() != Tool::freeTransform)
            toolState.pushTemporaryTool(Tool::freeTransform);
    });
}

}  // namespace velvik
