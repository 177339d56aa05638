#include "records/JsonLines.h"

#include "core/SafeFiles.h"

#include <QFile>

namespace quillet {

bool forEachJsonLine(const QString& path, const std::function<void(const QByteArray&)>& onLine) {
    QFile file(path);
    if (!SafeFiles::openRegularFile(file).ok())
        return false; // also a FIFO or a device, which would block or never end
    constexpr qint64 kChunkBytes = 64 * 1024;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    QByteArray pending;    // the start of a line that continues in the next chunk
    bool overlong = false; // the current line passed the limit; skip to its end
    auto finishLine = [&] {
        if (!overlong && !pending.isEmpty())
            onLine(pending);
        pending.truncate(0);
        overlong = false;
    };
    for (;;) {
        const qint64 read = file.read(chunk.data(), kChunkBytes);
        if (read <= 0)
            break;
        const QByteArrayView data(chunk.constData(), read);
        qsizetype from = 0;
        while (from < data.size()) {
            const qsizetype end = data.indexOf('\n', from);
            const qsizetype pieceEnd = end < 0 ? data.size() : end;
            if (!overlong) {
                if (pending.size() + (pieceEnd - from) > kMaxJsonLineBytes) {
                    overlong = true;
                    pending.clear();
                } else {
                    pending.append(data.sliced(from, pieceEnd - from));
                }
            }
            if (end < 0)
                break;
            finishLine();
            from = end + 1;
        }
    }
    finishLine(); // a last line without a line feed still counts
    return true;
}

} // namespace quillet
