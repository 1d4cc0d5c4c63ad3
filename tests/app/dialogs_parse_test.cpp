/*
 * Pins down the strict number handling of the size dialogs: which texts read as a 64-bit integer,
 * when adding or subtracting is refused, and how a number is written back. Failure shows as an
 * empty optional throughout, so no special number has to stand for an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "app/DialogTestSupport.h"
#include "app/dialogs/StrictInteger.h"

namespace velvik {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The text is UTF-16 so that digits outside ASCII can be listed too; an empty expected value means
// the text must be refused.
struct ParseCase {
    const char16_t* text;
    std::optional<std::int64_t> expected;
};

TEST(StrictIntegerTest, ReadsSignedAsciiDigitsWithinSixtyFourBits) {
    // The range is tested at both ends and one step past each. The minimum has a magnitude one
    // above the maximum, so reading the digits as a positive number and negating afterwards would
    // lose it. Leading zeros do not count towards overflow, however many there are.
    const ParseCase cases[] = {
        {u"1", 1},
        {u"16384", 16384},
        {u"+100", 100},
        {u"007", 7},
        {u"-5", -5},
        {u"-0", 0},
        {u"00000000000000000000000000001", 1},
        {u"9223372036854775807", kMax},
        {u"-9223372036854775808", kMin},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u" 100", std::nullopt},
        {u"100 ", std::nullopt},
        {u"100.0", std::nullopt},
        {u"12.5", std::nullopt},
        {u"1,024", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\u0661\u0662", std::nullopt},  // Arabic-Indic digits
        {u"\uFF11", std::nullopt},        // a full-width digit
    };
    for (const ParseCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(parseStrictInteger(text), c.expected) << text.toStdString();
    }
}

TEST(StrictIntegerTest, CheckedArithmeticRefusesOverflow) {
    EXPECT_EQ(checkedAdd(1024, 100), 1124);
    EXPECT_EQ(checkedAdd(kMax, 1), std::nullopt);
    EXPECT_EQ(checkedAdd(kMin, -1), std::nullopt);
    EXPECT_EQ(checkedSubtract(768, 1000), -232);
    // Either operation can overflow at either end: subtracting a negative number from the maximum
    // fails just as adding to it does.
    EXPECT_EQ(checkedSubtract(kMin, 1024), std::nullopt);
    EXPECT_EQ(checkedSubtract(kMax, -1), std::nullopt);
}

TEST(StrictIntegerTest, WritesPlainDecimal) {
    EXPECT_EQ(integerText(-68), QStringLiteral("-68"));
    EXPECT_EQ(integerText(1234567), QStringLiteral("1234567"));
    EXPECT_EQ(integerText(kMin), QStringLiteral("-9223372036854775808"));
}

}  // namespace
}  // namespace velvik
