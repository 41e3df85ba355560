#pragma once

#include "app/website.h"
#include "ui/screen.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

struct ApiResult;
class QJsonObject;
class SessionStore;

// "Settings": the signed-in account and its current service at a glance
// (e-mail, plan, active devices, expiry), the website's terms and privacy
// pages, the light/dark switch and the client's version. The service's
// details are asked for once, when the screen opens; a failed or refused
// request leaves the rows as they were and only goes to the console.
class SettingScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY changed)
    // The due date as the backend sent it.
    Q_PROPERTY(QString dueDate READ dueDate NOTIFY changed)
    // "onlineusers/max_connections", or "0/0" until the service has answered.
    Q_PROPERTY(QString activeDevices READ activeDevices NOTIFY changed)
    // The whole days until the due date, "0" until it has been read.
    Q_PROPERTY(QString remainingDays READ remainingDays NOTIFY changed)
    // The "Manage Services" row shows its arrow: the account has more than one service.
    Q_PROPERTY(bool showsServicesArrow READ showsServicesArrow NOTIFY changed)
    Q_PROPERTY(bool darkMode READ isDarkMode WRITE setDarkMode NOTIFY darkModeChanged)
    // The client's version, set off from the label by four spaces.
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr char launchFailedMessage[] = "Could not launch";

    explicit SettingScreen(AppContext &context);

    QUrl viewUrl() const override;
    void start() override;

    // The rows' texts, cut to 1000 characters (the last one an ellipsis).
    QString email() const;
    QString planTitle() const;
    QString dueDate() const;
    QString activeDevices() const;
    QString remainingDays() const { return m_remainingDays; }
    bool showsServicesArrow() const { return m_numberOfServices > 1; }
    bool isDarkMode() const;
    // Switches the whole client at once and stores the choice for the next start.
    void setDarkMode(bool dark);
    static QString version();

    // Opens the services list on top of this screen.
    Q_INVOKABLE void openServices();
    Q_INVOKABLE void openTermsOfService();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void back();

signals:
    void changed();
    void darkModeChanged();

private:
    void readSession(SessionStore &store);
    void loadServiceDetails(const QString &accessToken);
    void handleAnswer(const ApiResult &result);
    void showService(const QJsonObject &service);
    void openWebsite(const QString &path);

    Website m_website;
    QString m_email;
    // The ids the service's details are asked for; "null" for a key not stored.
    QString m_serviceId;
    QString m_userId;
    qint64 m_numberOfServices = 0;
    QString m_planTitle;
    QString m_dueDate;
    QString m_activeDevices;
    QString m_remainingDays = QStringLiteral("0");
};
