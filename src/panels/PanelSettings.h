#pragma once

namespace velvik::panels {

// The "layerThumbnailSize" user default: the side of a layer or channel thumbnail in points
// (rows are 8 points taller). Read from QSettings("Virelstone", "Velvik") on every call, so a
// change shows the next time a list is built. 48 when unset, not a number, or outside 16...256.
int layerThumbnailSize();

inline constexpr int kDefaultLayerThumbnailSize = 48;
inline constexpr int kRowPadding = 8;  // a row is the thumbnail side plus this

}  // namespace velvik::panels
