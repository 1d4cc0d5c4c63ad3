/*
 * Snapshots a document on the calling thread, then writes the file on a one-thread pool or, for
 * saveSync(), on the caller's own thread. Each queued write is counted under mutex_ before it
 * starts and uncounted by finished(), whose signal on changed_ wakes saveSync() and waitForIdle().
 * Results of save() travel back as queued calls on this object.
 */
#include "fileio/DocumentSaveQueue.h"

#include <QFileInfo>
#include <QMetaObject>

#include <memory>

#include "fileio/DocumentWriter.h"
#include "gpu/ThreadHandoff.h"

namespace velvik::fileio {

DocumentSaveQueue::DocumentSaveQueue(QObject* parent)
    : QObject(parent), fileWriter_(writeSnapshot) {
    writers_.setMaxThreadCount(1);
}

DocumentSaveQueue::~DocumentSaveQueue() {
    // Running tasks still use mutex_, changed_ and the counters through finished(), so they must
    // end before those members are destroyed.
    writers_.waitForDone();
}

QString DocumentSaveQueue::fileKey(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

void DocumentSaveQueue::save(Document& document, const QString& path,
                             const gpu::GpuContext& context, Completion completion,
                             const CompositeRows& compositeRows) {
    IOResult<SaveSnapshot> snapshot =
        makeSaveSnapshot(document, context, PixelCopy::now, compositeRows);
    if (!snapshot) {
        const IOStatus failure = snapshot.error();
        QMetaObject::invokeMethod(
            this, [completion, failure] { completion(failure); }, Qt::QueuedConnection);
        return;
    }
    const QString key = fileKey(path);
    {
        std::lock_guard lock(mutex_);
        // Counted before the task starts, so finished() always has an entry to lower. Two saves of
        // one file make 2, and the key goes when both are done.
        ++pendingByFile_[key];
        ++pending_;
    }
    auto shared = std::make_shared<const SaveSnapshot>(std::move(snapshot).value());
    const gpu::GpuContext* device = &context;
    // The task holds its own copy of fileWriter_, so a later setFileWriter() does not affect saves
    // already queued.
    writers_.start(gpu::handedToAnotherThread([this, shared, path, key, device, write = fileWriter_,
                                               completion = std::move(completion)]() {
        const IOStatus status = write(*shared, path, *device);
        // Runs before the completion is posted, so a completion never finds its own save still
        // counted.
        finished(key);
        QMetaObject::invokeMethod(
            this, gpu::handedToAnotherThread([completion, status] { completion(status); }),
            Qt::QueuedConnection);
    }));
}

void DocumentSaveQueue::finished(const QString& key) {
    std::lock_guard lock(mutex_);
    // saveSync() waits for the key to be absent, so a zero count must not stay in the table.
    if (--pendingByFile_[key] == 0)
        pendingByFile_.remove(key);
    --pending_;
    changed_.notify_all();
}

IOStatus DocumentSaveQueue::saveSync(Document& document, const QString& path,
                                     const gpu::GpuContext& context,
                                     const CompositeRows& compositeRows) {
    // The pixels can be left until the write because this call blocks the main thread, where
    // documents are edited, until the file is done.
    IOResult<SaveSnapshot> snapshot =
        makeSaveSnapshot(document, context, PixelCopy::whenWritten, compositeRows);
    if (!snapshot)
        return snapshot.failure();
    {
        // An older save of the same file landing after this one would undo it.
        const QString key = fileKey(path);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !pendingByFile_.contains(key); });
    }
    return fileWriter_(*snapshot, path, context);
}

bool DocumentSaveQueue::isSaving() const {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
}

void DocumentSaveQueue::waitForIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == 0; });
}

void DocumentSaveQueue::setFileWriter(FileWriter writer) {
    fileWriter_ = writer ? std::move(writer) : FileWriter(writeSnapshot);
}

}  // namespace velvik::fileio
