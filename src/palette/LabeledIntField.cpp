#include "palette/LabeledIntField.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "palette/CommitLineEdit.h"
#include "palette/PaletteStyle.h"
#include "palette/StrictInteger.h"

namespace velvik {

LabeledIntField::LabeledIntField(const QString& label, std::function<std::int64_t()> read,
                                 std::function<void(std::int64_t)> write, std::int64_t minimum,
                                 std::int64_t maximum, const QString& suffix, QWidget* parent)
    : QWidget(parent), entry_(new CommitLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* title = new QLabel(label, this);
    title->setFont(PaletteStyle::systemFont(11));
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->setFixedWidth(14);
    layout->addWidget(title);

    entry_->setFont(PaletteStyle::monospacedFont(11));
    entry_->setFixedWidth(48);
    entry_->setDisplayText([read] { return QString::number(read()); });
    entry_->setCommit([write, minimum, maximum](const QString& text) {
        if (const std::optional<std::int64_t> value = parseStrictInteger(text))
            write(std::clamp(*value, minimum, maximum));
    });
    layout->addWidget(entry_);

    if (!suffix.isEmpty()) {
        auto* unit = new QLabel(suffix, this);
        unit->setFont(PaletteStyle::systemFont(10));
        unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        unit->setFixedWidth(12);
        PaletteStyle::makeSecondary(unit);
        layout->addWidget(unit);
    }
    entry_->refresh();
}

void LabeledIntField::refresh() {
    entry_->refresh();
}

}  // namespace velvik
