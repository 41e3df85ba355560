#include "openglrendererprobe.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdio>

namespace {
const QByteArray rendererPrefix = QByteArrayLiteral("opengl-renderer ");
const QByteArray noOpenGl = QByteArrayLiteral("no-opengl");
} // namespace

int OpenGlRendererProbe::answer(int &argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QOpenGLContext context;
    QOffscreenSurface surface;
    const char *renderer = nullptr;
    if (context.create()) {
        surface.setFormat(context.format());
        surface.create();
        if (context.makeCurrent(&surface))
            renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    }
    if (renderer)
        std::printf("%s%s\n", rendererPrefix.constData(), renderer);
    else
        std::printf("%s\n", noOpenGl.constData());
    return 0;
}

OpenGlRendererProbe::OpenGlRendererProbe(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
{
    m_process.setStandardErrorFile(QProcess::nullDevice()); // the GL driver's own chatter
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        m_process.kill();
        finish(std::nullopt, QStringLiteral("the OpenGL probe gave no answer in time"));
    });
    connect(&m_process, &QProcess::finished, this, &OpenGlRendererProbe::readAnswer);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(std::nullopt, QStringLiteral("the OpenGL probe could not be started: ") + m_process.errorString());
    });
}

OpenGlRendererProbe::~OpenGlRendererProbe()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void OpenGlRendererProbe::start(int timeLimitMs)
{
    m_timeLimit.start(timeLimitMs);
    m_process.start(m_program, {QString::fromLatin1(argument)}, QIODevice::ReadOnly);
}

void OpenGlRendererProbe::waitForAnswer()
{
    const QDeadlineTimer deadline(m_timeLimit.remainingTime());
    while (!m_answered && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_process.waitForFinished(int(deadline.remainingTime()));
    if (!m_answered) {
        m_timeLimit.stop();
        m_process.kill();
        finish(std::nullopt, QStringLiteral("the OpenGL probe gave no answer in time"));
    }
}

void OpenGlRendererProbe::readAnswer()
{
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        finish(std::nullopt, QStringLiteral("the OpenGL probe ended without an answer (%1)")
                                 .arg(m_process.exitStatus() == QProcess::CrashExit
                                          ? QStringLiteral("crashed")
                                          : QStringLiteral("exit code %1").arg(m_process.exitCode())));
        return;
    }
    // A driver may print lines of its own: the answer is the probe's line.
    const QList<QByteArray> lines = m_process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith(rendererPrefix) && trimmed.size() > rendererPrefix.size()) {
            finish(QString::fromUtf8(trimmed.mid(rendererPrefix.size())), {});
            return;
        }
        if (trimmed == noOpenGl) {
            finish(std::nullopt, QStringLiteral("no OpenGL context can be made on this display"));
            return;
        }
    }
    finish(std::nullopt, QStringLiteral("the OpenGL probe gave no answer"));
}

void OpenGlRendererProbe::finish(std::optional<QString> renderer, const QString &problem)
{
    if (m_answered)
        return;
    m_answered = true;
    m_timeLimit.stop();
    m_renderer = std::move(renderer);
    m_problem = problem;
    emit answered();
}
