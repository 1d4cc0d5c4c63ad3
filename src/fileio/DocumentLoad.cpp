#include "fileio/DocumentLoad.h"

#include <QColor>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include "fileio/DocumentReader.h"
#include "fileio/LayerTreeBuilder.h"
#include "gpu/ThreadHandoff.h"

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

// A document waiting for its pixels, owned by the load's receiver (so on the main thread).
class PendingLoad : public QObject {
public:
    PendingLoad(QObject* receiver, DocumentPtr document, LoadCompletion completion)
        : QObject(receiver), document_(std::move(document)), completion_(std::move(completion)) {}

    // Hands the document (or the failure) to the completion and goes.
    void finish(const IOStatus& uploaded) {
        DocumentPtr document = std::move(document_);
        const LoadCompletion completion = std::move(completion_);
        deleteLater();
        if (!uploaded)
            return completion(uploaded.failure());
        document->thumbnailManager().generateAllThumbnails(*document);
        completion(std::move(document));
    }

private:
    DocumentPtr document_;
    LoadCompletion completion_;
};

IOResult<DocumentPtr> finish(BuiltDocument& built) {
    built.document->thumbnailManager().generateAllThumbnails(*built.document);
    return built.document;
}

// Runs work on the main thread, where the application object lives, at its next turn.
template <class Work>
void postToMainThread(Work&& work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              gpu::handedToAnotherThread(std::forward<Work>(work)),
                              Qt::QueuedConnection);
}

// Main thread, the archive open: builds the document, then inflates its pixels in the
// background. The document (a QObject with timers) must end on the main thread whatever
// happens: it waits in an object owned by the receiver, which takes it along when it is
// destroyed mid-load; the background task gets the textures and bytes only.
void continueLoad(const IOResult<ExtractedZIPData>& extracted, const QString& path,
                  const gpu::GpuContext& context, QObject* receiver,
                  const LoadCompletion& completion) {
    if (!extracted)
        return completion(extracted.failure());
    IOResult<BuiltDocument> built = buildDocument(*extracted, path, context);
    if (!built)
        return completion(built.failure());
    const QPointer<PendingLoad> pending(new PendingLoad(receiver, built->document, completion));
    auto upload = std::make_shared<BuiltDocument>(
        BuiltDocument{nullptr, std::move(built->requests), built->archive});
    built->document.reset();
    QThreadPool::globalInstance()->start(gpu::handedToAnotherThread([upload, &context, pending] {
        auto uploaded =
            std::make_shared<IOStatus>(uploadTextures(upload->requests, *upload->archive, context));
        postToMainThread([pending, uploaded] {
            if (pending)
                pending->finish(*uploaded);
        });
    }));
}

IOResult<DocumentPtr> loadNow(const IOResult<ExtractedZIPData>& extracted,
                              const std::optional<QString>& sourcePath,
                              const gpu::GpuContext& context) {
    if (!extracted)
        return extracted.failure();
    IOResult<BuiltDocument> built = buildDocument(*extracted, sourcePath, context);
    if (!built)
        return built.failure();
    if (!built->requests.empty()) {
        if (const IOStatus uploaded = uploadTextures(built->requests, *built->archive, context);
            !uploaded) {
            return uploaded.failure();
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
        return read.failure();
    const Manifest& manifest = *read;
    const DocumentManifest& record = manifest.document;
    const ColorMode colorMode = colorModeFromRaw(record.colorMode).value_or(ColorMode::rgb16);

    LayerTreeBuild build{
        *extracted.archive, record.canvasWidth, record.canvasHeight, colorMode, context, {}, {}};
    // Entries that cannot fill the canvas fail the load before its textures are made.
    if (const IOStatus entries = checkEntries(manifest.nodes, build); !entries)
        return entries.failure();

    DocumentPtr document =
        Document::createEmpty(record.name, record.canvasWidth, record.canvasHeight, colorMode);
    if (!document->createDisplayTextures(context))
        return LoadFailureReason::tooLarge;
    if (sourcePath)
        document->setSourceFileURL(QUrl::fromLocalFile(*sourcePath));
    if (const std::optional<QColor> color = parseColorText(record.foregroundColor))
        document->setForegroundColor(*color);
    if (const std::optional<QColor> color = parseColorText(record.backgroundColor))
        document->setBackgroundColor(*color);

    IOResult<std::vector<LayerNode>> nodes = buildNodes(manifest.nodes, build);
    if (!nodes)
        return nodes.failure();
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
    // Each background step hands its result to the main thread through the application
    // object, which outlives every task of the pool, and the main thread then looks whether
    // the receiver is still there. (A continuation bound to the receiver itself must not
    // outlive it, which an abandoned load cannot promise.) Results travel as shared pointers.
    const QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start(
        gpu::handedToAnotherThread([path, &context, guard, completion] {
            auto extracted = std::make_shared<IOResult<ExtractedZIPData>>(extractZIP(path));
            postToMainThread([path, &context, guard, completion, extracted] {
                if (guard)
                    continueLoad(*extracted, path, context, guard.data(), completion);
            });
        }));
}

IOResult<DocumentPtr> loadDocumentSync(const QString& path, const gpu::GpuContext& context) {
    return loadNow(extractZIP(path), path, context);
}

IOResult<DocumentPtr> loadDocumentSync(std::shared_ptr<const QByteArray> bytes,
                                       const gpu::GpuContext& context) {
    return loadNow(extractZIP(std::move(bytes)), std::nullopt, context);
}

}  // namespace velvik::fileio
