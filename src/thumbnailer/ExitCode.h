#pragma once

namespace velvik::thumbnailer {

// pictlet's exit status: one value per kind of failure, so a caller can tell a file without a
// thumbnail from a broken call. 1 is left unused, as it is what a generic failure looks like.
enum class ExitCode : int {
    success = 0,
    usage = 2,              // the arguments do not fit "-s SIZE INPUT OUTPUT.png"
    unreadableArchive = 3,  // INPUT cannot be read as a ZIP archive, or its preview entry
                            // cannot be extracted
    noPreview = 4,          // the archive has no "preview.png"
    invalidImage = 5,       // "preview.png" is not a PNG, is damaged or is beyond the limits
    outputFailed = 6,       // OUTPUT cannot be written
};

}  // namespace velvik::thumbnailer
