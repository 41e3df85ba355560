/*
 * Turns a client profile into OpenVPN command lines and runs one server for each distinct port and
 * protocol family in it. start() has speechOf() walk the profile's options into a Speech, has one
 * certificate issued for the subject found there, and builds the arguments the servers share. A
 * loop then adds each endpoint's port, protocol and subnet and starts its server. The
 * ProfileMaterial must have been made before, since its authority signs the certificate and its
 * key files go on the command lines. The servers that run are kept in m_servers and end with the
 * object.
 */
#include "mirrorvpnservers.h"

#include "profilematerial.h"
#include "tunnel/ovpnsyntax.h"

#include <QList>
#include <QPair>

namespace {

// The host of a remote is not kept, so two remotes that differ in their host alone give equal
// endpoints. The comparison is what lets speechOf() drop the second.
struct Endpoint
{
    QString protocol; // "udp" or "tcp"
    QString port;
    bool operator==(const Endpoint &other) const = default;
};

// What the servers must speak, as read from the profile.
struct Speech
{
    QString device = QStringLiteral("tun");
    QList<Endpoint> endpoints;
    // Stays as it is when the profile has no verify-x509-name, so that there is still a subject to
    // issue the certificate for.
    QString subject = QStringLiteral("/CN=profile-test-server");
    bool clientCertificate = false;
    enum class ControlKey { None, TlsAuth, TlsCrypt, TlsCryptV2 } controlKey = ControlKey::None;
    QString serverKeyDirection; // of tls-auth: the other one of the client's, if it names one (the last word counts)
    // A flat list as the command line wants it: each option's name with its dashes, then its
    // words.
    QStringList options; // the servers' own arguments for the rest
};

// The server's key direction for the client's: the other one, or none.
QString otherDirection(const QByteArray &clientDirection)
{
    if (clientDirection == "0")
        return QStringLiteral("1");
    if (clientDirection == "1")
        return QStringLiteral("0");
    // With no direction, or another word, the string is empty, and start() then leaves
    // --key-direction out.
    return {};
}

// Goes by the prefix: "tcp", "tcp-client" and "tcp4" give "tcp", and anything else, such as
// "udp6", gives "udp". Remotes that differ in such endings alone therefore share a server.
QString protocolFamily(const QByteArray &protocol)
{
    return protocol.startsWith("tcp") ? QStringLiteral("tcp") : QStringLiteral("udp");
}

// "C=US, O=Example, CN=vpn" as OpenVPN prints a subject, in OpenSSL's form.
QString opensslSubject(const QByteArray &openvpnSubject)
{
    QString subject;
    // The split leaves the blank after a comma on the next part, hence the trimming: "C=US,
    // O=Example, CN=vpn" becomes "/C=US/O=Example/CN=vpn".
    for (const QByteArray &part : openvpnSubject.split(','))
        subject += u'/' + QString::fromUtf8(part.trimmed());
    return subject;
}

// The indexes of the lines inside <connection> blocks, block by block.
QList<QPair<qsizetype, qsizetype>> connectionBlocks(const QByteArrayList &lines)
{
    QList<QPair<qsizetype, qsizetype>> blocks;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArrayList words = OvpnSyntax::wordsOf(lines[index]).words;
        // A block is entered with the end of the profile as its end, and its closing tag then
        // moves that end up. A closing tag before any opening one is passed over, as last() needs
        // a block to change.
        if (words == QByteArrayList{"<connection>"})
            blocks.append({index, lines.size()});
        else if (words == QByteArrayList{"</connection>"} && !blocks.isEmpty())
            blocks.last().second = index;
    }
    return blocks;
}

// Works in two passes. A port or proto line may stand after the remote it applies to, so the walk
// over the options just gathers them, and the loop after it settles the endpoints.
Speech speechOf(const QString &profile)
{
    Speech speech;
    QByteArrayList lines = OvpnSyntax::linesOf(profile);
    OvpnSyntax::skipByteOrderMark(lines);
    // Taken from the same lines that forEachOption() walks below, so that the bounds of the blocks
    // and option.line count alike.
    const QList<QPair<qsizetype, qsizetype>> blocks = connectionBlocks(lines);
    const auto blockOf = [&blocks](qsizetype line) {
        for (qsizetype block = 0; block < blocks.size(); ++block) {
            if (line > blocks[block].first && line < blocks[block].second)
                return block;
        }
        return qsizetype(-1);
    };

    struct Remote
    {
        qsizetype block;
        QByteArrayList words;
    };
    QList<Remote> remotes;
    QHash<qsizetype, QByteArray> protocols; // per block, -1 for the profile's own
    QHash<qsizetype, QByteArray> ports;
    OvpnSyntax::forEachOption(lines, [&](const OvpnSyntax::Option &option) {
        const QByteArrayList words = OvpnSyntax::optionWords(option);
        const QByteArray &name = words.first();
        // value() gives an empty word when the option has no argument, where first() or an index
        // would need one to be there.
        const QByteArray argument = words.value(1);
        const qsizetype block = blockOf(option.line);
        // Of an inline block the name alone counts. Its text is not read, since the servers take
        // their keys from the ProfileMaterial.
        if (option.isInline) {
            if (name == "cert")
                speech.clientCertificate = true;
            if (name == "tls-auth")
                speech.controlKey = Speech::ControlKey::TlsAuth;
            else if (name == "tls-crypt")
                speech.controlKey = Speech::ControlKey::TlsCrypt;
            else if (name == "tls-crypt-v2")
                speech.controlKey = Speech::ControlKey::TlsCryptV2;
        } else if (name == "remote") {
            remotes.append({block, words});
        } else if (name == "proto") {
            // A second proto in the same block replaces the first, and so it is with the ports
            // below.
            protocols.insert(block, argument);
        } else if (name == "port" || name == "rport") {
            ports.insert(block, argument);
        } else if (name == "dev" || name == "dev-type") {
            // A device may carry a number or a name, so the prefix decides: "tap0" gives "tap".
            speech.device = argument.startsWith("tap") ? QStringLiteral("tap") : QStringLiteral("tun");
        } else if (name == "tls-auth") {
            // A key file's line, beside the inline key or not: its direction counts.
            speech.controlKey = Speech::ControlKey::TlsAuth;
            // The words are the option, the file and the direction: "tls-auth ta.key 1" gives the
            // server "0".
            speech.serverKeyDirection = otherDirection(words.value(2));
        } else if (name == "key-direction") {
            speech.serverKeyDirection = otherDirection(argument);
        } else if (name == "verify-x509-name") {
            // Without a type the argument is a whole subject. With another type, such as "name",
            // it becomes the common name: "verify-x509-name vpn.example name" gives
            // "/CN=vpn.example".
            const QByteArray type = words.value(2, "subject");
            speech.subject = type == "subject" ? opensslSubject(argument) : QStringLiteral("/CN=") + QString::fromUtf8(argument);
        } else if (name == "auth" || name == "comp-lzo" || name == "compress" || name == "fragment"
                   || name == "tun-mtu") {
            // "fragment 1300" becomes the two arguments "--fragment" and "1300".
            speech.options << QStringLiteral("--") + QString::fromUtf8(name);
            for (qsizetype word = 1; word < words.size(); ++word)
                speech.options << QString::fromUtf8(words[word]);
            if (name == "comp-lzo" || name == "compress")
                speech.options << QStringLiteral("--allow-compression") << QStringLiteral("yes");
        }
        return true;
    });
    for (const Remote &remote : std::as_const(remotes)) {
        // The nearest setting wins: the remote's own word, then its block's port, then the
        // profile's, then 1194. A remote without a port, in a block without one, takes 1195 from a
        // "port 1195" outside the blocks. The protocol below is found in the same way.
        const QByteArray port = remote.words.value(2, ports.value(remote.block, ports.value(-1, "1194")));
        const QByteArray protocol = remote.words.value(3, protocols.value(remote.block, protocols.value(-1, "udp")));
        const Endpoint endpoint{protocolFamily(protocol), QString::fromUtf8(port)};
        if (!speech.endpoints.contains(endpoint))
            speech.endpoints.append(endpoint);
    }
    return speech;
}

} // namespace

// Starts the servers one after another and gives up at the first that fails. Those already running
// stay in m_servers until this object is destroyed.
bool MirrorVpnServers::start(const QString &profile, const ProfileMaterial &material, const QStringList &pushes,
                             QString *error)
{
    const Speech speech = speechOf(profile);
    if (speech.endpoints.isEmpty()) {
        *error = QStringLiteral("the profile names no server");
        return false;
    }
    const QString certificate = m_folder.filePath(QStringLiteral("server.pem"));
    const QString key = m_folder.filePath(QStringLiteral("server.key"));
    if (!material.issueServerCertificate(speech.subject, certificate, key, error))
        return false;

    QStringList options = speech.options;
    switch (speech.controlKey) {
    case Speech::ControlKey::TlsAuth:
        options << QStringLiteral("--tls-auth") << material.staticKeyPath();
        // The two ends need opposite directions, or none on both sides, so the server names one
        // just when the profile does.
        if (!speech.serverKeyDirection.isEmpty())
            options << QStringLiteral("--key-direction") << speech.serverKeyDirection;
        break;
    case Speech::ControlKey::TlsCrypt:
        options << QStringLiteral("--tls-crypt") << material.staticKeyPath();
        break;
    // The servers get the server key. The profile holds a client key that was wrapped with it.
    case Speech::ControlKey::TlsCryptV2:
        options << QStringLiteral("--tls-crypt-v2") << material.tlsCryptV2ServerKeyPath();
        break;
    case Speech::ControlKey::None:
        break;
    }
    // OpenVPN servers demand a client certificate by default, which would turn away a client that
    // has none. The user name then stands in for the common name that the certificate would have
    // given.
    if (!speech.clientCertificate)
        options << QStringLiteral("--verify-client-cert") << QStringLiteral("none")
                << QStringLiteral("--username-as-common-name");

    int subnet = 0;
    for (const Endpoint &endpoint : speech.endpoints) {
        ++subnet;
        QStringList arguments = {
            QStringLiteral("--local"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), endpoint.port,
            QStringLiteral("--proto"), endpoint.protocol == QLatin1StringView("tcp") ? QStringLiteral("tcp-server")
                                                                                    : QStringLiteral("udp"),
            QStringLiteral("--dev"), speech.device, QStringLiteral("--topology"), QStringLiteral("subnet"),
            QStringLiteral("--server"), QStringLiteral("%1%2.0").arg(QLatin1StringView(subnetPrefix)).arg(subnet),
            QStringLiteral("255.255.255.0"),
            QStringLiteral("--ca"), material.caPath(), QStringLiteral("--cert"), certificate,
            QStringLiteral("--key"), key, QStringLiteral("--dh"), QStringLiteral("none"),
            // Whatever the profile's own cipher, the negotiation finds one.
            QStringLiteral("--data-ciphers"),
            QStringLiteral("AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC:AES-128-CBC"),
            // Any user name and password will do.
            QStringLiteral("--script-security"), QStringLiteral("2"),
            QStringLiteral("--auth-user-pass-verify"), QStringLiteral("/bin/true"), QStringLiteral("via-file"),
            QStringLiteral("--suppress-timestamps"), QStringLiteral("--verb"), QStringLiteral("3"),
        };
        arguments += options;
        for (const QString &push : pushes)
            arguments << QStringLiteral("--push") << push;
        auto server = std::make_unique<PushingVpnServer>();
        if (!server->startWith(arguments, QStringLiteral("127.0.0.1 %1/%2").arg(endpoint.port, endpoint.protocol), error))
            return false;
        // A server is kept once it runs. When startWith() fails, the local pointer destroys the
        // server instead, and its destructor ends the process.
        m_servers.push_back(std::move(server));
    }
    return true;
}
