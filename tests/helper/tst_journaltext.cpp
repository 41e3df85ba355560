// How text from a caller or a profile is written into the helper's journal:
// nothing in it may end a line, forge another or steer the terminal.
#include "journaltext.h"

#include <QtTest>

// Feeds strings to journalText and compares each result with the exact text expected. Qt Test runs
// the function ending in _data first, then calls the test once for each row it added. Printable
// text, whatever its script, must come through unchanged.
class JournalTextTest : public QObject
{
    Q_OBJECT

private slots:
    void escapesWhatIsNotPrintable_data();
    void escapesWhatIsNotPrintable();
};

void JournalTextTest::escapesWhatIsNotPrintable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // In the expected literals "\\x0d" is four visible characters, a backslash and "x0d", not a
    // carriage return.
    const auto row = [](const char *name, const QString &text, const char *logged) {
        QTest::newRow(name) << text << QString::fromUtf8(logged);
    };
    row("a host name as it is", QStringLiteral("nl-ams-01.vpn.example"), "nl-ams-01.vpn.example");
    row("letters of other scripts and emoji", QString::fromUtf8("sérveur-東京-🚀"), "sérveur-東京-🚀");
    row("carriage return", QStringLiteral("a\rrun 1 for uid 0 starts"), "a\\x0drun 1 for uid 0 starts");
    row("line feed and tab", QStringLiteral("a\nb\tc"), "a\\x0ab\\x09c");
    row("terminal escape", QStringLiteral("\x1b[2Kx"), "\\x1b[2Kx");
    // Joined from pieces because in one literal "\x00b" would read as the single character 0x0b.
    row("NUL and DEL", QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f"), "a\\x00b\\x7f");
    row("C1 control (next line)", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), "a\\x85b");
    row("line and paragraph separators", QStringLiteral("a") + QChar(0x2028) + QChar(0x2029), "a\\u{2028}\\u{2029}");
    row("bidirectional override and isolate", QChar(0x202E) + QStringLiteral("abc") + QChar(0x2066),
        "\\u{202e}abc\\u{2066}");
    row("zero-width space and byte order mark", QChar(0x200B) + QStringLiteral("a") + QChar(0xFEFF),
        "\\u{200b}a\\u{feff}");
    // Half a surrogate pair has no valid UTF-8 form; the rocket above is a whole pair and stays.
    row("lone surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), "a\\u{d800}b");
    // The input already holds a backslash and "x0d"; doubled, it differs from an escaped carriage
    // return.
    row("backslash doubled, so that no escape is forged", QStringLiteral("a\\x0db"), "a\\\\x0db");
}

void JournalTextTest::escapesWhatIsNotPrintable()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(journalText(text), logged);
}

QTEST_GUILESS_MAIN(JournalTextTest)
#include "tst_journaltext.moc"
