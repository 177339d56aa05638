#include "records/WriteAdvice.h"

#include <QtGlobal>

#include <cerrno>
#include <initializer_list>

namespace quillet {
namespace {

// The reason is compared with the system's own texts for the errors, in this process's
// language: the same function gave both.
bool isOneOf(const QString& reason, std::initializer_list<int> errors) {
    for (int error : errors)
        if (reason.contains(qt_error_string(error)))
            return true;
    return false;
}

} // namespace

QString whatToDoAboutWriting(const QString& reason, const QString& folder) {
    if (isOneOf(reason, {ENOSPC, EDQUOT, EFBIG}))
        return QStringLiteral("free some space in %1").arg(folder);
    if (isOneOf(reason, {EROFS}))
        return QStringLiteral("make %1 writable (it is on a read-only file system)").arg(folder);
    if (isOneOf(reason, {EACCES, EPERM}))
        return QStringLiteral("allow Quillet to write in %1").arg(folder);
    return QStringLiteral("check %1").arg(folder);
}

} // namespace quillet
