/*
 * Builds the two shapes of a request's outcome: an answer with the failure left at None, or a
 * failure with its sentence for the user and no answer, so hasAnswer() tells them apart.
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
    // These three read the same to the user; only `failure` keeps them apart.
    case ApiResult::Failure::NotJson:
    case ApiResult::Failure::NotAnObject:
    case ApiResult::Failure::Unreadable:
        return QStringLiteral("The server's answer could not be read. Please try again later.");
    }
    // Reached for None, which has no sentence.
    return {};
}

} // namespace

ApiResult ApiResult::answered(const QJsonObject &answer)
{
    ApiResult result;
    result.answer = answer;
    return result;
}

ApiResult ApiResult::failed(Failure failure)
{
    ApiResult result;
    result.failure = failure;
    result.failureMessage = messageFor(failure);
    return result;
}
