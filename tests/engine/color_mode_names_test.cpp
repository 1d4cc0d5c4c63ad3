/*
 * Compares the text from colorModeDisplayName with a literal for four color modes, so that a
 * changed label, down to its spacing or hyphen, fails here.
 */
#include <gtest/gtest.h>

#include "engine/ColorModeNames.h"

namespace velvik {
namespace {

TEST(ColorModeNamesTest, EachModeHasItsShownName) {
    const std::pair<ColorMode, const char*> cases[] = {
        {ColorMode::grayscale8, "Grayscale 8-bit"},
        {ColorMode::grayscale16, "Grayscale 16-bit"},
        {ColorMode::rgb8, "RGB 8-bit"},
        {ColorMode::rgb16, "RGB 16-bit"},
    };
    for (const auto& [mode, name] : cases)
        EXPECT_EQ(colorModeDisplayName(mode), QString::fromLatin1(name));
}

}  // namespace
}  // namespace velvik
