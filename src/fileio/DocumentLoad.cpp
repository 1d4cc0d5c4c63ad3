#include "fileio/DocumentLoad.h"

#include <QColor>
#include <QFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "fileio/DocumentReader.h"
#include "fileio/LayerTreeBuilder.h"

namespace velvik::fileio {
namespace {

int hexDigitValue(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// "RRGGBB" as the colour fields are written; also a leading "+" (or "-" for zero) in place of
// the first digit, as number parsers take it. None for anything else.
std::optional<QColor> parseColorText(const std::optional<QString>& text) {
    if (!text || text->size() != 6)
        return std::nullopt;
    const bool negative = text->at(0) == u'-';
    const qsizetype start = negative || text->at(0) == u'+' ? 1 : 0;
    std::uint32_t value = 0;
    for (qsizetype i = start; i < text->size(); ++i) {
        const int digit = hexDigitValue(text->at(i));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

IOResult<DocumentPtr> finish(BuiltDocument& built) {
    built.document->thumbnailManager().generateAllThumbnails(*built.document);
    return built.document;
}

IOResult<DocumentPtr> loadNow(const IOResult<ExtractedZIPData>& extracted,
                              const std::optional<QString>& sourcePath,
                              const gpu::GpuContext& context) {
    if (!extracted)
        return extracted.error();
    IOResult<BuiltDocument> built = buildDocument(*extracted, sourcePath, context);
    if (!built)
        return built.error();
    if (!built->requests.empty()) {
        if (const IOStatus uploaded = uploadTextures(built->requests, *built->archive, context);
            !uploaded) {
            return uploaded.error();
        }
    }
    return finish(*built);
}

}  // namespace

IOResult<BuiltDocument> buildDocument(const ExtractedZIPData& extracted,
                                      const std::optional<QString>& sourcePath,
                                      const gpu::GpuContext& context) {
    IOResult<Manifest> read = readManifest(extracted.manifestData);
    if (!read)
        return read.error();
    const Manifest& manifest = *read;
    const DocumentManifest& record = manifest.document;
    const ColorMode colorMode = colorModeFromRaw(record.colorMode).value_or(ColorMode::rgb16);

    DocumentPtr document =
        Document::createEmpty(record.name, record.canvasWidth, record.canvasHeight, colorMode);
    if (!document->createDisplayTextures(context))
        return DocumentIOError::loadFailed;
    if (sourcePath)
        document->setSourceFileURL(QUrl::fromLocalFile(*sourcePath));
    if (const std::optional<QColor> color = parseColorText(record.foregroundColor))
        document->setForegroundColor(*color);
    if (const std::optional<QColor> color = parseColorText(record.backgroundColor))
        document->setBackgroundColor(*color);

    LayerTreeBuild build{
        *extracted.archive, record.canvasWidth, record.canvasHeight, colorMode, context, {}, {}};
    IOResult<std::vector<LayerNode>> nodes = buildNodes(manifest.nodes, build);
    if (!nodes)
        return nodes.error();
    document->setRootNodes(std::move(nodes).value());

    if (record.selectedNodeID) {
        document->setSelectedNodeID(parseIDText(*record.selectedNodeID));
    } else if (!document->rootNodes().empty()) {
        document->setSelectedNodeID(document->rootNodes().front().id());
    }
    return BuiltDocument{document, std::move(build.requests), extracted.archive};
}

void loadDocument(const QString& path, const gpu::GpuContext& context, QObject* receiver,
                  LoadCompletion completion) {
    // Results travel between threads as shared pointers: QFuture wants default-constructible
    // values, which IOResult is not.
    QtConcurrent::run(
        [path] { return std::make_shared<IOResult<ExtractedZIPData>>(extractZIP(path)); })
        .then(receiver, [path, &context, receiver,
                         completion](std::shared_ptr<IOResult<ExtractedZIPData>> extracted) {
            if (!*extracted)
                return completion(extracted->error());
            IOResult<BuiltDocument> built = buildDocument(**extracted, path, context);
            if (!built)
                return completion(built.error());
            // The background task gets the textures and bytes only; the document (a model
            // object) stays with the main-thread continuation.
            auto upload = std::make_shared<BuiltDocument>(
                BuiltDocument{nullptr, std::move(built->requests), built->archive});
            QtConcurrent::run([upload, &context] {
                return uploadTextures(upload->requests, *upload->archive, context).ok();
            }).then(receiver, [document = built->document, completion](bool uploaded) {
                if (!uploaded)
                    return completion(DocumentIOError::loadFailed);
                document->thumbnailManager().generateAllThumbnails(*document);
                completion(document);
            });
        });
}

IOResult<DocumentPtr> loadDocumentSync(const QString& path, const gpu::GpuContext& context) {
    return loadNow(extractZIP(path), path, context);
}

IOResult<DocumentPtr> loadDocumentSync(std::shared_ptr<const QByteArray> bytes,
                                       const gpu::GpuContext& context) {
    return loadNow(extractZIP(std::move(bytes)), std::nullopt, context);
}

}  // namespace velvik::fileio
