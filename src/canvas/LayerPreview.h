#pragma once

#include <QTransform>
#include <QUuid>

#include <optional>

#include "gpu/KernelRecords.h"

namespace velvik {

// A gesture's change to one layer's pixels (or its mask's) that the canvas shows without the
// layer being touched: the view composite draws the layer's pixels through transform, which
// maps where a pixel is to where it is shown, in document coordinates. The gesture writes the
// change into the layer once, when it commits.
//
// With levels, the layer's pixels are shown through the levels kernel with that record (a
// Levels adjustment), within the document's selection when it has one; the record's own
// selection flag is not read. The kernel then runs on the reduced pixels of the visible region,
// so what the view shows may differ from the committed pixels by what a reduction of the
// adjusted layer would round differently.
struct LayerPreview {
    QUuid layerID;
    bool mask = false;
    QTransform transform;
    std::optional<gpu::LevelsRecord> levels;
};

}  // namespace velvik
