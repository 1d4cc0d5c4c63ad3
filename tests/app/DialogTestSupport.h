#pragma once

// Shared pieces of the dialog and Levels tests: a prompter that records its alerts, a way to
// answer a modal dialog from inside its own event loop, and small documents with known pixels.

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "app/Prompter.h"
#include "engine/Document.h"
#include "engine/DocumentTestSupport.h"
#include "engine/EngineTestContext.h"
#include "engine/Layer.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace velvik::testing::dialogs {

// Records every warning; answers the unsaved-changes question with Cancel (never asked here).
class RecordingPrompter : public Prompter {
public:
    struct Warning {
        QString title;
        QString text;
        friend bool operator==(const Warning&, const Warning&) = default;
        friend void PrintTo(const Warning& w, std::ostream* out) {
            *out << w.title.toStdString() << " / " << w.text.toStdString();
        }
    };

    void showWarning(const QString& title, const QString& text) override {
        warnings.push_back({title, text});
    }
    UnsavedChangesAnswer askToSaveChanges(const QString&) override {
        return UnsavedChangesAnswer::cancel;
    }

    std::vector<Warning> warnings;
};

inline const RecordingPrompter::Warning kInvalidDimensions{
    QStringLiteral("Invalid Dimensions"),
    QStringLiteral("Width and height must be between 1 and 16384 pixels.")};

// Runs answer on the modal dialog of type Dialog as soon as the event loop of its exec() runs;
// a dialog the answer leaves open is rejected, so that a failing test never hangs.
template <class Dialog>
void answerNextModal(std::function<void(Dialog&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no modal dialog of the expected type";
        answer(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Replaces a field's text the way a user does: select all, then type.
inline void typeInto(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// A document whose selected layer "Background" holds opaque pixels that differ from each
// other, so that a colour adjustment changes most of them.
inline std::shared_ptr<Document> patternDocument(std::int64_t width, std::int64_t height,
                                                 ColorMode mode, const gpu::GpuContext& context) {
    std::shared_ptr<Document> document =
        Document::create(QStringLiteral("Doc"), width, height, mode, context);
    if (!document)
        return nullptr;
    gpu::Texture& texture = *document->rootNodes().front().layer()->texture();
    std::vector<std::uint8_t> bytes = patternBytes(texture.byteSize(), 7);
    const std::size_t bytesPerPixel = texture.bytesPerPixel();
    // Opaque: the alpha channel (the last one) at its largest value; 16-bit grey is stored as
    // two little-endian bytes per channel and half floats stay small finite values.
    for (std::size_t pixel = 0; pixel < bytes.size(); pixel += bytesPerPixel) {
        switch (texture.pixelFormat()) {
            case gpu::PixelFormat::RGBA16Float:
                for (int c = 0; c < 3; ++c) {
                    const std::uint16_t half =
                        static_cast<std::uint16_t>(0x3000 + bytes[pixel + 2 * c] * 12);
                    std::memcpy(&bytes[pixel + 2 * c], &half, 2);
                }
                bytes[pixel + 6] = 0x00;
                bytes[pixel + 7] = 0x3C;  // 1.0
                break;
            case gpu::PixelFormat::RGBA8Unorm:
                bytes[pixel + 3] = 0xFF;
                break;
            default:  // grey and alpha: the alpha is the second half of the pixel
                for (std::size_t b = bytesPerPixel / 2; b < bytesPerPixel; ++b)
                    bytes[pixel + b] = 0xFF;
                break;
        }
    }
    std::memcpy(texture.deviceData(), bytes.data(), bytes.size());
    return document;
}

inline std::vector<std::uint8_t> layerBytes(const Document& document) {
    return storedBytes(*document.rootNodes().front().layer()->texture());
}

// The Canvas Size and Image Size tests: a grey 8-bit document of a given size (small, so the
// dialogs' own defaults stay out of the way) and the dialog over it, shown.
template <class Dialog>
class SizeDialogTest : public ::testing::Test {
protected:
    void makeDocument(std::int64_t width, std::int64_t height) {
        document = patternDocument(width, height, ColorMode::grayscale8, *context);
        ASSERT_NE(document, nullptr);
        dialog = std::make_unique<Dialog>(*document);
        dialog->show();
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    RecordingPrompter prompter;
    std::shared_ptr<Document> document;
    std::unique_ptr<Dialog> dialog;
};

}  // namespace velvik::testing::dialogs
