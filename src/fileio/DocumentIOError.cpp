/*
 * Turns a failure value into the sentence shown to the user. failureDescription prefers the text
 * of a known reason and otherwise falls back on the numeric error code.
 */
#include "fileio/DocumentIOError.h"

namespace velvik::fileio {

QString loadFailureText(LoadFailureReason reason) {
    // Without a default case, compilers can warn when a new reason has no sentence here.
    switch (reason) {
        case LoadFailureReason::unreadableFile:
            return QStringLiteral("The file could not be read.");
        case LoadFailureReason::damagedArchive:
            return QStringLiteral("The file is damaged.");
        case LoadFailureReason::notADocument:
            return QStringLiteral("The file is not a Velvik document.");
        case LoadFailureReason::newerVersion:
            return QStringLiteral("The document was saved by a newer version of Velvik.");
        case LoadFailureReason::unsupportedVersion:
            return QStringLiteral("The document's format version is not supported.");
        case LoadFailureReason::unreadableManifest:
            return QStringLiteral("The document's description (manifest.json) cannot be read.");
        case LoadFailureReason::tooLarge:
            return QStringLiteral("The image is too large to open.");
        case LoadFailureReason::notAnImage:
            return QStringLiteral("The file is not an image Velvik can open.");
        case LoadFailureReason::truncatedImage:
            return QStringLiteral("The file ends before its image data does.");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

QString failureDescription(const IOFailure& failure) {
    // A failure built from saveFailed alone has no reason and reads "error 2", while
    // damagedArchive reads "The file is damaged." The systemError field is not part of either
    // text, so a caller wanting it must read it from the failure.
    if (failure.reason)
        return loadFailureText(*failure.reason);
    // The error code alone, as the platform describes an error without text of its own.
    return QStringLiteral(
               "The operation couldn\u2019t be completed. (Velvik.DocumentIOError error %1.)")
        .arg(static_cast<int>(failure.error));
}

}  // namespace velvik::fileio
