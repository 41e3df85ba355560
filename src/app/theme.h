#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The colour roles of one theme. Screens use primary and onPrimary for their
// background gradients, secondary for progress indicators and dark list rows,
// and tertiary, inversePrimary and onInverseSurface for the theme switch.
struct ColorScheme
{
    Q_GADGET
    QML_VALUE_TYPE(colorScheme)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary)
    Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor onBackground MEMBER onBackground)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface)
    Q_PROPERTY(QColor onInverseSurface MEMBER onInverseSurface)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary)

public:
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;

    bool operator==(const ColorScheme &) const = default;
};

// Everything the application view takes from a theme: the window and top-bar
// look, the raised cards and rows, the message bar, the flag pictures' frame
// and placeholder, the pictures drawn for the theme, the two text sizes of
// the theme, and the colour scheme.
struct ThemeSettings
{
    Q_GADGET
    QML_VALUE_TYPE(themeSettings)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor windowBackground MEMBER windowBackground)
    Q_PROPERTY(QColor topBarBackground MEMBER topBarBackground)
    Q_PROPERTY(QColor topBarIcon MEMBER topBarIcon)
    Q_PROPERTY(QColor gradientBarIcon MEMBER gradientBarIcon)
    Q_PROPERTY(qreal topBarElevation MEMBER topBarElevation)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(QColor faintShadow MEMBER faintShadow)
    Q_PROPERTY(QColor rowShadow MEMBER rowShadow)
    Q_PROPERTY(QColor cardBackground MEMBER cardBackground)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder)
    Q_PROPERTY(QColor connectRipple MEMBER connectRipple)
    Q_PROPERTY(QColor messageBarBackground MEMBER messageBarBackground)
    Q_PROPERTY(QColor messageBarText MEMBER messageBarText)
    Q_PROPERTY(QColor flagFrame MEMBER flagFrame)
    Q_PROPERTY(QColor flagPlaceholderBackground MEMBER flagPlaceholderBackground)
    Q_PROPERTY(QColor flagPlaceholderIcon MEMBER flagPlaceholderIcon)
    Q_PROPERTY(QColor dialogBackground MEMBER dialogBackground)
    Q_PROPERTY(QColor dialogScrim MEMBER dialogScrim)
    Q_PROPERTY(QColor dialogActionText MEMBER dialogActionText)
    Q_PROPERTY(QColor menuBackground MEMBER menuBackground)
    Q_PROPERTY(QColor menuText MEMBER menuText)
    Q_PROPERTY(QUrl logo MEMBER logo)
    Q_PROPERTY(QUrl connectIcon MEMBER connectIcon)
    Q_PROPERTY(QUrl appleMark MEMBER appleMark)
    Q_PROPERTY(QUrl forwardArrow MEMBER forwardArrow)
    Q_PROPERTY(int displayLargeSize MEMBER displayLargeSize)
    Q_PROPERTY(bool displayLargeBold MEMBER displayLargeBold)
    Q_PROPERTY(int bodyLargeSize MEMBER bodyLargeSize)
    Q_PROPERTY(QColor bodyLargeColor MEMBER bodyLargeColor)
    Q_PROPERTY(ColorScheme scheme MEMBER scheme)

public:
    bool dark = false;
    QColor windowBackground;
    QColor topBarBackground;
    QColor topBarIcon; // the back arrow and the other icons on the top bar
    // The icons on a top bar that shows the primary gradient instead (settings).
    QColor gradientBarIcon;
    qreal topBarElevation = 0;
    // The drop shadow under the top bar, the service cards and the connect
    // button, and the fainter one under the server location tiles.
    QColor shadow;
    QColor faintShadow;
    QColor rowShadow; // under the square rows of the settings screen
    QColor cardBackground; // service cards, location tiles, the connect button
    QColor cardBorder;
    QColor connectRipple; // the rings around the connect button, in the blue of its arc
    QColor messageBarBackground;
    QColor messageBarText;
    QColor flagFrame; // keeps a flag's white parts apart from a white card
    QColor flagPlaceholderBackground; // in a flag's place while it loads or when it cannot
    QColor flagPlaceholderIcon;
    // Confirmation dialogs: a light card in both themes (their texts are dark
    // in both), over the dimmed window, with red button captions.
    QColor dialogBackground;
    QColor dialogScrim;
    QColor dialogActionText;
    // The open overflow menu and its white item texts.
    QColor menuBackground;
    QColor menuText;
    QUrl logo;
    QUrl connectIcon; // the power symbol on the connect button
    QUrl appleMark;   // on the "Apple" sign-in button, seen against the button's colour
    QUrl forwardArrow; // the chevron that opens a service or the server choice
    int displayLargeSize = 0;
    bool displayLargeBold = false;
    int bodyLargeSize = 0;
    QColor bodyLargeColor;
    ColorScheme scheme;

    bool operator==(const ThemeSettings &) const = default;
};

// The two process-wide themes, built on first use and constant afterwards.
const ThemeSettings &lightTheme();
const ThemeSettings &darkTheme();
const ThemeSettings &themeFor(bool dark);
