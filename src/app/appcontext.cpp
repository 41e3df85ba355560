/*
 * Keeps the context as a dynamic property of the QML engine and returns it when QML asks for its
 * singleton, so attachTo() has to run before QML first uses App.
 */
#include "appcontext.h"

#include <QQmlEngine>
#include <QtDebug>

namespace {
constexpr char engineProperty[] = "tavrinvpnAppContext";
}

AppContext::AppContext(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void AppContext::attachTo(QQmlEngine *engine)
{
    engine->setProperty(engineProperty, QVariant::fromValue(this));
}

AppContext *AppContext::create(QQmlEngine *engine, QJSEngine *)
{
    AppContext *context = fromEngine(engine);
    if (!context) {
        qWarning() << "No application context is attached to this QML engine.";
        return nullptr;
    }
    // Without this the engine would own the singleton and delete an object that belongs to C++.
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

AppContext *AppContext::fromEngine(QQmlEngine *engine)
{
    return engine ? engine->property(engineProperty).value<AppContext *>() : nullptr;
}
