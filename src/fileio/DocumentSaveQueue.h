#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/Document.h"
#include "fileio/DocumentIOError.h"
#include "fileio/SaveSnapshot.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio {

// Saves documents to document files. The shell owns one for the whole process; every save
// goes through it, so saves never overlap in surprising ways:
//
// - save(): the document is snapshotted at once on the main thread (manifest and a copy of
//   every texture), so the file shows it exactly as it was when asked, whatever is edited
//   meanwhile. The file is then written on a background thread. Saves asked for while
//   others are queued or running wait their turn: they run one at a time, in the order
//   asked, and each reports its own result. None is ever dropped.
// - saveSync(): for a document being closed; writes on the calling thread and returns the
//   result. It first waits for every queued or running save of the same file, so that the
//   file ends up with the newest state.
//
// Either way the file is replaced all or nothing (see writeSnapshot). The document's dirty
// flag is left to the caller. Main thread only, except where noted. The context must outlive
// the saves under way.
class DocumentSaveQueue : public QObject {
    Q_OBJECT

public:
    // Called on the main thread with the save's result, in the order the saves were asked.
    using Completion = std::function<void(IOStatus)>;
    // Writes a snapshot's file at path, all or nothing, as writeSnapshot does. Runs on the
    // thread that writes: the queue's own, or saveSync's caller.
    using FileWriter =
        std::function<IOStatus(const SaveSnapshot&, const QString& path, const gpu::GpuContext&)>;

    explicit DocumentSaveQueue(QObject* parent = nullptr);
    // Waits for the saves under way to be written; completions not yet delivered are dropped.
    ~DocumentSaveQueue() override;

    // Snapshots document now and queues the writing of path. completion is always called
    // later, through the event loop, even when the snapshot fails (saveFailed, nothing
    // written).
    void save(Document& document, const QString& path, const gpu::GpuContext& context,
              Completion completion, const CompositeRows& compositeRows = {});

    // Saves document to path on this thread; returns once the file is in place or the save
    // failed (saveFailed; the destination untouched).
    IOStatus saveSync(Document& document, const QString& path, const gpu::GpuContext& context,
                      const CompositeRows& compositeRows = {});

    // Whether a save() is queued or being written. Any thread.
    bool isSaving() const;

    // Blocks until no save() is queued or being written. Their completions still arrive
    // through the event loop.
    void waitForIdle();

    // Replaces what writes the file of every save asked for from now on; an empty function
    // restores writeSnapshot. Tests put a disk that fails (full, read-only, cut off part-way)
    // in its place, so every way a write can fail reaches the flows above.
    void setFileWriter(FileWriter writer);

private:
    static QString fileKey(const QString& path);
    void finished(const QString& key);

    FileWriter fileWriter_;
    QThreadPool writers_;  // one thread: saves run one at a time, in order
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QHash<QString, int> pendingByFile_;  // guarded by mutex_
    int pending_ = 0;                    // guarded by mutex_
};

}  // namespace velvik::fileio
