/*
 * Settles the renderer in three stages, cheapest first: the environment, then a kept line for this
 * display, then a blocking probe. The verdict file is what links one run to the next: `choose`
 * reads it, and both the blocking probe and the background one started by `recheck` end in `keep`,
 * which rewrites it. The expected order is `choose`, `apply`, then `recheck` with the same Choice,
 * whose source decides what the latter two do.
 */
#include "scenegraphsetup.h"

#include "openglrendererprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtDebug>

namespace {

// Kept verdicts: "<display>\t<renderer name>\t<reason>" per line, the most
// recent first; a few displays at most (the desktop, a remote session).
constexpr int keptDisplays = 8;
// No field may contain this character, or the line would split into more than three; `oneLine`
// sees to that on writing.
constexpr QChar separator = QLatin1Char('\t');

struct KeptLine
{
    QString display;
    SceneGraphChoice::Renderer renderer;
    QString reason;
};

QList<KeptLine> readKept(const QString &path)
{
    QList<KeptLine> kept;
    QFile file(path);
    // A file that cannot be opened, as on the very first start, reads as no verdicts, which leads
    // `choose` to the probe.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return kept;
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(separator);
        // A malformed line or an unknown renderer name is skipped on its own; the other displays
        // keep their verdicts.
        if (fields.size() != 3)
            continue;
        if (const auto renderer = SceneGraphChoice::fromName(fields[1]))
            kept.append({fields[0], *renderer, fields[2]});
    }
    return kept;
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == separator || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

SceneGraphSetup::Options SceneGraphSetup::Options::forThisRun()
{
    Options options;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.verdictFile = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                              .filePath(QStringLiteral("tavrinvpn/renderer"));
    const QString platform = QGuiApplication::platformName();
    const QString displayVariable =
        platform.startsWith(QLatin1String("wayland")) ? QStringLiteral("WAYLAND_DISPLAY") : QStringLiteral("DISPLAY");
    // The key joins platform, display and machine id, as in "xcb :0 <id>". The id separates
    // machines that share a cache folder and use the same display name.
    options.display = platform + QLatin1Char(' ') + options.environment.value(displayVariable) + QLatin1Char(' ')
                      + QString::fromLatin1(QSysInfo::machineUniqueId());
    options.probeProgram = QCoreApplication::applicationFilePath();
    return options;
}

SceneGraphSetup::SceneGraphSetup(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

SceneGraphSetup::~SceneGraphSetup() = default;

SceneGraphSetup::Choice SceneGraphSetup::choose()
{
    if (SceneGraphChoice::userNamesRenderer(m_options.environment))
        return {SceneGraphChoice::Renderer::QtDefault, Choice::Source::User, {}};
    for (const KeptLine &line : readKept(m_options.verdictFile)) {
        if (line.display == m_options.display)
            return {line.renderer, Choice::Source::Kept, line.reason};
    }
    const Verdict verdict = probe();
    // A probe without an answer is kept too, as Software with its problem as the reason; later
    // starts use it until a recheck replaces it.
    keep(verdict);
    return {verdict.renderer, Choice::Source::Probe, verdict.reason};
}

void SceneGraphSetup::apply(const Choice &choice)
{
    if (choice.source == Choice::Source::User) {
        qInfo().noquote() << "Renderer: the one QT_QUICK_BACKEND or QSG_RHI_BACKEND names";
        return;
    }
    // Only Software needs a call: Qt's default is what results from leaving the graphics API
    // unset.
    if (choice.renderer == SceneGraphChoice::Renderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qInfo().noquote() << "Renderer:"
                      << (choice.renderer == SceneGraphChoice::Renderer::Software ? "Qt Quick's software renderer"
                                                                                   : "Qt's default")
                      << "(" + choice.finding
                             + (choice.source == Choice::Source::Kept ? QStringLiteral(", found at an earlier start")
                                                                      : QString())
                             + ")";
}

bool SceneGraphSetup::recheck(const Choice &choice)
{
    // A Probe choice is already fresh and a User choice has no verdict. `m_recheck` is never
    // reset, so one object rechecks at most once.
    if (choice.source != Choice::Source::Kept || m_recheck)
        return false;
    m_recheck = std::make_unique<OpenGlRendererProbe>(m_options.probeProgram);
    // Connected before the start, so that no answer can be missed. The answer changes only the
    // file, not the renderer already in use.
    connect(m_recheck.get(), &OpenGlRendererProbe::answered, this, [this] {
        keep(verdictOf(*m_recheck));
        emit rechecked();
    });
    m_recheck->start(m_options.probeTimeLimitMs);
    return true;
}

SceneGraphSetup::Verdict SceneGraphSetup::probe()
{
    OpenGlRendererProbe probe(m_options.probeProgram);
    probe.start(m_options.probeTimeLimitMs);
    // Blocks until the probe is done; `verdictOf` may read its result only after that.
    probe.waitForAnswer();
    return verdictOf(probe);
}

SceneGraphSetup::Verdict SceneGraphSetup::verdictOf(const OpenGlRendererProbe &probe) const
{
    const SceneGraphChoice::Renderer renderer = SceneGraphChoice::forOpenGl(probe.renderer());
    return {renderer, probe.renderer() ? QStringLiteral("OpenGL renderer: ") + *probe.renderer() : probe.problem()};
}

void SceneGraphSetup::keep(const Verdict &verdict) const
{
    // Read afresh instead of reusing what `choose` saw, so that lines other runs wrote in the
    // meantime are carried over.
    QList<KeptLine> kept = readKept(m_options.verdictFile);
    // Removing before prepending leaves one line per display, the newest in front. With eight
    // other displays kept, the new line makes nine and the last one is dropped.
    kept.removeIf([this](const KeptLine &line) { return line.display == m_options.display; });
    kept.prepend({m_options.display, verdict.renderer, verdict.reason});
    if (kept.size() > keptDisplays)
        kept.resize(keptDisplays);

    QDir().mkpath(QFileInfo(m_options.verdictFile).absolutePath());
    // QSaveFile replaces the target only on commit, so a failed write leaves the earlier verdicts
    // in place and readers never meet a half-written file.
    QSaveFile file(m_options.verdictFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning().noquote() << "Renderer: cannot keep the verdict in" << m_options.verdictFile << ":"
                             << file.errorString();
        return;
    }
    for (const KeptLine &line : std::as_const(kept)) {
        file.write((oneLine(line.display) + separator + SceneGraphChoice::name(line.renderer) + separator
                    + oneLine(line.reason) + QLatin1Char('\n'))
                       .toUtf8());
    }
    // Write errors also surface here, which is why the single writes go unchecked. A failure costs
    // only the kept verdict; this run's choice stands.
    if (!file.commit())
        qWarning().noquote() << "Renderer: cannot keep the verdict in" << m_options.verdictFile << ":"
                             << file.errorString();
}
