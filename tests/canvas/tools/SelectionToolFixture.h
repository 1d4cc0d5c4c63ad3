#pragma once

// The selection handlers, sharing one selection tool state, on a headless view at zoom 1.

#include <memory>
#include <optional>

#include "canvas/tools/EllipseSelectToolHandler.h"
#include "canvas/tools/HeadlessToolTest.h"
#include "canvas/tools/LassoSelectToolHandler.h"
#include "canvas/tools/RectSelectToolHandler.h"
#include "canvas/tools/SelectionToolState.h"
#include "canvas/tools/ToolCursors.h"

namespace velvik::testing {

class SelectionToolTest : public HeadlessToolTest {
protected:
    void SetUp() override { showNewDocument(ColorMode::rgb8); }

    // Replaces the selection with a rectangle, unrecorded.
    void selectRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        if (!document->selection())
            document->setSelection(Selection::create(kSide, kSide, *context));
        ASSERT_TRUE(document->selection()->selectRect(x, y, w, h, 0, *context));
    }
    bool selected(std::int64_t x, std::int64_t y) {
        return document->selection() && document->selection()->contains(x, y, *context);
    }
    // The smallest rectangle holding every selected pixel; none when nothing is selected.
    std::optional<QRect> selectedBounds() {
        if (!document->selection())
            return std::nullopt;
        QRect bounds;
        for (std::int64_t y = 0; y < kSide; ++y)
            for (std::int64_t x = 0; x < kSide; ++x)
                if (readPixel(*document->selection()->maskTexture()->texture(), x, y)[0] > 0)
                    bounds |= QRect(static_cast<int>(x), static_cast<int>(y), 1, 1);
        return bounds.isNull() ? std::nullopt : std::optional(bounds);
    }
    std::shared_ptr<SelectionToolState> state = std::make_shared<SelectionToolState>(*context);
    RectSelectToolHandler rect{state, toolState};
    EllipseSelectToolHandler ellipse{state, toolState};
    LassoSelectToolHandler lasso{state};
    PolyLassoSelectToolHandler poly{state};
};

}  // namespace velvik::testing
