/*
 * Converts a Speaker to and from its raw string; any other string, including a different case,
 * gives no value.
 */
#include "bank/Speaker.h"

namespace quillet {

QString speakerRawValue(Speaker speaker) {
    return speaker == Speaker::them ? QStringLiteral("them") : QStringLiteral("me");
}

std::optional<Speaker> speakerFromRawValue(QStringView raw) {
    if (raw == u"them")
        return Speaker::them;
    if (raw == u"me")
        return Speaker::me;
    return std::nullopt;
}

} // namespace quillet
