#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

#include "engine/Document.h"
#include "gpu/ColorModes.h"

namespace velvik::panels {

class MiddleElidedLabel;

// Facts about the document, label at the left and value at the right of each row: "Size:"
// (width × height), "Color Mode:", "Source:" (the file name, only while the document has a
// file), "Layers:" (layers at any depth) and "Zoom:". Follows every change of these.
class DocumentInfoSection : public QWidget {
    Q_OBJECT

public:
    explicit DocumentInfoSection(QWidget* parent = nullptr);

    void setDocument(Document* document);

    // The shown rows, top to bottom, as (label, value) texts.
    QList<QPair<QString, QString>> rows() const;

private:
    void refresh();

    struct Row {
        QWidget* widget;
        QLabel* label;
        QLabel* value;
    };
    Row addRow(const QString& label, QLabel* value);

    QPointer<Document> document_;
    Row size_;
    Row colorMode_;
    Row source_;
    Row layers_;
    Row zoom_;
};

}  // namespace velvik::panels
