#pragma once

#include <QString>
#include <QTemporaryDir>

// The system's nft program as the helper finds it (/usr/sbin/nft), mounted
// over in this test's own mount namespace by a script the test steers: while
// told to fail, every call that reads rules (`nft -f`, as the helper calls
// it) fails as nft does when it has no file descriptor left; a call marked to
// hang waits 10 seconds first. Everything else, and every call otherwise,
// goes to a copy of the real nft made before the mount. Gone with the object.
class ControlledNft
{
public:
    ControlledNft();
    ~ControlledNft();

    bool isMounted() const { return m_mounted; }

    // From now on (until told otherwise) the helper's calls fail.
    void setFailing(bool failing);
    // How many of the helper's calls have failed so far.
    int failedCalls() const;
    // The helper's next call waits 10 seconds before it does its work.
    void hangNextCall();
    // Whether the hanging call has begun its wait, and whether it has ended
    // (its work done).
    bool hangBegan() const;
    bool hangEnded() const;

private:
    QString path(const char *name) const;

    QTemporaryDir m_folder;
    bool m_mounted = false;
};
