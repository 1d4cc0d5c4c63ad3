/*
 * Turns the callback-based save and load into calls that block: each starts the work, runs the
 * event loop until the callback has stored a result and returns it, or a general error when the
 * wait runs out.
 */
#pragma once

// Saving and loading in tests: the asynchronous calls run to completion on the event loop.

#include <QObject>
#include <QString>

#include <optional>

#include "DocumentTestUtil.h"
#include "fileio/DocumentLoad.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik::fileio::testing {

inline IOStatus saveAndWait(DocumentSaveQueue& queue, Document& document, const QString& path,
                            const gpu::GpuContext& context) {
    std::optional<IOStatus> result;
    queue.save(document, path, context, [&](IOStatus status) { result = status; });
    // False means no callback came in time; an error from the save itself arrives through result.
    if (!processEventsUntil([&] { return result.has_value(); }))
        return DocumentIOError::saveFailed;
    return *result;
}

inline IOResult<DocumentPtr> loadAndWait(const QString& path, const gpu::GpuContext& context) {
    QObject receiver;
    std::optional<IOResult<DocumentPtr>> result;
    loadDocument(path, context, &receiver, [&](IOResult<DocumentPtr> loaded) { result = loaded; });
    if (!processEventsUntil([&] { return result.has_value(); }))
        return DocumentIOError::loadFailed;
    return *result;
}

}  // namespace velvik::fileio::testing
