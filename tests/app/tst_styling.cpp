/*
 * Checks the app's styling from the raw theme values up to what QML sees: roles set by hand, roles
 * generated from a seed colour, named text, button and box styles, contrast, and the Styles
 * singleton. Each _data slot fills a table, and the slot of the same name without the suffix runs
 * once per row. The table-driven style tests share one path: a ThemeProvider is switched with
 * toggleTheme, a Styles object is built on it, and a value is read by its property name. The tests
 * of the themes themselves go to themeFor directly. The tables name properties as strings, so a
 * renamed property shows up as a failing row and not as a compile error.
 */
#include "app/appcontext.h"
#include "app/styling.h"
#include "app/theme.h"
#include "app/themeprovider.h"
#include "app/tonalpalette.h"

#include <QImage>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Expected colours that several tables share. Pale is the seed and window background of the light
// theme, navy that of the dark one. fromRgb ignores the top byte of the number, so 0xEEFDFF gives
// an opaque colour and not one with alpha 0.
const QColor pale = QColor::fromRgb(0xEEFDFF);
const QColor navy = QColor::fromRgb(0x001236);
// Ink and mist are a pair: where a label or an input hint uses both, ink is expected in the light
// theme and mist in the dark one.
const QColor ink = QColor::fromRgb(0x182039);
const QColor mist = QColor::fromRgb(0xEDEDED);
const QColor white = Qt::white;
const QColor black = Qt::black;

// One expected value: the theme it belongs to, the property path starting at the theme, such as
// "scheme.primary", and what reading that path must give.
struct ThemeValue
{
    bool dark;
    QString path;
    QVariant expected;
};

// The values that the two themes set explicitly; every other colour role
// comes from the theme's seed.
QList<ThemeValue> explicitlySetThemeValues()
{
    // Colours made here have alpha 255. A colour with an alpha of its own, such as the 222 of
    // bodyLargeColor, is therefore spelled out as QColor(r, g, b, a) in the list.
    const auto color = [](QRgb rgb) { return QVariant::fromValue(QColor::fromRgb(rgb)); };
    // The list has two uses: explicitThemeValues checks each row, and
    // otherRolesAreGeneratedFromSeed skips the roles whose path starts with "scheme.". A scheme
    // role that a theme starts to set by hand needs a row here, or the second test compares it
    // with the generated colour.
    return {
        {false, "dark", false},
        {false, "windowBackground", color(0xEEFDFF)},
        {false, "topBarBackground", color(0x12264B)},
        {false, "topBarIcon", color(0xEEFDFF)},
        {false, "displayLargeSize", 32},
        {false, "displayLargeBold", true},
        {false, "bodyLargeSize", 18},
        {false, "bodyLargeColor", QVariant::fromValue(QColor(0, 0, 0, 222))},
        {false, "scheme.primary", color(0xEEFDFF)},
        {false, "scheme.onPrimary", color(0xEEFDFF)},
        {false, "scheme.primaryContainer", color(0xEEFDFF)},
        {false, "scheme.secondary", color(0x001236)},
        {false, "scheme.onSecondary", color(0xEEFDFF)},
        {false, "scheme.tertiary", color(0x12264B)},
        {false, "scheme.onTertiary", color(0x000000)},
        {true, "dark", true},
        {true, "windowBackground", color(0x001236)},
        {true, "topBarBackground", QVariant::fromValue(QColor(Qt::transparent))},
        {true, "topBarElevation", 0.0},
        {true, "displayLargeSize", 32},
        {true, "displayLargeBold", true},
        {true, "bodyLargeSize", 18},
        {true, "bodyLargeColor", QVariant::fromValue(QColor(255, 255, 255, 179))},
        {true, "scheme.primary", color(0x001236)},
        {true, "scheme.onPrimary", color(0x0D0909)},
        {true, "scheme.primaryContainer", color(0x3F484A)},
        {true, "scheme.secondary", color(0x12264B)},
        {true, "scheme.onSecondary", color(0x12264B)},
        {true, "scheme.tertiary", color(0x0D1120)},
        {true, "scheme.onTertiary", color(0x615DFC)},
        {true, "scheme.error", color(0x001236)},
        {true, "scheme.onError", color(0x001236)},
        {true, "scheme.background", color(0x0F1424)},
        {true, "scheme.onBackground", color(0x0F1424)},
        {true, "scheme.surface", color(0x0F1424)},
        {true, "scheme.onSurface", color(0x0F1424)},
        {true, "scheme.inversePrimary", color(0x006972)},
        {true, "scheme.onInverseSurface", color(0x004F56)},
    };
}

// Reads a property path such as "scheme.secondary" through the gadgets'
// meta-objects, as QML does; invalid when a name does not exist.
QVariant readPath(QVariant value, const QString &path)
{
    // Each round replaces value with the property just read, so "scheme.secondary" goes from the
    // theme to its scheme and from there to the colour.
    for (const QString &name : path.split(u'.')) {
        // An invalid variant, or a type without a meta-object such as int, gives null here. The
        // index then becomes -1 and the whole path ends as invalid, so callers test isValid() and
        // need no check of their own before the call.
        const QMetaObject *meta = value.metaType().metaObject();
        const int index = meta ? meta->indexOfProperty(name.toLatin1().constData()) : -1;
        if (index < 0)
            return {};
        // readOnGadget returns its result as a separate variant before the assignment replaces the
        // old one, so the pointer from constData() holds for as long as the read needs it.
        value = meta->property(index).readOnGadget(value.constData());
    }
    return value;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Alpha is not looked at,
// so a see-through colour has to go through over() first.
double relativeLuminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, which is a straight line up to 0.04045 and a power curve
    // above. A channel of 0.5 comes out as about 0.214.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, which is what makes white exactly the top of the range.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
        + 0.0722 * linear(color.blueF());
}

// WCAG contrast ratio, the same whichever colour comes first. The added 0.05 keeps the divisor
// above zero for black: white and black give 1.05 / 0.05 = 21, and two equal colours give 1.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// `top` painted over the opaque `below`.
QColor over(const QColor &top, const QColor &below)
{
    // Plain source-over blending for each channel. The result is opaque because fromRgbF defaults
    // alpha to 1, so it can serve as `below` for the next layer. Black at alpha 0.5 over white
    // gives 0.5 in each channel.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// The colour a picture draws with: the mean of its pixels, weighted by how
// opaque each one is.
QColor inkOf(const QImage &picture)
{
    // Premultiplied pixels already hold each channel times its alpha, so plain sums over them are
    // the weighted sums. Clear pixels add nothing, whatever colour they were saved with.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double red = 0, green = 0, blue = 0, opacity = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = pixels.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            opacity += qAlpha(pixel);
        }
    }
    // Dividing by the summed opacity undoes the premultiplication and brings the channels to 0..1.
    // A lone white pixel at alpha 128 is stored as 128, 128, 128 and gives 128 / 128 = 1, still
    // white. The picture needs at least one pixel that is not fully clear, since opacity is the
    // divisor.
    return QColor::fromRgbF(red / opacity, green / opacity, blue / opacity);
}

// A picture the theme names, as a resource path (":/assets/logo.png").
QString resourcePath(const QUrl &picture)
{
    // QImage opens resources by ":/" paths and not by qrc URLs, so only the path is kept:
    // qrc:/assets/logo.png has the path /assets/logo.png.
    return QLatin1Char(':') + picture.path();
}

// A colour of the styles in force, named by its path from the singleton
// ("theme.cardBackground", "LabelStyle1.color"); for a picture ("theme.logo"),
// the colour it draws with.
QColor styleInk(const Styles &styles, const QString &path)
{
    // Only the first dot splits: the part before it is a property of the Styles object, the rest
    // is a path through gadgets for readPath. The path therefore needs at least one dot.
    const qsizetype dot = path.indexOf(u'.');
    const QVariant value = readPath(styles.property(path.left(dot).toLatin1().constData()), path.mid(dot + 1));
    // The type of the property decides, not its name: a QUrl is taken as a picture and loaded, and
    // the rest is read as a colour.
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return inkOf(QImage(resourcePath(value.toUrl())));
    return value.value<QColor>();
}

// Distance between two hue angles in degrees, the short way round and so at most 180. Hues 359 and
// 1 differ by 358 as numbers but are 360 - 358 = 2 apart.
double hueDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

} // namespace

// QtTest finds the tests through the private slots, runs them in this order and pairs each with
// the _data slot of its name; a function that is not a slot would not run. The class has no
// fields, and each test builds the objects it needs, so no test depends on an earlier one.
class TestStyling : public QObject
{
    Q_OBJECT

private slots:
    void explicitThemeValues_data();
    void explicitThemeValues();
    void otherRolesAreGeneratedFromSeed_data();
    void otherRolesAreGeneratedFromSeed();
    void textStyles_data();
    void textStyles();
    void buttonColours_data();
    void buttonColours();
    void namedStyleValues_data();
    void namedStyleValues();
    void stylesFollowThemeProvider();
    void everyThemePictureIsAResource_data();
    void everyThemePictureIsAResource();
    void themeColoursAndPicturesStandOut_data();
    void themeColoursAndPicturesStandOut();
    void toneHasRequestedLightnessInsideSrgb_data();
    void toneHasRequestedLightnessInsideSrgb();
    void generatedSchemeIsReadable_data();
    void generatedSchemeIsReadable();
    void qmlReadsStylesSingleton();
    void singletonWithoutContextIsNull_data();
    void singletonWithoutContextIsNull();
};

void TestStyling::explicitThemeValues_data()
{
    // The values streamed into a row must come in the order of these columns and have exactly
    // their types; QtTest checks this when the row is built, not the compiler.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("expected");
    for (const ThemeValue &value : explicitlySetThemeValues()) {
        // The tag joins theme and path, as in "dark scheme.primary", so a failure names the value
        // without further output.
        QTest::addRow("%s %s", value.dark ? "dark" : "light", qPrintable(value.path))
            << value.dark << value.path << value.expected;
    }
}

void TestStyling::explicitThemeValues()
{
    QFETCH(bool, dark);
    QFETCH(QString, path);
    QFETCH(QVariant, expected);

    const QVariant actual = readPath(QVariant::fromValue(themeFor(dark)), path);
    // A path that does not exist is reported by name here, before the comparison could show it as
    // a mere difference in values.
    QVERIFY2(actual.isValid(), qPrintable(path));
    QCOMPARE(actual, expected);
}

// The seed that each theme's scheme must be generated from. They are also the window backgrounds
// of the two themes.
void TestStyling::otherRolesAreGeneratedFromSeed_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("seed");
    QTest::newRow("light") << false << pale;
    QTest::newRow("dark") << true << navy;
}

void TestStyling::otherRolesAreGeneratedFromSeed()
{
    QFETCH(bool, dark);
    QFETCH(QColor, seed);

    QStringList explicitRoles;
    for (const ThemeValue &value : explicitlySetThemeValues()) {
        // Cuts the 7 characters of "scheme.", so "scheme.onError" becomes "onError", the name the
        // property has in ColorScheme. Rows of the other theme are left out, because the two
        // themes set different roles by hand.
        if (value.dark == dark && value.path.startsWith(u"scheme."))
            explicitRoles << value.path.mid(7);
    }
    const ColorScheme generated = TonalPalette::schemeFromSeed(seed, dark);
    // The reference is good for the whole function even if themeFor returns by value: binding it
    // to a member of the temporary keeps the whole temporary alive.
    const ColorScheme &scheme = themeFor(dark).scheme;
    const QMetaObject &meta = ColorScheme::staticMetaObject;
    // Walks the roles through the meta-object, so a role added to ColorScheme later is checked
    // without a change here. It has to match the generated colour unless the list of explicit
    // values names it.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty role = meta.property(i);
        if (explicitRoles.contains(QLatin1String(role.name())))
            continue;
        QVERIFY2(role.readOnGadget(&scheme) == role.readOnGadget(&generated), role.name());
    }
}

// Expected look of the text styles, by their property names on Styles. Several styles have a row
// for one theme only, so the table says nothing about them in the other.
void TestStyling::textStyles_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("underline");

    QTest::newRow("LabelStyle dark") << QByteArray("LabelStyle") << true << 15 << false << white << false;
    QTest::newRow("LabelStyle light") << QByteArray("LabelStyle") << false << 15 << false << black << false;
    QTest::newRow("LabelStyleBold light") << QByteArray("LabelStyleBold") << false << 15 << true << black << false;
    QTest::newRow("LabelStyle111 light") << QByteArray("LabelStyle111") << false << 15 << false << ink << false;
    QTest::newRow("LabelStyle1 dark") << QByteArray("LabelStyle1") << true << 12 << false << mist << false;
    QTest::newRow("LabelStyle1b dark") << QByteArray("LabelStyle1b") << true << 12 << false << white << false;
    QTest::newRow("LabelStyle2 light") << QByteArray("LabelStyle2") << false << 10 << false << ink << false;
    QTest::newRow("LabelStyleSingup dark") << QByteArray("LabelStyleSingup") << true << 14 << false << mist << true;
    QTest::newRow("LabelStyleSingup light") << QByteArray("LabelStyleSingup") << false << 14 << false << ink << true;
    // The exception among the dark rows: this style is expected in ink, while the others are white
    // or mist.
    QTest::newRow("LabelStyleDialog dark") << QByteArray("LabelStyleDialog") << true << 15 << false << ink << false;
}

void TestStyling::textStyles()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, dark);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(QColor, color);
    QFETCH(bool, underline);

    // The provider is declared before the styles and so destroyed after them, since Styles is
    // given a pointer to it. The argument of toggleTheme is the wanted mode, true for dark, and
    // not a request to flip.
    ThemeProvider provider;
    provider.toggleTheme(dark);
    Styles styles(&provider);
    const QVariant value = styles.property(name.constData());
    // An unknown property name gives an invalid variant, which cannot convert, so a misspelt name
    // in the table stops here and is not compared as a default TextStyle.
    QVERIFY2(value.canConvert<TextStyle>(), name.constData());
    const auto style = value.value<TextStyle>();
    QCOMPARE(style.size, size);
    QCOMPARE(style.bold, bold);
    // QColor equality also covers alpha and the colour model: the same red kept as HSV would not
    // equal its RGB form.
    QCOMPARE(style.color, color);
    QCOMPARE(style.underline, underline);
    // The line's colour matters only where a line is drawn, and there it must be that of the text.
    if (underline)
        QCOMPARE(style.decorationColor, color);
}

// Each button style has two colours besides its background, because foreground and caption can
// differ: buttonStyle in the dark theme expects white for one and black for the other.
void TestStyling::buttonColours_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("caption");

    // The same value as scheme.secondary of the dark theme in explicitlySetThemeValues; the two
    // have to be changed together.
    const QColor darkSecondary = QColor::fromRgb(0x12264B);
    QTest::newRow("buttonStyle dark") << QByteArray("buttonStyle") << true << darkSecondary << white << black;
    QTest::newRow("buttonStyle light") << QByteArray("buttonStyle") << false << pale << pale << pale;
    QTest::newRow("buttonStyle2 dark") << QByteArray("buttonStyle2") << true << darkSecondary
                                       << QColor::fromRgb(0x0D0909) << darkSecondary;
    QTest::newRow("buttonStyle2 light") << QByteArray("buttonStyle2") << false << pale << pale << pale;
    QTest::newRow("buttonStyle4 dark") << QByteArray("buttonStyle4") << true << darkSecondary
                                       << QColor::fromRgb(0x0D0909) << darkSecondary;
    QTest::newRow("buttonStyle4 light") << QByteArray("buttonStyle4") << false << white << pale << pale;
    // This style keeps its navy background and white foreground in both themes; only the caption
    // differs.
    QTest::newRow("buttonStyle5 dark") << QByteArray("buttonStyle5") << true << navy << white << white;
    QTest::newRow("buttonStyle5 light") << QByteArray("buttonStyle5") << false << navy << white << pale;
}

void TestStyling::buttonColours()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, dark);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(QColor, caption);

    ThemeProvider provider;
    provider.toggleTheme(dark);
    Styles styles(&provider);
    const QVariant value = styles.property(name.constData());
    // As in textStyles, this catches a wrong name or a property of another type before its fields
    // are read.
    QVERIFY2(value.canConvert<ButtonStyle>(), name.constData());
    const auto style = value.value<ButtonStyle>();
    QCOMPARE(style.background, background);
    QCOMPARE(style.foreground, foreground);
    QCOMPARE(style.captionColor, caption);
}

// Single properties of the button, input and box styles, each tied to the themes it holds in.
// Colours of the buttons are left to buttonColours.
void TestStyling::namedStyleValues_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("expected");

    enum Mode { Dark, Light, Both };
    const auto add = [](const char *style, Mode mode, const char *path, const QVariant &expected) {
        // Both makes two rows, Dark and Light one each: with Dark the pass for dark == false is
        // skipped, with Light the other. The theme is part of the tag, so the two rows of Both
        // stay apart.
        for (const bool dark : {true, false}) {
            if ((mode == Dark && !dark) || (mode == Light && dark))
                continue;
            QTest::addRow("%s %s %s", style, path, dark ? "dark" : "light")
                << QByteArray(style) << dark << QString::fromLatin1(path) << expected;
        }
    };
    // The QColor parameter converts Qt::transparent on the way in, so the variant holds a QColor
    // here as it does for the named colours.
    const auto color = [](const QColor &c) { return QVariant::fromValue(c); };

    add("buttonStyle", Both, "captionSize", 16);
    add("buttonStyle", Both, "captionBold", true);
    add("buttonStyle", Both, "paddingLeft", 100.0);
    add("buttonStyle", Both, "paddingRight", 100.0);
    add("buttonStyle", Both, "paddingTop", 5.0);
    add("buttonStyle", Both, "paddingBottom", 5.0);
    add("buttonStyle", Both, "minimumWidth", 500.0);
    add("buttonStyle", Both, "minimumHeight", 60.0);
    add("buttonStyle", Both, "cornerRadius", 4.0);

    add("buttonStyle2", Both, "captionSize", 16);
    add("buttonStyle2", Both, "captionBold", true);
    // The 2.3 makes this a floating-point division, about 0.435; two integers would lose the
    // fraction.
    add("buttonStyle2", Both, "widthPerWindowWidth", 1 / 2.3);
    add("buttonStyle2", Both, "fixedHeight", 60.0);
    add("buttonStyle2", Both, "cornerRadius", 4.0);

    add("buttonStyle4", Both, "captionSize", 16);
    add("buttonStyle4", Both, "captionBold", true);
    add("buttonStyle4", Both, "fixedWidth", 180.0);
    add("buttonStyle4", Both, "fixedHeight", 50.0);
    add("buttonStyle4", Both, "cornerRadius", 0.0);

    add("buttonStyle5", Both, "captionBold", true);
    add("buttonStyle5", Both, "paddingLeft", 10.0);
    add("buttonStyle5", Both, "paddingRight", 10.0);
    add("buttonStyle5", Both, "paddingTop", 5.0);
    add("buttonStyle5", Both, "paddingBottom", 5.0);
    add("buttonStyle5", Both, "cornerRadius", 4.0);

    add("inputBoxDecoration", Both, "hint", QStringLiteral("Enter your email"));
    add("inputBoxDecoration", Dark, "hintColor", color(mist));
    add("inputBoxDecoration", Light, "hintColor", color(ink));
    add("inputBoxDecoration", Dark, "iconColor", color(mist));
    add("inputBoxDecoration", Light, "iconColor", color(ink));
    add("inputBoxDecoration", Both, "filled", true);
    // In the dark theme the fill is fully transparent while "filled" stays true, so only the
    // colour changes with the mode.
    add("inputBoxDecoration", Dark, "fillColor", color(Qt::transparent));
    add("inputBoxDecoration", Light, "fillColor", color(white));
    add("inputBoxDecoration", Both, "outlined", false);
    add("inputBoxDecoration", Both, "enabledBottomLineColor", color(white));
    add("inputBoxDecoration", Both, "enabledBottomLineWidth", 1.0);
    add("inputBoxDecoration", Both, "topCornerRadius", 4.0);
    add("inputBoxDecoration", Both, "contentInset", 16.0);

    // 10 % opacity: alpha 26 of 255.
    add("containeBoxDecoration", Both, "shadowColor", color(QColor(0x7C, 0x7C, 0x7C, 26)));
    add("containeBoxDecoration", Both, "shadowOffsetX", 11.5);
    add("containeBoxDecoration", Both, "shadowOffsetY", 11.5);
    add("containeBoxDecoration", Both, "shadowBlurRadius", 57.0);
}

void TestStyling::namedStyleValues()
{
    QFETCH(QByteArray, style);
    QFETCH(bool, dark);
    QFETCH(QString, path);
    QFETCH(QVariant, expected);

    ThemeProvider provider;
    provider.toggleTheme(dark);
    Styles styles(&provider);
    // The first step goes through the Styles object, the rest through the gadget's meta-object. An
    // unknown style name gives an invalid variant, which readPath hands on as invalid, so the
    // check below covers both names.
    const QVariant actual = readPath(styles.property(style.constData()), path);
    QVERIFY2(actual.isValid(), qPrintable(path));
    QCOMPARE(actual, expected);
}

// Follows one Styles object through several switches, where the table-driven tests set the mode
// once before they build it. A fresh provider must start in the light theme.
void TestStyling::stylesFollowThemeProvider()
{
    ThemeProvider provider;
    Styles styles(&provider);
    // The spy has to be in place before the first switch; it counts from here on, and the numbers
    // below are running totals.
    QSignalSpy changed(&styles, &Styles::changed);
    QCOMPARE(styles.theme(), lightTheme());

    provider.toggleTheme(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(styles.theme(), darkTheme());
    QCOMPARE(styles.labelStyle().color, white);
    QCOMPARE(styles.theme().logo, QUrl("qrc:/assets/logo.png"));

    // Asking for the mode already in force still announces a change, so the count goes from 1 to
    // 2. A shortcut in the provider for an unchanged mode would fail here.
    provider.toggleTheme(true);
    QCOMPARE(changed.count(), 2);

    provider.toggleTheme(false);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(styles.theme(), lightTheme());
    QCOMPARE(styles.labelStyle().color, black);
    QCOMPARE(styles.theme().logo, QUrl("qrc:/assets/logoblack.png"));

    // QML bindings re-read every mode-dependent style when changed() fires.
    const QMetaObject *meta = styles.metaObject();
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&Styles::changed);
    // The properties that do not depend on the mode and must be declared CONSTANT. The others must
    // name changed() as their notify signal, so a new property that is the same in both modes has
    // to be added to this set.
    const QSet<QByteArray> constant{"lightTheme", "darkTheme", "containeBoxDecoration"};
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (constant.contains(property.name()))
            QVERIFY2(property.isConstant(), property.name());
        else
            QVERIFY2(property.notifySignal() == changedSignal, property.name());
    }
}

// Every picture role of both themes, found through the meta-object so that a
// picture added later is checked as well.
void TestStyling::everyThemePictureIsAResource_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QByteArray>("role");

    const QMetaObject &meta = ThemeSettings::staticMetaObject;
    for (const bool dark : {false, true}) {
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty role = meta.property(i);
            // A role counts as a picture when its type is QUrl; one kept as a plain string would
            // be passed over.
            if (role.metaType() == QMetaType::fromType<QUrl>())
                QTest::addRow("%s %s", dark ? "dark" : "light", role.name()) << dark << QByteArray(role.name());
        }
    }
}

void TestStyling::everyThemePictureIsAResource()
{
    QFETCH(bool, dark);
    QFETCH(QByteArray, role);

    const QUrl picture = readPath(QVariant::fromValue(themeFor(dark)), QString::fromLatin1(role)).toUrl();
    // The scheme is checked first because resourcePath drops it: a file URL with the same path
    // would otherwise be looked up among the resources and could pass.
    QCOMPARE(picture.scheme(), QStringLiteral("qrc"));
    // The picture is decoded and not merely found, so a file that Qt cannot read as an image fails
    // too.
    QVERIFY2(!QImage(resourcePath(picture)).isNull(), qPrintable(picture.toString()));
}

// Text (4.5:1), and icons and pictures (3:1), stand out from what they are
// drawn on, given top first and ending with an opaque colour: a picture or
// colour of one theme put in the other would vanish.
void TestStyling::themeColoursAndPicturesStandOut_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<QStringList>("background");
    QTest::addColumn<double>("minimum");

    // The card ends the list by itself where it is used, so it has to be opaque in both themes.
    const QStringList card{QStringLiteral("theme.cardBackground")};
    for (const bool dark : {false, true}) {
        const char *mode = dark ? "dark" : "light";
        // QtTest stores a bare string literal as a QString, which is the type of the foreground
        // column.
        QTest::addRow("%s logo on the window", mode) << dark << "theme.logo"
                                                     << QStringList{"theme.windowBackground"} << 3.0;
        QTest::addRow("%s connect icon on its card", mode) << dark << "theme.connectIcon" << card << 3.0;
        QTest::addRow("%s forward arrow on its card", mode) << dark << "theme.forwardArrow" << card << 3.0;
        QTest::addRow("%s Apple mark on its button", mode)
            << dark << "theme.appleMark" << QStringList{"buttonStyle2.background", "theme.windowBackground"} << 3.0;
        QTest::addRow("%s message", mode) << dark << "theme.messageBarText"
                                          << QStringList{"theme.messageBarBackground"} << 4.5;
        // The dark top bar is fully transparent, so the arrow is in effect seen against the
        // window. That is why the window closes the list here.
        QTest::addRow("%s back arrow", mode) << dark << "theme.topBarIcon"
                                             << QStringList{"theme.topBarBackground", "theme.windowBackground"} << 3.0;
        QTest::addRow("%s flag placeholder", mode)
            << dark << "theme.flagPlaceholderIcon"
            << QStringList{"theme.flagPlaceholderBackground", "theme.cardBackground"} << 3.0;
        QTest::addRow("%s tile title on its card", mode) << dark << "LabelStyleBold.color" << card << 4.5;
        QTest::addRow("%s tile address on its card", mode) << dark << "LabelStyle1.color" << card << 4.5;
        QTest::addRow("%s service title on its card", mode) << dark << "LabelStyle1b.color" << card << 4.5;
        QTest::addRow("%s service due date on its card", mode) << dark << "LabelStyle2.color" << card << 4.5;
    }
}

void TestStyling::themeColoursAndPicturesStandOut()
{
    QFETCH(bool, dark);
    QFETCH(QString, foreground);
    QFETCH(QStringList, background);
    QFETCH(double, minimum);

    ThemeProvider provider;
    provider.toggleTheme(dark);
    Styles styles(&provider);
    // Layers are taken from the end of the list, so the bottom one comes first. It must be opaque,
    // since over() does not look at the alpha of what lies below. For the back arrow, ground
    // starts as the window colour and then becomes the top bar painted over it.
    QColor ground = styleInk(styles, background.takeLast());
    QCOMPARE(ground.alpha(), 255);
    while (!background.isEmpty())
        ground = over(styleInk(styles, background.takeLast()), ground);
    // The foreground is blended as well, so half-clear text is judged by the colour that is seen.
    // This local name hides the ink constant at the top of the file.
    const QColor ink = over(styleInk(styles, foreground), ground);
    QVERIFY2(contrastRatio(ink, ground) >= minimum,
             qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), ground.name()).arg(contrastRatio(ink, ground))));
}

// Rows of hue in degrees, chroma and lightness from 0 to 100. The last column says whether sRGB
// can show that chroma at that lightness: if so it must be kept, if not it must be lowered while
// the lightness stays.
void TestStyling::toneHasRequestedLightnessInsideSrgb_data()
{
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::addColumn<bool>("fits");

    QTest::newRow("grey") << 0.0 << 0.0 << 50.0 << true;
    QTest::newRow("muted blue") << 260.0 << 30.0 << 50.0 << true;
    QTest::newRow("light red") << 25.0 << 40.0 << 60.0 << true;
    QTest::newRow("error red at 40") << 25.0 << 84.0 << 40.0 << false;
    QTest::newRow("vivid green at 90") << 140.0 << 100.0 << 90.0 << false;
    QTest::newRow("cyan at 40") << 200.0 << 48.0 << 40.0 << false;
    // At lightness 0 and 100 only black and white are left, so any chroma asked for has to go.
    QTest::newRow("black") << 120.0 << 60.0 << 0.0 << false;
    QTest::newRow("white") << 200.0 << 48.0 << 100.0 << false;
}

void TestStyling::toneHasRequestedLightnessInsideSrgb()
{
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    QFETCH(bool, fits);

    const QColor color = TonalPalette::tone(hue, chroma, tone);
    QVERIFY(color.isValid());
    // QColor can also hold channels outside 0..1 in its ExtendedRgb form. Requiring plain Rgb
    // makes sure that the colour was brought into range and not just stored beyond it.
    QCOMPARE(color.spec(), QColor::Rgb);
    QCOMPARE(color.alpha(), 255);

    // The colour is measured by converting it back. Its channels have been rounded, so the checks
    // below allow a lightness and chroma error of 1 and a hue error of 2 degrees.
    const TonalPalette::Lch lch = TonalPalette::toLch(color);
    QVERIFY2(std::abs(lch.lightness - tone) <= 1, qPrintable(QString::number(lch.lightness)));
    // Close to grey a tiny change in one channel swings the hue angle widely, and for a pure grey
    // it has no meaning, so it is compared only above a chroma of 5.
    if (lch.chroma > 5)
        QVERIFY2(hueDistance(lch.hue, hue) <= 2, qPrintable(QString::number(lch.hue)));
    if (fits) {
        QVERIFY2(std::abs(lch.chroma - chroma) <= 1, qPrintable(QString::number(lch.chroma)));
    } else {
        // Chroma was reduced only as far as needed: the colour sits on the
        // edge of sRGB, with a channel at its limit.
        QVERIFY2(lch.chroma < chroma, qPrintable(QString::number(lch.chroma)));
        // A channel counts as being at its limit within one step, so 0, 1, 254 and 255 all pass.
        // The black row meets this with 0 and the white row with 255.
        const int channels[] = {color.red(), color.green(), color.blue()};
        QVERIFY2(std::any_of(std::begin(channels), std::end(channels),
                             [](int c) { return c <= 1 || c >= 254; }),
                 qPrintable(color.name()));
    }
}

// The seeds of the two themes and a strong red, which no theme uses as its seed here, so that the
// generator is not tried on the themes' own colours alone.
void TestStyling::generatedSchemeIsReadable_data()
{
    QTest::addColumn<QColor>("seed");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light theme seed") << pale << false;
    QTest::newRow("dark theme seed, dark") << navy << true;
    QTest::newRow("vivid seed, light") << QColor(Qt::red) << false;
}

void TestStyling::generatedSchemeIsReadable()
{
    QFETCH(QColor, seed);
    QFETCH(bool, dark);

    // Takes the generator's plain output. The colours that the themes set by hand are not part of
    // it, so this says nothing about the contrast of those.
    const ColorScheme scheme = TonalPalette::schemeFromSeed(seed, dark);
    QVERIFY(contrastRatio(scheme.primary, scheme.onPrimary) >= 4.5);
    QVERIFY(contrastRatio(scheme.secondary, scheme.onSecondary) >= 4.5);
    QVERIFY(contrastRatio(scheme.surface, scheme.onSurface) >= 4.5);
    QVERIFY(contrastRatio(scheme.inverseSurface, scheme.onInverseSurface) >= 4.5);
    // The generator may move the lightness of primary away from the seed to reach the contrast
    // above, but its hue has to stay within 2 degrees.
    QVERIFY(hueDistance(TonalPalette::toLch(scheme.primary).hue, TonalPalette::toLch(seed).hue) <= 2);
}

void TestStyling::qmlReadsStylesSingleton()
{
    ThemeProvider provider;
    Styles styles(&provider);
    // The services hold the addresses of the locals above. Locals are destroyed in reverse order,
    // so the probe, the component and the engine go before the context, and the context before the
    // styles and the provider.
    AppContext::Services services;
    services.themeProvider = &provider;
    services.styles = &styles;
    AppContext context(services);
    QQmlEngine engine;
    // Must come before QML first uses Styles: without an attached context the singleton is null,
    // as singletonWithoutContextIsNull shows.
    context.attachTo(&engine);

    QQmlComponent component(&engine);
    // Compiles the source from memory; the URL only gives it a name for error messages and a base
    // for relative paths. The typed properties make each binding convert its value, so a wrong
    // path through the gadgets does not end up as a usable colour or size.
    component.setData("import QtQuick\n"
                      "import TavrinVPN\n"
                      "QtObject {\n"
                      "    property int labelSize: Styles.LabelStyle.size\n"
                      "    property color labelColor: Styles.LabelStyle.color\n"
                      "    property color primary: Styles.theme.scheme.primary\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/tst_styling/Probe.qml")));
    // create() hands the object to the caller, so the unique_ptr deletes it. It is null when the
    // source does not compile, and the component's error text then says why.
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    QCOMPARE(probe->property("labelSize").toInt(), 15);
    QCOMPARE(probe->property("labelColor").value<QColor>(), black);
    QCOMPARE(probe->property("primary").value<QColor>(), pale);

    // Nothing reads Styles again by hand after the switch: the new colours can only come from the
    // bindings reacting to changed().
    provider.toggleTheme(true);
    QCOMPARE(probe->property("labelColor").value<QColor>(), white);
    QCOMPARE(probe->property("primary").value<QColor>(), navy);
}

// A QML engine that lacks the context, or whose context lacks the styles, gets
// no singleton and a warning instead of a crash.
void TestStyling::singletonWithoutContextIsNull_data()
{
    QTest::addColumn<bool>("attachContext");
    QTest::newRow("no context") << false;
    QTest::newRow("context without styles") << true;
}

void TestStyling::singletonWithoutContextIsNull()
{
    QFETCH(bool, attachContext);

    // Built with empty services, so it has no styles to offer. It exists in both rows, but only
    // the second attaches it to the engine.
    AppContext context({});
    QQmlEngine engine;
    if (attachContext)
        context.attachTo(&engine);

    // Has to be set up before the call that warns. QtTest also fails a test whose expected message
    // does not arrive, so this demands the warning as well as keeping it out of the output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("application context"));
    // Calls the singleton factory directly. A QQmlEngine is also a QJSEngine, so one object serves
    // for both arguments.
    QCOMPARE(Styles::create(&engine, &engine), nullptr);
}

// Also creates the application object that the images and the QML engine rely on. The moc output
// is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestStyling)
#include "tst_styling.moc"
