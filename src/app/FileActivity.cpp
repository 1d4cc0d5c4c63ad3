/*
 * Keeps the running lines in a map keyed by a rising token, so walking the map yields them in the
 * order they began.
 */
#include "app/FileActivity.h"

namespace velvik {

FileActivity::Token FileActivity::begin(const QString& text) {
    const Token token = nextToken_++;
    texts_.emplace(token, text);
    Q_EMIT changed();
    return token;
}

void FileActivity::end(Token token) {
    if (texts_.erase(token) > 0)
        Q_EMIT changed();
}

QStringList FileActivity::texts() const {
    QStringList texts;
    for (const auto& [token, text] : texts_)
        texts << text;
    return texts;
}

}  // namespace velvik
