#include "records/desktop/XdgFileOpener.h"

#include <QFileInfo>
#include <QProcess>

namespace quillet {

bool XdgFileOpener::openFile(const QString& path) {
    // Detached: the viewer outlives this call and leaves no child to reap. An absolute path
    // keeps a name that starts with "-" from reading as an option.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {QFileInfo(path).absoluteFilePath()});
}

} // namespace quillet
