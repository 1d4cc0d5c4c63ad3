#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velvik {

// Reads text typed into a number box: an optional "+" or "-" followed by one or more ASCII
// digits and nothing else (no blanks, decimal point or grouping), within the signed 64-bit
// range. None when the text does not read. Independent of the process locale.
std::optional<std::int64_t> parseStrictInteger(const QString& text);

}  // namespace velvik
