#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quillet::test {

// A fresh product folder for one test: QUILLET_HOME points at it while the object lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Writes `contents` to `path`, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);

} // namespace quillet::test
