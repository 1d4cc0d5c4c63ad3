#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace velvik {

class Document;

// Delivers named notifications between parts of the program that do not call each other.
// Main thread only and synchronous: post() runs every observer of the name, in the order they
// were added, before it returns. An observer added while a post is running is not called by
// that post; one removed while it runs is not called after its removal.
class NotificationCenter {
public:
    using Callback = std::function<void(Document* object)>;
    using Token = std::uint64_t;

    // The process-wide centre on which the model and the shell post.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls callback for every post of name until removeObserver(token) is called or receiver
    // is destroyed, whichever comes first. receiver must not be null. Returns the token.
    Token addObserver(const QString& name, QObject* receiver, Callback callback);
    // Removes the observer; an unknown or already removed token is ignored.
    void removeObserver(Token token);
    // Calls the observers of name with object (which may be null).
    void post(const QString& name, Document* object = nullptr);

private:
    struct Observer {
        QString name;
        QPointer<QObject> receiver;
        Callback callback;
        QMetaObject::Connection destroyedConnection;
    };

    std::map<Token, Observer> observers_;  // ordered by token, that is by time of adding
    Token nextToken_ = 1;
};

}  // namespace velvik
