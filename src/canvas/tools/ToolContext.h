#pragma once

#include <memory>

namespace velvik {

class CanvasToolView;
class Document;

// What a handler receives with every call: the view that sent the event and the document it
// showed at that moment. Built afresh for each call; handlers never keep it. Either may be
// absent (a view being torn down, a view without a document), and handlers then do nothing
// that needs it.
struct ToolContext {
    CanvasToolView* view = nullptr;
    std::shared_ptr<Document> document;
};

}  // namespace velvik
