#pragma once

#include "rowprobes.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LatencyProbe;

// One row of a server screen's list, as the screen decides it.
struct ServerRow
{
    // The row's identity across redraws (its location, its server).
    QString key;
    QString title;
    QString subtitle;
    // The flag picture's address; empty when `image` is shown instead or
    // when the row has no picture at all.
    QString flag;
    // A bundled picture in place of the flag; empty when none.
    QString image;
    // What the row's quality probe pings.
    QString probeAddress;
    // The button reads "Disconnect" instead of "Connect".
    bool disconnects = false;

    bool operator==(const ServerRow &) const = default;
};

// The rows of a server screen for its list view, with the quality of each
// row's own probe. The view reports each row it draws (`rowShown`) and each
// drawing it lets go (`rowHidden`); only those rows are probed (RowProbes),
// and a probe's result changes only its own row.
class ServerRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a server screen")

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        FlagRole,
        ImageRole,
        ButtonTextRole,
        // What a screen reader says after the button's name: the row's lines.
        DescriptionRole,
        QualityIconRole,
        QualityNameRole,
    };

    explicit ServerRowModel(const LatencyProbe &probe, QObject *parent = nullptr);

    // Shows these rows. When they are the same rows as before, in the same
    // order, only what changed is redrawn and every drawing stays; otherwise
    // the list is drawn anew.
    void setRows(QList<ServerRow> rows);
    const QList<ServerRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void rowShown(const QString &key);
    Q_INVOKABLE void rowHidden(const QString &key);

    const RowProbes &probes() const { return m_probes; }

private:
    void redrawQuality(const QString &key);

    RowProbes m_probes;
    QList<ServerRow> m_rows;
    QHash<QString, int> m_rowOfKey;
};
