#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// Which of Qt Quick's renderers the client draws with. Where OpenGL is only
// a software rasteriser (virtual machines, remote desktops, a virtual
// display), Qt Quick's default OpenGL path rasterises every frame on the CPU
// through Mesa, at several times the processor time and memory of Qt Quick's
// own software renderer for the same window; there the client takes the
// software renderer. On a real GPU it keeps Qt's default.
namespace SceneGraphChoice {

enum class Renderer {
    QtDefault, // Qt chooses (OpenGL on Linux)
    Software,  // Qt Quick's software renderer
};

// The user named a renderer in the environment (QT_QUICK_BACKEND or
// QSG_RHI_BACKEND with a value): then Qt's choice is left alone.
bool userNamesRenderer(const QProcessEnvironment &environment);

// Mesa's software rasterisers by their GL_RENDERER names: llvmpipe, softpipe
// and swrast (named "Software Rasterizer" by older Mesa).
bool isSoftwareRasterizer(const QString &openGlRenderer);

// The renderer for what the OpenGL probe found: the GL_RENDERER of the
// display, or nothing when no OpenGL context could be made or the probe gave
// no answer. Only a renderer known to be drawn by a GPU keeps Qt's default:
// the software renderer draws everywhere.
Renderer forOpenGl(const std::optional<QString> &openGlRenderer);

// "software" or "default", as the choice is kept and logged.
QString name(Renderer renderer);
std::optional<Renderer> fromName(const QString &name);

} // namespace SceneGraphChoice
