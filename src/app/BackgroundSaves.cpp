/*
 * Counts the unfinished saves of each document id and lets a caller block until its documents have
 * none left. end lowers a count and then signals, and waitFor listens for that signal from a
 * nested event loop while it collects the outcomes.
 */
#include "app/BackgroundSaves.h"

#include <QEventLoop>

#include <algorithm>

namespace velvik {

void BackgroundSaves::begin(const Document& document) {
    ++pending_[document.id()];
}

void BackgroundSaves::end(const Document& document, bool succeeded) {
    const auto found = pending_.find(document.id());
    if (found == pending_.end())
        return;
    // The count drops before the signal because waitFor's slot asks isSaving at once; an entry
    // still present would keep its loop running. Two begins need two ends: 2, 1, then erased.
    if (--*found == 0)
        pending_.erase(found);
    Q_EMIT saveEnded(document.id(), succeeded);
}

bool BackgroundSaves::isSaving(const Document& document) const {
    return pending_.contains(document.id());
}

bool BackgroundSaves::waitFor(const std::vector<DocumentPtr>& documents) {
    if (waiting_)
        return false;
    const auto concerns = [&](const QUuid& id) {
        return std::any_of(documents.begin(), documents.end(),
                           [&](const DocumentPtr& document) { return document->id() == id; });
    };
    const auto anySaving = [&] {
        return std::any_of(documents.begin(), documents.end(),
                           [&](const DocumentPtr& document) { return isSaving(*document); });
    };
    if (!anySaving())
        return true;
    bool allWritten = true;
    QEventLoop loop;
    // With the loop as context, the connection ends with it, so the captured locals are not used
    // after the return.
    connect(this, &BackgroundSaves::saveEnded, &loop, [&](const QUuid& id, bool succeeded) {
        if (concerns(id) && !succeeded)
            allWritten = false;
        if (!anySaving())
            loop.quit();
    });
    // User input waits: a click that closed or edited one of these documents in the middle of
    // its own close would pull the list from under the caller.
    waiting_ = true;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting_ = false;
    return allWritten;
}

}  // namespace velvik
