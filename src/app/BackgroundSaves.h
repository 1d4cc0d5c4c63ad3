#pragma once

#include <QHash>
#include <QObject>
#include <QUuid>

#include <vector>

#include "engine/Document.h"

namespace velvik {

// The File menu's saves still being written in the background, per document. Save and Save As
// show the document clean as soon as the write starts, yet until it has landed the changes are
// nowhere but in memory: closing and quitting wait for these saves, and a failed one keeps its
// document open (dirty again, the failure already shown) and stops the close or quit.
//
// A save counts from begin until end, which its completion calls after it has handled the
// result, so a waiter resumes only once a failure has been reported. Main thread only.
class BackgroundSaves : public QObject {
    Q_OBJECT

public:
    void begin(const Document& document);
    // succeeded: the file was written. An end without a begin is ignored.
    void end(const Document& document, bool succeeded);

    bool isSaving(const Document& document) const;

    // Until none of the documents has a save under way, runs the event loop with user input
    // held back (so nothing can be edited or saved meanwhile; the window still paints). True
    // when each of their saves that ended meanwhile was written; false when one failed. True at
    // once when none is saving.
    //
    // Only one wait runs at a time: asked for during another (by a timer or a queued call, which
    // the wait still delivers), it answers false at once, so a second close or quit is refused
    // instead of closing documents under the first.
    bool waitFor(const std::vector<DocumentPtr>& documents);

Q_SIGNALS:
    void saveEnded(const QUuid& documentID, bool succeeded);

private:
    QHash<QUuid, int> pending_;  // document id -> saves begun and not yet ended
    bool waiting_ = false;
};

}  // namespace velvik
