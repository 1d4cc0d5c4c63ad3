#pragma once

#include <QString>

namespace velvik {

// Hands a command's failure message to a caller that asked for it (failureMessage not null).
inline void reportFailure(QString* failureMessage, const QString& message) {
    if (failureMessage != nullptr)
        *failureMessage = message;
}

}  // namespace velvik
