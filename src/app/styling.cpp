/*
 * Builds the text, button, input and box styles that the screens share, and serves them to QML.
 * The functions in Styling keep no state: those that depend on the mode take it as an argument,
 * and each returns a fresh value. Styles supplies that argument, asking ThemeProvider at the
 * moment a getter runs and caching nothing. When the provider emits themeChanged, Styles emits
 * changed, and QML bindings read the getters again.
 */
#include "styling.h"

#include "appcontext.h"
#include "themeprovider.h"

#include <QDebug>
#include <QJSEngine>
#include <QQmlEngine>

namespace Styling {

namespace {

// The values are 0xRRGGBB, and fromRgb makes them opaque: 0x182039 is red 24, green 32, blue 57.
const QColor ink = QColor::fromRgb(0x182039);
const QColor mist = QColor::fromRgb(0xEDEDED);

TextStyle textStyle(int size, bool bold, const QColor &color)
{
    TextStyle style;
    style.size = size;
    style.bold = bold;
    style.color = color;
    // The underline colour follows the text colour, so a style that turns the underline on has
    // nothing more to set.
    style.decorationColor = color;
    return style;
}

// The caption of the sign-in and connection-screen buttons: 16, bold.
ButtonStyle largeCaptionButton(const QColor &background, const QColor &foreground,
                               const QColor &captionColor)
{
    // Padding, sizes and corner radius keep the ButtonStyle defaults until the caller sets them.
    ButtonStyle style;
    style.background = background;
    style.foreground = foreground;
    style.captionSize = 16;
    style.captionBold = true;
    style.captionColor = captionColor;
    return style;
}

} // namespace

// Light mode uses pure black here and in LabelStyleBold; the other label styles use ink.
TextStyle LabelStyle(bool dark)
{
    return textStyle(15, false, dark ? QColor(Qt::white) : QColor(Qt::black));
}

TextStyle LabelStyleBold(bool dark)
{
    return textStyle(15, true, dark ? QColor(Qt::white) : QColor(Qt::black));
}

// Differs from LabelStyle only in light mode, where the text is ink instead of black.
TextStyle LabelStyle111(bool dark)
{
    return textStyle(15, false, dark ? QColor(Qt::white) : ink);
}

// Dark mode uses mist; LabelStyle1b is the same style with white.
TextStyle LabelStyle1(bool dark)
{
    return textStyle(12, false, dark ? mist : ink);
}

TextStyle LabelStyle1b(bool dark)
{
    return textStyle(12, false, dark ? QColor(Qt::white) : ink);
}

TextStyle LabelStyle2(bool dark)
{
    return textStyle(10, false, dark ? QColor(Qt::white) : ink);
}

TextStyle LabelStyleSingup(bool dark)
{
    TextStyle style = textStyle(14, false, dark ? mist : ink);
    style.underline = true;
    return style;
}

// The mode is ignored: the text is ink in both. The parameter keeps the signature in line with the
// other label styles.
TextStyle LabelStyleDialog(bool)
{
    return textStyle(15, false, ink);
}

ButtonStyle buttonStyle(bool dark)
{
    const ColorScheme &light = lightTheme().scheme;
    ButtonStyle style = largeCaptionButton(dark ? darkTheme().scheme.secondary : light.onSecondary,
                                           dark ? QColor(Qt::white) : light.onPrimary,
                                           dark ? QColor(Qt::black) : light.onSecondary);
    style.paddingLeft = style.paddingRight = 100;
    style.paddingTop = style.paddingBottom = 5;
    // Lower bounds, not fixed sizes: fixedWidth and fixedHeight stay 0, meaning unset.
    style.minimumWidth = 500;
    style.minimumHeight = 60;
    style.cornerRadius = 4;
    return style;
}

ButtonStyle buttonStyle2(bool dark)
{
    // The foreground and caption colours come from the theme in force, while the background
    // switches role as well: secondary in dark mode, primary in light mode.
    const ColorScheme &inForce = themeFor(dark).scheme;
    ButtonStyle style = largeCaptionButton(dark ? darkTheme().scheme.secondary
                                                : lightTheme().scheme.primary,
                                           inForce.onPrimary, inForce.onSecondary);
    // About 0.435 of the window width: at the start width of 650 the button is about 283 wide. 2.3
    // makes this a floating-point division; two integers would truncate.
    style.widthPerWindowWidth = 1 / 2.3;
    style.fixedHeight = 60;
    style.cornerRadius = 4;
    return style;
}

ButtonStyle buttonStyle4(bool dark)
{
    const ColorScheme &inForce = themeFor(dark).scheme;
    // Built like buttonStyle2, except that the light background is plain white and the size does
    // not follow the window.
    ButtonStyle style = largeCaptionButton(dark ? darkTheme().scheme.secondary
                                                : QColor(Qt::white),
                                           inForce.onPrimary, inForce.onSecondary);
    style.fixedWidth = 180;
    style.fixedHeight = 50;
    style.cornerRadius = 0;
    return style;
}

// The rows' buttons sit on cards of the dark theme's secondary colour, so
// there they take the navy of the window with a white caption: the dark
// theme's on-secondary and primary would draw navy on a button the colour
// of its card.
ButtonStyle buttonStyle5(bool dark)
{
    const ColorScheme &darkScheme = darkTheme().scheme;
    // Not built with largeCaptionButton, so the caption keeps the default size of 14. Only the
    // caption colour depends on the mode.
    ButtonStyle style;
    style.background = darkScheme.primary;
    style.foreground = Qt::white;
    style.captionBold = true;
    style.captionColor = dark ? QColor(Qt::white) : lightTheme().scheme.primary;
    style.paddingLeft = style.paddingRight = 10;
    style.paddingTop = style.paddingBottom = 5;
    style.cornerRadius = 4;
    return style;
}

InputDecoration inputBoxDecoration(bool dark)
{
    InputDecoration decoration;
    decoration.hint = QStringLiteral("Enter your email");
    // The hint and the icon share one colour, so the two cannot drift apart.
    decoration.hintColor = decoration.iconColor = dark ? mist : ink;
    decoration.filled = true;
    // The box counts as filled in both modes; in dark mode the fill is transparent, so what lies
    // behind it shows through.
    decoration.fillColor = dark ? QColor(Qt::transparent) : QColor(Qt::white);
    decoration.outlined = false;
    decoration.enabledBottomLineColor = Qt::white;
    decoration.enabledBottomLineWidth = 1;
    decoration.topCornerRadius = 4;
    decoration.contentInset = 16;
    return decoration;
}

BoxDecoration containeBoxDecoration()
{
    BoxDecoration decoration;
    decoration.shadowColor = QColor::fromRgb(0x7C7C7C);
    // The opacity is set after the colour because fromRgb yields an opaque one. 0.10 * 255 is
    // 25.5, which qRound turns into an alpha of 26.
    decoration.shadowColor.setAlpha(qRound(0.10 * 255));
    decoration.shadowOffsetX = 11.5;
    decoration.shadowOffsetY = 11.5;
    decoration.shadowBlurRadius = 57;
    return decoration;
}

} // namespace Styling

Styles::Styles(ThemeProvider *provider, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
{
    // One signal is forwarded straight to the other. The provider must not be null and must
    // outlive this object's use, since dark() dereferences it on each call.
    connect(provider, &ThemeProvider::themeChanged, this, &Styles::changed);
}

Styles *Styles::create(QQmlEngine *engine, QJSEngine *)
{
    const AppContext *context = AppContext::fromEngine(engine);
    // A missing context and a context without styles end in the same warning and a null result.
    Styles *styles = context ? context->styles() : nullptr;
    if (!styles) {
        qWarning() << "No application context with styles is attached to this QML engine.";
        return nullptr;
    }
    // Without this the QML engine would take ownership of the singleton and delete an object that
    // AppContext hands out.
    QJSEngine::setObjectOwnership(styles, QJSEngine::CppOwnership);
    return styles;
}

bool Styles::dark() const
{
    return m_provider->isDark();
}

const ThemeSettings &Styles::theme() const { return themeFor(dark()); }
// The leading :: is needed here and below: an unqualified call would find the member function
// itself and recurse without end.
const ThemeSettings &Styles::lightTheme() const { return ::lightTheme(); }
const ThemeSettings &Styles::darkTheme() const { return ::darkTheme(); }
TextStyle Styles::labelStyle() const { return Styling::LabelStyle(dark()); }
TextStyle Styles::labelStyleBold() const { return Styling::LabelStyleBold(dark()); }
TextStyle Styles::labelStyle111() const { return Styling::LabelStyle111(dark()); }
TextStyle Styles::labelStyle1() const { return Styling::LabelStyle1(dark()); }
TextStyle Styles::labelStyle1b() const { return Styling::LabelStyle1b(dark()); }
TextStyle Styles::labelStyle2() const { return Styling::LabelStyle2(dark()); }
TextStyle Styles::labelStyleSingup() const { return Styling::LabelStyleSingup(dark()); }
TextStyle Styles::labelStyleDialog() const { return Styling::LabelStyleDialog(dark()); }
ButtonStyle Styles::buttonStyle() const { return Styling::buttonStyle(dark()); }
ButtonStyle Styles::buttonStyle2() const { return Styling::buttonStyle2(dark()); }
ButtonStyle Styles::buttonStyle4() const { return Styling::buttonStyle4(dark()); }
ButtonStyle Styles::buttonStyle5() const { return Styling::buttonStyle5(dark()); }
InputDecoration Styles::inputBoxDecoration() const { return Styling::inputBoxDecoration(dark()); }
// Takes no mode, which is why its property can be CONSTANT.
BoxDecoration Styles::containeBoxDecoration() const { return Styling::containeBoxDecoration(); }
