/*
 * Runs a stored callback once after a delay on a single-shot QTimer; start replaces both callback
 * and deadline, and cancel drops both.
 */
#include "palette/HoldTimer.h"

namespace velvik {

QtHoldTimer::QtHoldTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Moved out first: the callback may start the timer again.
        std::function<void()> fire = std::move(fire_);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        fire_ = nullptr;
        if (fire)
            fire();
    });
}

void QtHoldTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    fire_ = std::move(fire);
    timer_.start(delay);
}

void QtHoldTimer::cancel() {
    timer_.stop();
    fire_ = nullptr;
}

HoldTimerFactory qtHoldTimerFactory() {
    return [] { return std::make_unique<QtHoldTimer>(); };
}

}  // namespace velvik
