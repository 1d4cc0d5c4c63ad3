#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace velvik::panels {

// What a layer row's layout depends on.
struct LayerRowInput {
    double width = 0;           // of the cell, from its indented left edge to the row's right
    double height = 0;          // the row height
    double thumbnailSide = 48;  // the "layerThumbnailSize" default
    bool isFolder = false;
    bool hasNode = true;
    bool hasMask = false;  // a layer with a mask shows the chain and the mask thumbnail
    bool isMaskSelected = false;
    bool isRowSelected = false;
    std::optional<QSizeF> thumbnailImageSize;  // pixel size of the layer thumbnail, if any
    std::optional<QSizeF> maskImageSize;       // pixel size of the mask thumbnail, if any
};

// Where each part of a layer row lies, in cell coordinates (origin at the cell's top left, y
// down). Painting and hit testing both use this one layout, so what is drawn is what is clicked.
// Parts that a row does not show are empty rectangles.
struct LayerRowLayout {
    QRectF eye;
    QRectF thumbnail;  // also the (empty) slot a folder keeps, so names line up
    bool thumbnailShown = false;
    QRectF chain;
    QRectF mask;
    QRectF brackets;  // around the active thumbnail
    bool bracketsShown = false;
    QRectF lock;
    QRectF icon;
    QRectF name;
    QRectF disclosure;
};

// The width of a thumbnail of side T for an image of the given size: T x min(aspect, 2), or T
// when there is no image with a positive size.
double thumbnailWidth(double side, const std::optional<QSizeF>& imageSize);

LayerRowLayout layoutLayerRow(const LayerRowInput& input);

// Corner brackets: how long each leg is and how round the corner, in points.
inline constexpr double kBracketLegLength = 10;
inline constexpr double kBracketCornerRadius = 3;

}  // namespace velvik::panels
