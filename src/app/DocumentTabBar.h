#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/Document.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace velvik {

class WindowState;

// One tab: the document's name, a dot while it has unsaved changes and a close button shown
// while the pointer is over the tab (it keeps its place while hidden, balanced by a spacer on
// the left so the title stays centred). A click activates the document; the context menu has
// "Close", "Close All" and "Close Others".
class DocumentTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCloseButtonSize = 14;

    DocumentTab(WindowState& windowState, const DocumentPtr& document, QWidget* parent);

    QUuid documentID() const { return documentID_; }
    bool isSelected() const;
    QString title() const;
    bool showsDirtyDot() const;
    QToolButton* closeButton() const { return closeButton_; }
    // The context menu's actions, in order: Close, Close All, Close Others.
    QList<QAction*> contextActions() const { return contextActions_; }
    // Re-reads the name, the dirty flag and whether other documents are open.
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool isOver(const QPointF& globalPosition) const;
    // Shows the close button while the pointer is over the tab, from where the pointer is now.
    void updateHover();
    void showCloseButton(bool shown);

    WindowState& windowState_;
    std::weak_ptr<Document> document_;
    QUuid documentID_;
    QLabel* title_;
    QWidget* dot_;
    QToolButton* closeButton_;
    QList<QAction*> contextActions_;
    bool watchesPointer_ = false;
};

// The strip above the canvas: one tab per open document in list order (scrolling sideways
// when they do not fit) and a "+" button at the right end that creates a document like the
// active one (1024 × 768 RGB 16-bit without one). Every action is a call on the window state.
class DocumentTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;

    explicit DocumentTabBar(WindowState& windowState, QWidget* parent = nullptr);

    QList<DocumentTab*> tabs() const;
    QToolButton* plusButton() const { return plusButton_; }
    // The plus button's action.
    void newDocument();

private:
    void rebuild();
    void refreshTabs();

    WindowState& windowState_;
    QScrollArea* scrollArea_;
    QWidget* strip_;
    QHBoxLayout* stripLayout_;
    QToolButton* plusButton_;
    QList<QMetaObject::Connection> documentConnections_;
};

}  // namespace velvik
