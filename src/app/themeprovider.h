#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The process-wide holder of the theme mode. Everything that draws in a
// theme-dependent way listens to themeChanged.
class ThemeProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(bool dark READ isDark NOTIFY themeChanged)

public:
    explicit ThemeProvider(QObject *parent = nullptr);

    bool isDark() const { return m_dark; }

    // Sets dark mode when isDark is true, light mode otherwise, and notifies
    // every listener even when the mode did not change.
    Q_INVOKABLE void toggleTheme(bool isDark);

signals:
    void themeChanged();

private:
    bool m_dark = false;
};
