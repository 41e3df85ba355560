// Rasterises one SVG asset at build time.
//
//   asset-renderer png <in.svg> <out.png> <width>
//       Renders at <width> pixels, height following the SVG's aspect ratio.
//   asset-renderer ico <in.svg> <out.ico> <side>[,<side>...]
//       Renders one square image per side and packs them into a single ICO.
//
// Any problem (unreadable or invalid SVG, an element the asset set does not
// allow, a reference Qt cannot resolve, bad arguments, write failure) ends the
// program with a non-zero status, so a broken asset breaks the build instead
// of shipping as a blank or half-drawn image.

#include "icocontainer.h"
#include "svgassetcheck.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>
#include <optional>

namespace {

constexpr int maximumSide = 8192;

QStringList svgParserComplaints;
QtMessageHandler previousMessageHandler = nullptr;

// QSvgRenderer reports unresolvable references and nodes it cannot parse only
// as "qt.svg" warnings while still calling the document valid; collect them so
// they can fail the render.
void collectSvgComplaints(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category && qstrcmp(context.category, "qt.svg") == 0)
        svgParserComplaints.append(message);
    previousMessageHandler(type, context, message);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "asset-renderer: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    return fail(QStringLiteral("usage:\n"
                               "  asset-renderer png <in.svg> <out.png> <width>\n"
                               "  asset-renderer ico <in.svg> <out.ico> <side>[,<side>...]"));
}

std::optional<int> parseSide(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > maximumSide)
        return std::nullopt;
    return value;
}

QImage rasterise(QSvgRenderer &svg, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *errorText = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int renderPng(QSvgRenderer &svg, const QString &outPath, const QString &widthText)
{
    const std::optional<int> width = parseSide(widthText);
    if (!width)
        return fail(QStringLiteral("width must be a whole number from 1 to %1, got \"%2\"").arg(maximumSide).arg(widthText));

    const QSizeF viewSize = svg.viewBoxF().size();
    const int height = qRound(*width * viewSize.height() / viewSize.width());
    if (height < 1 || height > maximumSide)
        return fail(QStringLiteral("rendered height %1 is out of range").arg(height));

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rasterise(svg, QSize(*width, height))))
        return fail(QStringLiteral("%1: PNG encoding failed: %2").arg(outPath, writer.errorString()));
    QString errorText;
    if (!writeAtomically(outPath, png, &errorText))
        return fail(errorText);
    return 0;
}

int renderIco(QSvgRenderer &svg, const QString &outPath, const QString &sidesText)
{
    // Non-square artwork is centred in each square image.
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    QList<QImage> images;
    for (const QString &sideText : sidesText.split(QLatin1Char(','))) {
        const std::optional<int> side = parseSide(sideText.trimmed());
        if (!side)
            return fail(QStringLiteral("invalid icon side \"%1\" in \"%2\"").arg(sideText, sidesText));
        images.append(rasterise(svg, QSize(*side, *side)));
    }

    QString errorText;
    const QByteArray ico = icoContainer(images, &errorText);
    if (ico.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(outPath, errorText));
    if (!writeAtomically(outPath, ico, &errorText))
        return fail(errorText);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs on build machines without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments();
    if (args.size() != 5)
        return usage();
    const QString &mode = args[1];
    const QString &svgPath = args[2];
    const QString &outPath = args[3];
    const QString &sizeArgument = args[4];
    if (mode != QLatin1String("png") && mode != QLatin1String("ico"))
        return usage();

    if (!QFileInfo(svgPath).isFile())
        return fail(QStringLiteral("%1: no such file").arg(svgPath));
    if (const QString problem = svgAssetProblem(svgPath); !problem.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(svgPath, problem));

    previousMessageHandler = qInstallMessageHandler(collectSvgComplaints);
    QSvgRenderer svg;
    const bool loaded = svg.load(svgPath);
    qInstallMessageHandler(previousMessageHandler);
    if (!loaded || !svg.isValid())
        return fail(QStringLiteral("%1: not a valid SVG document").arg(svgPath));
    if (!svgParserComplaints.isEmpty())
        return fail(QStringLiteral("%1: Qt cannot draw this SVG as written: %2")
                        .arg(svgPath, svgParserComplaints.join(QStringLiteral("; "))));
    if (svg.viewBoxF().isEmpty())
        return fail(QStringLiteral("%1: the SVG has no usable viewBox or size").arg(svgPath));

    return mode == QLatin1String("png") ? renderPng(svg, outPath, sizeArgument)
                                        : renderIco(svg, outPath, sizeArgument);
}
