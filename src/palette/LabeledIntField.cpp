/*
 * Wraps a text entry as a bounded integer box. The owner supplies read and write callbacks, and
 * this class adds only parsing, clamping and an optional unit label; when to commit is left to
 * CommitLineEdit.
 */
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
    QHBoxLayout* layout = entry_->layOutWithLabel(this, label, PaletteStyle::systemFont(11), 48);
    entry_->setDisplayText([read] { return QString::number(read()); });
    entry_->setCommit([write, minimum, maximum](const QString& text) {
        // With limits 0 and 100, a typed 250 is written as 100. Unreadable text skips write, and
        // the entry then shows read() again.
        if (const std::optional<std::int64_t> value = parseStrictInteger(text))
            write(std::clamp(*value, minimum, maximum));
    });

    if (!suffix.isEmpty()) {
        auto* unit = new QLabel(suffix, this);
        unit->setFont(PaletteStyle::systemFont(10));
        unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        unit->setFixedWidth(12);
        PaletteStyle::makeSecondary(unit);
        layout->addWidget(unit);
    }
    // Has to come after setDisplayText, because the entry shows nothing new until it has that
    // callback.
    entry_->refresh();
}

void LabeledIntField::refresh() {
    entry_->refresh();
}

}  // namespace velvik
