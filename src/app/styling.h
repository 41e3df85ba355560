/*
 * Declares the value types that describe how texts, buttons, input fields and boxes look, the
 * functions that fill them, and the QML singleton that publishes them. A QML binding reads a
 * property of Styles, its getter passes the current mode to the matching function in Styling, and
 * the resulting struct goes back by value. Properties that depend on the mode share the changed()
 * signal. The CONSTANT ones have no signal, so their values must stay the same for the whole run.
 */
#pragma once

#include "theme.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Only pointers to these types appear below, so declarations are enough and includers are spared
// the full headers.
class QJSEngine;
class QQmlEngine;
class ThemeProvider;

// Describes one text appearance as a plain value that QML can copy and read.
struct TextStyle
{
    // Q_GADGET exposes properties without making the type a QObject, so it stays copyable. It also
    // leaves the access private, hence the public: before the fields. Each MEMBER entry names a
    // field, so renaming a field means changing its property too.
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(int size MEMBER size)
    Q_PROPERTY(bool bold MEMBER bold)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(bool underline MEMBER underline)
    Q_PROPERTY(QColor decorationColor MEMBER decorationColor)

public:
    // A default-made style has size 0 and invalid colours; textStyle() in styling.cpp fills them
    // in.
    int size = 0;
    bool bold = false;
    QColor color;
    bool underline = false;
    QColor decorationColor; // the underline's colour

    // The defaulted comparison covers each field, including ones added later.
    bool operator==(const TextStyle &) const = default;
};

// Unless a style says otherwise, a button keeps the inner spacing of the
// toolkit's plain button (8 left and right, 6 top and bottom) and a caption
// at the usual button label size of 14.
struct ButtonStyle
{
    Q_GADGET
    QML_VALUE_TYPE(buttonStyle)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(int captionSize MEMBER captionSize)
    Q_PROPERTY(bool captionBold MEMBER captionBold)
    Q_PROPERTY(QColor captionColor MEMBER captionColor)
    Q_PROPERTY(qreal paddingLeft MEMBER paddingLeft)
    Q_PROPERTY(qreal paddingRight MEMBER paddingRight)
    Q_PROPERTY(qreal paddingTop MEMBER paddingTop)
    Q_PROPERTY(qreal paddingBottom MEMBER paddingBottom)
    Q_PROPERTY(qreal minimumWidth MEMBER minimumWidth)
    Q_PROPERTY(qreal minimumHeight MEMBER minimumHeight)
    Q_PROPERTY(qreal fixedWidth MEMBER fixedWidth)
    Q_PROPERTY(qreal fixedHeight MEMBER fixedHeight)
    Q_PROPERTY(qreal widthPerWindowWidth MEMBER widthPerWindowWidth)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius)

public:
    QColor background;
    QColor foreground; // icons and press ripple
    // largeCaptionButton() raises this to 16; buttonStyle5 keeps 14.
    int captionSize = 14;
    bool captionBold = false;
    QColor captionColor;
    qreal paddingLeft = 8;
    qreal paddingRight = 8;
    qreal paddingTop = 6;
    qreal paddingBottom = 6;
    // The named styles use at most one kind of width each: buttonStyle a minimum of 500,
    // buttonStyle4 a fixed 180, buttonStyle2 a share of the window, and buttonStyle5 none. Keep it
    // so, as nothing here ranks one kind above another.
    qreal minimumWidth = 0;
    qreal minimumHeight = 0;
    qreal fixedWidth = 0; // 0: no fixed width
    qreal fixedHeight = 0; // 0: no fixed height
    qreal widthPerWindowWidth = 0; // > 0: fixed width = window width × this
    qreal cornerRadius = 0;

    bool operator==(const ButtonStyle &) const = default;
};

// Describes the look of a text field. The defaults describe a bare field with no fill or line;
// inputBoxDecoration() sets each member.
struct InputDecoration
{
    Q_GADGET
    QML_VALUE_TYPE(inputDecoration)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QColor hintColor MEMBER hintColor)
    Q_PROPERTY(QColor iconColor MEMBER iconColor)
    Q_PROPERTY(bool filled MEMBER filled)
    Q_PROPERTY(QColor fillColor MEMBER fillColor)
    Q_PROPERTY(bool outlined MEMBER outlined)
    Q_PROPERTY(QColor enabledBottomLineColor MEMBER enabledBottomLineColor)
    Q_PROPERTY(qreal enabledBottomLineWidth MEMBER enabledBottomLineWidth)
    Q_PROPERTY(qreal topCornerRadius MEMBER topCornerRadius)
    Q_PROPERTY(qreal contentInset MEMBER contentInset)

public:
    QString hint;
    QColor hintColor;
    QColor iconColor; // the leading e-mail icon
    // Separate from the colour: in dark mode inputBoxDecoration() leaves this true with a
    // transparent fillColor.
    bool filled = false;
    QColor fillColor;
    bool outlined = false;
    QColor enabledBottomLineColor;
    // A width of 0 means no line; inputBoxDecoration() uses 1.
    qreal enabledBottomLineWidth = 0;
    qreal topCornerRadius = 0;
    qreal contentInset = 0; // on every side

    bool operator==(const InputDecoration &) const = default;
};

// One drop shadow around a box.
struct BoxDecoration
{
    Q_GADGET
    QML_VALUE_TYPE(boxDecoration)
    Q_PROPERTY(QColor shadowColor MEMBER shadowColor)
    Q_PROPERTY(qreal shadowOffsetX MEMBER shadowOffsetX)
    Q_PROPERTY(qreal shadowOffsetY MEMBER shadowOffsetY)
    Q_PROPERTY(qreal shadowBlurRadius MEMBER shadowBlurRadius)

public:
    // The shadow's opacity travels in the alpha of this colour; there is no separate field for it.
    QColor shadowColor;
    qreal shadowOffsetX = 0;
    qreal shadowOffsetY = 0;
    qreal shadowBlurRadius = 0;

    bool operator==(const BoxDecoration &) const = default;
};

// The named styles shared by the screens, for the mode in force (dark or light).
namespace Styling {

// Sizes are 15 for LabelStyle, LabelStyleBold, LabelStyle111 and LabelStyleDialog, 14 for
// LabelStyleSingup, 12 for LabelStyle1 and LabelStyle1b, and 10 for LabelStyle2. Only
// LabelStyleBold is bold, and only LabelStyleSingup is underlined.
TextStyle LabelStyle(bool dark);
TextStyle LabelStyleBold(bool dark);
TextStyle LabelStyle111(bool dark);
TextStyle LabelStyle1(bool dark);
TextStyle LabelStyle1b(bool dark);
TextStyle LabelStyle2(bool dark);
TextStyle LabelStyleSingup(bool dark);
// Gives the same result for both values of `dark`.
TextStyle LabelStyleDialog(bool dark);
ButtonStyle buttonStyle(bool dark);
ButtonStyle buttonStyle2(bool dark);
ButtonStyle buttonStyle4(bool dark);
ButtonStyle buttonStyle5(bool dark);
InputDecoration inputBoxDecoration(bool dark);
BoxDecoration containeBoxDecoration();

} // namespace Styling

// The themes and named styles for QML, following the mode of ThemeProvider.
class Styles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeSettings theme READ theme NOTIFY changed)
    Q_PROPERTY(ThemeSettings lightTheme READ lightTheme CONSTANT)
    Q_PROPERTY(ThemeSettings darkTheme READ darkTheme CONSTANT)
    Q_PROPERTY(TextStyle LabelStyle READ labelStyle NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyleBold READ labelStyleBold NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyle111 READ labelStyle111 NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyle1 READ labelStyle1 NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyle1b READ labelStyle1b NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyle2 READ labelStyle2 NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyleSingup READ labelStyleSingup NOTIFY changed)
    Q_PROPERTY(TextStyle LabelStyleDialog READ labelStyleDialog NOTIFY changed)
    Q_PROPERTY(ButtonStyle buttonStyle READ buttonStyle NOTIFY changed)
    Q_PROPERTY(ButtonStyle buttonStyle2 READ buttonStyle2 NOTIFY changed)
    Q_PROPERTY(ButtonStyle buttonStyle4 READ buttonStyle4 NOTIFY changed)
    Q_PROPERTY(ButtonStyle buttonStyle5 READ buttonStyle5 NOTIFY changed)
    Q_PROPERTY(InputDecoration inputBoxDecoration READ inputBoxDecoration NOTIFY changed)
    Q_PROPERTY(BoxDecoration containeBoxDecoration READ containeBoxDecoration CONSTANT)

public:
    // Keeps `provider` without owning it. As there is no default constructor, QML gets its
    // instance through create().
    explicit Styles(ThemeProvider *provider, QObject *parent = nullptr);

    // The instance served to QML: the one of the AppContext attached to
    // `engine`; nullptr, with a warning, when that context is missing.
    static Styles *create(QQmlEngine *engine, QJSEngine *);

    // Refers to the theme of the current mode, so fetch it again after changed(); the two below do
    // not depend on the mode.
    const ThemeSettings &theme() const;
    const ThemeSettings &lightTheme() const;
    const ThemeSettings &darkTheme() const;
    // Getters start in lower case while the label properties QML sees start with a capital:
    // LabelStyle is read through labelStyle(). A new style needs a function in Styling, a getter
    // here and a property with the right NOTIFY or CONSTANT.
    TextStyle labelStyle() const;
    TextStyle labelStyleBold() const;
    TextStyle labelStyle111() const;
    TextStyle labelStyle1() const;
    TextStyle labelStyle1b() const;
    TextStyle labelStyle2() const;
    TextStyle labelStyleSingup() const;
    TextStyle labelStyleDialog() const;
    ButtonStyle buttonStyle() const;
    ButtonStyle buttonStyle2() const;
    ButtonStyle buttonStyle4() const;
    ButtonStyle buttonStyle5() const;
    InputDecoration inputBoxDecoration() const;
    BoxDecoration containeBoxDecoration() const;

signals:
    // Shared by all mode-dependent properties, so one mode switch makes QML read each bound style
    // again.
    void changed();

private:
    // Asked afresh by each getter that needs the mode, so no stored copy can go stale.
    bool dark() const;

    // Not owned, and used without a null check.
    ThemeProvider *m_provider;
};
