#include "vpnscreen.h"

#include "api/answerreading.h"
#include "api/backendapi.h"
#include "app/appcontext.h"
#include "app/configuration.h"
#include "screens/menus/overflowmenu.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QtDebug>

#include <optional>

namespace {

// The entries of `services.data` whose `status` is exactly "active", in the
// backend's order. Other shapes read as nothing: a `services` that is not an
// object or a `data` that is not an array gives no entries, and an element
// that is not an object is skipped.
QList<QJsonObject> activeServices(const QJsonObject &answer)
{
    const QJsonArray data =
        answer.value(QLatin1String("services")).toObject().value(QLatin1String("data")).toArray();
    QList<QJsonObject> active;
    for (const QJsonValue &element : data) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        if (entry.value(QLatin1String("status")) != QJsonValue(QLatin1String("active")))
            continue;
        active.append(entry);
    }
    return active;
}

// The status as the badge shows it: without surrounding blanks, the first
// letter in upper case and the rest in lower case ("active" -> "Active").
QString statusBadgeText(const QString &status)
{
    const QString trimmed = status.trimmed();
    return trimmed.left(1).toUpper() + trimmed.mid(1).toLower();
}

} // namespace

VpnScreen::VpnScreen(AppContext &context)
    : Screen(Kind::Vpn, context)
{
    setMenu(moreMenu1(context, *this));
    const Configuration &configuration = *context.configuration();
    m_errorText = configuration.checkAddresses();
    if (!m_errorText.isEmpty()) {
        qWarning().noquote() << m_errorText;
        m_loading = false;
    }
}

QUrl VpnScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/VpnView.qml"));
}

void VpnScreen::start()
{
    withSession([this](SessionStore &store) {
        m_firstSignIn = store.value(SessionKey::firstTimeLogin).value_or(0);
        emit firstSignInChanged();
        // Without its configuration the screen cannot ask for the services.
        if (m_errorText.isEmpty())
            loadServices(store);
    });
}

QString VpnScreen::title() const
{
    return m_entries.size() >= 2 ? QString::fromLatin1(servicesTitle) : QString();
}

QVariantList VpnScreen::rows() const
{
    QVariantList rows;
    for (const QJsonObject &entry : m_entries) {
        rows.append(QVariantMap{
            {QStringLiteral("productTitle"),
             entry.value(QLatin1String("products")).toObject().value(QLatin1String("title")).toString()},
            {QStringLiteral("dueText"),
             QStringLiteral("Due on ") + entry.value(QLatin1String("next_due_date")).toString()},
            {QStringLiteral("statusText"), statusBadgeText(entry.value(QLatin1String("status")).toString())},
        });
    }
    return rows;
}

void VpnScreen::openService(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const QJsonObject entry = m_entries.at(row);
    const std::optional<qint64> serviceId = entryId(entry);
    if (!serviceId) {
        refuseUnusableService();
        return;
    }
    withSession([this, entry, serviceId = *serviceId](SessionStore &store) {
        // A second press before the first one's screen opened finds this screen covered.
        if (context().navigation()->top() != this)
            return;
        store.remove(SessionKey::serverId);
        store.set(SessionKey::serviceId, QString::number(serviceId));
        openConnectionScreen(entry);
    });
}

void VpnScreen::back()
{
    if (showsBackArrow())
        context().navigation()->popIfTop(this);
}

void VpnScreen::loadServices(SessionStore &store)
{
    const QString token = store.value(SessionKey::accessToken).value_or(QString());
    context().api()->getServices(token, this, [this](const ApiResult &result) { handleAnswer(result); });
}

void VpnScreen::handleAnswer(const ApiResult &result)
{
    if (!isActive())
        return;
    if (!result.hasAnswer()) {
        showLoadFailure(result.failureMessage);
        return;
    }
    if (!Envelope::isSuccess(*result.answer)) {
        showLoadFailure(Envelope::message(*result.answer));
        return;
    }
    const QList<QJsonObject> active = activeServices(*result.answer);
    withSession([this, active](SessionStore &store) { showServices(store, active); });
}

void VpnScreen::showLoadFailure(const QString &message)
{
    setLoading(false);
    context().messageBar()->show(message.isEmpty() ? QString::fromLatin1(loadFailedMessage) : message);
}

void VpnScreen::showServices(SessionStore &store, const QList<QJsonObject> &active)
{
    if (active.size() == 1) {
        if (const std::optional<qint64> serviceId = entryId(active.first())) {
            // The only service opens at once; this screen stays beneath, still loading.
            store.set(SessionKey::serviceId, QString::number(*serviceId));
            store.set(SessionKey::numberOfServices, 1);
            openConnectionScreen(active.first());
            return;
        }
    }
    m_entries = active;
    emit entriesChanged();
    setLoading(false);
    if (m_entries.size() == 1) {
        // The only service cannot be opened: it stays as a row instead of a
        // progress indicator that never ends, and nothing is stored.
        refuseUnusableService();
        return;
    }
    store.set(SessionKey::numberOfServices, m_entries.size());
}

void VpnScreen::refuseUnusableService()
{
    context().messageBar()->show(QString::fromLatin1(unusableServiceMessage));
}

void VpnScreen::openConnectionScreen(const QJsonObject &entry)
{
    context().navigation()->push(createScreen(context(), Kind::ServiceDetail, QVariant::fromValue(entry)));
}

void VpnScreen::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}
