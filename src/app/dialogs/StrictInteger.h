#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace velvik {

// The one reading of whole numbers typed into the size dialogs: an optional "+" or "-", then
// one or more ASCII digits and nothing else (leading zeros allowed). Empty text, blanks, a
// decimal point, a grouping separator, other scripts' digits and values outside the signed
// 64-bit range fail. Independent of the process locale.
std::optional<std::int64_t> parseStrictInteger(QStringView text);

// A whole number as the dialogs write it: plain decimal digits, "-" when negative, no grouping.
QString integerText(std::int64_t value);

// a + b and a - b, or none where the result does not fit a signed 64-bit integer.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checkedSubtract(std::int64_t a, std::int64_t b);

}  // namespace velvik
