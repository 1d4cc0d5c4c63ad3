#pragma once

#include <memory>

#include "app/dialogs/AlertDialog.h"
#include "gpu/GpuContext.h"

class QComboBox;
class QLineEdit;

namespace velvik {

class Document;
class Prompter;

// File > New...: asks for the width, height and colour mode of a new image and creates it.
// Every dialog starts afresh at 1024 x 768, "RGB 8-bit", with the width field focused; the
// colour mode items are the modes in raw-value order.
//
// The document is handed back, not added anywhere: the caller puts it in the window.
class NewDocumentDialog : public AlertDialog {
    Q_OBJECT

public:
    explicit NewDocumentDialog(QWidget* parent = nullptr);

    // The whole flow: runs the dialog modally and, on "Create", createDocument(). Null after
    // "Cancel" or Escape, after the invalid-dimensions alert, and when the document cannot be
    // created (the user is told why through prompter). Main thread.
    static std::shared_ptr<Document> run(const gpu::GpuContext& context, Prompter& prompter,
                                         QWidget* parent = nullptr);

    // Reads the controls: the width, then the height, by the strict integer reading, each in
    // 1...16384 (else the invalid-dimensions alert, the height unread after a bad width), and
    // the chosen mode; then a new document "Untitled" of that size and mode. Null with the
    // alert, or with a warning when the device cannot hold the document's textures.
    std::shared_ptr<Document> createDocument(const gpu::GpuContext& context, Prompter& prompter);

    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QComboBox* colorModePopup() const { return colorModePopup_; }

private:
    QLineEdit* widthField_;
    QLineEdit* heightField_;
    QComboBox* colorModePopup_;
};

}  // namespace velvik
