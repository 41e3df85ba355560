// The title bar the screens share, in a window of its own: where its back
// arrow, title and right-end items sit, what a tap on the arrow does, and
// how it follows the theme.
#include "testsupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

// A bar as a servers list would use it: a back arrow, a title and two
// buttons at the right end.
const QByteArray barWithEverything = R"(
import QtQuick
import TavrinVPN
TitleBar {
    property int backTaps: 0
    objectName: "serversTopBar"
    width: 400
    showsBack: true
    title: "Servers"
    onBackRequested: backTaps++
    trailing: [
        Rectangle { objectName: "search"; implicitWidth: 24; implicitHeight: 24 },
        Rectangle { objectName: "overflow"; implicitWidth: 24; implicitHeight: 30 }
    ]
}
)";

} // namespace

class TitleBarTest : public QObject
{
    Q_OBJECT

private slots:
    void laysOutItsPartsAndFollowsTheTheme_data();
    void laysOutItsPartsAndFollowsTheTheme();
};

void TitleBarTest::laysOutItsPartsAndFollowsTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TitleBarTest::laysOutItsPartsAndFollowsTheTheme()
{
    QFETCH(bool, dark);
    TestServices services;
    services.themeProvider.toggleTheme(dark);
    const ThemeSettings &theme = themeFor(dark);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/")); // where the client's module keeps its QML types
    services.context.attachTo(&engine);
    QQuickWindow window;
    window.resize(400, 120);
    QQmlComponent component(&engine);
    component.setData(barWithEverything, QUrl(QStringLiteral("qrc:/tst_titlebar/Bar.qml")));
    std::unique_ptr<QQuickItem> bar(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(bar, qPrintable(component.errorString()));
    bar->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(bar->height(), 56.0);
    QTRY_COMPARE(bar->property("color").value<QColor>(), theme.topBarBackground);
    QQuickItem *shadow = findItem(bar.get(), QStringLiteral("serversTopBarShadow"));
    QCOMPARE(shadow->y(), bar->height());
    QCOMPARE(shadow->height(), theme.topBarElevation);
    QCOMPARE(shadow->isVisible(), theme.topBarElevation > 0);

    const auto centreOf = [&bar](QQuickItem *item) {
        return item->mapToItem(bar.get(), QPointF(item->width() / 2, item->height() / 2));
    };
    QQuickItem *title = findItem(bar.get(), QStringLiteral("serversTopBarTitle"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Servers"));
    QTRY_COMPARE(title->property("color").value<QColor>(), theme.topBarIcon); // readable on the bar
    QCOMPARE(centreOf(title), QPointF(200, 28));

    // The right-end items in their order, the last one at the end, each
    // centred on the bar's middle line.
    QQuickItem *search = findItem(bar.get(), QStringLiteral("search"));
    QQuickItem *overflow = findItem(bar.get(), QStringLiteral("overflow"));
    QCOMPARE(overflow->mapToItem(bar.get(), QPointF(overflow->width(), 0)).x(), 400.0 - 14);
    QCOMPARE(search->mapToItem(bar.get(), QPointF(search->width(), 0)).x(),
             overflow->mapToItem(bar.get(), QPointF(0, 0)).x() - 8);
    QCOMPARE(centreOf(search).y(), 28.0);
    QCOMPARE(centreOf(overflow).y(), 28.0);

    QQuickItem *back = findItem(bar.get(), QStringLiteral("backButton"));
    QVERIFY(back->isVisible());
    QTRY_COMPARE(back->property("color").value<QColor>(), theme.topBarIcon);
    QTest::mouseClick(&window, Qt::LeftButton, {}, back->mapToScene(QPointF(13, 13)).toPoint());
    QCOMPARE(bar->property("backTaps").toInt(), 1);
    const QStringList missing = itemsWithoutNames(bar.get());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

    bar->setProperty("showsBack", false);
    QVERIFY(!back->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, {}, back->mapToScene(QPointF(13, 13)).toPoint());
    QCOMPARE(bar->property("backTaps").toInt(), 1);
}

QTEST_MAIN(TitleBarTest)
#include "tst_titlebar.moc"
