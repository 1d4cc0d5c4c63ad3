#pragma once

#include "engine/Document.h"

namespace velvik {

// After an edit the document has unsaved changes and its composite is stale.
inline void markEdited(Document& document) {
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
}

}  // namespace velvik
