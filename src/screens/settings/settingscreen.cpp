#include "settingscreen.h"

#include "api/answerreading.h"
#include "api/backendapi.h"
#include "app/appcontext.h"
#include "app/configuration.h"
#include "app/themeprovider.h"
#include "duedate.h"
#include "screens/menus/overflowmenu.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QJsonValue>
#include <QtDebug>

namespace {

// What `serviceid` and `userid` read as when they are not stored.
const QString absentText = QStringLiteral("null");

// A field of the answer as the row shows it: a text as it is, a number in
// decimals (a whole one without a fraction), anything else as nothing.
QString shownText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return {};
    const double number = value.toDouble();
    const qint64 whole = value.toInteger();
    return double(whole) == number ? QString::number(whole) : QString::number(number);
}

// A row shows one line, and Qt draws nothing of a line millions of pixels
// wide: texts are cut well beyond what a row can show.
QString rowText(const QString &text)
{
    constexpr qsizetype longest = 1000;
    if (text.size() <= longest)
        return text;
    QString cut = text.left(longest - 1);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QChar(0x2026);
}

} // namespace

SettingScreen::SettingScreen(AppContext &context)
    : Screen(Kind::Setting, context)
{
    setMenu(moreMenu1(context, *this));
    connect(context.themeProvider(), &ThemeProvider::themeChanged, this, &SettingScreen::darkModeChanged);
}

QUrl SettingScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/SettingView.qml"));
}

void SettingScreen::start()
{
    withSession([this](SessionStore &store) {
        readSession(store);
        const QString configurationProblem = context().configuration()->checkAddresses();
        if (!configurationProblem.isEmpty()) {
            qWarning().noquote() << configurationProblem;
            return;
        }
        loadServiceDetails(store.value(SessionKey::accessToken).value_or(QString()));
    });
}

void SettingScreen::readSession(SessionStore &store)
{
    const Configuration &configuration = *context().configuration();
    m_website = Website(configuration.value(QString::fromLatin1(ConfigKey::baseUrl)).value_or(QString()));
    m_email = store.value(SessionKey::email).value_or(QString());
    m_serviceId = store.value(SessionKey::serviceId).value_or(absentText);
    m_userId = store.value(SessionKey::userId).value_or(absentText);
    m_numberOfServices = store.value(SessionKey::numberOfServices).value_or(0);
    // A services list opened from here offers its back arrow again.
    store.remove(SessionKey::firstTimeLogin);
    emit changed();
}

void SettingScreen::loadServiceDetails(const QString &accessToken)
{
    BackendApi &api = *context().api();
    qInfo().noquote() << api.serviceDetailUrl(m_serviceId, m_userId).toString();
    api.getServiceDetail(m_serviceId, m_userId, accessToken, false, this,
                         [this](const ApiResult &result) { handleAnswer(result); });
}

void SettingScreen::handleAnswer(const ApiResult &result)
{
    if (!isActive())
        return;
    if (!result.hasAnswer()) {
        qWarning().noquote() << "Service details could not be loaded:" << result.failureMessage;
        return;
    }
    if (!Envelope::isSuccess(*result.answer)) {
        qInfo().noquote() << Envelope::message(*result.answer);
        return;
    }
    showService(result.answer->value(QLatin1String("service")).toObject());
}

// Without a date that can be read, only the date itself is shown.
void SettingScreen::showService(const QJsonObject &service)
{
    m_dueDate = shownText(service.value(QLatin1String("next_due_date")));
    const std::optional<QDate> due = readDueDate(m_dueDate);
    if (!due) {
        qInfo().noquote() << QStringLiteral("Could not parse date: ") + m_dueDate;
        emit changed();
        return;
    }
    m_planTitle = shownText(service.value(QLatin1String("products")).toObject().value(QLatin1String("title")));
    m_remainingDays = QString::number(::remainingDays(*due, QDateTime::currentDateTime()));
    const QString online = shownText(service.value(QLatin1String("onlineusers")));
    const QString allowed = shownText(service.value(QLatin1String("max_connections")));
    m_activeDevices = online.isEmpty() || allowed.isEmpty() ? QString() : online + QLatin1Char('/') + allowed;
    emit changed();
}

QString SettingScreen::email() const
{
    return rowText(m_email);
}

QString SettingScreen::planTitle() const
{
    return rowText(m_planTitle);
}

QString SettingScreen::dueDate() const
{
    return rowText(m_dueDate);
}

QString SettingScreen::activeDevices() const
{
    return m_activeDevices.isEmpty() ? QStringLiteral("0/0") : rowText(m_activeDevices);
}

bool SettingScreen::isDarkMode() const
{
    return context().themeProvider()->isDark();
}

void SettingScreen::setDarkMode(bool dark)
{
    context().themeProvider()->toggleTheme(dark);
    // The choice is stored also when the screen closes before the store answers.
    context().session()->obtain(context().themeProvider(),
                                [dark](SessionStore &store) { store.set(SessionKey::darkMode, dark); });
}

QString SettingScreen::version()
{
    return QStringLiteral("    ") + QStringLiteral(TAVRINVPN_VERSION);
}

void SettingScreen::openServices()
{
    NavigationHistory &navigation = *context().navigation();
    // A second press finds the services screen already on top.
    if (navigation.top() == this)
        navigation.push(createScreen(context(), Kind::Vpn));
}

void SettingScreen::openTermsOfService()
{
    openWebsite(QStringLiteral("/terms-conditions"));
}

void SettingScreen::openPrivacyPolicy()
{
    openWebsite(QStringLiteral("/privacy-policy"));
}

void SettingScreen::openWebsite(const QString &path)
{
    if (!m_website.open(context().urlLauncher(), path))
        context().messageBar()->show(QString::fromLatin1(launchFailedMessage));
}

void SettingScreen::back()
{
    context().navigation()->popIfTop(this);
}
