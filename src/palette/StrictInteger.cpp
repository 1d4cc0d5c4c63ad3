/*
 * Parses a whole string as a signed 64-bit integer in one pass, testing for overflow before each
 * step.
 */
#include "palette/StrictInteger.h"

#include <limits>

namespace velvik {

std::optional<std::int64_t> parseStrictInteger(const QString& text) {
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        index = 1;
    }
    // Catches both empty text and a lone sign.
    if (index == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The division truncates toward zero. At value -922337203685477580 the digit 8 still fits
        // and gives kMin, but the digit 9 is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // kMin has no positive counterpart, so 9223372036854775808 is accepted only with a minus
        // sign.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace velvik
