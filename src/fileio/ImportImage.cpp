#include "fileio/ImportImage.h"

#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include "engine/Layer.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageFileFormatForPath.h"
#include "fileio/ImageUpload.h"

namespace velvik::fileio {
namespace {

// The file name without its last extension. A name that is nothing but an extension
// (".png") stays whole rather than leaving the document unnamed.
QString documentNameForPath(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    return stem.isEmpty() ? info.fileName() : stem;
}

}  // namespace

IOResult<std::shared_ptr<Document>> importImage(const QString& path,
                                                const gpu::GpuContext& context) {
    // The decoder bounds the image by its header before decoding, so nothing below meets a
    // size the device could never hold. Where it can, it writes the pixels straight into the
    // layer texture, as they are decoded; every texel is written either way, so the texture
    // is not cleared first.
    gpu::TexturePtr texture;
    IOResult<DecodedImage> decoded = decodeImageFileInto(
        path,
        [&](std::int64_t width, std::int64_t height,
            ColorMode colorMode) -> std::optional<DrawingDestination> {
            texture = makeLayerTextureForOverwrite(width, height, colorMode, context);
            if (!texture)
                return std::nullopt;
            return layerDrawingDestination(*texture, colorMode);
        });
    if (!decoded)
        return decoded.failure();
    const DecodedImage& image = *decoded;
    const QString name = documentNameForPath(path);

    std::shared_ptr<Document> document =
        Document::createEmpty(name, image.width, image.height, image.colorMode);
    document->setSourceFileURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    document->setSourceFileFormat(imageFileFormatForPath(path));

    // Any step that fails drops the document before anyone has seen it: a document without
    // display textures, or with a layer whose pixels never arrived, must not be opened.
    if (!document->createDisplayTextures(context))
        return LoadFailureReason::tooLarge;
    if (image.drawing.isNull()) {
        // Filled by the decoder.
        texture->markChanged();
    } else {
        // A texture made for a decode that then went another way (the general reader's
        // verdict, an image turned afterwards) may not fit: it goes before a new one is made.
        texture.reset();
        texture = makeLayerTextureForOverwrite(image.width, image.height, image.colorMode, context);
        if (!texture)
            return LoadFailureReason::tooLarge;
        if (!uploadImage(image, *texture, image.colorMode, context))
            return DocumentIOError::loadFailed;
    }

    auto layer = std::make_shared<Layer>(QUuid::createUuid(), name);
    layer->setTexture(std::move(texture));
    document->setRootNodes({LayerNode(layer)});
    document->setSelectedNodeID(layer->id());
    document->thumbnailManager().generateAllThumbnails(*document);
    return document;
}

}  // namespace velvik::fileio
