#pragma once

#include <QUrl>

// Opens an address in the user's default browser and says whether it could.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool open(const QUrl &url) = 0;
};

// The desktop's own browser.
class DesktopUrlLauncher : public UrlLauncher
{
public:
    bool open(const QUrl &url) override;
};
