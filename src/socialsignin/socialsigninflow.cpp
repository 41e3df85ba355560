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
