/*
 * Walks the text by code point and copies, doubles or escapes each one, as its Unicode category
 * decides.
 */
#include "journaltext.h"

namespace {

bool isPrintable(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

} // namespace

QString journalText(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        // A lone surrogate stays itself, which is not printable.
        char32_t codePoint = text[index].unicode();
        // U+1F600 comes as D83D DE00 and is judged as one code point; the extra step keeps its low
        // half from being read again as a lone surrogate.
        if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[index], text[index + 1]);
            ++index;
        }
        if (codePoint == u'\\') {
            escaped += QLatin1StringView("\\\\");
        } else if (isPrintable(codePoint)) {
            escaped += QStringView(QChar::fromUcs4(codePoint));
        } else if (codePoint <= 0xFF) {
            // Padded to two digits: a line feed becomes \x0a.
            escaped += QStringLiteral("\\x%1").arg(uint(codePoint), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u{%1}").arg(uint(codePoint), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}
