#pragma once

#include "api/httpexchange.h"

#include <QObject>
#include <QtTest>

// What a browser gets back from a sign-in listener.
struct BrowserAnswer
{
    bool connected = false; // false: nothing listened there
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Sends one request to a sign-in listener as a browser would and waits for
// its answer while the event loop runs (the listener lives in the same
// thread). `address`: "http://127.0.0.1:PORT/?code=..." and the like.
inline BrowserAnswer sendAsBrowser(const QString &address, const QByteArray &method = "GET",
                                   int waitMs = 10000)
{
    std::optional<HttpOutcome> outcome;
    QObject owner;
    HttpRequest request{method, QUrl(address), {}, {}};
    request.timeLimitMs = waitMs;
    HttpExchange::start(request, 1024 * 1024, &owner, [&outcome](const HttpOutcome &o) { outcome = o; });
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, waitMs + 1000))
        return {};
    if (outcome->failure != ApiResult::Failure::None)
        return {};
    return {true, outcome->status, outcome->contentType, outcome->body};
}
