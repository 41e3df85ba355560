#pragma once

#include "scenegraphchoice.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class OpenGlRendererProbe;

// Chooses Qt Quick's renderer for the run before the first window is made
// (SceneGraphChoice): the user's, where the environment names one; else the
// one for what the OpenGL probe finds on this display. The probe's verdict is
// kept per display in the user's cache folder, so that only the first start
// on a display waits for the probe (a GL driver loaded in a process of its
// own, tens of milliseconds); later starts take the kept verdict at once and
// ask the probe again after their first frame, for the start after.
class SceneGraphSetup : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QProcessEnvironment environment;
        // Where the verdicts are kept, one line per display.
        QString verdictFile;
        // Which display this run draws on: the verdicts' key.
        QString display;
        // Started with OpenGlRendererProbe::argument.
        QString probeProgram;
        int probeTimeLimitMs = 5000;

        // This run's: the process environment, the user's cache folder, the
        // platform and display the application object connected to, the
        // client's own executable. Needs the application object.
        static Options forThisRun();
    };

    struct Choice
    {
        enum class Source {
            User,  // the environment names the renderer: Qt's choice stands
            Probe, // the probe's answer at this start
            Kept,  // the verdict kept from an earlier start, which `recheck` confirms
        };
        SceneGraphChoice::Renderer renderer = SceneGraphChoice::Renderer::QtDefault;
        Source source = Source::User;
        // What the probe found, for the console.
        QString finding;
    };

    explicit SceneGraphSetup(Options options, QObject *parent = nullptr);
    ~SceneGraphSetup() override;

    // The renderer for this run; waits for the probe when no verdict is kept
    // for the display.
    Choice choose();
    // Makes Qt Quick draw with it (before the first window) and says so on
    // the console.
    static void apply(const Choice &choice);

    // Asks the probe again in the background when the choice was a kept
    // verdict, and keeps its answer for the next start; `rechecked` follows.
    // False when there is nothing to recheck.
    bool recheck(const Choice &choice);

signals:
    void rechecked();

private:
    struct Verdict
    {
        SceneGraphChoice::Renderer renderer;
        QString reason;
    };
    Verdict probe();
    Verdict verdictOf(const OpenGlRendererProbe &probe) const;
    void keep(const Verdict &verdict) const;

    Options m_options;
    std::unique_ptr<OpenGlRendererProbe> m_recheck;
};
