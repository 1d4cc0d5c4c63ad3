#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

namespace velvik {

// The file work under way in the background ("Opening Holiday.quelm…", "Saving Holiday…"), so
// that the window can show what it is waiting for while it stays usable. Main thread only.
class FileActivity : public QObject {
    Q_OBJECT

public:
    using Token = std::uint64_t;

    // Adds a line; returns the token that ends it.
    Token begin(const QString& text);
    // Removes the line; an unknown token is ignored.
    void end(Token token);

    // The lines in the order they began.
    QStringList texts() const;

Q_SIGNALS:
    void changed();

private:
    std::map<Token, QString> texts_;
    Token nextToken_ = 1;
};

}  // namespace velvik
