#pragma once

#include "bank/AnswerBank.h"

#include <QDateTime>
#include <QMetaType>

namespace quillet {

// One per-interview bank of the banks folder, as the interview menus show it. The slug (the
// file name without ".json") identifies the interview everywhere.
struct InterviewProfile {
    QString slug;
    QString title; // the bank's title, or the slug
    int answerCount = 0;
    QDateTime updated; // the file's modification time
    QString url;       // the file's full path
    bool operator==(const InterviewProfile&) const = default;
};

// The readable bank files directly in `folder`, most recently modified first (ties keep the
// listing order). Unreadable and undecodable files are left out; a missing folder lists nothing.
QList<InterviewProfile> listProfiles(const QString& folder);

struct ProfileBank {
    AnswerBank bank;
    QDateTime updated;
};

// The bank of `<folder>/<slug>.json`, when it reads, decodes and holds answers. A slug that is
// not a plain file name (a path separator, "." or "..") never names a file.
std::optional<ProfileBank> loadProfileBank(const QString& slug, const QString& folder);

bool isPlainSlug(const QString& slug);

} // namespace quillet

Q_DECLARE_METATYPE(quillet::InterviewProfile)
