#pragma once

#include "records/FileOpener.h"

#include <QStringList>

namespace quillet::test {

// Opens nothing; remembers every file it was asked to open.
class RecordingOpener final : public FileOpener {
public:
    bool openFile(const QString& path) override {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

} // namespace quillet::test
