#pragma once

#include "records/FileOpener.h"

namespace quillet {

// Hands the file to xdg-open, which starts the desktop's default application for its type.
// A separate process rather than QDesktopServices: it needs no GUI application object, so
// the command-line tools open reports too, and the records code stays QtCore only.
class XdgFileOpener final : public FileOpener {
public:
    bool openFile(const QString& path) override;
};

} // namespace quillet
