#include "canvas/tools/EyedropperToolHandler.h"

#include <QColor>

#include <algorithm>

#include "canvas/tools/TexturePixelReadback.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// Textures hold premultiplied pixels while document colours are straight; a pixel without
// coverage has no colour and reads as black.
QColor opaqueColorOf(const gpu::Rgba& premultiplied) {
    const float alpha = premultiplied.a;
    const auto straight = [alpha](float component) {
        return alpha > 0 ? std::clamp(component / alpha, 0.0f, 1.0f) : 0.0f;
    };
    return QColor::fromRgbF(straight(premultiplied.r), straight(premultiplied.g),
                            straight(premultiplied.b), 1.0f);
}

}  // namespace

EyedropperToolHandler::EyedropperToolHandler(const gpu::GpuContext& context)
    : CanvasToolHandler({Tool::eyedropper}), context_(context) {}

QCursor EyedropperToolHandler::cursor(Tool, Qt::KeyboardModifiers, const ToolContext&) {
    return Qt::CrossCursor;
}

void EyedropperToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    pick(event.point, context);
}

void EyedropperToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    pick(event.point, context);
}

void EyedropperToolHandler::pick(QPointF viewPoint, const ToolContext& context) {
    if (!context.document || !context.view || !context.document->compositedTexture())
        return;
    Document& document = *context.document;
    const std::optional<PixelPoint> pixel = context.view->viewToPixel(viewPoint);
    if (!pixel)
        return;
    // A composite left behind by an edit since the last frame would give the old colour; one
    // that cannot be brought up to date gives none.
    if (!context.view->compositeIfNeeded(document) || !document.compositedTexture())
        return;
    const std::optional<gpu::Rgba> color =
        readRgbaPixel(*document.compositedTexture(), pixel->x, pixel->y, context_);
    if (!color)
        return;
    if (context.view->currentModifiers() & Qt::AltModifier)
        document.setBackgroundColor(opaqueColorOf(*color));
    else
        document.setForegroundColor(opaqueColorOf(*color));
}

}  // namespace velvik
