#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// Files of this test's own view of the system (its mount namespace, see
// tests/support/as-root-in-private-network) covered with content of the
// test's, as the helper it starts sees them too: /etc/resolv.conf,
// /etc/nsswitch.conf, /etc/hosts. Uncovered when the object goes.
class SystemFileCovers
{
public:
    ~SystemFileCovers();

    // Bind-mounts a file holding `content` over `target`; false when it cannot.
    bool cover(const QString &target, const QByteArray &content);

private:
    QTemporaryDir m_folder;
    QStringList m_covered;
};
