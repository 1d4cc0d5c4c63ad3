#pragma once

#include <cstdint>

#include "app/dialogs/AlertDialog.h"
#include "gpu/GpuContext.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velvik {

class Document;
class Prompter;

// Image > Image Size...: resamples every layer and mask of the document to a new size, with
// the aspect ratio locked (editing one side recomputes the other) or free, by the chosen
// method. Every dialog opens locked, at the document's current size, with "Bicubic" and the
// width field focused. The document must be held by a std::shared_ptr and stay open while the
// dialog runs (it is modal).
//
// While locked, the ratio is always that of the size the dialog opened with, never that of the
// fields: a typed side v sets the other to v x other / this (in doubles, rounded half away
// from zero, at least 1). Text that does not read, a value below 1 or a result beyond 64 bits
// leaves the other field as it is. Only the user's typing recomputes; locking again does not.
class ImageSizeDialog : public AlertDialog {
    Q_OBJECT

public:
    ImageSizeDialog(Document& document, QWidget* parent = nullptr);

    // The whole flow: runs the dialog modally and, on "OK", apply(). True when the image was
    // resampled. Main thread; the resampling is complete when it returns.
    static bool run(Document& document, const gpu::GpuContext& context, Prompter& prompter,
                    QWidget* parent = nullptr);

    // Reads the lock button into aspectLocked and shows the matching padlock.
    void updateLockButton();
    // Recomputes the other field from the one the user changed, while locked.
    void syncAspectRatio(QLineEdit* changedField);
    // Reads the width, then the height (strict whole numbers, each in 1...16384; otherwise
    // the invalid-dimensions alert and nothing changes) and resamples with the chosen method.
    // True when the image changed; an unchanged size changes nothing. A failed resize is
    // reported through prompter.
    bool apply(const gpu::GpuContext& context, Prompter& prompter);

    bool aspectLocked() const { return aspectLocked_; }
    std::int64_t originalWidth() const { return originalWidth_; }
    std::int64_t originalHeight() const { return originalHeight_; }

    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QToolButton* lockButton() const { return lockButton_; }
    // "Bicubic", "Bilinear", "Nearest Neighbor"; the index is the resampling method.
    QComboBox* resamplePopup() const { return resamplePopup_; }

private:
    Document& document_;
    QLineEdit* widthField_;
    QLineEdit* heightField_;
    QToolButton* lockButton_;
    QComboBox* resamplePopup_;
    bool aspectLocked_ = true;
    const std::int64_t originalWidth_;
    const std::int64_t originalHeight_;
};

}  // namespace velvik
