/*
 * Checks how the colour model converts between RGB, hue-saturation-brightness and hexadecimal
 * text, and when it signals a change. A test that needs a model builds its own, feeds it through
 * the setters and reads the components back, so no state passes between tests. Several
 * expectations rest on the preserved hue, which follows the last load that had a hue of its own
 * and stands in when a black or grey is loaded. The static conversions are checked without a
 * model.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>

#include "palette/ColorPickerModel.h"

namespace velvik {
namespace {

using Channels = std::array<int, 3>;

Channels channelsOf(const ColorPickerModel& model) {
    return {model.red(), model.green(), model.blue()};
}

TEST(ColorPickerModelTest, LoadingPureRedGivesItsHueAndDigits) {
    ColorPickerModel model;
    const QColor red = QColor::fromRgbF(1, 0, 0);
    model.setColor(red);
    EXPECT_EQ(model.hue(), 0);
    EXPECT_EQ(model.saturation(), 1);
    EXPECT_EQ(model.brightness(), 1);
    EXPECT_EQ(model.preservedHue(), 0);
    EXPECT_EQ(channelsOf(model), (Channels{255, 0, 0}));
    EXPECT_EQ(model.hexString(), QStringLiteral("FF0000"));
    EXPECT_EQ(model.originalColor(), red);
}

// 0.5 x 255 is 127.5, which rounds up to 128, or 80 in hexadecimal. The reported colour is rebuilt
// from that step and so is 128/255, about 0.502, while the original colour stays the unrounded
// 0.5. The tolerance allows for QColor keeping 16 bits per channel.
TEST(ColorPickerModelTest, HalfGreyRoundsUpAndIsReportedIn8BitSteps) {
    ColorPickerModel model;
    const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    model.setColor(grey);
    EXPECT_EQ(model.hexString(), QStringLiteral("808080"));
    const QColor reported = model.reportedColor();
    EXPECT_NEAR(reported.redF(), 128.0 / 255.0, 1e-4);
    EXPECT_NE(reported, grey);
    EXPECT_EQ(reported.alphaF(), 1.0f);
    EXPECT_EQ(model.originalColor(), grey);
}

// Blue is the largest channel here, so the hue is 60 x (4 + (0 - 170) / 255) = 200. Black and grey
// have no hue to compute; falling back to 0 would make a hue control jump to red.
TEST(ColorPickerModelTest, GreysKeepThePreservedHue) {
    ColorPickerModel model;
    model.setRGB(0, 170, 255);  // hue 200
    ASSERT_NEAR(model.hue(), 200, 1e-9);
    model.setRGB(0, 0, 0);
    EXPECT_NEAR(model.hue(), 200, 1e-9);
    EXPECT_EQ(model.saturation(), 0);
    EXPECT_EQ(model.brightness(), 0);
    model.setRGB(128, 128, 128);
    EXPECT_NEAR(model.hue(), 200, 1e-9);
    EXPECT_EQ(model.saturation(), 0);
    EXPECT_NEAR(model.brightness(), 128.0 / 255.0, 1e-12);
}

// One step of difference between channels is enough for a hue. (1, 0, 0) is nearly black yet
// replaces the preserved 200 with 0, and (255, 255, 254) gives 60.
TEST(ColorPickerModelTest, NearGreysAreColours) {
    ColorPickerModel model;
    model.setRGB(0, 170, 255);
    model.setRGB(1, 0, 0);
    EXPECT_EQ(model.hue(), 0);
    EXPECT_EQ(model.preservedHue(), 0);
    model.setRGB(255, 255, 254);
    EXPECT_NEAR(model.hue(), 60, 1e-9);
    EXPECT_NEAR(model.preservedHue(), 60, 1e-9);
}

// setHue leaves the preserved hue alone, so black falls back to the 0 of the loaded red and not to
// the 200 set in between.
TEST(ColorPickerModelTest, HueMovedByHandIsNotPreserved) {
    ColorPickerModel model;
    model.setRGB(255, 0, 0);
    model.setHue(200);
    ASSERT_TRUE(model.setHexString(QStringLiteral("000000")));
    EXPECT_EQ(model.hue(), 0);
}

TEST(ColorPickerModelTest, ChannelsAreClamped) {
    ColorPickerModel model;
    model.setRGB(300, -5, 128);
    EXPECT_EQ(channelsOf(model), (Channels{255, 0, 128}));
}

TEST(ColorPickerModelTest, OneChannelSettersKeepTheOtherTwo) {
    ColorPickerModel model;
    model.setRGB(10, 20, 30);
    model.setGreen(200);
    EXPECT_EQ(channelsOf(model), (Channels{10, 200, 30}));
    model.setRed(300);
    EXPECT_EQ(channelsOf(model), (Channels{255, 200, 30}));
    model.setBlue(0);
    EXPECT_EQ(channelsOf(model), (Channels{255, 200, 0}));
}

// Hue 360 is the same as hue 0. For hue 200 the green channel is one third of the way down from
// full, and 2/3 x 255 = 170.
TEST(ColorPickerModelTest, HsbToRgbWrapsAndRoundsHalvesUp) {
    EXPECT_EQ(ColorPickerModel::hsbToRGB(360, 1, 1), (Channels{255, 0, 0}));
    EXPECT_EQ(ColorPickerModel::hsbToRGB(0, 1, 0.5), (Channels{128, 0, 0}));
    EXPECT_EQ(ColorPickerModel::hsbToRGB(0, 0, 0.5), (Channels{128, 128, 128}));
    EXPECT_EQ(ColorPickerModel::hsbToRGB(200, 1, 1), (Channels{0, 170, 255}));
}

// Two equal largest channels must still give one definite hue. Magenta computed from red gives 60
// x (0 - 1) = -60, which has to wrap to 300. White has no spread between its channels and gives 0
// instead of a division by zero.
TEST(ColorPickerModelTest, RgbToHsbBreaksTiesTowardsRedThenGreen) {
    struct Case {
        std::array<double, 3> rgb;
        double hue;
    };
    const Case cases[] = {
        {{1, 1, 0}, 60}, {{0, 1, 1}, 180}, {{1, 0, 1}, 300}, {{0, 0, 1}, 240}, {{1, 1, 1}, 0}};
    for (const Case& c : cases) {
        const auto [h, s, v] = ColorPickerModel::rgbToHSB(c.rgb[0], c.rgb[1], c.rgb[2]);
        EXPECT_NEAR(h, c.hue, 1e-9) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_EQ(v, 1);
        (void)s;
    }
}

TEST(ColorPickerModelTest, HexadecimalInput) {
    struct Case {
        const char16_t* text;
        bool reads;
        Channels channels;  // when it reads
    };
    // Outer white space and number signs are dropped, then exactly six characters must remain and
    // read as a hexadecimal number that is not negative. A sign counts as one of the six, so
    // "+FFFFF" is 0x0FFFFF, or 15, 255, 255. An inner space or an "x" is not a digit.
    const Case cases[] = {
        {u"#ff8000", true, {255, 128, 0}},
        {u" 00ff00\n", true, {0, 255, 0}},
        {u"FF#00#00", true, {255, 0, 0}},
        {u"+FFFFF", true, {15, 255, 255}},
        {u"-00000", true, {0, 0, 0}},
        {u"-00001", false, {}},
        {u"12345", false, {}},
        {u"1234567", false, {}},
        {u"GG0000", false, {}},
        {u"0x1234", false, {}},
        {u"12 345", false, {}},
        {u"", false, {}},
        {u"\uFF26\uFF26\uFF10\uFF10\uFF10\uFF10", false, {}},  // full-width digits
        {u"FFFF0e\u0301", false, {}},  // six characters as a person counts them
    };
    for (const Case& c : cases) {
        ColorPickerModel model;
        // A known colour is loaded first, so that refused text can be seen to leave the channels
        // untouched.
        model.setRGB(10, 20, 30);
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(model.setHexString(text), c.reads) << text.toStdString();
        EXPECT_EQ(channelsOf(model), c.reads ? c.channels : (Channels{10, 20, 30}))
            << text.toStdString();
    }
}

TEST(ColorPickerModelTest, EqualValuesAreStoredSilently) {
    ColorPickerModel model;
    model.setRGB(10, 20, 30);
    // The spies are attached after the first load, so only the repeated values are counted.
    QSignalSpy hue(&model, &ColorPickerModel::hueChanged);
    QSignalSpy saturation(&model, &ColorPickerModel::saturationChanged);
    QSignalSpy brightness(&model, &ColorPickerModel::brightnessChanged);
    model.setRGB(10, 20, 30);
    model.setHue(model.hue());
    EXPECT_EQ(hue.count() + saturation.count() + brightness.count(), 0);
    model.setBrightness(0.25);
    EXPECT_EQ(brightness.count(), 1);
    EXPECT_EQ(hue.count(), 0);
}

}  // namespace
}  // namespace velvik
