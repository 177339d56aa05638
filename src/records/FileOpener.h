#pragma once

#include <QString>

namespace quillet {

// Opens a file with the desktop's default application for its type. Reports go through this
// seam so that tests record the call instead of opening anything.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // True when the request was handed to the desktop.
    virtual bool openFile(const QString& path) = 0;
};

} // namespace quillet
