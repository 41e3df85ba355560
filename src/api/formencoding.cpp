/*
 * Escapes form fields byte by byte straight into one buffer, so the request body is built in a
 * single pass over the pairs.
 */
#include "formencoding.h"

namespace {

bool isUnreserved(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

void appendEscaped(QByteArray &out, const QString &text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (const char byte : text.toUtf8()) {
        if (isUnreserved(byte)) {
            out.append(byte);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            // char may be signed, so the byte is made unsigned before it is split into two digits:
            // é is C3 A9 in UTF-8 and becomes %C3%A9, while a negative value would index outside
            // hexDigits.
            const auto value = static_cast<unsigned char>(byte);
            out.append('%');
            out.append(hexDigits[value >> 4]);
            out.append(hexDigits[value & 0x0F]);
        }
    }
}

} // namespace

QByteArray encodeForm(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[key, value] : fields) {
        // Every written pair leaves at least "=", so an empty body means that this is the first
        // pair.
        if (!body.isEmpty())
            body.append('&');
        appendEscaped(body, key);
        body.append('=');
        appendEscaped(body, value);
    }
    return body;
}
