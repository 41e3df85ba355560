#include "theme.h"

#include "tonalpalette.h"
#include "ui/circularborderpainter.h"

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlpha(qRound(opacity * 255));
    return color;
}

QUrl asset(const char *name)
{
    return QUrl(QStringLiteral("qrc:/assets/") + QLatin1String(name));
}

// Both themes show their large display text at 32 bold and their body text at
// 18, cast the same shadows, outline cards alike and show messages in the same
// dark bar.
ThemeSettings baseSettings(bool dark, const QColor &seed)
{
    ThemeSettings theme;
    theme.dark = dark;
    theme.shadow = QColor::fromRgba(0x40000000);
    theme.faintShadow = QColor::fromRgba(0x33000000);
    theme.rowShadow = withOpacity(QColor::fromRgb(0x12264B), 0.5);
    theme.cardBorder = QColor::fromRgba(0x14000000);
    // The arc keeps its one blue in both themes, and so do the rings around it.
    theme.connectRipple = QColor::fromRgba(CircularBorderPainter::arcColor);
    theme.messageBarBackground = QColor::fromRgb(0x323232);
    theme.messageBarText = Qt::white;
    theme.dialogBackground = QColor::fromRgb(0xF7F9FC);
    theme.dialogScrim = QColor::fromRgba(0x8A000000);
    theme.dialogActionText = QColor::fromRgb(0xD32F2F);
    theme.menuText = Qt::white;
    theme.displayLargeSize = 32;
    theme.displayLargeBold = true;
    theme.bodyLargeSize = 18;
    theme.scheme = TonalPalette::schemeFromSeed(seed, dark);
    return theme;
}

// The light look is flat: the splash and settings gradients run from primary
// to onPrimary, and both are the window colour, from which the palette grows.
ThemeSettings buildLightTheme()
{
    const QColor pale = QColor::fromRgb(0xEEFDFF);
    ThemeSettings theme = baseSettings(false, pale);
    theme.windowBackground = pale;
    theme.topBarBackground = QColor::fromRgb(0x12264B);
    theme.topBarIcon = pale;
    theme.topBarElevation = 4; // the usual shadow of a top bar
    theme.cardBackground = Qt::white;
    theme.flagFrame = QColor::fromRgba(0x26000000);
    theme.flagPlaceholderBackground = QColor::fromRgba(0x14000000);
    theme.flagPlaceholderIcon = QColor::fromRgba(0x73000000);
    theme.menuBackground = withOpacity(Qt::black, 0.87);
    // Dark pictures on the pale window and the white cards.
    theme.logo = asset("logoblack.png");
    theme.connectIcon = asset("startblack.png");
    // The light look's button is as pale as the window: the white mark would vanish.
    theme.appleMark = asset("appleblack.png");
    theme.forwardArrow = asset("arrow.png");
    theme.bodyLargeColor = withOpacity(Qt::black, 0.87);

    ColorScheme &scheme = theme.scheme;
    scheme.primary = pale;
    scheme.onPrimary = pale;
    scheme.primaryContainer = pale;
    scheme.secondary = QColor::fromRgb(0x001236);
    scheme.onSecondary = pale;
    scheme.tertiary = QColor::fromRgb(0x12264B);
    scheme.onTertiary = Qt::black;
    theme.gradientBarIcon = scheme.secondary; // dark navy on the pale gradient
    return theme;
}

// The dark gradients run from the navy of the window (primary, also the seed
// of the palette) down to a near-black (onPrimary).
ThemeSettings buildDarkTheme()
{
    const QColor navy = QColor::fromRgb(0x001236);
    const QColor night = QColor::fromRgb(0x0F1424);
    ThemeSettings theme = baseSettings(true, navy);
    theme.windowBackground = navy;
    theme.topBarBackground = Qt::transparent;
    theme.topBarElevation = 0;
    theme.bodyLargeColor = withOpacity(Qt::white, 0.70);

    ColorScheme &scheme = theme.scheme;
    scheme.primary = navy;
    scheme.onPrimary = QColor::fromRgb(0x0D0909);
    scheme.primaryContainer = QColor::fromRgb(0x3F484A);
    scheme.secondary = QColor::fromRgb(0x12264B);
    scheme.onSecondary = QColor::fromRgb(0x12264B);
    scheme.tertiary = QColor::fromRgb(0x0D1120);
    scheme.onTertiary = QColor::fromRgb(0x615DFC);
    scheme.error = navy;
    scheme.onError = navy;
    scheme.background = night;
    scheme.onBackground = night;
    scheme.surface = night;
    scheme.onSurface = night;
    scheme.inversePrimary = QColor::fromRgb(0x006972);
    scheme.onInverseSurface = QColor::fromRgb(0x004F56);
    // The surface's near-black foreground would vanish into the navy window
    // that shows through the transparent bar: the bar's own icons are white.
    theme.topBarIcon = Qt::white;
    theme.gradientBarIcon = Qt::white;
    theme.cardBackground = scheme.secondary;
    theme.flagFrame = QColor::fromRgba(0x33FFFFFF);
    theme.flagPlaceholderBackground = QColor::fromRgba(0x26FFFFFF);
    theme.flagPlaceholderIcon = QColor::fromRgba(0x8CFFFFFF);
    theme.menuBackground = QColor::fromRgb(0x12264B);
    // White pictures on the navy window and cards.
    theme.logo = asset("logo.png");
    theme.connectIcon = asset("start.png");
    theme.appleMark = asset("appleblank.png");
    theme.forwardArrow = asset("arrow_white.png");
    return theme;
}

} // namespace

const ThemeSettings &lightTheme()
{
    static const ThemeSettings theme = buildLightTheme();
    return theme;
}

const ThemeSettings &darkTheme()
{
    static const ThemeSettings theme = buildDarkTheme();
    return theme;
}

const ThemeSettings &themeFor(bool dark)
{
    return dark ? darkTheme() : lightTheme();
}
