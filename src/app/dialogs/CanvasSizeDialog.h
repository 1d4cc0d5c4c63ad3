#pragma once

#include <array>
#include <cstdint>

#include "app/dialogs/AlertDialog.h"
#include "gpu/GpuContext.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace velvik {

class Document;
class Prompter;

// Image > Canvas Size...: a new canvas size, absolute or as a change of the current one
// ("Relative"), and the anchor cell that fixes where the existing pixels stay. Every dialog
// opens in absolute mode at the document's current size with the centre anchor, the width
// field focused. The document must be held by a std::shared_ptr and stay open while the dialog
// runs (it is modal).
class CanvasSizeDialog : public AlertDialog {
    Q_OBJECT

public:
    CanvasSizeDialog(Document& document, QWidget* parent = nullptr);

    // The whole flow: runs the dialog modally and, on "OK", apply(). True when the canvas
    // changed. Main thread; the resize is complete when it returns.
    static bool run(Document& document, const gpu::GpuContext& context, Prompter& prompter,
                    QWidget* parent = nullptr);

    // Rewrites both fields between absolute and relative form after the "Relative" checkbox
    // changed: to relative each becomes its value minus the current side ("0" when its text
    // does not read as a whole number); to absolute the current side plus its value (the
    // current side when it does not read). A result beyond 64 bits counts as not reading.
    void relativeChanged();
    // Chooses the anchor of the cell with the tag (0...8) and redraws the grid.
    void anchorClicked(int tag);
    // Sets every cell's symbol and checked state from the anchor: only the anchor is checked.
    void updateAnchorButtons();
    // Reads the fields (in relative mode as changes of the current size) and resizes the
    // canvas around the anchor. Text that does not read, a sum beyond 64 bits or a side
    // outside 1...16384 shows the invalid-dimensions alert and changes nothing. True when the
    // canvas changed; an unchanged size changes nothing. A failed resize is reported through
    // prompter.
    bool apply(const gpu::GpuContext& context, Prompter& prompter);

    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QCheckBox* relativeCheckbox() const { return relativeCheckbox_; }
    // The grid cell at row (0 top) and column (0 left).
    QToolButton* anchorButton(int row, int column) const { return anchorButtons_[row][column]; }
    int anchorX() const { return anchorX_; }
    int anchorY() const { return anchorY_; }

private:
    Document& document_;
    QLineEdit* widthField_;
    QLineEdit* heightField_;
    QCheckBox* relativeCheckbox_;
    std::array<std::array<QToolButton*, 3>, 3> anchorButtons_{};
    int anchorX_ = 0;
    int anchorY_ = 0;
};

}  // namespace velvik
