#pragma once

#include "bank/AnswerBank.h"

#include <QAbstractListModel>
#include <QSet>

namespace quillet::nook {

// The rows of the answer card: the beats still unsaid plus the covered ones still lingering,
// in beat order. Rows are inserted and removed one by one so that the list view can play
// each row's enter and exit transitions.
class BeatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IndexRole = Qt::UserRole + 1, TextRole, DoneRole };
    struct Row {
        int index = 0;
        QString text;
        bool done = false;
        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Starts over with another card (no transitions).
    void reset(const QList<Beat>& beats, const QSet<int>& covered, const QSet<int>& lingering);
    // Brings the rows in line with the card's state, row by row.
    void update(const QSet<int>& covered, const QSet<int>& lingering);

    const QList<Row>& rows() const { return m_rows; }

signals:
    void rowLeft(const QString& text);
    void rowTicked(const QString& text);

private:
    QList<Row> visibleRows(const QSet<int>& covered, const QSet<int>& lingering) const;

    QList<Beat> m_beats;
    QList<Row> m_rows;
};

} // namespace quillet::nook
