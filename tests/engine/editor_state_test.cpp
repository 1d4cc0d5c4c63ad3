/*
 * Checks that the editor state is a single object bound to the shared GPU context, and that its
 * pixel clipboard signals on a set call even when the value stays the same.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "engine/EditorState.h"

namespace velvik {
namespace {

TEST(EditorStateTest, IsOneInstanceOverTheSharedContext) {
    EXPECT_EQ(&EditorState::shared(), &EditorState::shared());
    EXPECT_EQ(&EditorState::shared().gpuContext(), &gpu::GpuContext::shared());
}

TEST(EditorStateTest, PixelClipboardSetterAlwaysReports) {
    EditorState& state = EditorState::shared();
    int reports = 0;
    QObject receiver;
    QObject::connect(&state, &EditorState::pixelClipboardChanged, &receiver, [&] { ++reports; });

    const PixelClipboard clipboard{nullptr, 3, 4, 5, 6, gpu::PixelFormat::RGBA8Unorm};
    state.setPixelClipboard(clipboard);
    // An equal value is set again here, and nullopt twice below. A setter that compared first
    // would report 1 and then 2, not 2 and 4.
    state.setPixelClipboard(clipboard);
    EXPECT_EQ(reports, 2);
    ASSERT_TRUE(state.pixelClipboard().has_value());
    EXPECT_EQ(*state.pixelClipboard(), clipboard);
    state.setPixelClipboard(std::nullopt);
    state.setPixelClipboard(std::nullopt);
    EXPECT_EQ(reports, 4);
    EXPECT_FALSE(state.pixelClipboard().has_value());
}

}  // namespace
}  // namespace velvik
