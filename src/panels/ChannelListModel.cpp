/*
 * Presents a document's channels as list rows: a single row for greyscale, otherwise the composite
 * in row 0 and red, green and blue in rows 1 to 3. Queries read the document directly, so its
 * signals and the thumbnail notification merely reset the model to make views ask again. Edits go
 * to the document too, and its visibility signal brings them back to the views.
 */
#include "panels/ChannelListModel.h"

#include "commands/SelectionCommands.h"
#include "engine/Document.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "gpu/GpuContext.h"

namespace velvik::panels {

ChannelListModel::ChannelListModel(QObject* parent) : QAbstractListModel(parent) {
    // The callback ignores which document was updated, so a thumbnail update for another document
    // resets this model as well.
    NotificationCenter::defaultCenter().addObserver(notifications::thumbnailsDidUpdate, this,
                                                    [this](Document*) { reload(); });
}

void ChannelListModel::setDocument(Document* document) {
    // Dropping the old connections first also keeps setting the same document twice from doubling
    // each reload.
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    if (document) {
        // The loop deduces one pointer type from the list, so a signal with a different signature
        // needs its own connect.
        for (auto signal : {&Document::channelVisibilityChanged, &Document::colorModeChanged,
                            &Document::compositeThumbnailImageChanged,
                            &Document::compositeChannelThumbnailsChanged})
            connect(document, signal, this, &ChannelListModel::reload);
        connect(document, &QObject::destroyed, this, &ChannelListModel::reload);
    }
    reload();
}

// A full reset rather than dataChanged, because a colour mode change can alter the row count
// between 1 and 4.
void ChannelListModel::reload() {
    beginResetModel();
    endResetModel();
}

bool ChannelListModel::isGrey() const {
    return document_ && (document_->colorMode() == ColorMode::grayscale8 ||
                         document_->colorMode() == ColorMode::grayscale16);
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !document_)
        return 0;
    return isGrey() ? 1 : 4;
}

QString ChannelListModel::channelName(int row) const {
    if (isGrey())
        return row == 0 ? QStringLiteral("White") : QString();
    switch (row) {
        case 0:
            return QStringLiteral("RGB");
        case 1:
            return QStringLiteral("Red");
        case 2:
            return QStringLiteral("Green");
        case 3:
            return QStringLiteral("Blue");
        default:
            return {};
    }
}

bool ChannelListModel::isChannelVisible(int row) const {
    if (!document_)
        return false;
    const ChannelVisibility lanes = document_->channelVisibility();
    if (isGrey())
        return lanes.red != 0;
    switch (row) {
        case 0:
            // The composite counts as visible only when all three lanes are exactly 1: with lanes
            // {1, 1, 0}, rows 1 and 2 are visible but rows 0 and 3 are not.
            return lanes.red == 1 && lanes.green == 1 && lanes.blue == 1;
        case 1:
            return lanes.red != 0;
        case 2:
            return lanes.green != 0;
        case 3:
            return lanes.blue != 0;
        default:
            return false;
    }
}

std::optional<QImage> ChannelListModel::thumbnail(int row) const {
    if (!document_)
        return std::nullopt;
    const auto& channels = document_->compositeChannelThumbnails();
    if (isGrey())
        return row == 0 && !channels.empty() ? channels.front() : std::nullopt;
    if (row == 0)
        return document_->compositeThumbnailImage();
    // Row 3 reads entry 2. A negative row wraps to a huge index, so the size check rejects it
    // along with lists that are too short.
    const auto channel = static_cast<std::size_t>(row - 1);
    return channel < channels.size() ? channels[channel] : std::nullopt;
}

// Colour rows 0, 1, 2, 3 map to 3, 0, 1, 2: single channels count from 0 and the composite comes
// after them.
std::int32_t ChannelListModel::selectionChannel(int row) const {
    if (isGrey())
        return 0;
    return row == 0 ? 3 : row - 1;
}

void ChannelListModel::showOnly(int row) {
    if (!document_)
        return;
    ChannelVisibility wanted;  // all shown
    // Row 2 of a colour document gives {0, 1, 0}; a greyscale document keeps the all-shown default
    // whatever the row.
    if (!isGrey() && row >= 1 && row <= 3) {
        wanted = {row == 1 ? 1 : 0, row == 2 ? 1 : 0, row == 3 ? 1 : 0};
    } else if (!isGrey() && row != 0) {
        return;
    }
    // The setter stores an equal vector silently: clicking the shown channel changes nothing.
    document_->setChannelVisibility(wanted);
}

void ChannelListModel::setChannelVisible(bool visible, int row) {
    if (!document_)
        return;
    const std::int32_t lane = visible ? 1 : 0;
    ChannelVisibility lanes = document_->channelVisibility();
    // Hiding row 2 turns {1, 1, 1} into {1, 0, 1}, which also makes row 0 report hidden. Row 0 and
    // greyscale documents set all three lanes together, so isChannelVisible can read just the red
    // one for greyscale.
    if (!isGrey() && row >= 1 && row <= 3) {
        (row == 1 ? lanes.red : row == 2 ? lanes.green : lanes.blue) = lane;
    } else {
        lanes = {lane, lane, lane};
    }
    document_->setChannelVisibility(lanes);
}

void ChannelListModel::selectChannelAsSelection(int row) {
    if (document_)
        selectChannel(*document_, selectionChannel(row), gpu::GpuContext::shared());
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    // Without a document rowCount is 0, so every index stops here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return channelName(index.row());
        case ThumbnailRole:
            if (const std::optional<QImage> image = thumbnail(index.row()))
                return *image;
            return {};
        case VisibleRole:
            return isChannelVisible(index.row());
        default:
            return {};
    }
}

Qt::ItemFlags ChannelListModel::flags(const QModelIndex& index) const {
    // Rows are never selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace velvik::panels
