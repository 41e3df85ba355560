/*
 * Builds the answers: JSON, redirects and HTML. messagePage goes through htmlPage, so titles are
 * escaped in one place for both.
 */
#include "httpresponses.h"

#include <QJsonDocument>

QHttpServerResponse jsonResponse(const QJsonObject &answer, QHttpServerResponse::StatusCode status)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json; charset=utf-8"),
                               QJsonDocument(answer).toJson(QJsonDocument::Compact), status);
}

QHttpServerResponse redirectResponse(const QUrl &target, QHttpServerResponse::StatusCode status)
{
    QHttpServerResponse response(status);
    // toEncoded gives percent-encoded ASCII, as a header value needs.
    response.setHeader(QByteArrayLiteral("Location"), target.toEncoded());
    return response;
}

QHttpServerResponse htmlPage(const QString &title, const QString &body, QHttpServerResponse::StatusCode status)
{
    // Both values go into one arg call: in two chained calls, a "%1" or "%2" inside the title
    // would be replaced as well.
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                        "<title>%1</title></head>\n<body>\n%2</body></html>\n")
                             .arg(title.toHtmlEscaped(), body);
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8(), status);
}

QHttpServerResponse messagePage(const QString &title, const QString &message, QHttpServerResponse::StatusCode status)
{
    // The title is passed on unescaped because htmlPage escapes it itself; the body must be
    // escaped here, since htmlPage inserts it as it is.
    return htmlPage(title, QStringLiteral("<h1>%1</h1>\n<p>%2</p>\n").arg(title.toHtmlEscaped(), message.toHtmlEscaped()),
                    status);
}

QString hiddenInputs(const FormFields &fields)
{
    QString html;
    for (const auto &[name, value] : fields)
        html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                    .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    return html;
}
