#pragma once

#include <QList>
#include <QString>

namespace quillet {

// The last few raw lines of one speaker, so that a phrase split across two lines is heard.
struct RollingWindow {
    QList<QString> segments; // oldest first
    qsizetype capacity = 2;

    // Adds a line, dropping the oldest when full; returns the lines joined by single spaces.
    QString append(const QString& text);
    void clear() { segments.clear(); }

    bool operator==(const RollingWindow&) const = default;
};

} // namespace quillet
