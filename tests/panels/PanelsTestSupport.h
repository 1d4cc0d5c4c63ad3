#pragma once

// Documents with a known layer tree for the panel tests, and helpers that drive the real
// widgets with mouse events at the parts of a row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <memory>
#include <vector>

#include "commands/MaskCommands.h"
#include "engine/Document.h"
#include "engine/DocumentTestSupport.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "gpu/GpuContext.h"

// QString is printed as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace velvik::testing {

inline gpu::GpuContext& panelContext() {
    return gpu::GpuContext::shared();
}

// A layer with a texture of the document's size and format.
inline std::shared_ptr<Layer> makeTexturedLayer(const Document& document, const QString& name) {
    return makeLayer(name, makeLayerTexture(document.canvasWidth(), document.canvasHeight(),
                                            document.colorMode(), panelContext()));
}

// Gives a layer of the document a mask through the command (which records "Add Layer Mask").
inline void attachMask(Document& document, const std::shared_ptr<Layer>& layer) {
    addLayerMask(document, layer, panelContext());
}

// A small RGB document whose tree is replaced by the test (the "Background" layer is dropped).
inline std::shared_ptr<Document> makePanelDocument(ColorMode mode = ColorMode::rgb8) {
    auto document = Document::create(QStringLiteral("Test"), 8, 6, mode, panelContext());
    return document;
}

// Removes the user's thumbnail size so that every list uses the default 48.
inline void clearThumbnailSizeSetting() {
    QSettings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"))
        .remove(QStringLiteral("layerThumbnailSize"));
}

}  // namespace velvik::testing
