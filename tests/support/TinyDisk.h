#pragma once

#include <QString>

namespace quillet::test {

// Full disks for real: the calling test runs again in a child process inside a private mount
// namespace, where a fresh folder is a tmpfs of `kib` KiB (mounted read-only with `readOnly`).
// Use it first in a test:
//
//     QString disk;
//     if (!test::onTinyDisk(16, disk))
//         return; // this process only ran the child, whose outcome is now the test's
//
// In the child it returns true with `disk` naming the mounted folder. The test is skipped
// when the kernel refuses the namespace or the mount (no privilege).
bool onTinyDisk(int kib, QString& disk, bool readOnly = false);

// Fills the disk holding `folder` with the file `folder`/filler until a write fails; removing
// that file frees the space again. Returns the filler's path.
QString fillDisk(const QString& folder);

} // namespace quillet::test
