/*
 * Gives each test its own QUILLET_HOME: the constructor records whether the variable was set and
 * its value, then points it at a fresh temporary folder. The destructor restores or unsets it
 * before that folder is deleted.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillet::test {

TempHome::TempHome()
    : m_previous(qgetenv("QUILLET_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("QUILLET_HOME")) {
    qputenv("QUILLET_HOME", m_dir.path().toUtf8());
}

TempHome::~TempHome() {
    if (m_hadPrevious)
        qputenv("QUILLET_HOME", m_previous);
    else
        qunsetenv("QUILLET_HOME");
}

void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace quillet::test
