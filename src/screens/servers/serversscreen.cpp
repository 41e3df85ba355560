/*
 * Shows the locations of the stored service as searchable rows and acts on a press or on back.
 * startWith() takes the service from the session and load() asks the backend; handleAnswer() then
 * groups the usable servers in m_grouping and makes one row per group in m_groupRows. showRows()
 * picks from both by position and notes in m_shown which positions it picked, so the three lists
 * have to stay in step. While the screen is active, good and failed loads alike end through
 * setLoading(false) and showRows().
 */
#include "serversscreen.h"

#include "api/answerreading.h"
#include "api/apiresult.h"
#include "api/backendapi.h"
#include "app/appcontext.h"
#include "app/configuration.h"
#include "screens/screenfactory.h"
#include "screens/serverchoice/serverrecords.h"
#include "screens/serverlist/serverlistscreen.h"
#include "session/account.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QtDebug>

ServersScreen::ServersScreen(AppContext &context)
    : ServerChoiceScreen(Kind::Servers, context, 0)
    , m_configurationProblem(context.configuration()->checkAddresses())
{
    if (!m_configurationProblem.isEmpty())
        qWarning().noquote() << m_configurationProblem;
}

QUrl ServersScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/ServersView.qml"));
}

// A text typed during the load is kept and finds nothing yet; showRows() applies it once the
// groups are there.
void ServersScreen::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    showRows();
}

void ServersScreen::pressRow(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // `row` counts the rows shown, not the locations: with m_shown holding 2 and 5, row 1 is the
    // location at position 5.
    const LocationGroup &group = m_grouping.groups.at(m_shown.at(row));
    if (group.numberOfServers() >= 2) {
        // A further press can come when another screen is already on top, and replace() must not
        // take that one away.
        if (context().navigation()->top() != this)
            return;
        // The list screen gets the servers of all locations and the id of the pressed one, not
        // just the group's own servers.
        const ServerListArguments location{m_grouping.servers, group.id, serviceId()};
        context().navigation()->replace(
            createScreen(context(), Kind::ServerList, QVariant::fromValue(location)));
        return;
    }
    const QJsonObject server = group.first();
    // The location that is connected is stopped here; any other choice goes
    // to the connection screen, which stops the tunnel before it connects.
    chooseOrAsk(server, QString::fromLatin1(disconnectQuestion), [this, server](SessionStore &store) {
        // Checked when the choice is carried out, not at the press, so a tunnel that has changed
        // in between is judged by its present state.
        if (isConnectedTo(server))
            stopTunnel(store);
        else
            chooseServer(store, server);
    });
}

void ServersScreen::back()
{
    // Back waits for the load, so each failure has to clear m_loading as well; startWith() does so
    // through showLoadFailure() when it sends no request.
    if (m_loading || context().navigation()->top() != this)
        return;
    context().navigation()->replace(
        createScreen(context(), Kind::ServiceDetail, QVariant::fromValue<qint64>(serviceId())));
}

void ServersScreen::startWith(SessionStore &store)
{
    // Until the answer names the service, the stored one is the one shown.
    setServiceId(Account::storedServiceId(store).value_or(0));
    if (!m_configurationProblem.isEmpty()) {
        showLoadFailure(m_configurationProblem);
        return;
    }
    load(store);
}

void ServersScreen::load(SessionStore &store)
{
    context().api()->getServiceDetail(store.value(SessionKey::serviceId).value_or(QString()),
                                      store.value(SessionKey::userId).value_or(QString()),
                                      store.value(SessionKey::accessToken).value_or(QString()),
                                      /*connectionScreenForm*/ false, this,
                                      [this](const ApiResult &result) { handleAnswer(result); });
}

void ServersScreen::handleAnswer(const ApiResult &result)
{
    if (!isActive())
        return;
    if (!result.hasAnswer()) {
        showLoadFailure(result.failureMessage);
        return;
    }
    const QJsonObject &answer = *result.answer;
    if (!Envelope::isSuccess(answer)) {
        showLoadFailure(Envelope::message(answer));
        return;
    }
    // A missing or wrongly typed `service` or `server` turns into an empty object or array here,
    // so it gives no locations and no failure message.
    const QJsonObject service = answer.value(QLatin1String("service")).toObject();
    m_grouping = groupByLocation(usableServers(service.value(QLatin1String("server")).toArray()));
    // Made in the order of the groups, because showRows() uses one position for both lists.
    m_groupRows.clear();
    m_groupRows.reserve(m_grouping.groups.size());
    for (const LocationGroup &group : std::as_const(m_grouping.groups))
        m_groupRows.append(rowOf(group));
    // An answer without a usable id leaves the stored one from startWith() in place.
    if (const std::optional<qint64> id = entryId(service))
        setServiceId(*id);
    setLoading(false);
    showRows();
}

void ServersScreen::showLoadFailure(const QString &message)
{
    setLoading(false);
    showRows();
    context().messageBar()->show(message.isEmpty() ? QString::fromLatin1(loadFailedMessage) : message);
}

ServerRow ServersScreen::rowOf(const LocationGroup &group)
{
    const QJsonObject &first = group.first();
    // The number counts the group's servers: three servers read "3 Locations".
    return {group.key,
            ServerRecords::text(first.value(QLatin1String("server_group_name"))),
            QStringLiteral("%1 Locations").arg(group.numberOfServers()),
            flagAddress(first),
            QString(),
            ServerRecords::text(first.value(QLatin1String("server_ip"))),
            false};
}

// Every keystroke of the search comes here: the rows are made once, at the
// load, and only picked and marked here.
void ServersScreen::showRows()
{
    m_shown = searchGroups(m_grouping.groups, m_searchText);
    QList<ServerRow> rows;
    rows.reserve(m_shown.size());
    for (int position : std::as_const(m_shown)) {
        const LocationGroup &group = m_grouping.groups.at(position);
        // A copy, so that the stored row stays unmarked and the mark is worked out afresh each
        // time.
        ServerRow row = m_groupRows.at(position);
        // Only a location of one server is marked: a press on a larger one opens its server list
        // and disconnects nothing.
        row.disconnects = group.numberOfServers() == 1 && isConnectedTo(group.first());
        rows.append(std::move(row));
    }
    rowModel()->setRows(std::move(rows));
    emit shownChanged();
}

void ServersScreen::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
    // noServersFound() depends on m_loading too, so its signal is due here even though m_shown is
    // unchanged.
    emit shownChanged();
}
