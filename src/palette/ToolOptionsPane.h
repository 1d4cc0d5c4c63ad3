#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "engine/Tool.h"

class QHBoxLayout;
class QLabel;

namespace velvik {

class Document;
class ToolState;

// The tool options bar: the strip across the top of the main window. While a document is
// open it shows, centred, the current tool's icon and name, a divider and the controls of that
// tool's settings ("No options available" for the hand, move and eyedropper tools; "Press
// Enter to apply, Escape to cancel" during free transform). The controls edit the tool state's
// settings records at once, so a setting holds for every document until the program quits.
// Without a document the bar is empty: only its grey background and padding (16 pixels tall).
// At most 50 pixels tall.
//
// Hosting: construct with the process's tool state (EditorState::shared().toolState()), then
// call setDocument whenever the active document changes (null for none). The document is only
// used to decide whether the bar has content; it is not owned, and its destruction empties the
// bar. The tool state must outlive the bar. Main thread only.
class ToolOptionsPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumHeight = 50;

    explicit ToolOptionsPane(ToolState& toolState, QWidget* parent = nullptr);
    ~ToolOptionsPane() override;

    void setDocument(Document* document);
    Document* document() const;

    // The tool whose header and options are shown; none without a document.
    std::optional<Tool> shownTool() const { return shownTool_; }
    // The shown options (a ToolOptionsView, or the label of a text); null without a document.
    QWidget* optionsWidget() const { return options_; }
    QLabel* headerTitle() const { return headerTitle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void clearContent();
    QWidget* makeOptions(Tool tool);

    ToolState& toolState_;
    QPointer<Document> document_;
    QMetaObject::Connection documentDestroyed_;
    QHBoxLayout* row_;
    QWidget* content_ = nullptr;
    QWidget* options_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    std::optional<Tool> shownTool_;
};

}  // namespace velvik
