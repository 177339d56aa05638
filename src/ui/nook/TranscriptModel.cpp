/*
 * Presents transcript lines to QML as a flat list with three roles: "you" or "them", that mark's
 * colour, and the text. sync brings the rows in step with the controller's list, inserting only
 * the new tail where it can and resetting the whole model otherwise.
 */
#include "ui/nook/TranscriptModel.h"

#include "ui/nook/NookText.h"

namespace quillet::nook {

int TranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    // A row past the end yields an empty QVariant.
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const TranscriptLine& line = m_lines[index.row()];
    const bool mine = line.who == Speaker::me;
    switch (role) {
    case MarkRole:
        return mine ? QStringLiteral("you") : QStringLiteral("them");
    case MarkColorRole:
        return QString::fromLatin1(mine ? Palette::orange : Palette::blue);
    case TextRole:
        return line.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const {
    return {{MarkRole, "mark"}, {MarkColorRole, "markColor"}, {TextRole, "text"}};
}

void TranscriptModel::sync(const QList<TranscriptLine>& lines) {
    const qsizetype known = m_lines.size();
    // Only the id of the last known line is compared, at its old position, to treat the list as
    // extended. A list that is shorter, or that differs at that line, falls through to a full
    // reset. An identical list changes nothing.
    const bool appended = lines.size() > known
                          && (known == 0 || lines[known - 1].id == m_lines.back().id);
    if (appended) {
        beginInsertRows({}, int(known), int(lines.size() - 1));
        m_lines.append(lines.mid(known));
        endInsertRows();
    } else if (lines != m_lines) {
        beginResetModel();
        m_lines = lines;
        endResetModel();
    }
}

} // namespace quillet::nook
