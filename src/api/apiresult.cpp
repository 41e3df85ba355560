/*
 * Builds the two shapes of a request's outcome: an answer with the failure left at None, or a
 * failure with a sentence for the user and no answer. The standard sentence is used when the
 * caller brings none.
 */
#include "apiresult.h"

namespace {

QString messageFor(ApiResult::Failure failure)
{
    switch (failure) {
    case ApiResult::Failure::None:
        break;
    case ApiResult::Failure::Connection:
        return QStringLiteral("Cannot reach the server. Check your connection and try again.");
    case ApiResult::Failure::Timeout:
        return QStringLiteral("The server took too long to answer. Please try again.");
    case ApiResult::Failure::TooLarge:
        return QStringLiteral("The server's answer was too large to read. Please try again later.");
    // These three share one sentence; code that must tell them apart reads the failure field,
    // which keeps the exact kind.
    case ApiResult::Failure::NotJson:
    case ApiResult::Failure::NotAnObject:
    case ApiResult::Failure::Unreadable:
        return QStringLiteral("The server's answer could not be read. Please try again later.");
    case ApiResult::Failure::InsecureAddress:
        return QStringLiteral("The server's address does not start with https://, so nothing was sent to it.");
    case ApiResult::Failure::Proxy:
        return QStringLiteral("The proxy server cannot be reached. Check the proxy settings and try again.");
    }
    return {};
}

} // namespace

ApiResult ApiResult::answered(const QJsonObject &answer)
{
    ApiResult result;
    result.answer = answer;
    return result;
}

ApiResult ApiResult::failed(Failure failure, const QString &message)
{
    ApiResult result;
    result.failure = failure;
    // A null and an empty message count the same, so callers can pass {} to get the standard
    // sentence.
    result.failureMessage = message.isEmpty() ? messageFor(failure) : message;
    return result;
}
