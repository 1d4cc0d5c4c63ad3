/*
 * Reads the settings through one path: a stored value wins, then the registered default, then the
 * value the reader passes in. Each public reader then checks what came back, since a stored value
 * can be any text.
 */
#include "app/UserDefaults.h"

#include <QSettings>
#include <QVariantMap>

namespace velvik::userDefaults {
namespace {

// A function-local static is built at first use, so it is ready whatever the start-up order.
QVariantMap& registeredDefaults() {
    static QVariantMap defaults;
    return defaults;
}

QVariant read(const QString& key, const QVariant& builtIn) {
    const QSettings settings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
    return settings.value(key, registeredDefaults().value(key, builtIn));
}

}  // namespace

void registerDefaults() {
    registeredDefaults().insert(confirmUnsavedChangesKey, true);
    registeredDefaults().insert(layerThumbnailSizeKey, kDefaultLayerThumbnailSize);
}

bool confirmUnsavedChanges() {
    const QVariant value = read(confirmUnsavedChangesKey, true);
    // QSettings' INI files hand back strings; "true", "false", "1" and "0" are what a user
    // writes there.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    // Text such as "yes" ends here and keeps the question on.
    return true;
}

int layerThumbnailSize() {
    bool isInteger = false;
    // Text is parsed too: "64" gives 64, while "abc" and "300" both give 48.
    const int size = read(layerThumbnailSizeKey, kDefaultLayerThumbnailSize).toInt(&isInteger);
    if (!isInteger || size < kMinLayerThumbnailSize || size > kMaxLayerThumbnailSize)
        return kDefaultLayerThumbnailSize;
    return size;
}

}  // namespace velvik::userDefaults
