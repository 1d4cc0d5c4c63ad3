/*
 * Checks the notification center: observers register under a name with a receiver object, and a
 * post calls those of that name in the order they registered, passing a document pointer. An
 * observer ends when its token is removed or its receiver is destroyed. Changes made from inside a
 * callback are covered too, as is the single default instance with its names.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik {
namespace {

// Makes a recognisable pointer from a number. It is only compared, and must not be dereferenced,
// as no document lies behind it.
Document* fakeDocument(std::uintptr_t value) {
    return reinterpret_cast<Document*>(value);
}

TEST(NotificationCenterTest, PostCallsObserversOfTheNameInOrderWithTheObject) {
    NotificationCenter center;
    QObject receiver;
    std::vector<std::pair<int, Document*>> calls;
    center.addObserver("a", &receiver, [&](Document* d) { calls.emplace_back(1, d); });
    center.addObserver("b", &receiver, [&](Document* d) { calls.emplace_back(2, d); });
    center.addObserver("a", &receiver, [&](Document* d) { calls.emplace_back(3, d); });

    center.post("a", fakeDocument(0x10));
    // Without an argument the observers get null, which gives the last two expected entries.
    center.post("a");
    const std::vector<std::pair<int, Document*>> expected = {
        {1, fakeDocument(0x10)}, {3, fakeDocument(0x10)}, {1, nullptr}, {3, nullptr}};
    EXPECT_EQ(calls, expected);
}

TEST(NotificationCenterTest, ObserversEndWithTheirReceiverOrTheirToken) {
    NotificationCenter center;
    auto receiver = std::make_unique<QObject>();
    QObject keeper;
    int receiverCalls = 0, keeperCalls = 0;
    center.addObserver("n", receiver.get(), [&](Document*) { ++receiverCalls; });
    const auto token = center.addObserver("n", &keeper, [&](Document*) { ++keeperCalls; });

    // Destroying the receiver must be enough to end its observer; no token was kept for it.
    receiver.reset();
    center.post("n");
    EXPECT_EQ(receiverCalls, 0);
    EXPECT_EQ(keeperCalls, 1);

    center.removeObserver(token);
    center.removeObserver(token);  // a second removal is ignored
    center.post("n");
    EXPECT_EQ(keeperCalls, 1);
}

TEST(NotificationCenterTest, ObserversChangedDuringAPostTakeEffectSafely) {
    NotificationCenter center;
    QObject receiver;
    std::vector<int> calls;
    // The first callback captures this variable by reference, because the token it removes is
    // known only after that callback is registered.
    NotificationCenter::Token second = 0;
    center.addObserver("n", &receiver, [&](Document*) {
        calls.push_back(1);
        center.removeObserver(second);  // removed before its turn: not called
        center.addObserver("n", &receiver, [&](Document*) { calls.push_back(3); });
    });
    second = center.addObserver("n", &receiver, [&](Document*) { calls.push_back(2); });

    center.post("n");
    // The post calls neither the observer removed before its turn nor the one added while it ran,
    // so 2 and 3 are both absent.
    EXPECT_EQ(calls, std::vector<int>({1}));
}

TEST(NotificationCenterTest, ObserverMayRemoveItselfWhileCalled) {
    NotificationCenter center;
    QObject receiver;
    int calls = 0;
    NotificationCenter::Token token = 0;
    // The token is captured by reference and assigned before the first post, so the callback
    // removes its own registration; the second post then finds nobody.
    token = center.addObserver("n", &receiver, [&](Document*) {
        ++calls;
        center.removeObserver(token);
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    EXPECT_EQ(notifications::activeLayerChanged, QString("activeLayerChanged"));
    EXPECT_EQ(notifications::undoRedoPerformed, QString("undoRedoPerformed"));
    EXPECT_EQ(notifications::toolChanged, QString("toolChanged"));
}

}  // namespace
}  // namespace velvik
