/*
 * Encodes a QImage as PNG through a QSaveFile, so path changes only when commit succeeds.
 */
#include "thumbnailer/PngFile.h"

#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

namespace velvik::thumbnailer {

bool writePngFile(const QImage& image, const std::string& path, std::string& error) {
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        error = writer.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    // Buffered bytes are flushed and the temporary file renamed here, so a full disk may show up
    // only now, after write succeeded.
    if (!file.commit()) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace velvik::thumbnailer
