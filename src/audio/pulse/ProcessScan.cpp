/*
 * Learns which programs run by reading the kernel's per-process files under /proc: each numeric
 * directory is a process whose state, name, executable link and cgroup are read. Files are read up
 * to 4096 bytes, and an unreadable one yields an empty value, so a process that exits mid-scan
 * only loses the fields it no longer provides.
 */
#include "audio/pulse/ProcessScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillet::pulse {
namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// /proc/PID/stat is "PID (COMM) STATE ..."; COMM may itself hold spaces and parentheses.
char processState(const QString& procDir) {
    const QByteArray stat = readSmallFile(procDir + QStringLiteral("/stat"));
    // The last ')' ends the name whatever it holds, and the state letter sits two bytes on, past
    // the space. A missing or cut-short file gives '?'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return '?';
    return stat.at(close + 2);
}

// Flatpak runs each application in a scope named "app-flatpak-<id>-<number>.scope".
QString flatpakIDOf(const QString& procDir) {
    const QByteArray cgroup = readSmallFile(procDir + QStringLiteral("/cgroup"));
    const QByteArray marker = "app-flatpak-";
    const qsizetype start = cgroup.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype from = start + marker.size();
    const qsizetype scope = cgroup.indexOf(".scope", from);
    // The id runs up to the last '-' before ".scope", which drops the trailing number:
    // "app-flatpak-org.x.Y-1234.scope" gives "org.x.Y".
    const qsizetype end = scope < 0 ? -1 : cgroup.lastIndexOf('-', scope);
    if (end <= from)
        return {};
    return QString::fromUtf8(cgroup.mid(from, end - from));
}

} // namespace

void addRunningProcesses(RunningSoftware& running) {
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        // Only numeric entries are processes; other directories under /proc are skipped.
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString procDir = QStringLiteral("/proc/") + pid;
        if (processState(procDir) == 'Z')
            continue;
        const QString comm =
            QString::fromUtf8(readSmallFile(procDir + QStringLiteral("/comm"))).trimmed();
        if (!comm.isEmpty())
            running.processNames.insert(comm);
        const QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty())
            running.processNames.insert(QFileInfo(exe).fileName());
        const QString flatpak = flatpakIDOf(procDir);
        if (!flatpak.isEmpty())
            running.flatpakIDs.insert(flatpak);
    }
}

bool processAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    const char state = processState(QStringLiteral("/proc/%1").arg(pid));
    // '?' means no readable stat, as for a pid without an entry; 'Z' and 'X' are exited processes.
    return state != '?' && state != 'Z' && state != 'X';
}

} // namespace quillet::pulse
