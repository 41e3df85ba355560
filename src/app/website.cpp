/*
 * Builds https addresses from a base with or without the scheme and passes them to a launcher;
 * with an empty base nothing is opened.
 */
#include "website.h"

#include "urllauncher.h"

namespace {
const QString secureScheme = QStringLiteral("https://");
}

Website::Website(QString base)
    : m_base(std::move(base))
{
}

QString Website::host() const
{
    return m_base.startsWith(secureScheme) ? m_base.mid(secureScheme.size()) : m_base;
}

QUrl Website::page(const QString &path) const
{
    return QUrl(secureScheme + host() + path);
}

bool Website::open(UrlLauncher *launcher, const QString &path) const
{
    return !m_base.isEmpty() && launcher && launcher->open(page(path));
}
