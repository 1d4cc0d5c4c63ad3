/*
 * Decides when thumbnails are rendered again and stores the results. Layer changes and composite
 * changes each restart their own single-shot timer, so a burst of changes ends in one refresh.
 * Layer refreshes run entirely on the main thread. A composite refresh samples its pixels there,
 * converts them on a pool thread and returns to the main thread to store them, with serial numbers
 * settling which result wins. While a continuous edit is counted, new composite requests start no
 * timer, and the end of the last edit renders directly.
 */
#include "engine/ThumbnailManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/Observable.h"
#include "engine/ThumbnailGenerator.h"
#include "engine/ThumbnailImages.h"
#include "engine/ThumbnailSampling.h"
#include "gpu/ThreadHandoff.h"

namespace velvik {
namespace {

// Renders a layer's three kinds of thumbnail through its setters. A render that fails stores
// its none (or empty list): an old image of changed pixels would mislead.
void refreshLayerThumbnails(Layer& layer, ColorMode mode) {
    const ThumbnailGenerator& generator = ThumbnailGenerator::shared();
    // The layer must have a texture; both callers check this first.
    gpu::Texture& texture = *layer.texture();
    layer.setThumbnailImage(generator.layerThumbnail(texture));
    layer.setThumbnailDirty(false);
    // Without a mask, the stored mask thumbnail and its dirty flag stay as they are.
    if (const LayerMaskPtr& mask = layer.mask()) {
        layer.setMaskThumbnailImage(generator.maskThumbnail(*mask->maskTexture()->texture()));
        layer.setMaskThumbnailDirty(false);
    }
    layer.setChannelThumbnails(generator.channelThumbnails(texture, mode));
    layer.setChannelThumbnailsDirty(false);
}

// Drops a strong reference to a document from the event loop rather than here: when it is the
// last one, the document (and this manager, and the timer whose timeout is running) must not
// be destroyed inside the timer's own call.
void releaseLater(std::shared_ptr<Document> document) {
    QObject* application = QCoreApplication::instance();
    // Callers move their pointer in, so a count of 1 means this is the last reference; a copy left
    // in the caller would hide that. With other owners, letting go here destroys nothing. Without
    // an application there is no event loop to post to.
    if (document.use_count() > 1 || application == nullptr)
        return;
    QMetaObject::invokeMethod(application,
                              gpu::handedToAnotherThread([keep = std::move(document)] {}),
                              Qt::QueuedConnection);
}

}  // namespace

ThumbnailManager::ThumbnailManager() {
    for (QTimer* timer : {&layerTimer_, &compositeTimer_}) {
        // Starting a single-shot timer that is already running begins its wait again, which is
        // what makes the debounce.
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(debounceInterval_);
    }
    connect(&layerTimer_, &QTimer::timeout, this, [this] { runPendingLayerRefresh(); });
    connect(&compositeTimer_, &QTimer::timeout, this, [this] { runCompositeRefresh(); });
}

ThumbnailManager::~ThumbnailManager() = default;

// Only replaces the set and starts no timer: the ids wait until a layer refresh takes them.
void ThumbnailManager::setDirtyLayerIDs(std::set<QUuid> ids) {
    storeCompared(this, dirtyLayerIDs_, std::move(ids), &ThumbnailManager::dirtyLayerIDsChanged);
}

void ThumbnailManager::setDebounceInterval(std::chrono::milliseconds interval) {
    const std::chrono::milliseconds clamped = std::max(interval, std::chrono::milliseconds(0));
    if (storeCompared(this, debounceInterval_, clamped,
                      &ThumbnailManager::debounceIntervalChanged)) {
        // QTimer restarts a running timer when its interval is set, so a waiting refresh begins a
        // full new wait. An unchanged interval leaves the timers alone.
        layerTimer_.setInterval(clamped);
        compositeTimer_.setInterval(clamped);
    }
}

void ThumbnailManager::setContinuousEditingCount(std::int64_t count) {
    storeCompared(this, continuousEditingCount_, std::max<std::int64_t>(0, count),
                  &ThumbnailManager::continuousEditingCountChanged);
}

void ThumbnailManager::beginContinuousEditing() {
    storeReported(this, continuousEditingCount_, continuousEditingCount_ + 1,
                  &ThumbnailManager::continuousEditingCountChanged);
}

void ThumbnailManager::setPendingCompositeDocument(std::weak_ptr<Document> document) {
    storeReported(this, pendingCompositeDocument_, std::move(document),
                  &ThumbnailManager::pendingCompositeDocumentChanged);
}

void ThumbnailManager::markLayerDirty(const QUuid& layerID, Document& document) {
    // The id is kept even when the document has no such layer; the refresh looks it up again and
    // skips it then.
    dirtyLayerIDs_.insert(layerID);
    Q_EMIT dirtyLayerIDsChanged();
    if (const std::optional<LayerNode> node = Document::findNode(layerID, document.rootNodes())) {
        if (const std::shared_ptr<Layer>& layer = node->layer())
            layer->setThumbnailDirty(true);
    }
    // One document is remembered, the latest one marked. The reference is weak, so a waiting
    // refresh does not keep a closed document alive.
    layerRefreshDocument_ = document.weak_from_this();
    // With the default 150 ms, marks at 0 and 100 ms lead to one refresh at about 250 ms.
    layerTimer_.start();
}

void ThumbnailManager::flushPendingRefreshes() {
    if (layerTimer_.isActive()) {
        // Stopped first, so the timeout does not fire later for work already done here.
        layerTimer_.stop();
        runPendingLayerRefresh();
    }
    if (compositeTimer_.isActive()) {
        compositeTimer_.stop();
        runCompositeRefresh();
    }
}

void ThumbnailManager::runPendingLayerRefresh() {
    std::shared_ptr<Document> document = layerRefreshDocument_.lock();
    // Cleared before the refresh, because a listener may mark a layer while it runs, and clearing
    // afterwards would lose that new request.
    layerRefreshDocument_.reset();
    if (document)
        runLayerRefresh(*document);
    releaseLater(std::move(document));
}

void ThumbnailManager::runLayerRefresh(Document& document) {
    std::set<QUuid> taken;
    // Swapping empties the set before any signal or render. Ids marked meanwhile go into the
    // emptied set for the next refresh, and the loop walks a local set that listeners cannot
    // change.
    taken.swap(dirtyLayerIDs_);
    Q_EMIT dirtyLayerIDsChanged();
    for (const QUuid& id : taken) {
        const std::optional<LayerNode> node = Document::findNode(id, document.rootNodes());
        // The layer may have been removed since it was marked, or may have no texture.
        if (!node || !node->layer() || !node->layer()->texture())
            continue;
        refreshLayerThumbnails(*node->layer(), document.colorMode());
    }
    // Posted once for the whole batch, not once per layer, and also when every id was skipped.
    if (!taken.empty())
        NotificationCenter::defaultCenter().post(notifications::thumbnailsDidUpdate);
}

void ThumbnailManager::scheduleCompositeUpdate(Document& document) {
    // The count is tested when the request arrives, so a composite timer started before the edit
    // keeps running.
    if (continuousEditingCount_ < 1) {
        compositeRefreshDocument_ = document.weak_from_this();
        compositeTimer_.start();
        return;
    }
    setPendingCompositeDocument(document.weak_from_this());
}

void ThumbnailManager::runCompositeRefresh() {
    std::shared_ptr<Document> document = compositeRefreshDocument_.lock();
    // Cleared before rendering for the same reason as in the layer refresh: a new request made
    // meanwhile must survive.
    compositeRefreshDocument_.reset();
    if (document)
        updateCompositeThumbnails(*document);
    releaseLater(std::move(document));
}

void ThumbnailManager::endContinuousEditing(Document& document) {
    // With two nested edits the first end leaves 1 and returns, and the second reaches 0 and
    // renders. The setter stores -1 as 0, so an unmatched end also goes on to render.
    setContinuousEditingCount(continuousEditingCount_ - 1);
    if (continuousEditingCount_ != 0)
        return;
    setPendingCompositeDocument({});
    updateCompositeThumbnails(document);
}

void ThumbnailManager::updateCompositeThumbnails(Document& document) {
    const gpu::TexturePtr texture = document.compositedTexture();
    if (!texture)
        return;
    // The canvas writes the composited texture on the main thread, so the sampled pixels are
    // read here, now; only the conversion into images leaves the main thread.
    std::optional<ThumbnailSamples> samples =
        compositeSampler_ ? compositeSampler_(document)
                          : readThumbnailSamples(*texture, ThumbnailGenerator::shared().context());
    // Mode and samples are captured by value, so the worker never touches the document, which
    // belongs to the main thread.
    const ColorMode mode = document.colorMode();
    const std::uint64_t serial = ++compositeRendersStarted_;
    const std::weak_ptr<Document> weakDocument = document.weak_from_this();

    auto render = [samples = std::move(samples), mode] {
        CompositeThumbnails thumbnails;
        // If sampling failed, the empty result is still stored and replaces the previous
        // thumbnails.
        if (samples) {
            thumbnails.image = renderLayerThumbnail(*samples);
            thumbnails.channels = renderChannelThumbnails(*samples, mode);
        }
        return thumbnails;
    };
    // Runs on the main thread; the document is reached only there, and only if it still
    // exists.
    auto store = [weakDocument, serial](CompositeThumbnails thumbnails) {
        if (const std::shared_ptr<Document> document = weakDocument.lock()) {
            document->thumbnailManager().storeCompositeThumbnails(serial, *document,
                                                                  std::move(thumbnails));
        }
    };

    QObject* application = QCoreApplication::instance();
    if (application == nullptr) {
        // Without an application there is no event loop to bring a result back, so both steps run
        // in this call.
        store(render());
        return;
    }
    // The application object lives on the main thread until every task of the global pool has
    // finished, so the result always has somewhere to go.
    QThreadPool::globalInstance()->start(gpu::handedToAnotherThread(
        [render = std::move(render), store = std::move(store), application] {
            // The capture initialiser calls render while the inner callable is being built, so the
            // conversion runs on the pool thread; only the finished images are queued for the main
            // thread.
            QMetaObject::invokeMethod(
                application, gpu::handedToAnotherThread([store, thumbnails = render()]() mutable {
                    store(std::move(thumbnails));
                }),
                Qt::QueuedConnection);
        }));
}

// Serials start at 1 and the stored number at 0, so the first result is accepted. If render 2
// arrives before render 1, the stored number becomes 2 and render 1 is then dropped.
void ThumbnailManager::storeCompositeThumbnails(std::uint64_t serial, Document& document,
                                                CompositeThumbnails thumbnails) {
    // Renders may finish out of order; an older one must not replace a newer image.
    if (serial <= compositeRenderStored_)
        return;
    compositeRenderStored_ = serial;
    document.setCompositeThumbnailImage(std::move(thumbnails.image));
    document.setCompositeChannelThumbnails(std::move(thumbnails.channels));
    NotificationCenter::defaultCenter().post(notifications::thumbnailsDidUpdate);
}

// This clears the layers' dirty flags but not the set of marked ids, so a layer refresh already
// waiting renders those layers again.
void ThumbnailManager::generateAllThumbnails(Document& document) {
    for (const std::shared_ptr<Layer>& layer : Document::allLayers(document.rootNodes())) {
        if (layer->texture())
            refreshLayerThumbnails(*layer, document.colorMode());
    }
}

}  // namespace velvik
