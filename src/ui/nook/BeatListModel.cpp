/*
 * Derives the answer card's rows from the beats and two index sets. reset() rebuilds everything in
 * one model reset; update() merges the newly wanted rows into the current ones with single-row
 * removals, inserts and changes, emitting rowLeft and rowTicked along the way.
 */
#include "ui/nook/BeatListModel.h"

namespace quillet::nook {

int BeatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BeatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case IndexRole:
        return row.index;
    case TextRole:
        return row.text;
    case DoneRole:
        return row.done;
    default:
        return {};
    }
}

QHash<int, QByteArray> BeatListModel::roleNames() const {
    return {{IndexRole, "beatIndex"}, {TextRole, "text"}, {DoneRole, "done"}};
}

QList<BeatListModel::Row> BeatListModel::visibleRows(const QSet<int>& covered,
                                                     const QSet<int>& lingering) const {
    QList<Row> rows;
    // A beat shows while uncovered, or while covered but still lingering; rows keep beat order.
    // Example: four beats, covered {1, 2} and lingering {2} give rows 0, 2 (done) and 3.
    for (int i = 0; i < m_beats.size(); ++i) {
        const bool done = covered.contains(i);
        if (!done || lingering.contains(i))
            rows.append({i, m_beats[i].text, done});
    }
    return rows;
}

void BeatListModel::reset(const QList<Beat>& beats, const QSet<int>& covered, const QSet<int>& lingering) {
    beginResetModel();
    m_beats = beats;
    m_rows = visibleRows(covered, lingering);
    endResetModel();
}

void BeatListModel::update(const QSet<int>& covered, const QSet<int>& lingering) {
    const QList<Row> wanted = visibleRows(covered, lingering);
    // Both lists are in ascending beat order: walk them together.
    int at = 0;
    for (const Row& want : wanted) {
        // Current rows with a smaller beat than the wanted one are no longer wanted; removing at
        // the same position needs no advance, and the text is copied first because the row is gone
        // once removed.
        while (at < m_rows.size() && m_rows[at].index < want.index) {
            const QString text = m_rows[at].text;
            beginRemoveRows({}, at, at);
            m_rows.removeAt(at);
            endRemoveRows();
            emit rowLeft(text);
        }
        // The same beat: only done can differ; turning done also emits rowTicked, turning back
        // emits only dataChanged.
        if (at < m_rows.size() && m_rows[at].index == want.index) {
            if (m_rows[at].done != want.done) {
                m_rows[at].done = want.done;
                emit dataChanged(index(at), index(at), {DoneRole});
                if (want.done)
                    emit rowTicked(want.text);
            }
        } else {
            beginInsertRows({}, at, at);
            m_rows.insert(at, want);
            endInsertRows();
        }
        ++at;
    }
    // Whatever is left after the last wanted row has left the card.
    while (at < m_rows.size()) {
        const QString text = m_rows[at].text;
        beginRemoveRows({}, at, at);
        m_rows.removeAt(at);
        endRemoveRows();
        emit rowLeft(text);
    }
}

} // namespace quillet::nook
