#include "screen.h"

#include <QMetaEnum>

Screen::Screen(Kind kind, AppContext &context, QVariant argument, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_context(context)
    , m_argument(std::move(argument))
{
}

Screen::~Screen()
{
    // The view goes first, while every property it binds to is still intact.
    delete m_view.data();
}

QString Screen::kindName() const
{
    if (m_kind == Kind::Dialog)
        return QStringLiteral("Dialog");
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(int(m_kind))) + QStringLiteral("Screen");
}

void Screen::setView(QObject *view)
{
    m_view = view;
}
