/*
 * Turns the argument vector into a CommandLine, checking the count and the "-s" flag first, then
 * SIZE, then the two paths; the first check that fails sets error and ends the parse.
 */
#include "thumbnailer/CommandLine.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace velvik::thumbnailer {

const char* usageText() {
    return "usage: pictlet -s SIZE INPUT OUTPUT.png";
}

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string& error) {
    if (argc != 5 || std::strcmp(argv[1], "-s") != 0) {
        error = usageText();
        return std::nullopt;
    }
    const char* sizeText = argv[2];
    const char* sizeEnd = sizeText + std::strlen(sizeText);
    CommandLine line;
    // from_chars takes no sign, space or base prefix, so "+5", " 5" and "0x5" are refused.
    const auto [end, ec] = std::from_chars(sizeText, sizeEnd, line.size);
    // "12px" parses as 12 but stops before sizeEnd, "-5" parses and falls to the < 1 test, and a
    // value above INT_MAX sets ec.
    if (ec != std::errc() || end != sizeEnd || sizeText == sizeEnd || line.size < 1) {
        error = std::string("SIZE must be a positive integer (") + usageText() + ")";
        return std::nullopt;
    }
    line.input = argv[3];
    line.output = argv[4];
    if (line.input.empty() || line.output.empty()) {
        error = usageText();
        return std::nullopt;
    }
    return line;
}

}  // namespace velvik::thumbnailer
