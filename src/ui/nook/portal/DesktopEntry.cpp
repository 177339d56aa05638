#include "ui/nook/portal/DesktopEntry.h"

#include "core/SafeFiles.h"

#include <QDir>
#include <QFile>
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

} // namespace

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
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // A value is one line: a program path with a line break can't be named in an entry.
    if (folder.isEmpty() || appId.isEmpty() || executable.contains(QLatin1Char('\n')) ||
        executable.contains(QLatin1Char('\r')) || !QDir().mkpath(folder))
        return false;
    const QString path = QDir(folder).filePath(appId + QStringLiteral(".desktop"));
    const QByteArray wanted = desktopEntry(executable);
    QByteArray existing;
    if (SafeFiles::readRegularFile(path, wanted.size(), existing).ok() && existing == wanted)
        return true;
    return SafeFiles::writeAtomically(path, wanted).ok();
}

} // namespace quillet::nook::portal
