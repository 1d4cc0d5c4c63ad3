#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velvik {

// The one-shot timer that turns a long press into a menu. Behind an interface so that tests
// fire it at once instead of waiting. Main thread only.
class HoldTimer {
public:
    virtual ~HoldTimer() = default;
    // Calls fire once after delay, unless cancelled first. Starting again replaces a pending
    // start.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

using HoldTimerFactory = std::function<std::unique_ptr<HoldTimer>()>;

// The real timer, on the Qt event loop.
class QtHoldTimer final : public HoldTimer {
public:
    QtHoldTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel() override;
    bool isPending() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

// Makes QtHoldTimers.
HoldTimerFactory qtHoldTimerFactory();

}  // namespace velvik
