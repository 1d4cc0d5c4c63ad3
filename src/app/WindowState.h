#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Document.h"
#include "gpu/ColorModes.h"

namespace velvik {

// The window's list of open documents in tab order, the active one and the order of recent use.
// The one instance is AppState::shared().windowState(); it is the only owner of open documents.
//
// Invariants: mruOrder holds the id of every listed document once and nothing else;
// activeDocumentID is none only while the list is empty, and otherwise names a listed document
// that stands first in mruOrder. Every change of the active document is handed to the tool state
// (restoreDocumentTool), which remembers a tool per document.
//
// Closing a document first waits for its background saves still being written (File > Save and
// Save As; see BackgroundSaves), then asks confirmSaveChanges when it is dirty; a failed
// background save, a "Cancel", a cancelled save panel or a failed save stops the whole close.
// Before a document closes or is saved at close, and before the active document changes, what the
// canvas holds open on it is finished (AppState::leaveDocument), so the prompt and the file see
// its own pixels. A Levels adjustment stays open across a switch: it edits no document until OK.
//
// The active document is published here and only here (activeDocumentIDChanged). Whatever acts
// on "the document the user is looking at" either reads activeDocument() at the moment it acts,
// or is bound to one document when it is made and checks that binding before each edit (the
// inspector's sections, the Levels window, a tool's open edit); documents opened from one file
// share their node ids, so an id alone never says which document an edit is for.
// Main thread only.
class WindowState : public QObject {
    Q_OBJECT

public:
    enum class MRUDirection { forward, backward };
    enum class TabDirection { next, previous };

    WindowState(QUuid id, std::vector<DocumentPtr> documents,
                std::optional<QUuid> activeDocumentID);
    ~WindowState() override;

    QUuid id() const { return id_; }
    const std::vector<DocumentPtr>& documents() const { return documents_; }
    const std::optional<QUuid>& activeDocumentID() const { return activeDocumentID_; }
    const std::vector<QUuid>& mruOrder() const { return mruOrder_; }

    // The listed document whose id is activeDocumentID; null when none.
    DocumentPtr activeDocument() const;
    // The listed document with the id; null when none.
    DocumentPtr document(const QUuid& id) const;

    // A new document named uniqueDocumentName(baseName), appended and made active. Null, with
    // the list unchanged and the reason shown in a warning, when its textures cannot be made.
    DocumentPtr newDocument(const QString& baseName, std::int64_t width, std::int64_t height,
                            ColorMode colorMode);
    // baseName when no open document has that name, else "baseName 2", "baseName 3", ...: the
    // first that none has. Exact comparison.
    QString uniqueDocumentName(const QString& baseName) const;

    // Appends the document (not renamed, not checked for a duplicate) and makes it active.
    void addDocument(DocumentPtr document);

    // Closes the document with the id, once its background saves have landed, asking first when
    // it is dirty. True when it was closed; false when the id is unknown or the close was
    // stopped.
    bool closeDocument(QUuid id);
    // Waits for the background saves of every document, then asks about each dirty one in tab
    // order; at the first stop nothing is closed.
    bool closeAllDocuments();
    // The same for every document but the kept one, which then is the only and active one.
    bool closeOtherDocuments(QUuid keptID);
    // Ends what the canvas holds open on the active document (before it closes or the program
    // quits), so that the unsaved-changes question sees it as the user left it.
    void leaveActiveDocument();

    // Makes the listed document active (again) and hands it to the tool state.
    void activateDocument(const QUuid& id);
    // Moves the id to the front of the recent-use order.
    void touchMRU(const QUuid& id);
    // Forward activates the second most recently used document, backward the least recently
    // used one. False with fewer than two documents.
    bool cycleDocumentMRU(MRUDirection direction);
    // The next or previous tab, wrapping around. False with fewer than two documents or none
    // active.
    bool cycleTab(TabDirection direction);

    // The unsaved-changes question for a dirty document: true to go on closing or quitting
    // (saved, or "Don't Save", or the question is switched off), false to stop.
    bool confirmSaveChanges(Document& document);
    // The close-time save: in place, back into its image file, or through the save panel into a
    // new document file, synchronously. True when written and clean; false when the panel was
    // cancelled or the write failed (reported, the document left dirty).
    bool saveDocument(Document& document);

Q_SIGNALS:
    void documentsChanged();
    void activeDocumentIDChanged();
    void mruOrderChanged();

private:
    void setActiveDocumentID(std::optional<QUuid> id);
    void setDocuments(std::vector<DocumentPtr> documents);
    void setMRUOrder(std::vector<QUuid> order);
    void handOver();
    // Waits until none of the documents has a background save under way; false when one of
    // them failed (already reported, the document dirty again).
    static bool waitForBackgroundSaves(const std::vector<DocumentPtr>& documents);
    // Asks about each dirty document of the list in order; false at the first stop.
    bool confirmEachDirty(const std::vector<DocumentPtr>& documents);

    const QUuid id_;
    std::vector<DocumentPtr> documents_;
    std::optional<QUuid> activeDocumentID_;
    std::vector<QUuid> mruOrder_;
};

}  // namespace velvik
