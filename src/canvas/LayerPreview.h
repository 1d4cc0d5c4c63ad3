#pragma once

#include <QTransform>
#include <QUuid>

namespace velvik {

// A gesture's change to one layer's pixels (or its mask's) that the canvas shows without the
// layer being touched: the view composite draws the layer's pixels through transform, which
// maps where a pixel is to where it is shown, in document coordinates. The gesture writes the
// change into the layer once, when it commits.
struct LayerPreview {
    QUuid layerID;
    bool mask = false;
    QTransform transform;
};

}  // namespace velvik
