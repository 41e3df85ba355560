/*
 * Reads an OpenVPN profile by cutting text into lines, lines into words and words into options,
 * which a visitor receives in order. forEachOption passes the whole list to optionsIn, which
 * splits each line it reaches with wordsOf and calls itself for the inside of a connection block.
 * A visitor's wish to stop travels through one shared flag, an unreadable line as a returned Flaw.
 * Line indexes count from the start of the full list at either depth.
 */
#include "ovpnsyntax.h"

#include <utility>

namespace {

// OpenVPN ends an inline block at the first line that, past leading blanks,
// starts with the closing tag; the rest of that line is ignored.
qsizetype closingLine(const QByteArrayList &lines, const QByteArray &closingTag, qsizetype from, qsizetype end)
{
    for (qsizetype index = from; index < end; ++index) {
        const QByteArray &line = lines[index];
        qsizetype start = 0;
        while (start < line.size() && OvpnSyntax::isBlank(line[start]))
            ++start;
        if (QByteArrayView(line).sliced(start).startsWith(closingTag))
            return index;
    }
    return end;
}

// The options on lines [first, end); see forEachOption.
OvpnSyntax::Flaw optionsIn(const QByteArrayList &lines, qsizetype first, qsizetype end, bool inConnectionBlock,
                           const std::function<bool(const OvpnSyntax::Option &)> &visit, bool *stopped)
{
    using OvpnSyntax::Flaw;
    for (qsizetype index = first; index < end && !*stopped; ++index) {
        OvpnSyntax::LineWords line = OvpnSyntax::wordsOf(lines[index]);
        // Options above this line have been visited by now, so a caller must check the returned
        // Flaw before relying on what its visitor gathered.
        if (line.syntax == OvpnSyntax::LineSyntax::UnclosedQuote)
            return {Flaw::Kind::UnclosedQuote, index};
        if (line.syntax == OvpnSyntax::LineSyntax::StrayBackslash)
            return {Flaw::Kind::StrayBackslash, index};
        if (line.words.isEmpty())
            continue;

        QByteArray &name = line.words.first();
        if (name.size() >= 3 && name.startsWith("--"))
            name.remove(0, 2);
        const bool opensBlock = line.words.size() == 1 && name.startsWith('<') && name.endsWith('>');
        if (!opensBlock) {
            *stopped = !visit({index, index, line.words, false, inConnectionBlock});
            continue;
        }

        // One character cannot be both '<' and '>', so the name has at least two and the length
        // here is never negative.
        const QByteArray blockName = name.sliced(1, name.size() - 2);
        // The search stops at this range's end, so a block inside a connection block has to close
        // before that one does.
        const qsizetype closing = closingLine(lines, "</" + blockName + '>', index + 1, end);
        if (closing == end)
            return {Flaw::Kind::UnclosedBlock, index};
        if (blockName == "connection") {
            if (const Flaw inside = optionsIn(lines, index + 1, closing, true, visit, stopped); inside.kind != Flaw::Kind::None)
                return inside;
        } else {
            *stopped = !visit({index, closing, {blockName}, true, inConnectionBlock});
        }
        index = closing;
    }
    return {};
}

} // namespace

// Empty text gives one empty line, so skipByteOrderMark, which needs a first line, can take any
// result of this.
QByteArrayList OvpnSyntax::linesOf(const QString &text)
{
    // OpenVPN splits lines at '\n' only; a '\r' is a blank within the line.
    return text.toUtf8().split('\n');
}

void OvpnSyntax::skipByteOrderMark(QByteArrayList &lines)
{
    // OpenVPN skips a UTF-8 byte order mark at the start of the file.
    if (lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);
}

bool OvpnSyntax::isBlank(char c)
{
    // '\t' to '\r' are the codes 9 to 13. Comparing them directly keeps the locale out, and the
    // bytes of a multi-byte UTF-8 character are never blanks.
    return c == '\0' || c == ' ' || (c >= '\t' && c <= '\r');
}

OvpnSyntax::LineWords OvpnSyntax::wordsOf(const QByteArray &line)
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
            // An escaped blank between words is skipped too and its backslash vanishes with it;
            // inside a word the blank is kept.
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
            // A closing quote appends even an empty word, so "" counts as an argument.
            result.words.append(std::exchange(word, {}));
            state = State::BetweenWords;
        }
        if (escaping && out != '\0' && out != '\\' && out != '"' && !isBlank(out)) {
            result.syntax = LineSyntax::StrayBackslash;
            return result;
        }
        escaping = false;
        // NUL stands for nothing to add, so the position past the end puts no character into an
        // open quote; the state left over reports it below.
        if (out != '\0')
            word.append(out);
    }
    if (state == State::DoubleQuoted || state == State::SingleQuoted)
        result.syntax = LineSyntax::UnclosedQuote;
    else if (state != State::BetweenWords) // a backslash right at the end of the line
        result.syntax = LineSyntax::StrayBackslash;
    return result;
}

QByteArrayList OvpnSyntax::optionWords(const Option &option)
{
    QByteArrayList words = option.words;
    // "setenv opt remote host 1194" becomes "remote host 1194"; with nothing after "opt" it stays
    // a setenv.
    if (!option.isInline && words.size() > 2 && words[0] == "setenv" && words[1] == "opt")
        words.remove(0, 2);
    return words;
}

OvpnSyntax::Flaw OvpnSyntax::forEachOption(const QByteArrayList &lines, const std::function<bool(const Option &)> &visit)
{
    // A stop and a full reading both return Kind::None, so a visitor that stops must itself note
    // that it did.
    bool stopped = false;
    return optionsIn(lines, 0, lines.size(), false, visit, &stopped);
}
