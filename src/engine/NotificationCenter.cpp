/*
 * Keeps observers in a map keyed by token and calls those whose name equals the posted one. An
 * observer leaves through removeObserver, called directly or by its receiver's destroyed signal,
 * so both ways erase the entry and drop the connection.
 */
#include "engine/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace velvik {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter() {
    // The connected lambdas capture this, so a receiver outliving the center would otherwise call
    // into a destroyed object.
    for (auto& [token, observer] : observers_)
        QObject::disconnect(observer.destroyedConnection);
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, QObject* receiver,
                                                          Callback callback) {
    Q_ASSERT(receiver != nullptr);
    // Tokens count up and are not reused after a removal, so removing twice cannot hit a newer
    // observer.
    const Token token = nextToken_++;
    Observer& observer = observers_[token];
    observer.name = name;
    observer.receiver = receiver;
    observer.callback = std::move(callback);
    if (receiver != nullptr) {
        observer.destroyedConnection = QObject::connect(receiver, &QObject::destroyed,
                                                        [this, token] { removeObserver(token); });
    }
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    const auto it = observers_.find(token);
    if (it == observers_.end())
        return;
    QObject::disconnect(it->second.destroyedConnection);
    observers_.erase(it);
}

void NotificationCenter::post(const QString& name, Document* object) {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // Observers may add or remove observers while they run, so the matching tokens are taken
    // first and each is looked up again just before its call.
    std::vector<Token> tokens;
    for (const auto& [token, observer] : observers_) {
        if (observer.name == name)
            tokens.push_back(token);
    }
    // If 1, 2 and 3 match and the callback of 1 removes 2 and adds 4, the lookup skips 2, 3 still
    // runs, and 4 waits for the next post.
    for (const Token token : tokens) {
        const auto it = observers_.find(token);
        if (it == observers_.end() || it->second.receiver.isNull())
            continue;
        const Callback callback = it->second.callback;  // the observer may remove itself
        callback(object);
    }
}

}  // namespace velvik
