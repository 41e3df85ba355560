#include "ovpnconfigcheck.h"

#include "ovpnsyntax.h"

#include <QByteArrayList>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// OpenVPN reads configuration lines into 256-byte buffers. A longer line is an
// error at the top level but is silently cut into pieces inside an inline
// block, where a piece could pass for the closing tag. A line of at most this
// many bytes is read whole everywhere, its newline included.
constexpr qsizetype longestLine = 254;

// Why an option is refused; completes "it ...".
enum class Reason {
    NotAllowed,
    RunsProgram,
    UsesLocalFiles,
    SetsProgramEnvironment,
};

QString phrase(Reason reason)
{
    switch (reason) {
    case Reason::RunsProgram:
        return QStringLiteral("asks OpenVPN to run a program");
    case Reason::UsesLocalFiles:
        return QStringLiteral("asks OpenVPN to use files or keys on this computer");
    case Reason::SetsProgramEnvironment:
        return QStringLiteral("asks OpenVPN to change the environment of the programs it runs");
    case Reason::NotAllowed:
        break;
    }
    return QStringLiteral("uses an option this app does not allow");
}

struct Finding
{
    QByteArray option; // shown to the user only once it passed shownName()
    Reason reason;
};

// What an allowed option may carry.
enum class Arguments {
    Any,
    // Any words, or the same data as an inline block.
    AnyOrInline,
    // Data given inline only (<ca>...</ca>): a file name can only point at
    // something else on this computer, and for credentials even send it out.
    InlineOnly,
    // Only the special words after its name, none naming a file (listed in
    // allowedWords below).
    Words,
};

struct AllowedOption
{
    const char *name;
    Arguments arguments;
};

// The options a provider's client profile legitimately uses, and nothing
// else: the mode and device, where and how to reach the server, how to trust
// it and protect the data channel, timers and retries, MTU and buffers, the
// routes and DNS it may push, proxies to reach it, and logging within the
// client's limits. Everything that runs programs, loads code, reads or writes
// local files, leaves the client's control (daemon, management, syslog),
// belongs to a server (a local port to listen on, a server protocol) or
// changes the lines the client reads (suppress-timestamps,
// machine-readable-output) is missing, and so are options OpenVPN's debugging
// offers (memstats and the like).
constexpr AllowedOption allowedOptions[] = {
    // mode and device
    {"client", Arguments::Any}, {"tls-client", Arguments::Any}, {"pull", Arguments::Any},
    {"dev", Arguments::Words}, {"dev-type", Arguments::Words}, {"topology", Arguments::Any},
    {"tun-ipv6", Arguments::Any}, {"disable-dco", Arguments::Any},
    // the server and the way there
    {"remote", Arguments::Any}, {"proto", Arguments::Words}, {"port", Arguments::Any}, {"rport", Arguments::Any},
    {"nobind", Arguments::Any}, {"float", Arguments::Any},
    {"remote-random", Arguments::Any}, {"remote-random-hostname", Arguments::Any},
    {"resolv-retry", Arguments::Any}, {"connect-retry", Arguments::Any}, {"connect-retry-max", Arguments::Any},
    {"connect-timeout", Arguments::Any}, {"server-poll-timeout", Arguments::Any},
    {"explicit-exit-notify", Arguments::Any}, {"allow-pull-fqdn", Arguments::Any},
    {"http-proxy", Arguments::Words}, {"http-proxy-option", Arguments::Any},
    {"http-proxy-user-pass", Arguments::InlineOnly}, {"socks-proxy", Arguments::Words},
    // trust in the server and the user's own credentials
    {"ca", Arguments::InlineOnly}, {"cert", Arguments::InlineOnly}, {"key", Arguments::InlineOnly},
    {"extra-certs", Arguments::InlineOnly}, {"pkcs12", Arguments::InlineOnly},
    {"crl-verify", Arguments::InlineOnly}, {"peer-fingerprint", Arguments::AnyOrInline},
    {"remote-cert-tls", Arguments::Any}, {"ns-cert-type", Arguments::Any}, {"remote-cert-ku", Arguments::Any}, {"remote-cert-eku", Arguments::Any},
    {"verify-x509-name", Arguments::Any}, {"auth-user-pass", Arguments::Words}, {"auth-nocache", Arguments::Any},
    {"auth-retry", Arguments::Words},
    // control channel protection and ciphers
    {"tls-auth", Arguments::InlineOnly}, {"tls-crypt", Arguments::InlineOnly},
    {"tls-crypt-v2", Arguments::InlineOnly}, {"key-direction", Arguments::Any},
    {"tls-version-min", Arguments::Any}, {"tls-version-max", Arguments::Any}, {"tls-cipher", Arguments::Any},
    {"tls-ciphersuites", Arguments::Any}, {"tls-groups", Arguments::Any}, {"tls-cert-profile", Arguments::Any},
    {"ecdh-curve", Arguments::Any}, {"cipher", Arguments::Any}, {"data-ciphers", Arguments::Any},
    {"data-ciphers-fallback", Arguments::Any}, {"ncp-ciphers", Arguments::Any}, {"auth", Arguments::Any},
    {"comp-lzo", Arguments::Any}, {"compress", Arguments::Any}, {"allow-compression", Arguments::Any},
    // timers, renegotiation and replay protection
    {"keepalive", Arguments::Any}, {"ping", Arguments::Any}, {"ping-restart", Arguments::Any},
    {"ping-exit", Arguments::Any}, {"ping-timer-rem", Arguments::Any}, {"inactive", Arguments::Any},
    {"hand-window", Arguments::Any}, {"tran-window", Arguments::Any}, {"tls-timeout", Arguments::Any},
    {"reneg-sec", Arguments::Any}, {"reneg-bytes", Arguments::Any}, {"reneg-pkts", Arguments::Any},
    {"replay-window", Arguments::Any}, {"mute-replay-warnings", Arguments::Any},
    {"persist-key", Arguments::Any}, {"persist-tun", Arguments::Any}, {"persist-remote-ip", Arguments::Any},
    {"persist-local-ip", Arguments::Any},
    // packet sizes and buffers
    {"tun-mtu", Arguments::Any}, {"tun-mtu-extra", Arguments::Any}, {"link-mtu", Arguments::Any},
    {"mssfix", Arguments::Any}, {"fragment", Arguments::Any}, {"mtu-disc", Arguments::Any},
    {"sndbuf", Arguments::Any}, {"rcvbuf", Arguments::Any}, {"txqueuelen", Arguments::Any},
    {"fast-io", Arguments::Any},
    // routes and DNS (applied by OpenVPN and the client's own hooks)
    {"redirect-gateway", Arguments::Any}, {"redirect-private", Arguments::Any}, {"route", Arguments::Any},
    {"route-ipv6", Arguments::Any}, {"route-metric", Arguments::Any}, {"route-delay", Arguments::Any},
    {"route-gateway", Arguments::Any}, {"route-nopull", Arguments::Any}, {"route-noexec", Arguments::Any},
    {"ifconfig-noexec", Arguments::Any}, {"allow-recursive-routing", Arguments::Any},
    {"block-ipv6", Arguments::Any}, {"dhcp-option", Arguments::Any}, {"dns", Arguments::Any},
    {"block-outside-dns", Arguments::Any},
    // what OpenVPN prints and tells the server, and options about options
    {"verb", Arguments::Any}, {"mute", Arguments::Any}, {"push-peer-info", Arguments::Any}, {"pull-filter", Arguments::Any},
    {"ignore-unknown-option", Arguments::Any}, {"setenv", Arguments::Any}, {"setenv-safe", Arguments::Any},
    {"script-security", Arguments::Words},
};

const AllowedOption *allowedOption(const QByteArray &name)
{
    for (const AllowedOption &option : allowedOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// For the options of Arguments::Words: whether the words after the name are
// allowed.
std::optional<Reason> wordsRefusal(const QByteArrayList &words)
{
    const QByteArray &name = words.first();
    const auto argument = [&words](qsizetype position) {
        return position < words.size() ? words[position] : QByteArray();
    };
    // A device OpenVPN makes for itself; a named one (tun5) could be another
    // program's persistent device, which the run would take over as root.
    if (name == "dev")
        return argument(1) == "tun" || argument(1) == "tap" || argument(1) == "null"
            ? std::nullopt
            : std::optional(Reason::NotAllowed);
    // A client connects out; the server protocols would make OpenVPN listen.
    if (name == "proto") {
        static const QByteArrayList clientProtocols = {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6",
                                                       "tcp-client", "tcp4-client", "tcp6-client"};
        return clientProtocols.contains(argument(1)) ? std::nullopt : std::optional(Reason::NotAllowed);
    }
    if (name == "dev-type")
        return argument(1) == "tun" || argument(1) == "tap" ? std::nullopt : std::optional(Reason::NotAllowed);
    // Levels 0 and 1 allow no program but OpenVPN's own network commands.
    if (name == "script-security")
        return argument(1) == "0" || argument(1) == "1" ? std::nullopt : std::optional(Reason::RunsProgram);
    // The client hands over the credentials; a file would be something else
    // of this computer's.
    if (name == "auth-user-pass")
        return argument(1).isEmpty() ? std::nullopt : std::optional(Reason::UsesLocalFiles);
    // "interact" would wait for a terminal the client does not have.
    if (name == "auth-retry")
        return argument(1) == "none" || argument(1) == "nointeract" ? std::nullopt
                                                                      : std::optional(Reason::NotAllowed);
    // The third word of a proxy names its credentials file, but for these.
    if (name == "http-proxy") {
        const QByteArray third = argument(3);
        return third.isEmpty() || third == "auto" || third == "auto-nct" ? std::nullopt
                                                                         : std::optional(Reason::UsesLocalFiles);
    }
    // socks-proxy
    return argument(3).isEmpty() ? std::nullopt : std::optional(Reason::UsesLocalFiles);
}

// Variables a configuration may set with setenv. OpenVPN hands its variables
// to every program it runs, the ip command included, so a name such as
// LD_PRELOAD would run code; these are OpenVPN's own switches, settings other
// OpenVPN clients read from profiles, and peer information (IV_, UV_).
bool isHarmlessVariable(const QByteArray &name)
{
    static const QByteArrayList known = {"FORWARD_COMPATIBLE", "GENERIC_CONFIG", "SERVER_POLL_TIMEOUT",
                                         "REMOTE_RANDOM_HOSTNAME", "CLIENT_CERT", "PUSH_PEER_INFO",
                                         "ALLOW_PASSWORD_SAVE"};
    return known.contains(name) || name.startsWith("IV_") || name.startsWith("UV_");
}

// What is wrong with one option: its words (name first, "--" already taken
// off), or only its name when it comes as an inline block.
std::optional<Finding> findingFor(QByteArrayList words, bool isInline)
{
    // "setenv opt <option ...>" is that option, merely not fatal when unknown.
    if (!isInline && words.size() > 2 && words[0] == "setenv" && words[1] == "opt")
        words.remove(0, 2);
    const QByteArray &name = words.first();
    const AllowedOption *option = allowedOption(name);
    if (!option)
        return Finding{name, Reason::NotAllowed};
    if (isInline) {
        if (option->arguments == Arguments::InlineOnly || option->arguments == Arguments::AnyOrInline)
            return std::nullopt;
        return Finding{name, Reason::NotAllowed};
    }
    std::optional<Reason> reason;
    switch (option->arguments) {
    case Arguments::Any:
    case Arguments::AnyOrInline:
        if (name == "setenv" && words.size() >= 2 && !isHarmlessVariable(words[1]))
            reason = Reason::SetsProgramEnvironment;
        break;
    case Arguments::InlineOnly:
        reason = Reason::UsesLocalFiles;
        break;
    case Arguments::Words:
        reason = wordsRefusal(words);
        break;
    }
    if (reason)
        return Finding{name, *reason};
    return std::nullopt;
}

// The name of an option as the user may read it: the configuration chose it,
// so anything but a short, plain option name is not repeated.
QString shownName(const QByteArray &option)
{
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9][a-z0-9-]{0,39}$"));
    const QString name = QString::fromLatin1(option);
    return plainName.match(name).hasMatch() ? name : QStringLiteral("an option of an unknown name");
}

QString refused(const QString &reason)
{
    return QStringLiteral("This server's configuration was refused: %1.").arg(reason);
}

QString refused(const Finding &finding)
{
    return refused(QStringLiteral("it %1 (%2)").arg(phrase(finding.reason), shownName(finding.option)));
}

// The verbosity a "verb" line sets, as OpenVPN reads its number (digits
// only, anything else 0); nullopt for another option.
std::optional<int> verbosityOf(QByteArrayList words)
{
    if (words.size() > 2 && words[0] == "setenv" && words[1] == "opt")
        words.remove(0, 2);
    if (words.size() < 2 || words[0] != "verb")
        return std::nullopt;
    bool isNumber = false;
    const int level = words[1].toInt(&isNumber);
    return isNumber && level >= 0 ? level : 0;
}

// The refusal for the configuration's options, or empty; `verbosity`
// follows every "verb" on the way.
QString refusalIn(const QByteArrayList &lines, int *verbosity)
{
    std::optional<Finding> finding;
    const OvpnSyntax::Flaw flaw =
        OvpnSyntax::forEachOption(lines, [&finding, verbosity](const OvpnSyntax::Option &option) {
            finding = findingFor(option.words, option.isInline);
            if (finding)
                return false;
            if (const std::optional<int> level = option.isInline ? std::nullopt : verbosityOf(option.words))
                *verbosity = *level;
            return true;
        });
    const qsizetype lineNumber = flaw.line + 1;
    switch (flaw.kind) {
    case OvpnSyntax::Flaw::Kind::UnclosedQuote:
        return refused(QStringLiteral("line %1 has a quote that is never closed").arg(lineNumber));
    case OvpnSyntax::Flaw::Kind::StrayBackslash:
        return refused(QStringLiteral("line %1 has a backslash OpenVPN does not accept").arg(lineNumber));
    case OvpnSyntax::Flaw::Kind::UnclosedBlock:
        return refused(QStringLiteral("the block that starts on line %1 is never closed").arg(lineNumber));
    case OvpnSyntax::Flaw::Kind::None:
        break;
    }
    return finding ? refused(*finding) : QString();
}

} // namespace

OvpnConfigCheck::Verdict OvpnConfigCheck::check(const QString &ovpnText)
{
    QByteArrayList lines = OvpnSyntax::linesOf(ovpnText);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // OpenVPN's line ends at a NUL; what follows it on the line is never read.
        if (lines[index].contains('\0'))
            return {refused(QStringLiteral("line %1 contains a null character").arg(index + 1))};
        if (lines[index].size() > longestLine)
            return {refused(QStringLiteral("line %1 is longer than OpenVPN accepts").arg(index + 1))};
    }
    OvpnSyntax::skipByteOrderMark(lines);
    if (std::all_of(lines.cbegin(), lines.cend(),
                    [](const QByteArray &line) { return OvpnSyntax::wordsOf(line).words.isEmpty(); }))
        return {refused(QStringLiteral("it is empty"))};
    Verdict verdict;
    verdict.refusal = refusalIn(lines, &verdict.verbosity);
    return verdict;
}
