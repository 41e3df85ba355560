#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <optional>

// Asks which OpenGL renderer Qt would draw with on this display (its
// GL_RENDERER name), in a process of its own: the client's executable started
// with `argument`, which makes a GL context the way Qt Quick would and prints
// the name. Loading a GL driver takes tens of milliseconds, and Mesa's
// llvmpipe maps tens of megabytes that would stay in the client for the whole
// run though it then draws without OpenGL.
class OpenGlRendererProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr char argument[] = "--probe-opengl-renderer";

    // The probe process: makes an offscreen OpenGL context and prints
    // "opengl-renderer <name>", or "no-opengl" when none can be made.
    static int answer(int &argc, char **argv);

    // `program` is started with `argument`: the client's executable.
    explicit OpenGlRendererProbe(QString program, QObject *parent = nullptr);
    ~OpenGlRendererProbe() override;

    // Starts the probe; `answered` follows once, also when it fails or gives
    // no answer within `timeLimitMs` (then it is ended).
    void start(int timeLimitMs);
    // Blocks until the started probe has answered or its time is up.
    void waitForAnswer();

    bool hasAnswered() const { return m_answered; }
    // The renderer's name; nothing when there is no OpenGL or no answer.
    const std::optional<QString> &renderer() const { return m_renderer; }
    // Why there is no renderer, for the console; empty with a renderer.
    const QString &problem() const { return m_problem; }

signals:
    void answered();

private:
    void finish(std::optional<QString> renderer, const QString &problem);
    void readAnswer();

    QString m_program;
    QProcess m_process;
    QTimer m_timeLimit;
    bool m_answered = false;
    std::optional<QString> m_renderer;
    QString m_problem;
};
