/*
 * Streams through the SVG once and stops at the first problem, which it returns as text; element
 * names are checked, and of the attributes only the root's viewBox.
 */
#include "svgassetcheck.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

QString svgAssetProblem(const QString &svgPath)
{
    // The views point at string literals, which live as long as the program, so the static set
    // stays valid.
    static const QSet<QStringView> allowedElements = {
        u"svg", u"g", u"defs", u"title", u"desc", u"use",
        u"path", u"rect", u"circle", u"ellipse", u"line", u"polyline", u"polygon",
        u"linearGradient", u"radialGradient", u"stop",
    };

    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read: %1").arg(file.errorString());

    QXmlStreamReader xml(&file);
    bool atRoot = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (atRoot) {
            if (name != u"svg")
                return QStringLiteral("the root element is <%1>, not <svg>").arg(name);
            if (!xml.attributes().hasAttribute(QStringLiteral("viewBox")))
                return QStringLiteral("the root <svg> has no viewBox");
            atRoot = false;
        }
        if (!allowedElements.contains(name))
            return QStringLiteral("line %1: <%2> is not allowed in an asset").arg(xml.lineNumber()).arg(name);
    }
    // atEnd() is also true after a parse error, so only this check tells malformed or cut-off XML
    // from a finished document.
    if (xml.hasError())
        return QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return {};
}
