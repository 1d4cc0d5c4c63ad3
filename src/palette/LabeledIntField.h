#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

namespace velvik {

class CommitLineEdit;

// One labelled whole-number box of the colour picker ("H", "S", ... with an optional unit).
// Text the user commits (see CommitLineEdit) is read strictly as an integer, clamped to
// [minimum, maximum] and passed to write; text that does not read changes nothing. Either way
// the box then shows read(). The owner calls refresh() when the value may have changed.
class LabeledIntField : public QWidget {
    Q_OBJECT

public:
    LabeledIntField(const QString& label, std::function<std::int64_t()> read,
                    std::function<void(std::int64_t)> write, std::int64_t minimum,
                    std::int64_t maximum, const QString& suffix = {}, QWidget* parent = nullptr);

    CommitLineEdit* entry() const { return entry_; }

    // Shows the current value unless the user is typing in the box.
    void refresh();

private:
    CommitLineEdit* entry_;
};

}  // namespace velvik
