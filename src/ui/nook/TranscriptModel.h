#pragma once

#include "bank/TranscriptLine.h"

#include <QAbstractListModel>

namespace quillet::nook {

// The transcript's rows. The controller only ever appends lines, so new lines are inserted
// at the end and the rows already drawn are left alone.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MarkRole = Qt::UserRole + 1, MarkColorRole, TextRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const QList<TranscriptLine>& lines);

private:
    QList<TranscriptLine> m_lines;
};

} // namespace quillet::nook
