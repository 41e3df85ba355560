/*
 * Stateless decisions behind the choice of renderer, together with its spelling as text. `name`
 * and `fromName` must stay inverse, because SceneGraphSetup writes its verdict file with one and
 * reads it back with the other.
 */
#include "scenegraphchoice.h"

#include <QStringList>

bool SceneGraphChoice::userNamesRenderer(const QProcessEnvironment &environment)
{
    // Qt itself ignores both when they are empty.
    return !environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty()
           || !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty();
}

bool SceneGraphChoice::isSoftwareRasterizer(const QString &openGlRenderer)
{
    static const QStringList softwareNames{QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                           QStringLiteral("swrast"), QStringLiteral("software rasterizer")};
    for (const QString &name : softwareNames) {
        // A substring match, since drivers add details around the name: "llvmpipe (LLVM, 256
        // bits)" still counts as software.
        if (openGlRenderer.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SceneGraphChoice::Renderer SceneGraphChoice::forOpenGl(const std::optional<QString> &openGlRenderer)
{
    // The empty optional is tested first, which makes both dereferences valid. A blank string
    // counts as no answer.
    if (!openGlRenderer || openGlRenderer->trimmed().isEmpty() || isSoftwareRasterizer(*openGlRenderer))
        return Renderer::Software;
    return Renderer::QtDefault;
}

QString SceneGraphChoice::name(Renderer renderer)
{
    return renderer == Renderer::Software ? QStringLiteral("software") : QStringLiteral("default");
}

std::optional<SceneGraphChoice::Renderer> SceneGraphChoice::fromName(const QString &name)
{
    if (name == QLatin1String("software"))
        return Renderer::Software;
    if (name == QLatin1String("default"))
        return Renderer::QtDefault;
    // Unknown text gives no renderer rather than a default, so `readKept` can drop the line.
    return std::nullopt;
}
