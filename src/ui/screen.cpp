/*
 * Carries a screen through its end: discard() switches it off at once and leaves the deletion of
 * view and screen to the event loop, while answers still on their way check m_active.
 */
#include "screen.h"

#include "app/appcontext.h"
#include "session/sessionstore.h"

#include <QMetaEnum>
#include <QTimer>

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

void Screen::discard()
{
    m_active = false;
    for (QTimer *timer : findChildren<QTimer *>())
        timer->stop();
    end();
    if (m_view)
        m_view->deleteLater();
    deleteLater();
}

void Screen::withSession(std::function<void(SessionStore &)> then)
{
    m_context.session()->obtain(this, [this, then = std::move(then)](SessionStore &store) {
        // Checked when the store arrives, because a discarded screen still exists until its
        // deferred deletion.
        if (m_active)
            then(store);
    });
}

QString Screen::kindName() const
{
    // Kind::Login gives "LoginScreen", but a dialog gets no suffix.
    if (m_kind == Kind::Dialog)
        return QStringLiteral("Dialog");
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(int(m_kind))) + QStringLiteral("Screen");
}

void Screen::setView(QObject *view)
{
    m_view = view;
}
