/*
 * Stops a sign-in that still waits and joins configured addresses with paths.
 */
#include "socialsigninflow.h"

SocialSignInFlow::SocialSignInFlow(QObject *parent)
    : QObject(parent)
{
}

void SocialSignInFlow::abandon()
{
    m_listener.close();
    blockSignals(true);
    deleteLater();
}

QString SocialSignInFlow::below(const QString &address, const QString &path)
{
    QString base = address;
    // "base//" and "/token" give "base/token".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + path;
}
