// pictlet: the file-manager thumbnailer for Velvik documents.
//   pictlet -s SIZE INPUT OUTPUT.png
// Writes the document's stored preview, fitted in a SIZE x SIZE square and never enlarged,
// as a PNG. On failure it prints one line on standard error and exits with the status of
// ExitCode.h.

#include <fcntl.h>
#include <unistd.h>

#include <QImageReader>
#include <QtGlobal>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "thumbnailer/CommandLine.h"
#include "thumbnailer/ExitCode.h"
#include "thumbnailer/PngFile.h"
#include "thumbnailer/PreviewLimits.h"
#include "thumbnailer/ThumbnailProvider.h"

namespace {

using velvik::thumbnailer::ExitCode;
using velvik::thumbnailer::ThumbnailError;

// Qt's own warnings (libpng complaining about a damaged chunk, say) would add lines of their
// own to standard error, where the caller expects at most the one message below.
void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// libpng prints its own errors straight to standard error, past Qt's message handler. While
// the file is read, decoded and written, standard error points at /dev/null; the one line of
// ours is printed after it is restored.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// File names and decoder texts may hold control characters; a newline among them would
// break the one-line message.
std::string printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

int fail(ExitCode code, const std::string& subject, const std::string& message) {
    std::fprintf(stderr, "pictlet: %s%s%s\n", printable(subject).c_str(),
                 subject.empty() ? "" : ": ", printable(message).c_str());
    return static_cast<int>(code);
}

ExitCode exitCodeFor(ThumbnailError error) {
    switch (error) {
        case ThumbnailError::noPreview:
            return ExitCode::noPreview;
        case ThumbnailError::invalidImage:
            return ExitCode::invalidImage;
        case ThumbnailError::archiveError:
            break;
    }
    return ExitCode::unreadableArchive;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velvik::thumbnailer;
    qInstallMessageHandler(dropQtMessage);
    // A second guard behind the decoder's header check, should a decoder allocate more than
    // the header says.
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMB);

    std::string error;
    const auto line = parseCommandLine(argc, argv, error);
    if (!line) {
        return fail(ExitCode::usage, "", error);
    }

    std::optional<ThumbnailFailure> failure;
    bool written = false;
    {
        const QuietStderr quiet;
        const ThumbnailProvider provider;
        const auto result = provider.provideThumbnail(line->input, QSizeF(line->size, line->size));
        if (const auto* failed = std::get_if<ThumbnailFailure>(&result)) {
            failure = *failed;
        } else {
            const QImage thumbnail = std::get<ThumbnailReply>(result).draw();
            if (thumbnail.isNull()) {
                failure =
                    ThumbnailFailure{ThumbnailError::invalidImage, "the thumbnail cannot be drawn"};
            } else {
                written = writePngFile(thumbnail, line->output, error);
            }
        }
    }
    if (failure) {
        return fail(exitCodeFor(failure->error), line->input, failure->message);
    }
    if (!written) {
        return fail(ExitCode::outputFailed, line->output, error);
    }
    return static_cast<int>(ExitCode::success);
}
