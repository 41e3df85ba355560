#pragma once

#include <QNetworkAccessManager>

class QQmlEngine;

// The network access of the views. What a view loads from the network is a
// picture (a server's flag, from a host its server record names), so only
// that goes out: GET requests to HTTPS addresses, whose certificates are
// checked as usual, redirected only to HTTPS and at most `maxRedirects`
// times; and an answer reaches the picture decoder only with an image type
// and at most `maxPictureBytes` (PictureReply). Everything else ends with an
// error, without a connection, and the view shows its placeholder.
class PictureNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // Flags are small SVG files of a few KiB.
    static constexpr qint64 maxPictureBytes = 256 * 1024;
    static constexpr int maxRedirects = 3;

    using QNetworkAccessManager::QNetworkAccessManager;

    // Makes every network access manager of `engine` one of these. Before
    // the engine loads anything.
    static void installOn(QQmlEngine &engine);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QNetworkReply *send(const QNetworkRequest &request);
};
