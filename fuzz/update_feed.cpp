// The update feed's parser on arbitrary bytes (what a server, or anything between it and the
// program, can send), and the version comparison on every version it accepts.
#include "app/update/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet::update;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FeedParse feed = parseFeed(bytes);
    // Either a release or the reason there is none.
    if (feed.info.has_value() == !feed.error.isEmpty())
        std::abort();
    if (feed.info) {
        // An accepted version compares with itself and, both ways round, with this build's.
        const QString& version = feed.info->version;
        if (compareVersions(version, version) != 0)
            std::abort();
        const auto forth = compareVersions(version, QStringLiteral("1.2.0-rc.1"));
        const auto back = compareVersions(QStringLiteral("1.2.0-rc.1"), version);
        if (!forth || !back || *forth != -*back)
            std::abort();
    }
    // The raw text as a version too: malformed ones are refused, never misread.
    const QString text = QString::fromUtf8(bytes.left(256));
    if (const auto order = compareVersions(text, text); order && *order != 0)
        std::abort();
    return 0;
}
