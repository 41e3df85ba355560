// What a caller sends the privileged helper, as its session reads it: the
// bytes framed into lines (HelperProtocol::nextLine), each line decoded
// (decode), and a start's credentials checked before they may go into the
// credentials file (OpenVpnLaunch::credentialsRefusal). The input is the
// bytes of the connection.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "tunnel/helperprotocol.h"
#include "tunnel/openvpnlaunch.h"

#include <QBuffer>
#include <QJsonValue>

namespace {

void checkCredentials(const QJsonObject &start)
{
    const QString username = start.value(QLatin1String("username")).toString();
    const QString password = start.value(QLatin1String("password")).toString();
    const QString refusal = OpenVpnLaunch::credentialsRefusal(username, password);
    if (!refusal.isEmpty()) {
        FUZZ_CHECK(refusal.endsWith(u'.') && !refusal.contains(u'\n'));
        return;
    }
    // OpenVPN reads the file as two lines: they must be the name and the password.
    const QList<QByteArray> lines = OpenVpnLaunch::credentialsFileContent(username, password).split('\n');
    FUZZ_CHECK(lines.size() == 2 && lines[0] == username.toUtf8() && lines[1] == password.toUtf8());
    FUZZ_CHECK(!lines[0].isEmpty() && !lines[0].contains('\0') && !lines[0].contains('\r'));
    FUZZ_CHECK(!lines[1].isEmpty() && !lines[1].contains('\0') && !lines[1].contains('\r'));
}

} // namespace

void FuzzTargets::helperProtocol(QByteArrayView input)
{
    QByteArray bytes = input.toByteArray();
    QBuffer connection(&bytes);
    connection.open(QIODevice::ReadOnly);
    QByteArray line;
    qint64 consumed = 0;
    HelperProtocol::Framing framing;
    while ((framing = HelperProtocol::nextLine(connection, line)) == HelperProtocol::Framing::Line) {
        // Exactly the bytes up to the next line feed, which is no longer than the limit.
        FUZZ_CHECK(!line.contains('\n') && line.size() < HelperProtocol::longestMessage);
        FUZZ_CHECK(QByteArrayView(bytes).sliced(consumed, line.size()) == line && bytes[consumed + line.size()] == '\n');
        consumed += line.size() + 1;

        const std::optional<QJsonObject> message = HelperProtocol::decode(line);
        if (!message)
            break; // the session ends here
        FUZZ_CHECK(message->value(QLatin1String("type")).isString());
        // Sent on, the message arrives whole: one line that decodes to it.
        const QByteArray encoded = HelperProtocol::encode(*message);
        FUZZ_CHECK(encoded.endsWith('\n') && encoded.count('\n') == 1);
        FUZZ_CHECK(HelperProtocol::decode(encoded.chopped(1)) == message);
        if (message->value(QLatin1String("type")).toString() == HelperProtocol::Type::start)
            checkCredentials(*message);
    }
    if (framing == HelperProtocol::Framing::Incomplete) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(consumed);
        FUZZ_CHECK(!rest.contains('\n') && rest.size() < HelperProtocol::longestMessage);
    }
}
