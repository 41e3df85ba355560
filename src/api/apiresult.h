#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The outcome of one backend request: the decoded answer object, or a failure
// without an answer object. The request layer never looks at `success`; the
// caller does (see Envelope).
struct ApiResult
{
    enum class Failure {
        None,
        Connection,  // no connection, refused, reset, unknown host, dropped before the answer was whole
        Timeout,     // the request's time limit passed
        NotJson,     // the body is not JSON
        NotAnObject, // JSON whose top level is not an object
        TooLarge,    // the answer is longer than the client reads
        Unreadable,  // bytes invalid in the named character set, or an answer that is not HTTP
        InsecureAddress, // plain http to another machine: nothing was sent
        Proxy,       // the system's proxy could not be reached, refused, or wants credentials
    };

    std::optional<QJsonObject> answer;
    Failure failure = Failure::None;
    // For a failure: a sentence a user understands (never holds a secret).
    QString failureMessage;

    bool hasAnswer() const { return answer.has_value(); }

    static ApiResult answered(const QJsonObject &answer);
    // `message` replaces the failure's usual sentence where the cause says more.
    static ApiResult failed(Failure failure, const QString &message = {});
};
