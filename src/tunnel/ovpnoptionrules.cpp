#include "ovpnoptionrules.h"

#include <QRegularExpression>

#include <optional>

namespace {

using OvpnOptionRules::Redundancy;
using OvpnOptionRules::Refusal;
using OvpnOptionRules::Ruling;

// What an allowed option may carry.
enum class Arguments {
    Any,
    // Any words, or the same data as an inline block.
    AnyOrInline,
    // Data given inline only (<ca>...</ca>): a file name can only point at
    // something else on this computer, and for credentials even send it out.
    // A file line beside the option's inline block is taken out; without
    // one the profile is incomplete.
    InlineOnly,
    // Only the special words after its name, none naming a file (wordsRefusal).
    Words,
};

struct AllowedOption
{
    const char *name;
    Arguments arguments;
};

// The options a provider's client profile may use as they are: everything
// OpenVPN 2.6 takes in a client's profile that can neither run a program,
// load code, read or write a file of this computer, listen for connections
// nor leave the client's control. Missing, and so refused: the options that
// do (scripts, plugins, engines and providers, PKCS#11, files for keys,
// logs, status and pids, config, cd, chroot, daemon, management, syslog,
// standalone modes such as genkey and mktun); every option of a server
// (server, push, client-config-dir, ...); what changes the lines the client
// reads (suppress-timestamps, machine-readable-output, echo); OpenVPN's
// debugging (memstats, gremlin); a terminal the client does not have
// (static-challenge, askpass); remap-usr1, which changes the signal the
// helper restarts OpenVPN with.
constexpr AllowedOption allowedOptions[] = {
    // mode and device
    {"client", Arguments::Any}, {"tls-client", Arguments::Any}, {"pull", Arguments::Any},
    {"dev", Arguments::Words}, {"dev-type", Arguments::Words}, {"topology", Arguments::Any},
    {"tun-ipv6", Arguments::Any}, {"disable-dco", Arguments::Any}, {"lladdr", Arguments::Any},
    {"ifconfig", Arguments::Any}, {"ifconfig-ipv6", Arguments::Any}, {"ifconfig-nowarn", Arguments::Any},
    // the server and the way there (a client's own end only as the system
    // chooses it: "lport 0", see wordsRefusal; bind and local would let a
    // profile take a port of its choosing as root, for its port option
    // names the local port too)
    {"remote", Arguments::Words}, {"proto", Arguments::Words}, {"proto-force", Arguments::Any},
    {"port", Arguments::Any}, {"rport", Arguments::Any}, {"lport", Arguments::Words},
    {"nobind", Arguments::Any}, {"bind-dev", Arguments::Any}, {"float", Arguments::Any},
    {"mark", Arguments::Any}, // the helper gives its own after the profile, which wins
    {"remote-random", Arguments::Any}, {"remote-random-hostname", Arguments::Any},
    {"resolv-retry", Arguments::Any}, {"connect-retry", Arguments::Any}, {"connect-retry-max", Arguments::Any},
    {"connect-timeout", Arguments::Any}, {"server-poll-timeout", Arguments::Any},
    {"explicit-exit-notify", Arguments::Any}, {"allow-pull-fqdn", Arguments::Any},
    {"http-proxy", Arguments::Words}, {"http-proxy-option", Arguments::Any},
    {"http-proxy-user-pass", Arguments::InlineOnly}, {"socks-proxy", Arguments::Words},
    // retries and time-outs of proxies that OpenVPN 2.6 still reads, and ignores
    {"http-proxy-retry", Arguments::Any}, {"socks-proxy-retry", Arguments::Any}, {"http-proxy-timeout", Arguments::Any},
    // trust in the server and the user's own credentials
    {"ca", Arguments::InlineOnly}, {"cert", Arguments::InlineOnly}, {"key", Arguments::InlineOnly},
    {"extra-certs", Arguments::InlineOnly}, {"pkcs12", Arguments::InlineOnly},
    {"crl-verify", Arguments::InlineOnly}, {"peer-fingerprint", Arguments::AnyOrInline},
    {"verify-hash", Arguments::Any},
    {"remote-cert-tls", Arguments::Any}, {"ns-cert-type", Arguments::Any}, {"remote-cert-ku", Arguments::Any}, {"remote-cert-eku", Arguments::Any},
    {"verify-x509-name", Arguments::Any}, {"x509-track", Arguments::Any},
    // (with a file, or inline, it is taken out: ruleOnArguments)
    {"auth-user-pass", Arguments::Any}, {"auth-nocache", Arguments::Any},
    {"auth-retry", Arguments::Words}, {"auth-token", Arguments::Any}, {"auth-token-user", Arguments::Any},
    // control channel protection and ciphers
    {"tls-auth", Arguments::InlineOnly}, {"tls-crypt", Arguments::InlineOnly},
    {"tls-crypt-v2", Arguments::InlineOnly}, {"key-direction", Arguments::Any},
    {"tls-version-min", Arguments::Any}, {"tls-version-max", Arguments::Any}, {"tls-cipher", Arguments::Any},
    {"tls-ciphersuites", Arguments::Any}, {"tls-groups", Arguments::Any}, {"tls-cert-profile", Arguments::Any},
    {"ecdh-curve", Arguments::Any}, {"cipher", Arguments::Any}, {"data-ciphers", Arguments::Any},
    {"data-ciphers-fallback", Arguments::Any}, {"ncp-ciphers", Arguments::Any}, {"auth", Arguments::Any},
    {"keying-material-exporter", Arguments::Any}, {"compat-mode", Arguments::Any},
    {"comp-lzo", Arguments::Any}, {"compress", Arguments::Any}, {"allow-compression", Arguments::Any},
    {"comp-noadapt", Arguments::Any},
    // timers, renegotiation and replay protection
    {"keepalive", Arguments::Any}, {"ping", Arguments::Any}, {"ping-restart", Arguments::Any},
    {"ping-exit", Arguments::Any}, {"ping-timer-rem", Arguments::Any}, {"inactive", Arguments::Any},
    {"session-timeout", Arguments::Any}, {"tls-exit", Arguments::Any},
    {"hand-window", Arguments::Any}, {"tran-window", Arguments::Any}, {"tls-timeout", Arguments::Any},
    {"reneg-sec", Arguments::Any}, {"reneg-bytes", Arguments::Any}, {"reneg-pkts", Arguments::Any},
    {"replay-window", Arguments::Any}, {"mute-replay-warnings", Arguments::Any}, {"no-replay", Arguments::Any},
    {"persist-key", Arguments::Any}, {"persist-tun", Arguments::Any}, {"persist-remote-ip", Arguments::Any},
    {"persist-local-ip", Arguments::Any},
    // packet sizes, buffers and how OpenVPN itself is scheduled
    {"tun-mtu", Arguments::Any}, {"tun-mtu-extra", Arguments::Any}, {"tun-mtu-max", Arguments::Any},
    {"link-mtu", Arguments::Any}, {"mssfix", Arguments::Any}, {"fragment", Arguments::Any},
    {"mtu-disc", Arguments::Any}, {"mtu-test", Arguments::Any},
    {"sndbuf", Arguments::Any}, {"rcvbuf", Arguments::Any}, {"txqueuelen", Arguments::Any},
    {"fast-io", Arguments::Any}, {"tcp-nodelay", Arguments::Any}, {"tcp-queue-limit", Arguments::Any},
    {"bcast-buffers", Arguments::Any}, {"shaper", Arguments::Any}, {"passtos", Arguments::Any},
    {"nice", Arguments::Any}, {"mlock", Arguments::Any},
    // routes and DNS (applied by OpenVPN and the client's own hooks)
    {"redirect-gateway", Arguments::Any}, {"redirect-private", Arguments::Any}, {"route", Arguments::Any},
    {"route-ipv6", Arguments::Any}, {"route-metric", Arguments::Any}, {"route-delay", Arguments::Any},
    {"route-gateway", Arguments::Any}, {"route-ipv6-gateway", Arguments::Any}, {"route-nopull", Arguments::Any},
    {"route-noexec", Arguments::Any}, {"ifconfig-noexec", Arguments::Any}, {"allow-recursive-routing", Arguments::Any},
    {"max-routes", Arguments::Any}, {"client-nat", Arguments::Any},
    {"block-ipv6", Arguments::Any}, {"dhcp-option", Arguments::Any}, {"dns", Arguments::Any},
    // when scripts would run, and when the tun device opens: nothing of the
    // profile's is run, and the helper's hooks do not depend on it
    {"up-delay", Arguments::Any}, {"up-restart", Arguments::Any}, {"down-pre", Arguments::Any},
    // what OpenVPN prints and tells the server, and options about options
    {"verb", Arguments::Any}, {"mute", Arguments::Any}, {"push-peer-info", Arguments::Any}, {"pull-filter", Arguments::Any},
    {"disable-occ", Arguments::Any},
    {"ignore-unknown-option", Arguments::Any}, {"setenv", Arguments::Any}, {"setenv-safe", Arguments::Any},
    {"script-security", Arguments::Any}, // its levels: ruleOnArguments
};

struct TakenOutOption
{
    const char *name;
    Redundancy redundancy;
};

// Options whose lines are always taken out of what OpenVPN gets.
constexpr TakenOutOption takenOutOptions[] = {
    // OpenVPN would give up root after its start, so the helper's hook could
    // no longer take the tunnel's DNS and routes off when the tunnel goes.
    {"user", Redundancy::PrivilegeDrop}, {"group", Redundancy::PrivilegeDrop},
    // Windows alone reads these; OpenVPN 2.6 on Linux refuses all but
    // route-method, which it ignores.
    {"allow-nonadmin", Redundancy::WindowsOnly}, {"block-outside-dns", Redundancy::WindowsOnly},
    {"dhcp-pre-release", Redundancy::WindowsOnly}, {"dhcp-release", Redundancy::WindowsOnly},
    {"dhcp-renew", Redundancy::WindowsOnly}, {"ip-win32", Redundancy::WindowsOnly},
    {"register-dns", Redundancy::WindowsOnly}, {"route-method", Redundancy::WindowsOnly},
    {"service", Redundancy::WindowsOnly}, {"show-net-up", Redundancy::WindowsOnly},
    {"tap-sleep", Redundancy::WindowsOnly}, {"win-sys", Redundancy::WindowsOnly},
    {"windows-driver", Redundancy::WindowsOnly},
    // Gone from OpenVPN 2.6, which refuses them, and nothing without them:
    // it always negotiates the data cipher with the server now, falling back
    // to the profile's cipher, and its ciphers have keys of one size.
    {"ncp-disable", Redundancy::Obsolete}, {"keysize", Redundancy::Obsolete},
};

template <typename Entry, qsizetype Size>
const Entry *entryNamed(const Entry (&table)[Size], const QByteArray &name)
{
    for (const Entry &entry : table) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

Ruling allowed()
{
    return {};
}

Ruling refused(Refusal refusal)
{
    Ruling ruling;
    ruling.kind = Ruling::Kind::Refused;
    ruling.refusal = refusal;
    return ruling;
}

Ruling takenOut(Redundancy redundancy, QByteArray replacement = {})
{
    Ruling ruling;
    ruling.kind = Ruling::Kind::TakenOut;
    ruling.redundancy = redundancy;
    ruling.replacement = std::move(replacement);
    return ruling;
}

QByteArray argument(const QByteArrayList &words, qsizetype position)
{
    return position < words.size() ? words[position] : QByteArray();
}

// For the options of Arguments::Words: whether the words after the name are
// allowed.
std::optional<Refusal> wordsRefusal(const QByteArrayList &words)
{
    const QByteArray &name = words.first();
    // A device OpenVPN makes for itself; one of another name could be another
    // program's device, which the run would take over as root (a numbered
    // tun or tap device becomes a new one, see ruleOnArguments).
    if (name == "dev")
        return argument(words, 1) == "tun" || argument(words, 1) == "tap" || argument(words, 1) == "null"
            ? std::nullopt
            : std::optional(Refusal::NotAllowed);
    // A client connects out; the server protocols would make OpenVPN listen,
    // named by proto or by a server's own protocol word.
    static const QByteArrayList clientProtocols = {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6",
                                                   "tcp-client", "tcp4-client", "tcp6-client"};
    if (name == "proto")
        return clientProtocols.contains(argument(words, 1)) ? std::nullopt : std::optional(Refusal::NotAllowed);
    if (name == "remote")
        return words.size() <= 3 || (words.size() == 4 && clientProtocols.contains(words[3]))
                   ? std::nullopt
                   : std::optional(Refusal::NotAllowed);
    if (name == "lport")
        return words == QByteArrayList{"lport", "0"} ? std::nullopt : std::optional(Refusal::NotAllowed);
    if (name == "dev-type")
        return argument(words, 1) == "tun" || argument(words, 1) == "tap" ? std::nullopt
                                                                            : std::optional(Refusal::NotAllowed);
    // "interact" would wait for a terminal the client does not have.
    if (name == "auth-retry")
        return argument(words, 1) == "none" || argument(words, 1) == "nointeract" ? std::nullopt
                                                                                    : std::optional(Refusal::NotAllowed);
    // The third word of a proxy names its credentials file; "auto" and
    // "auto-nct" would have OpenVPN ask a person for them, and as root
    // under systemd run its password prompt to do so.
    if (name == "http-proxy") {
        const QByteArray third = argument(words, 3);
        if (third == "auto" || third == "auto-nct")
            return Refusal::NotAllowed;
        return third.isEmpty() ? std::nullopt : std::optional(Refusal::UsesLocalFiles);
    }
    // socks-proxy
    return argument(words, 3).isEmpty() ? std::nullopt : std::optional(Refusal::UsesLocalFiles);
}

// Variables a configuration may set with setenv. OpenVPN hands its variables
// to every program it runs, the helper's hook included, so a name such as
// LD_PRELOAD would run code; these are OpenVPN's own switches, settings other
// OpenVPN clients read from profiles, and peer information (IV_, UV_).
bool isHarmlessVariable(const QByteArray &name)
{
    static const QByteArrayList known = {"FORWARD_COMPATIBLE", "GENERIC_CONFIG", "SERVER_POLL_TIMEOUT",
                                         "REMOTE_RANDOM_HOSTNAME", "CLIENT_CERT", "PUSH_PEER_INFO",
                                         "ALLOW_PASSWORD_SAVE"};
    return known.contains(name) || name.startsWith("IV_") || name.startsWith("UV_");
}

// The scripts that profiles for Linux desktops name to put the pushed DNS
// servers in place (Debian's resolvconf script and update-systemd-resolved),
// which the helper's own hook does instead.
bool isDnsScript(const QByteArrayList &words)
{
    if (words.size() != 2)
        return false;
    // OpenVPN splits the command at blanks again; its first word is the program.
    const QByteArray program = words[1].simplified().split(' ').first();
    const QByteArray fileName = program.mid(program.lastIndexOf('/') + 1);
    static const QByteArrayList dnsScripts = {"update-resolv-conf", "update-resolv-conf.sh",
                                              "update-systemd-resolved", "update-systemd-resolved.sh"};
    return dnsScripts.contains(fileName);
}

// The ruling for the options whose ruling depends on their arguments beyond
// what an allowed option may carry; nullopt for every other option.
std::optional<Ruling> ruleOnArguments(const QByteArrayList &words, bool isInline)
{
    const QByteArray &name = words.first();
    // A numbered device (tun0) could be another program's persistent one,
    // which a run as root would take over: OpenVPN makes its own instead,
    // of the same type, and the helper learns its name from OpenVPN.
    static const QRegularExpression numberedDevice(QStringLiteral("^(tun|tap)[0-9]+$"));
    if (name == "dev" && !isInline && words.size() == 2)
        if (const QRegularExpressionMatch match = numberedDevice.match(QString::fromLatin1(words[1])); match.hasMatch())
            return takenOut(Redundancy::DeviceName, "dev " + match.captured(1).toLatin1());
    // Gone from OpenVPN 2.6, which refuses it; 2 was the only method left.
    if (name == "key-method" && !isInline)
        return words == QByteArrayList{"key-method", "2"} ? takenOut(Redundancy::Obsolete) : refused(Refusal::NotAllowed);
    if (name == "up" || name == "down")
        return isInline || !isDnsScript(words) ? refused(Refusal::RunsProgram) : takenOut(Redundancy::DnsScript);
    // Levels 0 and 1 allow no program but OpenVPN's own network commands;
    // above them OpenVPN may run the profile's scripts, which are all gone
    // by then (the helper sets the level of its own hooks itself).
    if (name == "script-security" && !isInline)
        return argument(words, 1) == "0" || argument(words, 1) == "1" ? allowed()
                                                                        : takenOut(Redundancy::ScriptPermission);
    // The client hands over the service's own user name and password, on
    // the command line after the profile; the profile's file, or its inline
    // credentials, would be something else.
    if (name == "auth-user-pass" && (isInline || words.size() > 1))
        return takenOut(Redundancy::OwnCredentials);
    if (name == "setenv" && !isInline && words.size() >= 2) {
        if (words[1] == "PATH")
            return takenOut(Redundancy::ScriptSearchPath);
        if (!isHarmlessVariable(words[1]))
            return refused(Refusal::SetsProgramEnvironment);
    }
    return std::nullopt;
}

// An InlineOnly option given a file name: taken out beside its inline block
// (which OpenVPN would otherwise take or leave by their order), else the
// profile lacks that file's content.
Ruling ruleOnFileForm(const QByteArrayList &words, bool inConnectionBlock, const OvpnOptionRules::Context &context)
{
    const QByteArray &name = words.first();
    if (!context.inlineBlocks.contains(name))
        return refused(Refusal::Incomplete);
    if (name == "tls-auth" && words.size() > 2) {
        // "tls-auth ta.key 1" also sets the key's direction, which the inline
        // block alone does not: that much stays. (A connection block has no
        // key-direction of its own to keep it in.)
        const QByteArray direction = words[2];
        if (words.size() > 3 || (direction != "0" && direction != "1") || inConnectionBlock)
            return refused(Refusal::NotAllowed);
        return takenOut(Redundancy::InlineDuplicate, "key-direction " + direction);
    }
    return takenOut(Redundancy::InlineDuplicate);
}

} // namespace

Ruling OvpnOptionRules::rule(const QByteArrayList &words, const OvpnSyntax::Option &option, const Context &context)
{
    const bool isInline = option.isInline;
    const QByteArray &name = words.first();
    if (const TakenOutOption *taken = entryNamed(takenOutOptions, name))
        return takenOut(taken->redundancy);
    if (const std::optional<Ruling> ruling = ruleOnArguments(words, isInline))
        return *ruling;
    const AllowedOption *allowedOne = entryNamed(allowedOptions, name);
    if (!allowedOne)
        return refused(Refusal::NotAllowed);
    if (isInline)
        return allowedOne->arguments == Arguments::InlineOnly || allowedOne->arguments == Arguments::AnyOrInline
                   ? allowed()
                   : refused(Refusal::NotAllowed);
    switch (allowedOne->arguments) {
    case Arguments::Any:
    case Arguments::AnyOrInline:
        return allowed();
    case Arguments::InlineOnly:
        return ruleOnFileForm(words, option.inConnectionBlock, context);
    case Arguments::Words:
        if (const std::optional<Refusal> refusal = wordsRefusal(words))
            return refused(*refusal);
        return allowed();
    }
    return refused(Refusal::NotAllowed);
}

QString OvpnOptionRules::phrase(Refusal refusal)
{
    switch (refusal) {
    case Refusal::RunsProgram:
        return QStringLiteral("asks OpenVPN to run a program");
    case Refusal::UsesLocalFiles:
        return QStringLiteral("asks OpenVPN to use files or keys on this computer");
    case Refusal::SetsProgramEnvironment:
        return QStringLiteral("asks OpenVPN to change the environment of the programs it runs");
    case Refusal::Incomplete:
        return QStringLiteral("names a file where its content belongs");
    case Refusal::NotAllowed:
        break;
    }
    return QStringLiteral("uses an option this app does not allow");
}

QString OvpnOptionRules::phrase(Redundancy redundancy)
{
    switch (redundancy) {
    case Redundancy::DnsScript:
        return QStringLiteral("a script for the tunnel's DNS, which this app puts in place itself");
    case Redundancy::ScriptPermission:
        return QStringLiteral("a permission for scripts, of which none is run");
    case Redundancy::ScriptSearchPath:
        return QStringLiteral("the search path of scripts, of which none is run");
    case Redundancy::OwnCredentials:
        return QStringLiteral("credentials of the profile's own; the service's VPN user name and password are used");
    case Redundancy::PrivilegeDrop:
        return QStringLiteral("OpenVPN keeps the rights it needs to take the tunnel's settings off again");
    case Redundancy::WindowsOnly:
        return QStringLiteral("an option for Windows only");
    case Redundancy::InlineDuplicate:
        return QStringLiteral("a file in place of the data the profile holds inline");
    case Redundancy::DeviceName:
        return QStringLiteral("a device of its own name; OpenVPN makes a new device of that type");
    case Redundancy::Obsolete:
        return QStringLiteral("an option OpenVPN 2.6 no longer has");
    }
    return {};
}
