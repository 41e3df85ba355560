/*
 * Makes a certificate authority, certificates and control channel keys by running openssl and
 * openvpn, and puts their text into the placeholder lines of a profile. make() has to succeed
 * first: it writes the files that filledIn() reads and that issueServerCertificate() signs with.
 * The methods share no state but the files in m_folder, which go away with the object.
 */
#include "profilematerial.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Waits up to 60 seconds for the program. One that cannot be started, takes longer, crashes or
// exits with another code than 0 has failed, and `error` then gets its standard error. The
// arguments must not be empty, since the message names the first of them.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.first(), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return false;
}

// A file that cannot be opened gives an empty string. The text is trimmed because the
// placeholder's line brings its own line end.
QString contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

// As they stand, these arguments make a self-signed certificate, which is what the authority
// needs. For the others the callers add -CA and -CAkey, so that the authority signs. With -nodes
// the key is written unencrypted, and no program stops to ask for a passphrase.
QStringList certificateArguments(const QString &subject, const QString &keyPath, const QString &certificatePath)
{
    return {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"), subject,
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath};
}

} // namespace

// The chain stops at the first step that fails, with its reason in `error`. The order matters: the
// client certificate and the revocation list need ca.key and ca.pem, and the tls-crypt-v2 client
// key is made from the server key of the step before.
bool ProfileMaterial::make(QString *error)
{
    const QString openssl = QStringLiteral("openssl");
    const QString openvpn = QStringLiteral("openvpn");
    // The authority needs both key usages: keyCertSign for the certificates it issues, and cRLSign
    // for its revocation list.
    return run(openssl,
               certificateArguments(QStringLiteral("/CN=Provider profiles test CA"), path(QStringLiteral("ca.key")),
                                    caPath())
                   + QStringList{QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
               error)
           && run(openssl,
                  certificateArguments(QStringLiteral("/CN=profile-test-client"), path(QStringLiteral("client.key")),
                                       path(QStringLiteral("client.pem")))
                      + QStringList{QStringLiteral("-CA"), caPath(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
                                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,digitalSignature,keyEncipherment"),
                                    QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=clientAuth")},
                  error)
           && makeRevocationList(error)
           && run(openvpn, {QStringLiteral("--genkey"), QStringLiteral("secret"), staticKeyPath()}, error)
           && run(openvpn, {QStringLiteral("--genkey"), QStringLiteral("tls-crypt-v2-server"), tlsCryptV2ServerKeyPath()},
                  error)
           && run(openvpn,
                  {QStringLiteral("--tls-crypt-v2"), tlsCryptV2ServerKeyPath(), QStringLiteral("--genkey"),
                   QStringLiteral("tls-crypt-v2-client"), path(QStringLiteral("tls-crypt-v2-client.key"))},
                  error);
}

// An empty revocation list of the authority, for crl-verify: `openssl ca`
// keeps its records in files a configuration of its own names.
bool ProfileMaterial::makeRevocationList(QString *error)
{
    QFile index(path(QStringLiteral("index.txt")));
    QFile number(path(QStringLiteral("crlnumber")));
    QFile configuration(path(QStringLiteral("ca.cnf")));
    // Opening creates the files. The index is left empty, which `openssl ca` reads as no
    // certificate issued or revoked.
    if (!index.open(QIODevice::WriteOnly) || !number.open(QIODevice::WriteOnly)
        || !configuration.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the authority's records in %1").arg(m_folder.path());
        return false;
    }
    // The number that the next revocation list gets, in hexadecimal.
    number.write("01\n");
    configuration.write(QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndatabase = %1\ncrlnumber = %2\n"
                                       "default_md = sha256\ndefault_crl_days = 30\n")
                            .arg(index.fileName(), number.fileName())
                            .toUtf8());
    // QFile holds back what is written until it is flushed or closed, so openssl could find the
    // files empty if it ran before this.
    index.close();
    number.close();
    configuration.close();
    return run(QStringLiteral("openssl"),
               {QStringLiteral("ca"), QStringLiteral("-gencrl"), QStringLiteral("-config"), configuration.fileName(),
                QStringLiteral("-keyfile"), path(QStringLiteral("ca.key")), QStringLiteral("-cert"), caPath(),
                QStringLiteral("-out"), path(QStringLiteral("crl.pem"))},
               error);
}

QString ProfileMaterial::filledIn(const QString &profile) const
{
    // tls-auth and tls-crypt take the same kind of static key, so one file fills both
    // placeholders. The authority's certificate likewise serves as the extra certificates.
    const QHash<QString, QString> material = {
        {QStringLiteral("CA"), contentOf(caPath())},
        {QStringLiteral("EXTRA_CERTS"), contentOf(caPath())},
        {QStringLiteral("CRL_VERIFY"), contentOf(path(QStringLiteral("crl.pem")))},
        {QStringLiteral("CERT"), contentOf(path(QStringLiteral("client.pem")))},
        {QStringLiteral("KEY"), contentOf(path(QStringLiteral("client.key")))},
        {QStringLiteral("TLS_AUTH"), contentOf(staticKeyPath())},
        {QStringLiteral("TLS_CRYPT"), contentOf(staticKeyPath())},
        {QStringLiteral("TLS_CRYPT_V2"), contentOf(path(QStringLiteral("tls-crypt-v2-client.key")))},
    };
    // A placeholder counts when it fills its line. The second group catches the "\r" of a profile
    // with Windows line ends, which would otherwise keep the line from matching.
    static const QRegularExpression placeholder(QStringLiteral("^@([A-Z0-9_]+)@(\\r?)$"),
                                                QRegularExpression::MultilineOption);
    QString filled;
    qsizetype from = 0;
    // Copies the text between the matches as it is. In "<ca>\n@CA@\n</ca>" the first round takes
    // the 5 characters before the match, adds the certificate and moves `from` to 9, and the
    // return adds the rest from the line end on.
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(profile); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        filled += profile.sliced(from, match.capturedStart() - from);
        QString text = material.value(match.captured(1), match.captured(0));
        // The lines of the key keep the profile's line ends.
        if (!match.captured(2).isEmpty())
            text.replace(u'\n', QStringLiteral("\r\n"));
        // The "\r" was part of the match and is put back here, ahead of the "\n" that the next
        // piece starts with.
        filled += text + match.captured(2);
        from = match.capturedEnd();
    }
    // Without a match `from` is still 0, and the profile comes back unchanged.
    return filled + profile.sliced(from);
}

// Differs from the client certificate of make() in its subject, its usages and the caller's choice
// of paths. It needs ca.pem and ca.key, so make() has to come first.
bool ProfileMaterial::issueServerCertificate(const QString &subject, const QString &certificatePath,
                                             const QString &keyPath, QString *error) const
{
    return run(QStringLiteral("openssl"),
               certificateArguments(subject, keyPath, certificatePath)
                   + QStringList{QStringLiteral("-CA"), caPath(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                                 QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement"),
                                 QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth"),
                                 QStringLiteral("-addext"), QStringLiteral("nsCertType=server")},
               error);
}

QString ProfileMaterial::caPath() const
{
    return path(QStringLiteral("ca.pem"));
}

// The file is there once make() has run its genkey step; servers load it for tls-auth and for
// tls-crypt.
QString ProfileMaterial::staticKeyPath() const
{
    return path(QStringLiteral("static.key"));
}

// For servers alone: profiles get the client key made from it.
QString ProfileMaterial::tlsCryptV2ServerKeyPath() const
{
    return path(QStringLiteral("tls-crypt-v2-server.key"));
}
