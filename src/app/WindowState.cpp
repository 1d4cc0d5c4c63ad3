/*
 * Keeps the open documents, the active id and the recent-use order in step, each changed through
 * its own step that emits its own signal. Since the signals come one at a time, a listener can run
 * between two steps, for instance when a new document is listed but not yet active. Closing ends
 * open edits, waits for background saves and asks about changes before it removes anything. A
 * change of the active document ends with handOver, which looks it up in the list, so list and id
 * must be settled by then.
 */
#include "app/WindowState.h"

#include <QSet>

#include <algorithm>

#include "app/AppState.h"
#include "app/BackgroundSaves.h"
#include "app/Prompter.h"

namespace velvik {

// The recent-use order starts out as the tab order. No signal is emitted and the tool state is not
// touched here.
WindowState::WindowState(QUuid id, std::vector<DocumentPtr> documents,
                         std::optional<QUuid> activeDocumentID)
    : id_(id), documents_(std::move(documents)), activeDocumentID_(activeDocumentID) {
    for (const DocumentPtr& document : documents_)
        mruOrder_.push_back(document->id());
}

WindowState::~WindowState() = default;

// Also null when the id names a document no longer listed, which happens for a moment during a
// close.
DocumentPtr WindowState::activeDocument() const {
    return activeDocumentID_ ? document(*activeDocumentID_) : nullptr;
}

DocumentPtr WindowState::document(const QUuid& id) const {
    const auto found =
        std::find_if(documents_.begin(), documents_.end(),
                     [&](const DocumentPtr& document) { return document->id() == id; });
    return found == documents_.end() ? nullptr : *found;
}

QString WindowState::uniqueDocumentName(const QString& baseName) const {
    QSet<QString> names;
    for (const DocumentPtr& document : documents_)
        names.insert(document->name());
    if (!names.contains(baseName))
        return baseName;
    // Numbers that have become free are used again: with "A" and "A 3" open, "A" gives "A 2".
    for (std::int64_t n = 2;; ++n) {
        const QString candidate = baseName + QLatin1Char(' ') + QString::number(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

DocumentPtr WindowState::newDocument(const QString& baseName, std::int64_t width,
                                     std::int64_t height, ColorMode colorMode) {
    QString failure;
    DocumentPtr document = Document::create(uniqueDocumentName(baseName), width, height, colorMode,
                                            AppState::shared().gpuContext(), &failure);
    if (!document) {
        AppState::shared().prompter().showWarning(QStringLiteral("Failed to Create Document"),
                                                  failure);
        return nullptr;
    }
    addDocument(document);
    return document;
}

void WindowState::addDocument(DocumentPtr document) {
    if (!document)
        return;
    // Read before the move below, which leaves the pointer empty.
    const QUuid id = document->id();
    std::vector<DocumentPtr> documents = documents_;
    documents.push_back(std::move(document));
    // The list comes first: activeDocument() must find the new document as soon as its id is
    // active. The previous one is still listed too, so setActiveDocumentID can finish what is open
    // on it.
    setDocuments(std::move(documents));
    setActiveDocumentID(id);
    std::vector<QUuid> order = mruOrder_;
    order.insert(order.begin(), id);
    setMRUOrder(std::move(order));
    handOver();
}

// The id is a copy: the caller's may be a field the close itself changes (the active document's).
bool WindowState::closeDocument(QUuid id) {
    // Holding the pointer keeps the document alive through the prompt and its removal from the
    // list.
    const DocumentPtr closing = document(id);
    if (!closing)
        return false;
    // The prompt and a save must see the document as the user last left it.
    AppState::shared().leaveDocument(*closing);
    if (!waitForBackgroundSaves({closing}))
        return false;
    if (closing->isDirty() && !confirmSaveChanges(*closing))
        return false;
    // The prompt runs an event loop: look the document up again in case the list changed.
    std::vector<DocumentPtr> documents = documents_;
    std::erase_if(documents, [&](const DocumentPtr& document) { return document->id() == id; });
    setDocuments(std::move(documents));
    std::vector<QUuid> order = mruOrder_;
    std::erase(order, id);
    setMRUOrder(std::move(order));
    // With the order B, A, C, closing B makes A active. Closing a document that is not active
    // leaves the active one and its tool alone.
    if (activeDocumentID_ == id) {
        setActiveDocumentID(mruOrder_.empty() ? std::nullopt : std::optional(mruOrder_.front()));
        handOver();
    }
    return true;
}

bool WindowState::waitForBackgroundSaves(const std::vector<DocumentPtr>& documents) {
    // A document saved from the File menu shows clean while its file is still being written;
    // closed now, a failure of that write would lose its changes and be reported for a
    // document that is gone. A failure has made it dirty and told the user by the time the
    // wait ends.
    return AppState::shared().backgroundSaves().waitFor(documents);
}

// Removes nothing itself. When a later document stops the close, the earlier ones stay open, and
// those already saved stay saved.
bool WindowState::confirmEachDirty(const std::vector<DocumentPtr>& documents) {
    for (const DocumentPtr& document : documents) {
        if (document->isDirty() && !confirmSaveChanges(*document))
            return false;
    }
    return true;
}

void WindowState::leaveActiveDocument() {
    if (const DocumentPtr active = activeDocument())
        AppState::shared().leaveDocument(*active);
}

bool WindowState::closeAllDocuments() {
    // An edit the canvas holds open (a free transform) lands first: the prompt must know the
    // document as the user left it, and a clean document with one is no longer clean.
    leaveActiveDocument();
    if (!waitForBackgroundSaves(documents_) || !confirmEachDirty(documents_))
        return false;
    // With the list emptied first, setActiveDocumentID finds no document to leave, so
    // leaveDocument is not called a second time.
    setDocuments({});
    setMRUOrder({});
    setActiveDocumentID(std::nullopt);
    AppState::shared().toolState().setActiveDocument(nullptr);
    return true;
}

bool WindowState::closeOtherDocuments(QUuid keptID) {
    // Built anew at each call, because the wait may have changed the list before the questions are
    // asked.
    const auto others = [&] {
        std::vector<DocumentPtr> list;
        for (const DocumentPtr& document : documents_) {
            if (document->id() != keptID)
                list.push_back(document);
        }
        return list;
    };
    // An edit held open on the kept document goes on, as that document does not close.
    if (activeDocumentID_ != keptID)
        leaveActiveDocument();
    if (!waitForBackgroundSaves(others()) || !confirmEachDirty(others()))
        return false;
    std::vector<DocumentPtr> documents = documents_;
    std::erase_if(documents, [&](const DocumentPtr& document) { return document->id() != keptID; });
    setDocuments(std::move(documents));
    std::vector<QUuid> order = mruOrder_;
    std::erase_if(order, [&](const QUuid& id) { return id != keptID; });
    setMRUOrder(std::move(order));
    if (activeDocumentID_ != keptID && document(keptID)) {
        setActiveDocumentID(keptID);
        handOver();
    }
    return true;
}

void WindowState::activateDocument(const QUuid& id) {
    if (!document(id))
        return;
    // For the document already active this does nothing and emits nothing, but the tool state is
    // still handed the document below.
    setActiveDocumentID(id);
    touchMRU(id);
    handOver();
}

// Inserts the id without looking it up, so it must name a listed document. Unlike setMRUOrder, it
// emits even when the order stays the same.
void WindowState::touchMRU(const QUuid& id) {
    std::erase(mruOrder_, id);
    mruOrder_.insert(mruOrder_.begin(), id);
    Q_EMIT mruOrderChanged();
}

bool WindowState::cycleDocumentMRU(MRUDirection direction) {
    if (mruOrder_.size() < 2)
        return false;
    // Puts the active document first, so that entry 1 is a different one.
    if (activeDocumentID_)
        touchMRU(*activeDocumentID_);
    // From A, B, C, forward goes to B and leaves B, A, C, so a second forward returns to A.
    // Backward goes to C and leaves C, A, B, so repeating it visits all three. The target is a
    // copy, since touchMRU erases and reinserts the entry.
    const QUuid target = direction == MRUDirection::forward ? mruOrder_[1] : mruOrder_.back();
    setActiveDocumentID(target);
    touchMRU(target);
    handOver();
    return true;
}

bool WindowState::cycleTab(TabDirection direction) {
    const auto count = static_cast<std::int64_t>(documents_.size());
    if (count < 2 || !activeDocumentID_)
        return false;
    const auto active =
        std::find_if(documents_.begin(), documents_.end(),
                     [&](const DocumentPtr& d) { return d->id() == *activeDocumentID_; });
    if (active == documents_.end())
        return false;
    const std::int64_t index = active - documents_.begin();
    // Adding count keeps the left side from going negative, where % would give a negative index:
    // from tab 0 of 3, previous is (0 - 1 + 3) % 3 = 2.
    const std::int64_t target =
        direction == TabDirection::next ? (index + 1) % count : (index - 1 + count) % count;
    activateDocument(documents_[static_cast<std::size_t>(target)]->id());
    return true;
}

void WindowState::setActiveDocumentID(std::optional<QUuid> id) {
    if (activeDocumentID_ == id)
        return;
    // Runs while the old id is still set, so leaveDocument works on a document that is still the
    // active one.
    if (const DocumentPtr leaving = activeDocument())
        AppState::shared().leaveDocument(*leaving);
    activeDocumentID_ = id;
    Q_EMIT activeDocumentIDChanged();
}

// Emits on each call, without comparing the lists.
void WindowState::setDocuments(std::vector<DocumentPtr> documents) {
    documents_ = std::move(documents);
    Q_EMIT documentsChanged();
}

void WindowState::setMRUOrder(std::vector<QUuid> order) {
    if (mruOrder_ == order)
        return;
    mruOrder_ = std::move(order);
    Q_EMIT mruOrderChanged();
}

void WindowState::handOver() {
    ToolState& toolState = AppState::shared().toolState();
    if (const DocumentPtr active = activeDocument())
        toolState.restoreDocumentTool(active);
    else
        toolState.setActiveDocument(nullptr);
}

}  // namespace velvik
