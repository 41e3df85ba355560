#pragma once

#include <QHttpServerResponse>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

// The kinds of answers the simulation's API and pages send.

using FormFields = QList<std::pair<QString, QString>>;

QHttpServerResponse jsonResponse(const QJsonObject &answer,
                                 QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok);

// An answer without a body that sends the browser on to `target`.
QHttpServerResponse redirectResponse(const QUrl &target, QHttpServerResponse::StatusCode status);

// A whole HTML page; `body` is HTML already, `title` is text.
QHttpServerResponse htmlPage(const QString &title, const QString &body,
                             QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok);

// A page with a heading and one paragraph, both text, as error pages have.
QHttpServerResponse messagePage(const QString &title, const QString &message, QHttpServerResponse::StatusCode status);

// <input type="hidden"> elements for the fields, escaped.
QString hiddenInputs(const FormFields &fields);
