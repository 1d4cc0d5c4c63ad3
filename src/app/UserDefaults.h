#pragma once

#include <QString>

namespace velvik {

// The application's two user defaults, kept in QSettings ("Virelstone", "Velvik"). The program
// never writes them; a value the user stores overrides the registered default. Each read goes
// to QSettings afresh, so a change made while the program runs counts at the next read.
namespace userDefaults {

inline const QString confirmUnsavedChangesKey = QStringLiteral("confirmUnsavedChanges");
inline const QString layerThumbnailSizeKey = QStringLiteral("layerThumbnailSize");

inline constexpr int kDefaultLayerThumbnailSize = 48;
inline constexpr int kMinLayerThumbnailSize = 16;
inline constexpr int kMaxLayerThumbnailSize = 256;

// Registers the defaults (true and 48) for the run of the process; QSettings keeps no
// registration domain, so they live in memory and the readers fall back to them.
void registerDefaults();

// Whether closing or quitting asks about unsaved changes. A value that is no Boolean reads as
// the default.
bool confirmUnsavedChanges();

// The layer and channel thumbnail side in points. A value that is no integer, or one outside
// 16...256 (which would make the layer rows useless or enormous), gives 48.
int layerThumbnailSize();

}  // namespace userDefaults
}  // namespace velvik
