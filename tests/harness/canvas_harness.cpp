// A window with the canvas pane alone, for looking at the canvas under a virtual display:
// a 256 x 256 RGB 16-bit document named "Test" whose background is cleared to transparent
// (so the checkerboard shows) with a rectangle selection on it. The
// rectangle select tool is current, so the canvas takes mouse and key input as in the
// program.

#include <QApplication>
#include <QMainWindow>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "engine/Document.h"
#include "engine/EditorState.h"
#include "engine/Layer.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    velvik::EditorState& editor = velvik::EditorState::shared();
    const velvik::gpu::GpuContext& context = editor.gpuContext();

    auto document = velvik::Document::create(QStringLiteral("Test"), 256, 256,
                                             velvik::ColorMode::rgb16, context);
    if (!document)
        return 1;
    for (const auto& layer : velvik::Document::allLayers(document->rootNodes()))
        context.clear(*layer->texture(), document->colorMode(), {0, 0, 0, 0});
    document->setNeedsCompositing(true);
    document->setSelection(velvik::Selection::create(256, 256, context));
    if (document->selection())
        document->selection()->selectRect(40, 40, 120, 80, 0, context);
    editor.toolState().setActiveDocument(document);
    editor.toolState().selectTool(velvik::Tool::rectangleSelect);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Canvas"));
    auto* pane = new velvik::CanvasPane(context, editor.toolState());
    window.setCentralWidget(pane);
    window.resize(900, 650);
    pane->setDocument(document);
    window.show();
    pane->canvasView().setFocus();
    return application.exec();
}
