/*
 * Reveals a path through the FileManager1 D-Bus interface. ShowItems selects an existing file, and
 * ShowFolders opens the folder when the file is missing. The call is asynchronous. On an error or
 * timeout, the completion handler logs the error name and hands the folder to the fallback opener.
 */
#include "ui/settings/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace quillet::settings {

namespace {
// A file manager that takes longer than this to answer is treated as absent.
constexpr int kCallTimeoutMs = 5000;
} // namespace

void DesktopFileRevealer::reveal(const QString& path) {
    const QFileInfo file(path);
    const bool exists = file.exists();
    const QString folder = file.absolutePath();
    if (!exists)
        QDir().mkpath(folder); // the product folder may not have been made yet
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        exists ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    const QString target = exists ? file.absoluteFilePath() : folder;
    call << QStringList{QUrl::fromLocalFile(target).toString()} << QString();
    // The watcher has no parent and deletes itself after finishing, so it can outlive this
    // revealer.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs));
    // The pointer is copied, so the handler never touches `this`. The opener itself must still
    // exist when the reply arrives.
    FileOpener* fallback = m_fallback;
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback, folder] {
            watcher->deleteLater();
            if (!watcher->isError())
                return;
            std::printf("[Settings] no file manager answered (%s); opening the folder\n",
                        qPrintable(watcher->error().name()));
            // Flushed so the line shows at once even when stdout is a buffered pipe.
            std::fflush(stdout);
            if (fallback)
                fallback->openFile(folder);
        });
}

} // namespace quillet::settings
