#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>

// How OpenVPN 2.6 reads a configuration file: lines, blanks, words with their
// quoting and escapes, comments, inline blocks and <connection> blocks. The
// profile check reads profiles with it, and so does whatever else must read
// them as OpenVPN will.
namespace OvpnSyntax {

// OpenVPN's blanks: C isspace, and the NUL that ends its line.
bool isBlank(char c);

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
LineWords wordsOf(const QByteArray &line);

// The text's lines as OpenVPN splits them (its UTF-8 encoding at each line feed).
QByteArrayList linesOf(const QString &text);
// Takes a UTF-8 byte order mark off the first line, as OpenVPN skips it.
void skipByteOrderMark(QByteArrayList &lines);

// One option as OpenVPN reads it.
struct Option
{
    qsizetype line = 0;     // the index of its line (of an inline block, its opening tag's)
    qsizetype lastLine = 0; // the index of its last line (of an inline block, its closing tag's)
    QByteArrayList words;   // its name first ("--" taken off), then its arguments
    bool isInline = false;  // an inline block (<ca>...</ca>): `words` is its name alone
    bool inConnectionBlock = false; // one of a <connection> block's options
};

// The words of the option OpenVPN takes it for: "setenv opt <option ...>" is
// that option, merely not fatal when unknown; an inline block is its name.
QByteArrayList optionWords(const Option &option);

// A line OpenVPN could not read, which ends the reading.
struct Flaw
{
    enum class Kind { None, UnclosedQuote, StrayBackslash, UnclosedBlock };
    Kind kind = Kind::None;
    qsizetype line = 0; // the index of the line (for a block, of its opening line)
};

// Hands `visit` every option of `lines` in order: the options inside a
// <connection> block as options of their own, every other inline block as
// one option whose lines are its data. Stops when `visit` returns false, or
// at the first line OpenVPN could not read, which it returns.
Flaw forEachOption(const QByteArrayList &lines, const std::function<bool(const Option &)> &visit);

} // namespace OvpnSyntax
