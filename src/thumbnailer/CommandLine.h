#pragma once

#include <optional>
#include <string>

namespace velvik::thumbnailer {

// What the file manager asks for: pictlet -s SIZE INPUT OUTPUT.png
struct CommandLine {
    int size = 0;        // the side of the square the thumbnail must fit, pixels, >= 1
    std::string input;   // the document file, as given
    std::string output;  // the PNG to write, as given
};

// The one-line usage text, without a trailing newline.
const char* usageText();

// Parses argv (argc entries, argv[0] the program). Accepts exactly "-s SIZE INPUT OUTPUT"
// with SIZE a decimal integer from 1 to INT_MAX and non-empty paths. Returns none and sets
// error to one line when the arguments do not fit.
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string& error);

}  // namespace velvik::thumbnailer
