/*
 * Stores the mode before emitting themeChanged, so directly connected listeners read the new
 * value.
 */
#include "themeprovider.h"

ThemeProvider::ThemeProvider(QObject *parent)
    : QObject(parent)
{
}

void ThemeProvider::toggleTheme(bool isDark)
{
    m_dark = isDark;
    emit themeChanged();
}
