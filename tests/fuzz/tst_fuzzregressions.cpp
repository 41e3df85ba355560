#include "fuzzcheck.h"
#include "fuzztargets.h"

#include <QDir>
#include <QtTest>

#include <exception>
#include <string>

namespace {

// A check of a fuzz target that failed; in the fuzz build it aborts instead.
class BrokenInvariant : public std::exception
{
public:
    explicit BrokenInvariant(std::string what)
        : m_what(std::move(what))
    {
    }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

} // namespace

void fuzzInvariantBroken(const char *condition, const char *file, int line)
{
    throw BrokenInvariant(std::string(condition) + " (" + file + ':' + std::to_string(line) + ')');
}

// The files of one folder of a target's below fuzz/.
QStringList keptInputs(const char *target, const char *kept)
{
    const QDir folder(QStringLiteral(TAVRINVPN_FUZZ_DIR "/%1/%2").arg(QLatin1String(target), QLatin1String(kept)));
    QStringList paths;
    for (const QString &file : folder.entryList(QDir::Files, QDir::Name))
        paths.append(folder.filePath(file));
    return paths;
}

// Every input kept for a fuzz target, its seeds and the inputs that once
// broke its reader, passes the target's checks.
class FuzzRegressionsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyTargetHasSeeds()
    {
        for (const FuzzTargets::Target &target : FuzzTargets::all)
            QVERIFY2(!keptInputs(target.name, "corpus").isEmpty(), target.name);
    }
    void keptInputsPass_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        for (int target = 0; target < int(std::size(FuzzTargets::all)); ++target) {
            const char *name = FuzzTargets::all[target].name;
            for (const char *kept : {"corpus", "regressions"}) {
                for (const QString &path : keptInputs(name, kept))
                    QTest::addRow("%s/%s/%s", name, kept, qPrintable(QFileInfo(path).fileName())) << target << path;
            }
        }
    }
    void keptInputsPass()
    {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        try {
            FuzzTargets::all[target].run(input);
        } catch (const BrokenInvariant &broken) {
            QFAIL(broken.what());
        }
    }
};

QTEST_GUILESS_MAIN(FuzzRegressionsTest)
#include "tst_fuzzregressions.moc"
