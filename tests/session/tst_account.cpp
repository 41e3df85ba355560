// The signed-in account as the session store keeps it: the one reading of the
// stored service id, and the sign-out's keys and their order.
#include "session/account.h"
#include "session/sessionstore.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

class AccountTest : public QObject
{
    Q_OBJECT

private slots:
    // The reading has three outcomes: a number, 0 when there is no service, and nothing at all
    // when the text is malformed. A missing key and "0" both give 0, so callers can tell "no
    // service" from "unreadable".
    void storedServiceIdIsReadAsADecimal_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: none stored
        QTest::addColumn<QVariant>("read");   // invalid: not a decimal integer

        QTest::newRow("none stored") << QVariant() << QVariant(qint64(0));
        QTest::newRow("57") << QVariant(QStringLiteral("57")) << QVariant(qint64(57));
        QTest::newRow("0 means none") << QVariant(QStringLiteral("0")) << QVariant(qint64(0));
        QTest::newRow("a sign") << QVariant(QStringLiteral("+12")) << QVariant(qint64(12));
        // An empty QString still makes a valid QVariant, so empty text really is stored here. It
        // counts as malformed, unlike the missing key in the first row.
        QTest::newRow("empty") << QVariant(QString()) << QVariant();
        QTest::newRow("letters after digits") << QVariant(QStringLiteral("12a")) << QVariant();
        QTest::newRow("blank before") << QVariant(QStringLiteral(" 12")) << QVariant();
        QTest::newRow("hex") << QVariant(QStringLiteral("0x1F")) << QVariant();
        QTest::newRow("a fraction") << QVariant(QStringLiteral("1.0")) << QVariant();
        // Twenty digits exceed the 64-bit maximum of 9223372036854775807. The value is rejected,
        // not cut down to fit.
        QTest::newRow("beyond 64 bits") << QVariant(QStringLiteral("99999999999999999999")) << QVariant();
    }

    void storedServiceIdIsReadAsADecimal()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, read);
        TestServices services;
        services.seed([&](SessionStore &store) {
            if (stored.isValid())
                store.set(SessionKey::serviceId, stored.toString());
        });
        // Turns the table's invalid variant into an empty optional, so that 0 and "not a number"
        // stay different in the comparison.
        const std::optional<qint64> expected = read.isValid() ? std::optional(read.toLongLong()) : std::nullopt;
        QCOMPARE(Account::storedServiceId(services.session), expected);
    }

    void signOutRemovesTheFourKeysInOrderAndKeepsTheRest()
    {
        TestServices services;
        // Ten keys are stored: the four that sign-out removes and six that must survive it. Their
        // order here differs from the removal order, so the expected order cannot come from the
        // seeding.
        services.seed([](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
            store.set(SessionKey::email, QStringLiteral("ana@example.com"));
            store.set(SessionKey::userId, QStringLiteral("7"));
            store.set(SessionKey::serviceId, QStringLiteral("57"));
            store.set(SessionKey::serverId, 12);
            store.set(SessionKey::isConnected, 1);
            store.set(SessionKey::duration, 125);
            store.set(SessionKey::previousServerId, 11);
            store.set(SessionKey::numberOfServices, 2);
            store.set(SessionKey::darkMode, true);
        });
        // Created after the seeding, so the changes made there are not recorded.
        QSignalSpy changed(&services.session, &SessionStore::changed);

        Account::signOut(services.session);

        QStringList order;
        // The first argument of each signal is the name of the key that changed, which turns the
        // recording into a list of keys in order.
        for (const QList<QVariant> &signal : changed)
            order.append(signal.first().toString());
        // The whole list is compared, so an extra key, a repeated one or a different order fails
        // as well as a missing one.
        QCOMPARE(order, QStringList({"accesstoken", "serverid", "serviceid", "isconnected"}));
        const SessionStore &store = services.session;
        // A key that had been removed would yield an empty optional, which never equals a plain
        // value. Each comparison therefore proves both that the key is there and that its value is
        // unchanged.
        QCOMPARE(store.value(SessionKey::email), QStringLiteral("ana@example.com"));
        QCOMPARE(store.value(SessionKey::userId), QStringLiteral("7"));
        QCOMPARE(store.value(SessionKey::duration), 125);
        QCOMPARE(store.value(SessionKey::previousServerId), 11);
        QCOMPARE(store.value(SessionKey::numberOfServices), 2);
        QCOMPARE(store.value(SessionKey::darkMode), true);
    }
};

// These tests show nothing on screen, so the main without a GUI is enough and no display is
// needed.
QTEST_GUILESS_MAIN(AccountTest)
#include "tst_account.moc"
