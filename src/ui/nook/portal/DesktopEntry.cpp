#include "ui/nook/portal/DesktopEntry.h"

#include "core/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillet::nook::portal {

namespace {

// An Exec argument: quoted, with the characters special inside quotes escaped, then the
// backslashes doubled as every desktop entry string value needs, and field codes' % doubled.
QString execArgument(const QString& path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Whether `text` is an entry this program wrote: every line as desktopEntry() writes it, except
// the program named on the Exec line. An entry the user edited is theirs, and kept.
bool writtenByUs(const QByteArray& text) {
    const QList<QByteArray> ours = desktopEntry(QString()).split('\n');
    const QList<QByteArray> theirs = text.split('\n');
    if (theirs.size() != ours.size())
        return false;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const bool bothExec = ours[i].startsWith("Exec=") && theirs[i].startsWith("Exec=");
        if (!bothExec && ours[i] != theirs[i])
            return false;
    }
    return true;
}

} // namespace

QString installedDesktopEntry(const QString& appId) {
    const QString userFolder =
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString name = appId + QStringLiteral(".desktop");
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (QDir(folder) == QDir(userFolder))
            continue;
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QByteArray desktopEntry(const QString& executable) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Quillet\n"
                                  "Comment=Your prepared answers on cue during live interviews\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "Categories=Office;\n");
    return text.arg(execArgument(executable)).toUtf8();
}

bool ensureDesktopEntry(const QString& appId, const QString& executable) {
    if (appId.isEmpty())
        return false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString path =
        folder.isEmpty() ? QString() : QDir(folder).filePath(appId + QStringLiteral(".desktop"));
    if (!installedDesktopEntry(appId).isEmpty()) {
        // Our own entry in the user's folder would hide the installed one from the portal.
        // Should it fail to go, it still names the application, so an entry is in place.
        QByteArray ownEntry;
        if (!path.isEmpty() && SafeFiles::readRegularFile(path, 64 * 1024, ownEntry).ok() &&
            writtenByUs(ownEntry))
            QFile::remove(path);
        return true;
    }
    // A value is one line: a program path with a line break can't be named in an entry.
    if (path.isEmpty() || executable.contains(QLatin1Char('\n')) ||
        executable.contains(QLatin1Char('\r')) || !QDir().mkpath(folder))
        return false;
    const QByteArray wanted = desktopEntry(executable);
    QByteArray existing;
    if (SafeFiles::readRegularFile(path, wanted.size(), existing).ok() && existing == wanted)
        return true;
    return SafeFiles::writeAtomically(path, wanted).ok();
}

} // namespace quillet::nook::portal
