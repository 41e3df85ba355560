#include "appcontext.h"

#include <QQmlEngine>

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
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

AppContext *AppContext::fromEngine(QQmlEngine *engine)
{
    return engine ? engine->property(engineProperty).value<AppContext *>() : nullptr;
}
