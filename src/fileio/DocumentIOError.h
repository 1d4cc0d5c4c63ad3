#pragma once

#include <QString>

#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace velvik::fileio {

// The one error type of document files and image import/export. The raw values are the
// error codes shown to the user, so they never change.
enum class DocumentIOError : std::int32_t { exportFailed = 0, loadFailed = 1, saveFailed = 2 };

// Why a load or an import failed, when it is known: the "Failed to Open" alerts name it with
// loadFailureText.
enum class LoadFailureReason : std::int32_t {
    unreadableFile,      // missing, not a regular file, or not readable
    damagedArchive,      // an archive or layer data entry that is cut short or fails its CRC
    notADocument,        // not a ZIP archive, or one without a manifest
    newerVersion,        // a format version above the one this program writes
    unsupportedVersion,  // any other format version this program does not read
    unreadableManifest,  // a manifest that is no JSON or lacks or mistypes a required member
    tooLarge,            // a canvas or image beyond the size limits or the memory at hand
    notAnImage,          // an import of a file no image decoder reads
    truncatedImage,      // an image file whose image data stops before the image is whole
};

// One short sentence for the user, such as "The file is not a Velvik document."
QString loadFailureText(LoadFailureReason reason);

// What the system answered when it refused a file operation: its own description of the
// error ("No space left on device", "Permission denied") and the file concerned.
struct SystemError {
    QString description;
    QString path;  // empty where the file is not known (a device written by someone else)
};

// A failure: the error code and, for loads and imports, why; for a file the system refused
// to write, the system's error.
struct IOFailure {
    DocumentIOError error = DocumentIOError::loadFailed;
    std::optional<LoadFailureReason> reason;
    std::optional<SystemError> systemError;
};

// The text an alert shows for a failure: the reason's sentence when there is one, else the
// generic description of the error code.
QString failureDescription(const IOFailure& failure);

// Either a value or the failure that prevented it. File operations return this instead of
// throwing.
template <class T>
class IOResult {
public:
    IOResult(T value) : state_(std::move(value)) {}
    IOResult(DocumentIOError error) : state_(IOFailure{error, std::nullopt, std::nullopt}) {}
    // A load or import failure for this reason (error loadFailed).
    IOResult(LoadFailureReason reason)
        : state_(IOFailure{DocumentIOError::loadFailed, reason, std::nullopt}) {}
    IOResult(IOFailure failure) : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    // The error; only when !ok().
    DocumentIOError error() const { return failure().error; }
    // The whole failure, to pass on with its reason; only when !ok().
    const IOFailure& failure() const {
        assert(!ok());
        return std::get<IOFailure>(state_);
    }
    // Why a load or import failed, when known; only when !ok().
    std::optional<LoadFailureReason> failureReason() const { return failure().reason; }
    // What the failure alert says; only when !ok().
    QString failureDescription() const { return fileio::failureDescription(failure()); }

    // The value; only when ok().
    T& value() & {
        assert(ok());
        return std::get<T>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<T>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<T>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, IOFailure> state_;
};

// The result of an operation that gives nothing but may fail.
struct Done {};
using IOStatus = IOResult<Done>;

}  // namespace velvik::fileio
