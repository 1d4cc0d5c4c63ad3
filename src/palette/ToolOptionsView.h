#pragma once

#include <QCheckBox>
#include <QWidget>

#include <functional>
#include <vector>

#include "engine/ToolState.h"
#include "palette/OptionSliderRow.h"

class QHBoxLayout;

namespace velvik {

// The base of the options of one tool family: a row of sliders and toggles, 16 pixels apart,
// each bound to one field of one settings record of the tool state. A control writes the whole
// record back through the record's setter on every move or click; every control shows the
// record again whenever the tool state reports a change of it. The tool state must outlive
// the view.
class ToolOptionsView : public QWidget {
    Q_OBJECT

public:
    // A settings record of ToolState: its getter, setter and change signal.
    template <class Settings>
    struct Record {
        const Settings& (ToolState::*get)() const;
        void (ToolState::*set)(const Settings&);
        void (ToolState::*changed)();
    };

    const std::vector<OptionSliderRow*>& sliderRows() const { return sliderRows_; }
    const std::vector<QCheckBox*>& toggles() const { return toggles_; }

protected:
    ToolOptionsView(ToolState& toolState, QWidget* parent);

    // Adds a slider row bound to record.*field.
    template <class Settings>
    void addSlider(const OptionSliderSpec& spec, Record<Settings> record, float Settings::*field) {
        ToolState& state = toolState_;
        auto* row = new OptionSliderRow(
            spec, [&state, record, field] { return (state.*record.get)().*field; },
            [&state, record, field](float value) {
                Settings settings = (state.*record.get)();
                settings.*field = value;
                (state.*record.set)(settings);
            },
            this);
        addControl(row, record.changed, [row] { row->refresh(); });
        sliderRows_.push_back(row);
    }

    // Adds a toggle titled title bound to record.*field.
    template <class Settings>
    void addToggle(const QString& title, Record<Settings> record, bool Settings::*field) {
        ToolState& state = toolState_;
        auto* toggle = new QCheckBox(title, this);
        // A click must not take the keyboard from the canvas (Space would toggle it).
        toggle->setFocusPolicy(Qt::NoFocus);
        const auto show = [&state, record, field, toggle] {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked((state.*record.get)().*field);
        };
        show();
        connect(toggle, &QCheckBox::toggled, this, [&state, record, field](bool on) {
            Settings settings = (state.*record.get)();
            settings.*field = on;
            (state.*record.set)(settings);
        });
        addControl(toggle, record.changed, show);
        toggles_.push_back(toggle);
    }

private:
    void addControl(QWidget* control, void (ToolState::*changed)(), std::function<void()> show);

    ToolState& toolState_;
    QHBoxLayout* layout_;
    std::vector<OptionSliderRow*> sliderRows_;
    std::vector<QCheckBox*> toggles_;
};

// The slider rows of the options bar, as the user sees them.
namespace OptionSliders {
OptionSliderSpec size();
OptionSliderSpec hardness();
OptionSliderSpec flow();
OptionSliderSpec feather();
OptionSliderSpec tolerance();
}  // namespace OptionSliders

}  // namespace velvik
