#pragma once

#include "records/FileOpener.h"

#include <QDBusConnection>
#include <QString>

namespace quillet::settings {

// Shows a file in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString& path) = 0;
};

// Asks the file manager on the session bus (org.freedesktop.FileManager1) to show the file
// selected, or, when the file does not exist, to open its folder. Where no file manager
// answers, the folder goes to `fallback` (the desktop's default handler for folders).
class DesktopFileRevealer final : public FileRevealer {
public:
    DesktopFileRevealer(QDBusConnection bus, FileOpener* fallback)
        : m_bus(std::move(bus))
        , m_fallback(fallback) {}
    void reveal(const QString& path) override;

private:
    QDBusConnection m_bus;
    FileOpener* m_fallback;
};

} // namespace quillet::settings
