#pragma once

#include <QString>
#include <QUrl>

// Opens an address in the user's default browser and says whether it could.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool open(const QUrl &url) = 0;
};

// The desktop's own browser, or the program the user named instead.
class DesktopUrlLauncher : public UrlLauncher
{
public:
    // `browserProgram`: run with the address as its only argument, without a
    // shell; empty: the desktop's default browser.
    explicit DesktopUrlLauncher(const QString &browserProgram = {});

    bool open(const QUrl &url) override;

private:
    QString m_browserProgram;
};
