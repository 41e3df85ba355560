#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>

// Plain requests to the provider simulation as a test makes them: its API
// (sign-in and a service's detail) and its tunnel page.
struct Reply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// One request on a connection of its own: none is kept across tunnels.
inline Reply fetch(QNetworkRequest request, const QByteArray &formBody = {})
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    network.setTransferTimeout(10000);
    QNetworkReply *reply = nullptr;
    if (formBody.isNull()) {
        reply = network.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = network.post(request, formBody);
    }
    [&] { QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000); }();
    const Reply answer{reply->error(), reply->readAll()};
    delete reply;
    return answer;
}

// The service's detail as the provider serves it to the account's client.
inline QJsonObject serviceDetail(const QUrl &api, const QString &email, const QString &password, int serviceId)
{
    QUrlQuery signIn;
    signIn.addQueryItem("email", email);
    signIn.addQueryItem("password", password);
    const QJsonObject account =
        QJsonDocument::fromJson(fetch(QNetworkRequest(api.toString() + "/login"), signIn.query(QUrl::FullyEncoded).toUtf8()).body)
            .object();
    QNetworkRequest request(api.toString() + QString("/addon-modules/quelbinvpn?action=getservice&serviceid=%1&userid=%2")
                                                 .arg(serviceId)
                                                 .arg(account["user"]["id"].toInt()));
    request.setRawHeader("Authorization", "Bearer " + account["access_token"].toString().toLatin1());
    return QJsonDocument::fromJson(fetch(request).body).object().value("service").toObject();
}

