#include "ovpnconfigcheck.h"

#include <QByteArrayList>
#include <QList>

#include <optional>
#include <utility>

namespace {

// OpenVPN reads configuration lines into 256-byte buffers. A longer line is an
// error at the top level but is silently cut into pieces inside an inline
// block, where a piece could pass for the closing tag. A line of at most this
// many bytes is read whole everywhere, its newline included.
constexpr qsizetype longestLine = 254;

enum class Danger {
    RunsProgram,
    LoadsCode,
    UsesLocalFiles,
    SetsProgramEnvironment,
    LeavesAppControl,
    PrintsMessages,
};

// Completes "it asks OpenVPN to ...".
QString phrase(Danger danger)
{
    switch (danger) {
    case Danger::RunsProgram:
        return QStringLiteral("run a program");
    case Danger::LoadsCode:
        return QStringLiteral("load outside code");
    case Danger::UsesLocalFiles:
        return QStringLiteral("use files or keys on this computer");
    case Danger::SetsProgramEnvironment:
        return QStringLiteral("change the environment of the programs it runs");
    case Danger::LeavesAppControl:
        return QStringLiteral("run outside this app's control");
    case Danger::PrintsMessages:
        break;
    }
    return QStringLiteral("print messages of the server's choosing");
}

struct Finding
{
    const char *option; // from the tables below, never from the configuration
    Danger danger;
};

// Options refused in every form, inline blocks included.
constexpr Finding refusedOptions[] = {
    {"up", Danger::RunsProgram},
    {"down", Danger::RunsProgram},
    {"route-up", Danger::RunsProgram},
    {"route-pre-down", Danger::RunsProgram},
    {"ipchange", Danger::RunsProgram},
    {"tls-verify", Danger::RunsProgram},
    {"tls-crypt-v2-verify", Danger::RunsProgram},
    {"auth-user-pass-verify", Danger::RunsProgram},
    {"client-connect", Danger::RunsProgram},
    {"client-disconnect", Danger::RunsProgram},
    {"client-crresponse", Danger::RunsProgram},
    {"learn-address", Danger::RunsProgram},
    {"iproute", Danger::RunsProgram}, // replaces the ip command OpenVPN runs
    {"win-sys", Danger::RunsProgram}, // the folder route.exe and netsh.exe are run from
    {"plugin", Danger::LoadsCode},
    {"engine", Danger::LoadsCode},
    {"providers", Danger::LoadsCode},
    {"pkcs11-providers", Danger::LoadsCode},
    // Without pkcs11-providers these load p11-kit's proxy module and reach the
    // user's own tokens.
    {"pkcs11-id", Danger::LoadsCode},
    {"pkcs11-id-management", Danger::LoadsCode},
    {"show-pkcs11-ids", Danger::LoadsCode},
    {"config", Danger::UsesLocalFiles},
    {"cd", Danger::UsesLocalFiles},
    {"chroot", Danger::UsesLocalFiles},
    {"log", Danger::UsesLocalFiles},
    {"log-append", Danger::UsesLocalFiles},
    {"writepid", Danger::UsesLocalFiles},
    {"status", Danger::UsesLocalFiles},
    {"tmp-dir", Danger::UsesLocalFiles},
    {"replay-persist", Danger::UsesLocalFiles},
    {"ifconfig-pool-persist", Danger::UsesLocalFiles},
    {"client-config-dir", Danger::UsesLocalFiles},
    {"tls-export-cert", Danger::UsesLocalFiles},
    {"capath", Danger::UsesLocalFiles},
    {"genkey", Danger::UsesLocalFiles},
    {"dev-node", Danger::UsesLocalFiles}, // a device path opened as root
    {"cryptoapicert", Danger::UsesLocalFiles}, // a certificate and key from the user's own store
    {"daemon", Danger::LeavesAppControl},
    {"inetd", Danger::LeavesAppControl},
    {"syslog", Danger::LeavesAppControl}, // takes OpenVPN's output away from the client
    {"management", Danger::LeavesAppControl},
    {"management-client", Danger::LeavesAppControl},
    {"management-client-auth", Danger::LeavesAppControl},
    {"management-client-group", Danger::LeavesAppControl},
    {"management-client-pf", Danger::LeavesAppControl},
    {"management-client-user", Danger::LeavesAppControl},
    {"management-external-cert", Danger::LeavesAppControl},
    {"management-external-key", Danger::LeavesAppControl},
    {"management-forget-disconnect", Danger::LeavesAppControl},
    {"management-hold", Danger::LeavesAppControl},
    {"management-log-cache", Danger::LeavesAppControl},
    {"management-query-passwords", Danger::LeavesAppControl},
    {"management-query-proxy", Danger::LeavesAppControl},
    {"management-query-remote", Danger::LeavesAppControl},
    {"management-signal", Danger::LeavesAppControl},
    {"management-up-down", Danger::LeavesAppControl},
    // Its lines land in the output the client reads to follow the tunnel.
    {"echo", Danger::PrintsMessages},
};

// An option whose argument at `position` names a file OpenVPN opens. The
// client gives OpenVPN only the configuration and the credentials file, so
// such a name can only point at something else on this computer (and
// auth-user-pass or a proxy's credentials file would even be sent out). The
// same contents given inline are data.
struct FileArgument
{
    const char *option;
    qsizetype position;
    bool takesInlineData;
    QByteArrayList notFiles; // values at that position that name no file
};

const QList<FileArgument> &fileArguments()
{
    static const QList<FileArgument> arguments = {
        {"ca", 1, true, {}},
        {"cert", 1, true, {}},
        {"key", 1, true, {}},
        {"dh", 1, true, {"none"}},
        {"extra-certs", 1, true, {}},
        {"pkcs12", 1, true, {}},
        {"secret", 1, true, {}},
        {"crl-verify", 1, true, {}},
        {"tls-auth", 1, true, {}},
        {"tls-crypt", 1, true, {}},
        {"tls-crypt-v2", 1, true, {}},
        {"auth-gen-token-secret", 1, true, {}},
        {"auth-user-pass", 1, true, {}},
        {"http-proxy-user-pass", 1, true, {}},
        {"askpass", 1, false, {}},
        {"http-proxy", 3, false, {"auto", "auto-nct"}},
        {"socks-proxy", 3, false, {}},
        {"port-share", 3, false, {}},
    };
    return arguments;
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

    for (const Finding &refused : refusedOptions) {
        if (name == refused.option)
            return refused;
    }
    // Levels 0 and 1 allow no program but OpenVPN's own network commands.
    if (name == "script-security" && (isInline || words.size() < 2 || (words[1] != "0" && words[1] != "1")))
        return Finding{"script-security", Danger::RunsProgram};
    if (name == "setenv" && (isInline || (words.size() >= 2 && !isHarmlessVariable(words[1]))))
        return Finding{"setenv", Danger::SetsProgramEnvironment};
    for (const FileArgument &argument : fileArguments()) {
        if (name != argument.option)
            continue;
        const bool namesFile = isInline
            ? !argument.takesInlineData && argument.position == 1
            : argument.position < words.size() && !words[argument.position].isEmpty()
                && !argument.notFiles.contains(words[argument.position]);
        if (namesFile)
            return Finding{argument.option, Danger::UsesLocalFiles};
    }
    return std::nullopt;
}

QString refused(const QString &reason)
{
    return QStringLiteral("This server's configuration was refused: %1.").arg(reason);
}

QString refused(const Finding &finding)
{
    return refused(
        QStringLiteral("it asks OpenVPN to %1 (%2)").arg(phrase(finding.danger), QLatin1StringView(finding.option)));
}

// OpenVPN's blanks: C isspace, and the NUL that ends its line.
bool isBlank(char c)
{
    return c == '\0' || c == ' ' || (c >= '\t' && c <= '\r');
}

enum class LineSyntax { Readable, UnclosedQuote, StrayBackslash };

struct LineWords
{
    QByteArrayList words;
    LineSyntax syntax = LineSyntax::Readable;
};

// Splits a line into words as OpenVPN's option parser does. A word that
// starts with '"' or '\'' is quoted, and its closing quote ends it even when
// another character follows at once. Outside single quotes a backslash keeps
// a following '\\', '"' or blank literally and anything else after it is an
// error. '#' or ';' where a word would start begins a comment, escaped or not.
LineWords wordsOf(const QByteArray &line)
{
    enum class State { BetweenWords, Plain, DoubleQuoted, SingleQuoted };
    LineWords result;
    State state = State::BetweenWords;
    bool escaping = false;
    QByteArray word;
    // The position past the end stands for the NUL that ends OpenVPN's line.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const char in = i < line.size() ? line[i] : '\0';
        if (!escaping && in == '\\' && state != State::SingleQuoted) {
            escaping = true;
            continue;
        }
        char out = '\0';
        bool wordEnds = false;
        switch (state) {
        case State::BetweenWords:
            if (isBlank(in))
                break;
            if (in == '#' || in == ';')
                return result;
            if (!escaping && in == '"') {
                state = State::DoubleQuoted;
            } else if (!escaping && in == '\'') {
                state = State::SingleQuoted;
            } else {
                out = in;
                state = State::Plain;
            }
            break;
        case State::Plain:
            if (!escaping && isBlank(in))
                wordEnds = true;
            else
                out = in;
            break;
        case State::DoubleQuoted:
            if (!escaping && in == '"')
                wordEnds = true;
            else
                out = in;
            break;
        case State::SingleQuoted:
            if (in == '\'')
                wordEnds = true;
            else
                out = in;
            break;
        }
        if (wordEnds) {
            result.words.append(std::exchange(word, {}));
            state = State::BetweenWords;
        }
        if (escaping && out != '\0' && out != '\\' && out != '"' && !isBlank(out)) {
            result.syntax = LineSyntax::StrayBackslash;
            return result;
        }
        escaping = false;
        if (out != '\0')
            word.append(out);
    }
    if (state == State::DoubleQuoted || state == State::SingleQuoted)
        result.syntax = LineSyntax::UnclosedQuote;
    else if (state != State::BetweenWords) // a backslash right at the end of the line
        result.syntax = LineSyntax::StrayBackslash;
    return result;
}

// OpenVPN ends an inline block at the first line that, past leading blanks,
// starts with the closing tag; the rest of that line is ignored.
qsizetype closingLine(const QByteArrayList &lines, const QByteArray &closingTag, qsizetype from, qsizetype end)
{
    for (qsizetype index = from; index < end; ++index) {
        const QByteArray &line = lines[index];
        qsizetype start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        if (QByteArrayView(line).sliced(start).startsWith(closingTag))
            return index;
    }
    return end;
}

// The refusal for the options on lines [first, end), or empty. A <connection>
// block's body is options again and is read the same way, as OpenVPN does.
QString refusalIn(const QByteArrayList &lines, qsizetype first, qsizetype end)
{
    for (qsizetype index = first; index < end; ++index) {
        const qsizetype lineNumber = index + 1;
        LineWords line = wordsOf(lines[index]);
        if (line.syntax == LineSyntax::UnclosedQuote)
            return refused(QStringLiteral("line %1 has a quote that is never closed").arg(lineNumber));
        if (line.syntax == LineSyntax::StrayBackslash)
            return refused(QStringLiteral("line %1 has a backslash OpenVPN does not accept").arg(lineNumber));
        if (line.words.isEmpty())
            continue;

        QByteArray &name = line.words.first();
        if (name.size() >= 3 && name.startsWith("--"))
            name.remove(0, 2);
        const bool opensBlock = line.words.size() == 1 && name.startsWith('<') && name.endsWith('>');
        if (!opensBlock) {
            if (const std::optional<Finding> finding = findingFor(line.words, false))
                return refused(*finding);
            continue;
        }

        const QByteArray blockName = name.sliced(1, name.size() - 2);
        const qsizetype closing = closingLine(lines, "</" + blockName + '>', index + 1, end);
        if (closing == end)
            return refused(QStringLiteral("the block that starts on line %1 is never closed").arg(lineNumber));
        if (blockName == "connection") {
            const QString inside = refusalIn(lines, index + 1, closing);
            if (!inside.isEmpty())
                return inside;
        } else if (const std::optional<Finding> finding = findingFor({blockName}, true)) {
            return refused(*finding);
        }
        index = closing;
    }
    return {};
}

QString refusalOf(const QString &ovpnText);
} // namespace

OvpnConfigCheck::Verdict OvpnConfigCheck::check(const QString &ovpnText)
{
    return {refusalOf(ovpnText), 1};
}

namespace {
QString refusalOf(const QString &ovpnText)
{
    // OpenVPN splits lines at '\n' only; a '\r' is a blank within the line.
    QByteArrayList lines = ovpnText.toUtf8().split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // OpenVPN's line ends at a NUL; what follows it on the line is never read.
        if (lines[index].contains('\0'))
            return refused(QStringLiteral("line %1 contains a null character").arg(index + 1));
        if (lines[index].size() > longestLine)
            return refused(QStringLiteral("line %1 is longer than OpenVPN accepts").arg(index + 1));
    }
    // OpenVPN skips a UTF-8 byte order mark at the start of the file.
    if (lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);
    return refusalIn(lines, 0, lines.size());
}
} // namespace
