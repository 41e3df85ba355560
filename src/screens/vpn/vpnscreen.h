#pragma once

#include "ui/screen.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

struct ApiResult;
class SessionStore;

// "My Services": the account's active services, loaded once when the screen
// opens. A single active service is opened on the connection screen at once;
// otherwise the user opens one from its row.
class VpnScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(qint64 firstSignIn READ firstSignIn NOTIFY firstSignInChanged)
    Q_PROPERTY(bool showsBackArrow READ showsBackArrow NOTIFY firstSignInChanged)
    Q_PROPERTY(QString title READ title NOTIFY entriesChanged)
    // One map per entry, for the rows: productTitle, dueText, statusText.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY entriesChanged)
    // Why the screen cannot proceed (the configuration lacks a key); empty otherwise.
    Q_PROPERTY(QString errorText READ errorText CONSTANT)

public:
    static constexpr char servicesTitle[] = "My Services";
    static constexpr char loadFailedMessage[] = "Could not load your services. Please try again.";
    // Shown instead of opening a service whose `id` is not an integer number.
    static constexpr char unusableServiceMessage[] = "This service cannot be opened. Please contact support.";

    explicit VpnScreen(AppContext &context);

    QUrl viewUrl() const override;
    void start() override;

    bool isLoading() const { return m_loading; }
    // `firsttimelogin` as stored when the screen opened; 0 when absent.
    qint64 firstSignIn() const { return m_firstSignIn; }
    bool showsBackArrow() const { return m_firstSignIn == 0; }
    QString title() const;
    QVariantList rows() const;
    QString errorText() const { return m_errorText; }

    // The active service entries as the backend sent them, in its order; also
    // those whose `id` is not an integer, which cannot be opened.
    const QList<QJsonObject> &entries() const { return m_entries; }

    // Opens the service of a row on the connection screen (its status badge or arrow).
    Q_INVOKABLE void openService(int row);
    // Closes the screen; only offered while first sign-in is 0.
    Q_INVOKABLE void back();

signals:
    void loadingChanged();
    void firstSignInChanged();
    void entriesChanged();

private:
    void loadServices(SessionStore &store);
    void handleAnswer(const ApiResult &result);
    void showLoadFailure(const QString &message);
    void showServices(SessionStore &store, const QList<QJsonObject> &active);
    void refuseUnusableService();
    void openConnectionScreen(const QJsonObject &entry);
    void setLoading(bool loading);

    QString m_errorText;
    bool m_loading = true;
    qint64 m_firstSignIn = 0;
    QList<QJsonObject> m_entries;
};
