#include "picturereply.h"

#include <QTimer>

#include <cstring>

namespace {

// How much of an answer the transfer may hold before this reply has taken
// and counted it: the transfer stops reading from the network at this much,
// so that the count is never far behind what came in.
constexpr qint64 readAhead = 64 * 1024;

// The statuses that send the client on to the address in Location.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

PictureReply::PictureReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                           QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PictureReply::PictureReply(const QNetworkRequest &request, Send send, Limits limits, QObject *parent)
    : PictureReply(QNetworkAccessManager::GetOperation, request, parent)
{
    m_send = std::move(send);
    m_limits = limits;
    startFetch(request);
}

PictureReply *PictureReply::refused(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                    QNetworkReply::NetworkError error, const QString &reason, QObject *parent)
{
    auto *reply = new PictureReply(operation, request, parent);
    QTimer::singleShot(0, reply, [reply, error, reason] { reply->refuse(error, reason); });
    return reply;
}

void PictureReply::abort()
{
    if (isFinished())
        return;
    stopFetch();
    end(OperationCanceledError, QStringLiteral("Picture fetch cancelled"));
}

void PictureReply::close()
{
    abort();
    QNetworkReply::close();
}

qint64 PictureReply::bytesAvailable() const
{
    const qint64 held = isFinished() ? m_body.size() - m_readPosition : 0;
    return QNetworkReply::bytesAvailable() + held;
}

qint64 PictureReply::readData(char *data, qint64 maxSize)
{
    // Nothing is handed on before the whole answer has passed.
    if (!isFinished())
        return 0;
    const qint64 count = qMin(maxSize, m_body.size() - m_readPosition);
    if (count <= 0)
        return -1;
    std::memcpy(data, m_body.constData() + m_readPosition, size_t(count));
    m_readPosition += count;
    return count;
}

void PictureReply::startFetch(const QNetworkRequest &request)
{
    m_fetch = m_send(request);
    m_fetch->setParent(this);
    m_fetch->setReadBufferSize(readAhead);
    connect(m_fetch, &QNetworkReply::metaDataChanged, this, &PictureReply::onHead);
    connect(m_fetch, &QNetworkReply::readyRead, this, &PictureReply::onBytes);
    connect(m_fetch, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(m_fetch, &QNetworkReply::finished, this, &PictureReply::onFetchFinished);
}

void PictureReply::onHead()
{
    if (m_headChecked)
        return;
    // Read by hand: Qt's LocationHeader leaves out a relative address.
    const QUrl location = QUrl::fromEncoded(m_fetch->rawHeader("Location"));
    if (isRedirect(m_fetch->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) && !location.isEmpty())
        follow(location);
    else
        checkHead();
}

void PictureReply::onBytes()
{
    if (!m_headChecked)
        onHead(); // the head comes before the bytes; this only makes sure
    if (!m_headChecked || isFinished())
        return; // off to a redirect's address, or refused
    m_body += m_fetch->readAll();
    if (m_body.size() > m_limits.maxBytes)
        refuse(UnknownContentError, QStringLiteral("is larger than %1 KiB").arg(m_limits.maxBytes / 1024));
}

void PictureReply::onFetchFinished()
{
    if (m_fetch->error() != NoError) {
        const NetworkError error = m_fetch->error();
        const QString reason = m_fetch->errorString();
        stopFetch();
        end(error, reason);
        return;
    }
    onBytes();
    if (!m_headChecked || isFinished())
        return;
    stopFetch();
    end(NoError, {});
}

// The next request goes out at once; the redirect's own body is not read.
void PictureReply::follow(const QUrl &location)
{
    const QUrl target = m_fetch->url().resolved(location);
    if (target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        refuse(InsecureRedirectError, QStringLiteral("redirects to an address that is not HTTPS"));
        return;
    }
    if (++m_redirects > m_limits.maxRedirects) {
        refuse(TooManyRedirectsError, QStringLiteral("redirects more than %1 times").arg(m_limits.maxRedirects));
        return;
    }
    QNetworkRequest next = request();
    next.setUrl(target);
    stopFetch();
    startFetch(next);
}

// The head of the answer that is not a redirect: its type and announced length.
void PictureReply::checkHead()
{
    m_headChecked = true;
    const QString type = m_fetch->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString mediaType = type.section(QLatin1Char(';'), 0, 0).trimmed();
    if (!mediaType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
        refuse(UnknownContentError, mediaType.isEmpty() ? QStringLiteral("names no type of content")
                                                        : QStringLiteral("is not a picture but %1").arg(mediaType));
        return;
    }
    bool announced = false;
    const qint64 length = m_fetch->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if (announced && length > m_limits.maxBytes) {
        refuse(UnknownContentError, QStringLiteral("is larger than %1 KiB").arg(m_limits.maxBytes / 1024));
        return;
    }
    for (const RawHeaderPair &header : m_fetch->rawHeaderPairs())
        setRawHeader(header.first, header.second);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute,
                 m_fetch->attribute(QNetworkRequest::HttpStatusCodeAttribute));
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 m_fetch->attribute(QNetworkRequest::HttpReasonPhraseAttribute));
    emit metaDataChanged();
}

// The reason ends up on the console, through the picture's own warning.
void PictureReply::refuse(QNetworkReply::NetworkError error, const QString &reason)
{
    if (isFinished())
        return; // cancelled before a refusal of a request that was never sent
    stopFetch();
    m_body.clear();
    const QString address = url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    end(error, QStringLiteral("Picture refused: %1 %2").arg(address, reason));
}

void PictureReply::stopFetch()
{
    if (!m_fetch)
        return;
    m_fetch->disconnect(this);
    m_fetch->abort(); // closes the connection: nothing more is read
    m_fetch->deleteLater(); // it may be sending the signal that brought us here
    m_fetch = nullptr;
}

void PictureReply::end(QNetworkReply::NetworkError error, const QString &reason)
{
    if (error != NoError)
        setError(error, reason);
    setFinished(true);
    if (error != NoError)
        emit errorOccurred(error);
    else if (!m_body.isEmpty())
        emit readyRead();
    emit finished();
}
