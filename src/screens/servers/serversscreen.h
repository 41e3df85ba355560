#pragma once

#include "locationgroups.h"
#include "screens/serverchoice/serverchoicescreen.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct ApiResult;

// "Servers List": the locations of the stored service, loaded once when the
// screen opens, with a search over them. A location of one server is chosen
// for the connection screen from its row; a location of several opens the
// server list screen in this screen's place.
class ServersScreen : public ServerChoiceScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // Filters the rows as the user types.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Loaded, and no location to show: "No Servers Found".
    Q_PROPERTY(bool noServersFound READ noServersFound NOTIFY shownChanged)

public:
    static constexpr char disconnectQuestion[] = "Are you sure want to disconnect currect connection?";
    // Shown when the load failed without a message of the backend's.
    static constexpr char loadFailedMessage[] = "Could not load the servers. Please try again.";

    explicit ServersScreen(AppContext &context);

    QUrl viewUrl() const override;

    bool isLoading() const { return m_loading; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool noServersFound() const { return !m_loading && m_shown.isEmpty(); }

    // The service's usable servers, each with `numberofserver`, and its
    // locations; empty until loaded.
    const QJsonArray &servers() const { return m_grouping.servers; }
    const QList<LocationGroup> &groups() const { return m_grouping.groups; }

    void pressRow(int row) override;
    void back() override;

signals:
    void loadingChanged();
    void searchTextChanged();
    void shownChanged();

protected:
    void startWith(SessionStore &store) override;
    void showRows() override;

private:
    void load(SessionStore &store);
    void handleAnswer(const ApiResult &result);
    void showLoadFailure(const QString &message);
    void setLoading(bool loading);
    // The row of a location, as it shows while it is not the connected one.
    static ServerRow rowOf(const LocationGroup &group);

    QString m_configurationProblem;
    bool m_loading = true;
    QString m_searchText;
    LocationGrouping m_grouping;
    // The row of each location, in the order of m_grouping.groups.
    QList<ServerRow> m_groupRows;
    // The positions in m_grouping.groups of the rows shown.
    QList<int> m_shown;
};
