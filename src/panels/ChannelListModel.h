#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <optional>
#include "engine/Document.h"

namespace velvik::panels {

// The colour channels of a document as a list: "RGB", "Red", "Green", "Blue" in the RGB modes,
// "White" in the grey modes. A row counts as visible from the document's channel visibility
// (the composite row only when all three channels show). The model also carries out what the
// list's clicks do: show one channel, set a row's visibility, and load a channel as the
// selection. Channel visibility is a display setting: no undo step, no unsaved change.
// Reloads (a model reset) on every change of the visibility, the colour mode or the thumbnails.
class ChannelListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ThumbnailRole = Qt::UserRole + 1,  // QImage, absent when there is none
        VisibleRole,                       // bool
    };

    explicit ChannelListModel(QObject* parent = nullptr);

    void setDocument(Document* document);
    Document* document() const { return document_; }

    QString channelName(int row) const;
    bool isChannelVisible(int row) const;
    std::optional<QImage> thumbnail(int row) const;
    // The channel a Ctrl-click on the row's thumbnail loads: 0...2, or 3 for the composite.
    std::int32_t selectionChannel(int row) const;

    // A click on a row: show only that channel (all of them for the composite row).
    void showOnly(int row);
    // Sets the row's channel (all three for the composite row or a grey document).
    void setChannelVisible(bool visible, int row);
    // Ctrl-click on a thumbnail: the row's channel becomes the selection ("Select Channel").
    void selectChannelAsSelection(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void reload();

private:
    bool isGrey() const;

    QPointer<Document> document_;
};

}  // namespace velvik::panels
