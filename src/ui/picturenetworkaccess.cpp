#include "picturenetworkaccess.h"

#include "picturereply.h"

#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace {

// The engine asks for a manager in each thread that loads something (its
// picture reader has one of its own), so the factory holds no state.
class PictureNetworkAccessFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override { return new PictureNetworkAccess(parent); }
};

} // namespace

void PictureNetworkAccess::installOn(QQmlEngine &engine)
{
    // The engine does not own its factory; this one outlives every engine.
    static PictureNetworkAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

QNetworkReply *PictureNetworkAccess::createRequest(Operation operation, const QNetworkRequest &request,
                                                   QIODevice * /*outgoingData: nothing is sent*/)
{
    if (operation != GetOperation)
        return PictureReply::refused(operation, request, QNetworkReply::ContentOperationNotPermittedError,
                                     QStringLiteral("is not fetched: only pictures are"), this);
    const QUrl &address = request.url();
    if (address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return PictureReply::refused(operation, request, QNetworkReply::ProtocolUnknownError,
                                     QStringLiteral("is not an HTTPS address"), this);

    return new PictureReply(
        request, [this](const QNetworkRequest &hop) { return send(hop); }, {maxPictureBytes, maxRedirects}, this);
}

QNetworkReply *PictureNetworkAccess::send(const QNetworkRequest &request)
{
    // PictureReply follows redirects itself, each with a request of its own
    // that it has checked before it goes out.
    QNetworkRequest unfollowed(request);
    unfollowed.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return QNetworkAccessManager::createRequest(GetOperation, unfollowed, nullptr);
}
