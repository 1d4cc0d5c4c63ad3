#pragma once

#include <QString>
#include <QStringList>

namespace velvik {

// The recently opened files, most recent first, without duplicates, at most ten, kept in
// QSettings ("Virelstone", "Velvik") under "recentDocuments" so that they outlive the run.
// Paths are stored absolute and clean. Main thread only.
class RecentDocuments {
public:
    static constexpr int kMaxCount = 10;

    QStringList paths() const;
    // Moves (or adds) path to the front, dropping the oldest beyond kMaxCount.
    void note(const QString& path);
    void clear();
};

}  // namespace velvik
