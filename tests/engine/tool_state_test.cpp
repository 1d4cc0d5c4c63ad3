/*
 * Exercises ToolState alone and tied to documents. Its stack of tools ends in the current tool,
 * and a map keeps the variant last cycled to under a slot's id. The tests build a local ToolState,
 * act on it and compare; a counter sees only what happens after its construction, so its place
 * among the steps decides the expected count. restoreDocumentTool makes a document active and
 * loads its tool and variants, and later selections are written to it.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "engine/Document.h"
#include "engine/EditorState.h"
#include "engine/Notifications.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

using testing::PostCounter;
using testing::SignalCounter;

const ToolSlot kSelectCell = ToolSlot::group({Tool::rectangleSelect, Tool::ellipseSelect});
// The id is the raw values of the group's tools joined by a hyphen, so it must change together
// with the group above. The chosen variant is stored under this key.
const QString kSelectCellID = "rectangleSelect-ellipseSelect";

TEST(ToolStateTest, StartsWithTheHandAndTheDefaultSettings) {
    const ToolState state;
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::hand});
    EXPECT_EQ(state.currentTool(), Tool::hand);
    EXPECT_EQ(state.activeDocument(), nullptr);
    EXPECT_TRUE(state.selectedVariants().empty());
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(state.brushSettings(), (BrushSettings{20, 0.8f, 1.0f, 0.1f}));
    EXPECT_EQ(state.eraserSettings(), (EraserSettings{20, 0.8f, 1.0f}));
    EXPECT_EQ(state.selectionSettings().featherRadius, 0.0f);
    EXPECT_EQ(state.magicWandSettings(), (MagicWandSettings{32, true, true, false}));
    EXPECT_FALSE(state.zoomSettings().scrubbyZoom);
    EXPECT_EQ(&EditorState::shared().toolState(), &EditorState::shared().toolState());
}

TEST(ToolStateTest, SelectingReplacesTheStackAndAlwaysNotifies) {
    ToolState state;
    PostCounter toolChanged(notifications::toolChanged);
    SignalCounter stackChanged(&state, &ToolState::toolStackChanged);
    state.selectTool(Tool::move);
    state.pushTemporaryTool(Tool::freeTransform);
    EXPECT_EQ(state.toolStack(), (std::vector<Tool>{Tool::move, Tool::freeTransform}));
    EXPECT_EQ(state.currentTool(), Tool::freeTransform);

    // Selecting drops the whole stack, temporary entries included: move and freeTransform give way
    // to zoom alone.
    state.selectTool(Tool::zoom);
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::zoom});
    state.selectTool(Tool::zoom);  // the current tool again: no change, still posted
    // Posts come from move, the temporary push and both zoom calls, four in all; the second zoom
    // leaves the stack equal, so the signal stops at three.
    EXPECT_EQ(toolChanged.count(), 4);
    EXPECT_EQ(stackChanged.count(), 3);
}

TEST(ToolStateTest, PopNeverRemovesTheLastEntry) {
    ToolState state;
    PostCounter toolChanged(notifications::toolChanged);
    state.popTemporaryTool();
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::hand});
    EXPECT_EQ(toolChanged.count(), 0);

    state.setToolStack({Tool::move, Tool::hand});
    state.popTemporaryTool();
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::move});
    EXPECT_EQ(toolChanged.count(), 1);
    // An empty stack is allowed: the current tool then falls back to the hand, and a pop leaves
    // the stack empty.
    state.setToolStack({});
    EXPECT_EQ(state.currentTool(), Tool::hand);
    state.popTemporaryTool();
    EXPECT_TRUE(state.toolStack().empty());
}

TEST(ToolStateTest, SlotsCycleGroupsAndRememberTheVariant) {
    struct Case {
        const char* name;
        std::vector<Tool> stack;
        ToolVariants remembered;
        ToolSlot slot;
        Tool selected;
        ToolVariants rememberedAfter;
    };
    // A slot without the current tool selects its remembered variant, or else its first tool, and
    // leaves the map as it was. A group holding the current tool steps to the next one and
    // remembers it: in the fourth row the stack ends in ellipseSelect, the last variant, so
    // rectangleSelect is chosen and replaces it in the map.
    const Case cases[] = {
        {"another tool current, nothing remembered",
         {Tool::lassoSelect},
         {},
         kSelectCell,
         Tool::rectangleSelect,
         {}},
        {"another tool current, a variant remembered",
         {Tool::lassoSelect},
         {{kSelectCellID, Tool::ellipseSelect}},
         kSelectCell,
         Tool::ellipseSelect,
         {{kSelectCellID, Tool::ellipseSelect}}},
        {"a variant current: the next one",
         {Tool::rectangleSelect},
         {},
         kSelectCell,
         Tool::ellipseSelect,
         {{kSelectCellID, Tool::ellipseSelect}}},
        {"the last variant wraps to the first",
         {Tool::hand, Tool::ellipseSelect},
         {{kSelectCellID, Tool::ellipseSelect}},
         kSelectCell,
         Tool::rectangleSelect,
         {{kSelectCellID, Tool::rectangleSelect}}},
        {"a single cell selects its tool and remembers nothing",
         {Tool::zoom},
         {},
         ToolSlot::single(Tool::zoom),
         Tool::zoom,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolState state;
        state.setToolStack(c.stack);
        state.setSelectedVariants(c.remembered);
        PostCounter toolChanged(notifications::toolChanged);
        state.selectSlot(c.slot);
        EXPECT_EQ(state.toolStack(), std::vector<Tool>{c.selected});
        EXPECT_EQ(state.selectedVariants(), c.rememberedAfter);
        EXPECT_EQ(toolChanged.count(), 1);
    }
}

// The first press finds the hand current and takes the rectangle without remembering it; the later
// presses find a variant current and step on, wrapping after the ellipse.
TEST(ToolStateTest, PressingTheSelectKeyRepeatedlyAlternatesTheVariants) {
    ToolState state;
    std::vector<Tool> selected;
    for (int press = 0; press < 4; ++press) {
        state.selectSlot(kSelectCell);
        selected.push_back(state.currentTool());
    }
    EXPECT_EQ(selected, (std::vector<Tool>{Tool::rectangleSelect, Tool::ellipseSelect,
                                           Tool::rectangleSelect, Tool::ellipseSelect}));
}

TEST(ToolStateTest, SettersReportAsTheirFieldsSay) {
    ToolState state;
    SignalCounter brush(&state, &ToolState::brushSettingsChanged);
    SignalCounter wand(&state, &ToolState::magicWandSettingsChanged);
    SignalCounter active(&state, &ToolState::activeDocumentChanged);
    SignalCounter variants(&state, &ToolState::selectedVariantsChanged);
    SignalCounter stack(&state, &ToolState::toolStackChanged);
    // These setters get the values already held. Brush, wand and active document signal even so;
    // the variants and the stack stay silent.
    state.setBrushSettings(state.brushSettings());
    state.setMagicWandSettings(state.magicWandSettings());
    state.setActiveDocument(nullptr);
    state.setSelectedVariants({});
    state.setToolStack({Tool::hand});
    EXPECT_EQ(brush.count(), 1);
    EXPECT_EQ(wand.count(), 1);
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(variants.count(), 0);
    EXPECT_EQ(stack.count(), 0);
    // Storing a single variant signals on both calls, though the second changes nothing.
    state.setSelectedVariant(kSelectCellID, Tool::ellipseSelect);
    state.setSelectedVariant(kSelectCellID, Tool::ellipseSelect);
    EXPECT_EQ(variants.count(), 2);
}

TEST(ToolStateTest, WithoutAnActiveDocumentOnlyTheStackChanges) {
    ToolState state;
    // The document is never made active, so the selection does not reach it.
    const DocumentPtr document = Document::createEmpty("d", 4, 3, ColorMode::rgb8);
    state.selectTool(Tool::brush);
    EXPECT_EQ(document->selectedTool(), Tool::hand);
    EXPECT_EQ(state.currentTool(), Tool::brush);
}

TEST(ToolStateTest, EachDocumentKeepsItsToolAndVariantsButNoTemporaryTool) {
    ToolState state;
    const DocumentPtr first = Document::createEmpty("1", 4, 3, ColorMode::rgb8);
    const DocumentPtr second = Document::createEmpty("2", 4, 3, ColorMode::rgb8);

    state.restoreDocumentTool(first);
    // Coming from the hand, this picks the first lasso and remembers nothing, so the document's
    // map later holds the select cell alone.
    state.selectSlot(ToolSlot::group({Tool::lassoSelect, Tool::polygonalLassoSelect}));
    state.selectSlot(kSelectCell);
    state.selectSlot(kSelectCell);  // ellipse, remembered for the cell
    state.selectTool(Tool::lassoSelect);
    // A temporary tool goes on the stack but is not written to the document, which keeps
    // lassoSelect.
    state.pushTemporaryTool(Tool::hand);
    EXPECT_EQ(first->selectedTool(), Tool::lassoSelect);
    EXPECT_EQ(first->selectedVariants(), (ToolVariants{{kSelectCellID, Tool::ellipseSelect}}));

    state.restoreDocumentTool(second);
    // A new document brings the hand and an empty map; nothing carries over from the first.
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::hand});
    EXPECT_TRUE(state.selectedVariants().empty());
    state.selectTool(Tool::zoom);

    PostCounter toolChanged(notifications::toolChanged);
    SignalCounter firstTool(first.get(), &Document::selectedToolChanged);
    state.restoreDocumentTool(first);
    EXPECT_EQ(state.activeDocument(), first);
    EXPECT_EQ(state.toolStack(), std::vector<Tool>{Tool::lassoSelect}) << "temporary tool dropped";
    EXPECT_EQ(state.selectedVariants(), (ToolVariants{{kSelectCellID, Tool::ellipseSelect}}));
    EXPECT_EQ(toolChanged.count(), 1);
    EXPECT_EQ(firstTool.count(), 0) << "written back unchanged";
    EXPECT_EQ(second->selectedTool(), Tool::zoom);
}

TEST(ToolStateTest, TheActiveDocumentIsHeldWeakly) {
    ToolState state;
    auto document = Document::createEmpty("gone", 4, 3, ColorMode::rgb8);
    state.restoreDocumentTool(document);
    // Releases the last owning pointer; had the state kept one, the document would live on.
    document.reset();
    EXPECT_EQ(state.activeDocument(), nullptr);
    state.selectTool(Tool::move);  // no document to write to
    EXPECT_EQ(state.currentTool(), Tool::move);
}

}  // namespace
}  // namespace velvik
