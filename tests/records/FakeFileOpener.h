#pragma once

#include "records/FileOpener.h"

#include <QStringList>

namespace quillet::test {

// Records what would have been opened instead of starting an application.
class FakeFileOpener final : public FileOpener {
public:
    bool openFile(const QString& path) override {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

} // namespace quillet::test
