#pragma once

#include <QString>
#include <QUrl>

class UrlLauncher;

// The provider's website as BASEURL names it ("https://provider.example"):
// the sign-up, password and legal pages that the screens open in the browser.
class Website
{
public:
    explicit Website(QString base = {});

    // The base without its leading "https://".
    QString host() const;
    // "https://" + host + path.
    QUrl page(const QString &path) const;
    // Opens the page in the user's browser. False when no website is
    // configured, there is no launcher, or the launcher could not open it.
    bool open(UrlLauncher *launcher, const QString &path) const;

private:
    QString m_base;
};
