#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/ThumbnailSampling.h"

namespace velvik {

class Document;

// Keeps a document's thumbnails current without rendering them on every change. One per
// Document, created and destroyed with it; main thread only.
//
// - Layer thumbnails: whoever changes a layer's pixels calls markLayerDirty; debounceInterval
//   after the last mark the marked layers' thumbnail, mask thumbnail and channel thumbnails
//   are rendered again (on the main thread) and "thumbnailsDidUpdate" is posted.
// - The composite thumbnails: the canvas calls scheduleCompositeUpdate after each change it
//   shows; debounceInterval after the last call the composite's sampled pixels are read (see
//   setCompositeSampler) and its thumbnail and channel thumbnails are rendered on a
//   background thread, then stored in the document on the main thread (if it still exists) and
//   "thumbnailsDidUpdate" is posted. During a continuous edit (continuousEditingCount > 0) requests
//   are only remembered; endContinuousEditing renders once, at once, when the last edit ends.
// - generateAllThumbnails renders every layer's thumbnails synchronously.
//
// Pending refreshes refer to their document weakly: closing a document drops them. The
// debounce timers need the Qt event loop; without a QCoreApplication the composite render runs
// synchronously.
class ThumbnailManager : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultDebounceInterval{150};

    ThumbnailManager();
    ~ThumbnailManager() override;

    // Ids marked since the last layer refresh. Compares.
    const std::set<QUuid>& dirtyLayerIDs() const { return dirtyLayerIDs_; }
    void setDirtyLayerIDs(std::set<QUuid> ids);

    // How long both refreshes wait after the last request.
    std::chrono::milliseconds debounceInterval() const { return debounceInterval_; }
    void setDebounceInterval(std::chrono::milliseconds interval);

    // Continuous edits in progress; never below 0. The setter compares (and stores negative
    // values as 0); beginContinuousEditing raises it by one and always reports.
    std::int64_t continuousEditingCount() const { return continuousEditingCount_; }
    void setContinuousEditingCount(std::int64_t count);
    void beginContinuousEditing();

    // The document whose composite refresh was asked for during a continuous edit; cleared when
    // the last edit ends. Held weakly; every assignment reports.
    std::shared_ptr<Document> pendingCompositeDocument() const {
        return pendingCompositeDocument_.lock();
    }
    void setPendingCompositeDocument(std::weak_ptr<Document> document);

    // Whether a debounced layer (composite) refresh is waiting.
    bool isLayerRefreshPending() const { return layerTimer_.isActive(); }
    bool isCompositeRefreshPending() const { return compositeTimer_.isActive(); }
    // Runs the waiting debounced refreshes now, as if their quiet periods had just ended (the
    // composite render still finishes on a background thread). Nothing when none is waiting.
    void flushPendingRefreshes();

    // Marks the layer (its thumbnailDirty is set when layerID names a layer of document) and
    // restarts the layer debounce. document must be held by a std::shared_ptr.
    void markLayerDirty(const QUuid& layerID, Document& document);
    // Restarts the composite debounce, or during a continuous edit only remembers document.
    void scheduleCompositeUpdate(Document& document);
    // Ends one continuous edit (an end without a begin leaves 0); when none remains, starts
    // the composite render of document at once, whether or not one was asked for.
    void endContinuousEditing(Document& document);
    // Starts the composite render of document's composite as it is now (through the
    // composite sampler when one is set); nothing when the document has no composited texture.
    // Renders are never cancelled and several may be under way; a render that finishes after a
    // newer one has been stored is dropped.
    void updateCompositeThumbnails(Document& document);

    // Where the composite thumbnails' pixels come from when set: a canvas that composites
    // only what its view shows gives a sampler that composites just the sampled pixels, so
    // the thumbnails never wait for (or read a stale) full composite. Unset, they are read
    // from the composited texture.
    using CompositeSampler = std::optional<ThumbnailSamples> (*)(Document& document);
    void setCompositeSampler(CompositeSampler sampler) { compositeSampler_ = sampler; }
    // Renders every layer's thumbnails now, depth-first, through the layers' setters. Posts
    // nothing and leaves dirtyLayerIDs and the debounces alone.
    void generateAllThumbnails(Document& document);

Q_SIGNALS:
    void dirtyLayerIDsChanged();
    void debounceIntervalChanged();
    void continuousEditingCountChanged();
    void pendingCompositeDocumentChanged();

private:
    struct CompositeThumbnails {
        std::optional<QImage> image;
        std::vector<std::optional<QImage>> channels;
    };

    void runPendingLayerRefresh();
    void runLayerRefresh(Document& document);
    void runCompositeRefresh();
    void storeCompositeThumbnails(std::uint64_t serial, Document& document,
                                  CompositeThumbnails thumbnails);

    std::set<QUuid> dirtyLayerIDs_;
    QTimer layerTimer_;
    QTimer compositeTimer_;
    std::chrono::milliseconds debounceInterval_ = kDefaultDebounceInterval;
    std::int64_t continuousEditingCount_ = 0;
    std::weak_ptr<Document> pendingCompositeDocument_;
    // The documents the two waiting debounces will refresh.
    std::weak_ptr<Document> layerRefreshDocument_;
    std::weak_ptr<Document> compositeRefreshDocument_;
    // Composite renders are numbered as they start; only a newer one replaces what is stored.
    std::uint64_t compositeRendersStarted_ = 0;
    CompositeSampler compositeSampler_ = nullptr;
    std::uint64_t compositeRenderStored_ = 0;
};

}  // namespace velvik
