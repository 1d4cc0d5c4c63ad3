#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace velvik {

// What the canvas area shows while no document is open. Files dropped on it with an accepted
// extension (jpg, jpeg, png, tiff, tif, gif, heic, heif, webp and quelm, any letter case) are
// handed, one call per file, to the drop handler after the drop has returned, so the drag
// source is never kept waiting by an import or an alert. Other files are ignored.
class EmptyCanvasView : public QWidget {
    Q_OBJECT

public:
    using FileDropHandler = std::function<void(const QString& path)>;

    explicit EmptyCanvasView(QWidget* parent = nullptr);

    void setFileDropHandler(FileDropHandler handler) { dropHandler_ = std::move(handler); }

    // Whether a dropped file with this path is opened.
    static bool acceptsDroppedFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    FileDropHandler dropHandler_;
};

}  // namespace velvik
