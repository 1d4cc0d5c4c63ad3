#pragma once

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "palette/HoldTimer.h"

namespace velvik::testing {

// A hold timer that fires only when the test says so.
class ManualHoldTimer final : public HoldTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        delay_ = delay;
        fire_ = std::move(fire);
    }
    void cancel() override { fire_ = nullptr; }
    bool isPending() const override { return static_cast<bool>(fire_); }

    // Runs the pending callback as the real timer would when its delay ran out.
    void fire() {
        std::function<void()> fire = std::move(fire_);
        fire_ = nullptr;
        if (fire)
            fire();
    }
    std::chrono::milliseconds delay() const { return delay_; }

private:
    std::function<void()> fire_;
    std::chrono::milliseconds delay_{0};
};

// Makes ManualHoldTimers and keeps a pointer to each, in creation order.
struct ManualHoldTimers {
    std::shared_ptr<std::vector<ManualHoldTimer*>> made =
        std::make_shared<std::vector<ManualHoldTimer*>>();

    HoldTimerFactory factory() const {
        return [made = made] {
            auto timer = std::make_unique<ManualHoldTimer>();
            made->push_back(timer.get());
            return timer;
        };
    }
};

// Shows window and makes it the active window, so that focus moves as it does for a user.
inline void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

}  // namespace velvik::testing
