#pragma once

#include <QByteArray>
#include <QNetworkReply>

#include <functional>

// A picture's answer as the views' network access (PictureNetworkAccess)
// hands it to the picture reader. It sends the request, and each redirect's,
// with `send` and takes the bytes of the answer as they arrive, counting
// them; the reader gets them only once the answer has ended and has passed
// every check: an image type, at most `maxBytes` (by Content-Length as soon
// as the head is there, and by the bytes counted), at most `maxRedirects`
// redirects and only to HTTPS addresses. An answer that fails a check ends at
// once with an error, its connection is closed, and none of its bytes are
// handed on.
//
// The reply never carries a redirect target: Qt's picture reader follows such
// a target with a request of its own, past every check.
class PictureReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Sends one request, whose redirects are not followed.
    using Send = std::function<QNetworkReply *(const QNetworkRequest &)>;
    struct Limits
    {
        qint64 maxBytes;
        int maxRedirects;
    };

    PictureReply(const QNetworkRequest &request, Send send, Limits limits, QObject *parent);

    // A request that is not sent at all: it ends with `reason` on the next
    // turn of the event loop (its receiver connects to it only after it was made).
    static PictureReply *refused(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                 QNetworkReply::NetworkError error, const QString &reason, QObject *parent);

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    PictureReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent);

    void startFetch(const QNetworkRequest &request);
    void onHead();
    void onBytes();
    void onFetchFinished();
    void follow(const QUrl &location);
    void checkHead();
    void refuse(QNetworkReply::NetworkError error, const QString &reason);
    void stopFetch();
    void end(QNetworkReply::NetworkError error, const QString &reason);

    Send m_send;
    Limits m_limits{0, 0};
    int m_redirects = 0;
    QNetworkReply *m_fetch = nullptr; // the current request's answer, a child; gone once stopped
    bool m_headChecked = false;       // of the answer that is not a redirect
    QByteArray m_body;
    qint64 m_readPosition = 0;
};
