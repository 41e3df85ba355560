// Prepares a client profile signed in to the provider simulation, for the
// benchmarks that start the built client: the session store file with the
// access token (the credential store left out), so that the splash opens the
// connection screen of the service; and, for a bare openvpn, the served
// configuration of the service's first server and its VPN credentials, both
// owner-only. Talks to the API address it is given (the simulation on loopback).

#include "demosignin.h"

#include "files/privatefile.h"
#include "session/sessionstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// Returns 1 so that main can report and leave in one statement; wrong arguments end with 2
// instead.
int fail(const QString &message)
{
    std::fprintf(stderr, "signed-in-profile: %s\n", qUtf8Printable(message));
    return 1;
}

// The client's store file under the profile's XDG_CONFIG_HOME, written by the
// client's own store code.
QString writeSession(const QString &configFolder, const SignedIn &account, qint64 serviceId)
{
    SessionStore store(configFolder + QStringLiteral("/tavrinvpn/session.json"), nullptr);
    QEventLoop loop;
    bool written = false;
    // Connected before the store is asked for anything, so that the signal cannot be missed. Its
    // flag is the only sign of whether the file was written.
    QObject::connect(&store, &SessionStore::persisted, &loop, [&](bool ok) {
        written = ok;
        loop.quit();
    });
    // storeSession() needs a loaded store, so it runs in the callback that hands the store over,
    // not straight after the constructor.
    store.obtain(&loop, [&](SessionStore &loaded) { DemoSignIn::storeSession(loaded, account, serviceId); });
    loop.exec();
    // An empty string means success, the same convention as writePrivateFile(), so main checks
    // both alike.
    return written ? QString() : QStringLiteral("the session store file could not be written");
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist before the event loops that the requests and the store
    // run on.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("signed-in-profile"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Signs in to the provider and writes a client profile that opens the connection screen of a service."));
    parser.addHelpOption();
    const QCommandLineOption apiOption(QStringLiteral("api"), QStringLiteral("The provider's API address (BASEURL_API)."),
                                       QStringLiteral("url"));
    const QCommandLineOption configOption(QStringLiteral("config-home"),
                                          QStringLiteral("The profile's XDG_CONFIG_HOME, where the session store goes."),
                                          QStringLiteral("folder"));
    const QCommandLineOption tunnelOption(QStringLiteral("tunnel-files"),
                                          QStringLiteral("An existing folder for server.ovpn and credentials, for a bare openvpn."),
                                          QStringLiteral("folder"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("Account (default one@demo.test)."),
                                         QStringLiteral("email"), QStringLiteral("one@demo.test"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Its password (default demo-one)."), QStringLiteral("password"),
                                            QStringLiteral("demo-one"));
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("Service id (default 57)."),
                                           QStringLiteral("id"), QStringLiteral("57"));
    parser.addOptions({apiOption, configOption, tunnelOption, emailOption, passwordOption, serviceOption});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only known options.
    parser.process(app);

    bool serviceValid = false;
    const qint64 serviceId = parser.value(serviceOption).toLongLong(&serviceValid);
    // The three options without a default are checked for presence. The service has one, so only
    // its form is checked: "57" passes, "57a" does not.
    if (!parser.isSet(apiOption) || !parser.isSet(configOption) || !parser.isSet(tunnelOption) || !serviceValid) {
        std::fprintf(stderr, "signed-in-profile: --api, --config-home and --tunnel-files are needed, --service takes a number\n");
        return 2;
    }
    const QString api = parser.value(apiOption);

    QString error;
    // Both answers are fetched and the configuration is checked before anything is written, so a
    // refused sign-in or an unusable service leaves the profile as it was.
    const std::optional<SignedIn> account =
        DemoSignIn::signIn(api, parser.value(emailOption), parser.value(passwordOption), &error);
    if (!account)
        return fail(error);
    const std::optional<QJsonObject> service = DemoSignIn::serviceDetail(api, *account, serviceId, &error);
    if (!service)
        return fail(error);
    // Each step of this chain gives an empty value when its field is missing, so no `server`
    // array, an empty one and a first server without `ovpn` all end as an empty string, caught by
    // the one check below.
    const QString ovpn =
        service->value(QLatin1String("server")).toArray().first().toObject().value(QLatin1String("ovpn")).toString();
    if (ovpn.isEmpty())
        return fail(QStringLiteral("the service has no server with a configuration"));

    error = writeSession(parser.value(configOption), *account, serviceId);
    if (!error.isEmpty())
        return fail(error);
    const QDir tunnelFolder(parser.value(tunnelOption));
    // This is the layout openvpn reads with --auth-user-pass: the user name on the first line, the
    // password on the second.
    const QByteArray credentials = service->value(QLatin1String("username")).toString().toUtf8() + '\n'
                                   + service->value(QLatin1String("password")).toString().toUtf8() + '\n';
    // The first failure ends the program, and what was written before it stays: if the credentials
    // fail, the session store and server.ovpn are already there.
    for (const auto &[name, content] : {std::pair{QStringLiteral("server.ovpn"), ovpn.toUtf8()},
                                        std::pair{QStringLiteral("credentials"), credentials}}) {
        // The name is joined to the folder given on the command line; the error message below
        // carries the name, so that the two files can be told apart.
        error = writePrivateFile(tunnelFolder.filePath(name), content);
        if (!error.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(name, error));
    }
    return 0;
}
