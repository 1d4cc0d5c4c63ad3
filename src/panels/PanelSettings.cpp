#include "panels/PanelSettings.h"

#include <QSettings>
#include <QString>

namespace velvik::panels {

int layerThumbnailSize() {
    // The shell writes and reads the same key; settings are read fresh, never cached.
    const QSettings settings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
    bool isNumber = false;
    const int value = settings.value(QStringLiteral("layerThumbnailSize")).toInt(&isNumber);
    if (!isNumber || value < 16 || value > 256)
        return kDefaultLayerThumbnailSize;
    return value;
}

}  // namespace velvik::panels
