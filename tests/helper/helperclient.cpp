/*
 * Talks to the helper over a local socket, one encoded message per line. readMessages() appends
 * each decoded message to m_received as data arrives, and the waiting methods search that list
 * while the event loop runs. m_handedOut remembers which entries a wait has already returned, so
 * messages may arrive in another order than the test asks for them. startRun() and startTunnel()
 * are built from these waits.
 */
#include "helperclient.h"

#include "tunnel/helperprotocol.h"
#include "tunnel/openvpnoutput.h"

#include <QRegularExpression>
#include <QTest>

bool HelperClient::connectAs(const QString &socketPath, const Caller &caller)
{
    return openAs(socketPath, caller) && QTest::qWaitFor([&] { return !m_received.isEmpty(); }, 5000);
}

bool HelperClient::openAs(const QString &socketPath, const Caller &caller)
{
    // Connected before the socket is, so that the helper's first message finds its reader.
    QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { readMessages(); });
    // Lives until the function returns, on every path, so the connection is made with the caller's
    // ids and the process is root again before anyone waits for messages.
    const AssumedCaller assumed(caller);
    if (!assumed.isValid())
        return false;
    m_socket.connectToServer(socketPath);
    return m_socket.waitForConnected(5000);
}

void HelperClient::send(const QJsonObject &message)
{
    sendRaw(HelperProtocol::encode(message));
}

void HelperClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

std::optional<QJsonObject> HelperClient::waitFor(const QString &type, int timeoutMs)
{
    // The empty key turns the comparison of values off.
    return waitFor(type, {}, QJsonValue::Undefined, timeoutMs);
}

std::optional<QJsonObject> HelperClient::waitFor(const QString &type, const QString &key, const QJsonValue &value,
                                                 int timeoutMs)
{
    return waitFor(
        [&](const QJsonObject &message) {
            return message.value(QStringLiteral("type")).toString() == type
                   && (key.isEmpty() || message.value(key) == value);
        },
        timeoutMs);
}

std::optional<QJsonObject> HelperClient::waitForOutput(int run, const QString &text, int timeoutMs)
{
    return waitFor(
        [&](const QJsonObject &message) {
            return message.value(QStringLiteral("type")).toString() == HelperProtocol::Type::output
                   && message.value(QStringLiteral("run")).toInt() == run
                   && OpenVpnOutput::messageOf(message.value(QStringLiteral("line")).toString()).startsWith(text);
        },
        timeoutMs);
}

std::optional<QJsonObject> HelperClient::waitFor(const std::function<bool(const QJsonObject &)> &wanted,
                                                 int timeoutMs)
{
    std::optional<QJsonObject> found;
    // Gives up in time; `found` says whether it came.
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [&] {
            // The search starts at the front each time, so a message passed over by an earlier
            // wait for something else is still found. With output, started received, waiting for
            // started takes index 1 and leaves index 0 for a later wait.
            for (qsizetype index = 0; index < m_received.size(); ++index) {
                if (!m_handedOut.contains(index) && wanted(m_received[index])) {
                    found = m_received[index];
                    m_handedOut.insert(index);
                    return true;
                }
            }
            // A closed connection with nothing left to read can bring no more messages, so the
            // wait ends early with `found` still empty.
            return m_socket.state() == QLocalSocket::UnconnectedState && m_socket.bytesAvailable() == 0;
        },
        timeoutMs);
    return found;
}

bool HelperClient::waitForClosed(int timeoutMs)
{
    // The state is checked first because waitForDisconnected() returns false on a socket that is
    // already unconnected.
    return m_socket.state() == QLocalSocket::UnconnectedState
           || m_socket.waitForDisconnected(timeoutMs);
}

QStringList HelperClient::outputLines(int run) const
{
    QStringList lines;
    // Goes through everything received, including lines a wait has handed out.
    for (const QJsonObject &message : m_received) {
        if (message.value(QStringLiteral("type")).toString() == HelperProtocol::Type::output
            && message.value(QStringLiteral("run")).toInt() == run)
            lines.append(message.value(QStringLiteral("line")).toString());
    }
    return lines;
}

int HelperClient::startRun(const QJsonObject &startRequest)
{
    send(startRequest);
    const std::optional<QJsonObject> started = waitFor(HelperProtocol::Type::started);
    // The wait skips a `started` returned before, so a second start on this connection gets its
    // own number.
    return started ? started->value(QStringLiteral("run")).toInt() : 0;
}

int HelperClient::startTunnel(const QJsonObject &startRequest)
{
    const int run = startRun(startRequest);
    if (run == 0)
        return 0;
    // OpenVPN can take a few seconds on a busy machine.
    if (!waitForOutput(run, QStringLiteral("Initialization Sequence Completed"), 30000)) {
        qWarning().noquote() << "OpenVPN said:" << outputLines(run).join(u'\n');
        return 0;
    }
    return run;
}

QString HelperClient::tunDevice(int run) const
{
    // From "TUN/TAP device tun0 opened" this takes "tun0".
    static const QRegularExpression opened(QStringLiteral("TUN/TAP device (\\S+) opened"));
    for (const QString &line : outputLines(run)) {
        if (const QRegularExpressionMatch match = opened.match(line); match.hasMatch())
            return match.captured(1);
    }
    return {};
}

void HelperClient::readMessages()
{
    // An incomplete line stays in the socket until the rest of it arrives.
    while (m_socket.canReadLine()) {
        QByteArray line = m_socket.readLine();
        line.chop(1);
        // A line that does not decode is dropped and no wait sees it.
        if (const std::optional<QJsonObject> message = HelperProtocol::decode(line))
            m_received.append(*message);
    }
}
