#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "palette/HoldTimer.h"

class QGraphicsOpacityEffect;

namespace velvik {

class ColorPickerWindow;
class ColorSwatchArea;
class Document;
class ToolSlotButton;
class ToolState;

// The tool palette: the 88-pixel column at the left edge of the main window. From the top, a
// grid of the palette's tool cells (ToolSlot::paletteSlots(), two per row, black lines between
// them) and the colour area with the active document's foreground and background colours and
// the swap and reset buttons.
//
// It keeps no state of its own: it shows the tool state and the active document and follows
// both. Without a document the whole palette is faded to 40 % and does nothing when clicked;
// its swatches show black over white. A click on a swatch opens the palette's colour picker
// with that colour; every colour the picker reports goes to the same swatch of the document
// that was active at the click, which the picker keeps alive until it is shown again.
//
// Hosting: construct with the process's tool state (EditorState::shared().toolState()), then
// call setDocument whenever the active document changes (null for none). The document is not
// owned; when it is destroyed the palette falls back to the no-document state by itself.
// The tool state must outlive the palette. Main thread only.
class ToolPalettePane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 88;

    explicit ToolPalettePane(ToolState& toolState, QWidget* parent = nullptr);
    // holdTimers makes the press-and-hold timers of the group cells (tests fire them at once).
    ToolPalettePane(ToolState& toolState, HoldTimerFactory holdTimers, QWidget* parent = nullptr);
    ~ToolPalettePane() override;

    void setDocument(Document* document);
    Document* document() const;

    enum class ColorTarget { foreground, background };
    // Opens the colour picker on the document's foreground or background colour. Nothing
    // without a document.
    void editColor(ColorTarget target);
    // Foreground takes the old background colour, then background the old foreground.
    // Nothing without a document.
    void swapColors();
    // Opaque black foreground and opaque white background. Nothing without a document.
    void resetColors();

    QSize sizeHint() const override;

    ColorPickerWindow& colorPicker() { return *colorPicker_; }
    const std::vector<ToolSlotButton*>& slotButtons() const { return slotButtons_; }
    ColorSwatchArea* colorArea() const { return colorArea_; }
    // The fade of the content: 0.4 without a document, 1 with one.
    double contentOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildGrid(QWidget* content, HoldTimerFactory holdTimers);
    void refresh();

    ToolState& toolState_;
    QPointer<Document> document_;
    QMetaObject::Connection documentConnections_[3];
    QWidget* content_;
    QGraphicsOpacityEffect* fade_;
    std::vector<ToolSlotButton*> slotButtons_;
    ColorSwatchArea* colorArea_ = nullptr;
    ColorPickerWindow* colorPicker_;
};

}  // namespace velvik
