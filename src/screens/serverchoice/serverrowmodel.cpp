/*
 * Presents the rows to a list view and joins each with the latest class from its probe. The view's
 * rowShown and rowHidden calls feed the probes, and a finished probe comes back through
 * redrawQuality as a change of two roles in one row. `m_rowOfKey` gives a key's place in `m_rows`,
 * so keys must be unique within a list and both must change together.
 */
#include "serverrowmodel.h"

#include <algorithm>

namespace {

QString qualityIcon(const std::optional<QString> &quality)
{
    // An empty optional compares unequal to a string, so an unmeasured row needs no test of its
    // own.
    if (quality == QLatin1String("vgood"))
        return QStringLiteral("qrc:/assets/vgood.png");
    if (quality == QLatin1String("average"))
        return QStringLiteral("qrc:/assets/good.png");
    // Poor, no time measured, or not measured yet.
    return QStringLiteral("qrc:/assets/poor.png");
}

QString qualityName(const std::optional<QString> &quality)
{
    if (!quality)
        return QStringLiteral("Connection not measured yet");
    if (*quality == QLatin1String("vgood"))
        return QStringLiteral("Very good connection");
    if (*quality == QLatin1String("average"))
        return QStringLiteral("Good connection");
    // Reached for "poor" and also for an empty class, where the probe ended without a time.
    return QStringLiteral("Poor connection");
}

// Only keys and their order count; lists of different length are unequal. When this holds,
// `m_rowOfKey` still fits the new rows.
bool sameRows(const QList<ServerRow> &a, const QList<ServerRow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ServerRow &x, const ServerRow &y) { return x.key == y.key; });
}

} // namespace

ServerRowModel::ServerRowModel(const LatencyProbe &probe, QObject *parent)
    : QAbstractListModel(parent)
    , m_probes(probe)
{
    connect(&m_probes, &RowProbes::measured, this, &ServerRowModel::redrawQuality);
}

void ServerRowModel::setRows(QList<ServerRow> rows)
{
    if (rows == m_rows)
        return;
    if (sameRows(m_rows, rows)) {
        m_rows = std::move(rows);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_rowOfKey.clear();
    m_rowOfKey.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_rowOfKey.insert(m_rows.at(row).key, row);
    endResetModel();
}

int ServerRowModel::rowCount(const QModelIndex &parent) const
{
    // List rows have no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ServerRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ServerRow &row = m_rows.at(index.row());
    switch (Role(role)) {
    case KeyRole:
        return row.key;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case FlagRole:
        return row.flag;
    case ImageRole:
        return row.image;
    case ButtonTextRole:
        return row.disconnects ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
    case DescriptionRole:
        // Equal lines are read once: "A" over "B" gives "A, B", while "B" over "B", or an empty
        // title over "B", gives "B".
        return row.title.isEmpty() || row.title == row.subtitle ? row.subtitle
                                                               : row.title + QStringLiteral(", ") + row.subtitle;
    case QualityIconRole:
        return qualityIcon(m_probes.quality(row.key));
    case QualityNameRole:
        return qualityName(m_probes.quality(row.key));
    }
    return {};
}

QHash<int, QByteArray> ServerRowModel::roleNames() const
{
    return {{KeyRole, "rowKey"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {FlagRole, "flag"},
            {ImageRole, "image"},
            {ButtonTextRole, "buttonText"},
            {DescriptionRole, "description"},
            {QualityIconRole, "qualityIcon"},
            {QualityNameRole, "qualityName"}};
}

void ServerRowModel::rowShown(const QString &key)
{
    const auto row = m_rowOfKey.constFind(key);
    if (row != m_rowOfKey.constEnd())
        m_probes.shown(key, m_rows.at(*row).probeAddress);
}

void ServerRowModel::rowHidden(const QString &key)
{
    // Passed on without a lookup, because drawings of rows that a reset removed must still be
    // counted down.
    m_probes.hidden(key);
}

void ServerRowModel::redrawQuality(const QString &key)
{
    const auto row = m_rowOfKey.constFind(key);
    // A probe can end after its row has left the list; there is then nothing to redraw.
    if (row == m_rowOfKey.constEnd())
        return;
    const QModelIndex changed = index(*row);
    emit dataChanged(changed, changed, {QualityIconRole, QualityNameRole});
}
