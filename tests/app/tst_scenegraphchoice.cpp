/*
 * Checks how the client settles on a Qt Quick renderer: by the name OpenGL reports, by the user's
 * environment, or by a verdict kept from an earlier start. The plain rules of SceneGraphChoice are
 * run over tables of strings. SceneGraphSetup is driven with a shell script as its probe, so a
 * test can set the answer and count the runs; choose() comes first, and its result is what
 * recheck() is given. Script, answer, run log and verdict file live in one temporary directory per
 * StandInProbe, so setups made from the same object share their kept verdicts. The last test runs
 * the client's own program instead.
 */
#include "app/openglrendererprobe.h"
#include "app/scenegraphchoice.h"
#include "app/scenegraphsetup.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets the enum travel through the test tables as a QVariant; the macro belongs outside any
// namespace.
Q_DECLARE_METATYPE(SceneGraphChoice::Renderer)

namespace {

using Renderer = SceneGraphChoice::Renderer;
using Source = SceneGraphSetup::Choice::Source;

// A stand-in for the client's probe mode: it notes each run in `runs` and
// then does what the file `answer` holds (a shell command).
struct StandInProbe
{
    // Declared first because the paths below are initialised from it in order of declaration. Its
    // destructor removes the directory with everything the test wrote.
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("probe"));
    QString answer = dir.filePath(QStringLiteral("answer"));
    QString runs = dir.filePath(QStringLiteral("runs"));

    StandInProbe()
    {
        // The run is noted before the answer is carried out, so a probe that crashes or hangs is
        // counted too. The answer is sourced with '.', not started as a child, so "exit 3" or
        // "kill -SEGV $$" ends the probe process itself.
        writeScript(program, "#!/bin/sh\n"
                             "[ \"$1\" = --probe-opengl-renderer ] || exit 64\n"
                             "echo run >>'" + QFile::encodeName(runs) + "'\n"
                             ". '" + QFile::encodeName(answer) + "'\n");
    }
    // Works in the middle of a test as well: the script reads the answer file anew at each run, so
    // the next probe gives the new answer.
    void answerWith(const QByteArray &command) const
    {
        QFile file(answer);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(command + '\n');
    }
    int runCount() const
    {
        // The log does not exist until the first run, and a file that cannot be opened counts as 0
        // runs.
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    SceneGraphSetup::Options options(const QString &display = QStringLiteral("xcb :1 machine")) const
    {
        SceneGraphSetup::Options options;
        // An empty environment, not the system's, so a QT_QUICK_BACKEND set where the tests run
        // cannot turn a choice into the user's.
        options.environment = QProcessEnvironment();
        options.verdictFile = dir.filePath(QStringLiteral("cache/tavrinvpn/renderer"));
        options.display = display;
        options.probeProgram = program;
        options.probeTimeLimitMs = 2000;
        return options;
    }
};

} // namespace

// Which renderer the client draws with: Qt Quick's software renderer where
// OpenGL is only a software rasteriser, Qt's default on a GPU, the user's
// where the environment names one.
class SceneGraphChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void rendererForTheOpenGlRenderer_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<Renderer>("expected");
        const auto gpu = Renderer::QtDefault;
        const auto software = Renderer::Software;
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << software;
        QTest::newRow("llvmpipe upper case") << "LLVMPIPE (LLVM 12.0.0, 128 bits)" << software;
        QTest::newRow("softpipe") << "softpipe" << software;
        QTest::newRow("swrast") << "swrast" << software;
        QTest::newRow("old Mesa software") << "Software Rasterizer" << software;
        // virgl passes on the host's renderer in parentheses, and that inner name decides:
        // LLVMPIPE gives software here, the Intel name below gives the GPU.
        QTest::newRow("virgl over llvmpipe") << "virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))" << software;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << gpu;
        // A GPU driver that compiles with LLVM is no software rasteriser.
        QTest::newRow("AMD") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << gpu;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << gpu;
        QTest::newRow("virgl over a GPU") << "virgl (Mesa Intel(R) Xe Graphics (TGL GT2))" << gpu;
        QTest::newRow("empty name") << "" << software;
    }
    void rendererForTheOpenGlRenderer()
    {
        QFETCH(QString, renderer);
        QFETCH(Renderer, expected);
        QCOMPARE(SceneGraphChoice::forOpenGl(renderer), expected);
    }

    void noOpenGlDrawsWithTheSoftwareRenderer()
    {
        QCOMPARE(SceneGraphChoice::forOpenGl(std::nullopt), Renderer::Software);
    }

    void theEnvironmentNamesTheRenderer_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("named");
        QTest::newRow("nothing") << QString() << QString() << false;
        QTest::newRow("software") << "QT_QUICK_BACKEND" << "software" << true;
        QTest::newRow("rhi") << "QT_QUICK_BACKEND" << "rhi" << true;
        // A variable that is set but empty names no renderer, the same as one that is not set.
        QTest::newRow("empty backend") << "QT_QUICK_BACKEND" << "" << false;
        QTest::newRow("opengl") << "QSG_RHI_BACKEND" << "opengl" << true;
        QTest::newRow("vulkan") << "QSG_RHI_BACKEND" << "vulkan" << true;
        QTest::newRow("empty rhi") << "QSG_RHI_BACKEND" << "" << false;
        QTest::newRow("unrelated") << "QT_QPA_PLATFORM" << "xcb" << false;
    }
    void theEnvironmentNamesTheRenderer()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(bool, named);
        QProcessEnvironment environment;
        if (!variable.isEmpty())
            environment.insert(variable, value);
        QCOMPARE(SceneGraphChoice::userNamesRenderer(environment), named);
    }

    // What the user names stands: no probe runs and nothing is kept.
    void aNamedRendererIsLeftAlone()
    {
        StandInProbe probe;
        // The probe would say software while the test expects QtDefault, so an answer taken from
        // it would show in the renderer as well as in the run count.
        probe.answerWith("echo 'opengl-renderer llvmpipe (LLVM 15.0.6, 256 bits)'");
        SceneGraphSetup::Options options = probe.options();
        options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi"));
        const SceneGraphSetup::Choice choice = SceneGraphSetup(options).choose();
        QCOMPARE(choice.source, Source::User);
        QCOMPARE(choice.renderer, Renderer::QtDefault);
        QCOMPARE(probe.runCount(), 0);
        QVERIFY(!QFile::exists(options.verdictFile));
    }

    // The first start on a display waits for the probe and keeps its
    // verdict; the next takes the kept verdict without waiting and asks the
    // probe again after its first frame, for the start after.
    void theVerdictIsKeptPerDisplayAndRechecked()
    {
        StandInProbe probe;
        probe.answerWith("echo 'opengl-renderer llvmpipe (LLVM 15.0.6, 256 bits)'");
        // This setup is a temporary and gone after the line, so a later one can learn the verdict
        // only from the file.
        SceneGraphSetup::Choice first = SceneGraphSetup(probe.options()).choose();
        QCOMPARE(first.source, Source::Probe);
        QCOMPARE(first.renderer, Renderer::Software);
        QVERIFY(first.finding.contains(QStringLiteral("llvmpipe")));
        QCOMPARE(probe.runCount(), 1);

        // The display got a GPU meanwhile: this start still takes the kept
        // verdict, the recheck finds the GPU for the next.
        probe.answerWith("echo 'opengl-renderer Mesa Intel(R) UHD Graphics 620 (KBL GT2)'");
        // Kept in a variable because the recheck finishes later: the object has to live until it
        // emits rechecked.
        SceneGraphSetup second(probe.options());
        const SceneGraphSetup::Choice kept = second.choose();
        QCOMPARE(kept.source, Source::Kept);
        QCOMPARE(kept.renderer, Renderer::Software);
        QCOMPARE(probe.runCount(), 1);
        // Connected before recheck() starts the probe, so the signal cannot be missed.
        QSignalSpy rechecked(&second, &SceneGraphSetup::rechecked);
        QVERIFY(second.recheck(kept));
        QVERIFY(rechecked.wait());
        QCOMPARE(probe.runCount(), 2);

        const SceneGraphSetup::Choice third = SceneGraphSetup(probe.options()).choose();
        QCOMPARE(third.source, Source::Kept);
        QCOMPARE(third.renderer, Renderer::QtDefault);
        QVERIFY(third.finding.contains(QStringLiteral("Intel")));

        // Another display has a verdict of its own; the first one's stays.
        probe.answerWith("echo no-opengl");
        const SceneGraphSetup::Choice other = SceneGraphSetup(probe.options(QStringLiteral("xcb :2 machine"))).choose();
        QCOMPARE(other.source, Source::Probe);
        QCOMPARE(other.renderer, Renderer::Software);
        // The first display still has its GPU verdict and needs no probe for it. The total
        // therefore stays at 3: the first start, the recheck and the other display.
        QCOMPARE(SceneGraphSetup(probe.options()).choose().renderer, Renderer::QtDefault);
        QCOMPARE(probe.runCount(), 3);
    }

    void aChoiceFromTheProbeIsNotRechecked()
    {
        StandInProbe probe;
        probe.answerWith("echo 'opengl-renderer softpipe'");
        SceneGraphSetup setup(probe.options());
        const SceneGraphSetup::Choice choice = setup.choose();
        QCOMPARE(choice.source, Source::Probe);
        // The verdict was found during this very start, so recheck() declines and the run count
        // stays at 1.
        QVERIFY(!setup.recheck(choice));
        QCOMPARE(probe.runCount(), 1);
    }

    // Without an answer naming a GPU the client draws with the software
    // renderer, which draws everywhere; the verdict is kept like any other.
    void aProbeWithoutAnAnswerMeansTheSoftwareRenderer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("finding");
        QTest::newRow("no OpenGL") << QByteArray("echo no-opengl") << "no OpenGL context";
        // The script ends with exit code 0 and has printed something, but a line that is neither
        // of the probe's answers does not count as one.
        QTest::newRow("driver lines only") << QByteArray("echo 'libGL error: failed to load driver'")
                                           << "gave no answer";
        QTest::newRow("failure") << QByteArray("exit 3") << "exit code 3";
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << "crashed";
        // exec puts sleep in the place of the shell, so ending the probe process ends the sleep
        // too and leaves no child behind.
        QTest::newRow("hangs") << QByteArray("exec sleep 30") << "no answer in time";
    }
    void aProbeWithoutAnAnswerMeansTheSoftwareRenderer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, finding);
        StandInProbe probe;
        probe.answerWith(answer);
        SceneGraphSetup::Options options = probe.options();
        // Only the hanging row uses up this limit; it waits half a second instead of the two from
        // options().
        options.probeTimeLimitMs = 500;
        const SceneGraphSetup::Choice choice = SceneGraphSetup(options).choose();
        QCOMPARE(choice.renderer, Renderer::Software);
        QVERIFY2(choice.finding.contains(finding), qPrintable(choice.finding));
        // A second setup with the same options finds the verdict in the file, which shows that
        // failures are kept too and do not cost a probe at each start.
        QCOMPARE(SceneGraphSetup(options).choose().source, Source::Kept);
    }

    void aProbeThatCannotStartMeansTheSoftwareRenderer()
    {
        StandInProbe probe;
        SceneGraphSetup::Options options = probe.options();
        options.probeProgram = probe.dir.filePath(QStringLiteral("missing"));
        const SceneGraphSetup::Choice choice = SceneGraphSetup(options).choose();
        QCOMPARE(choice.renderer, Renderer::Software);
        QVERIFY2(choice.finding.contains(QStringLiteral("could not be started")), qPrintable(choice.finding));
    }

    // The client's own probe on the tests' virtual display, which has no GPU:
    // Mesa draws there in software.
    void theClientsProbeFindsTheSoftwareRasteriserOfTheTestDisplay()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (the README's test command provides Xvfb)");
        OpenGlRendererProbe probe(QStringLiteral(CLIENT_PROGRAM));
        probe.start(30000);
        probe.waitForAnswer();
        QVERIFY(probe.hasAnswered());
        // Either a renderer name or the lack of an OpenGL context is a proper answer here. A crash
        // or a timeout would also leave no name and so pass as software in the last check, which
        // is why the problem is looked at first.
        QVERIFY2(probe.renderer() || probe.problem().contains(QStringLiteral("no OpenGL context")),
                 qPrintable(probe.problem()));
        QCOMPARE(SceneGraphChoice::forOpenGl(probe.renderer()), Renderer::Software);
    }
};

QTEST_MAIN(SceneGraphChoiceTest)
#include "tst_scenegraphchoice.moc"
