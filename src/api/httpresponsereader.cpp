#include "httpresponsereader.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {

// At least one ASCII digit (hexadecimal ones with `hex`), and nothing else:
// Qt's number readers also take signs, blanks and "0x".
bool isDigits(QByteArrayView text, bool hex = false)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

} // namespace

HttpResponseReader::HttpResponseReader(qint64 maxBodyBytes, Extent extent)
    : m_maxBodyBytes(maxBodyBytes)
    , m_extent(extent)
{
}

HttpResponseReader::State HttpResponseReader::read(QByteArrayView bytes)
{
    if (m_state != State::Reading)
        return m_state;
    m_pending.append(bytes);
    while (m_state == State::Reading) {
        if (m_phase == Phase::SizedBody || m_phase == Phase::ChunkData) {
            if (m_pending.isEmpty())
                break;
            // Takes no more than the sized body or chunk still needs: with 10 bytes remaining and
            // 14 pending, 10 go to the body and 4 stay pending. m_remaining is above zero in both
            // phases, so each turn makes progress.
            takeBodyBytes(qMin<qint64>(m_remaining, m_pending.size()));
        } else if (m_phase == Phase::BodyUntilClose) {
            appendToBody(m_pending);
            m_pending.clear();
            break;
        } else {
            QByteArray line;
            if (!takeLine(line))
                break;
            readLine(line);
        }
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::finish()
{
    // Only a body without a length or chunks may end with the connection. In any other phase
    // something is still due, even if it is just the empty line after the trailers.
    if (m_state == State::Reading)
        m_state = m_phase == Phase::BodyUntilClose ? State::Complete : State::Truncated;
    return m_state;
}

// One line ending in LF (a CR before it is dropped). The lines before the
// body count together against the header limit, and so do the trailer lines
// after it; a chunk size line counts alone.
bool HttpResponseReader::takeLine(QByteArray &line)
{
    const qsizetype end = m_pending.indexOf('\n');
    const qsizetype lineBytes = end < 0 ? m_pending.size() : end + 1;
    const bool counted = m_phase == Phase::StatusLine || m_phase == Phase::Headers || m_phase == Phase::Trailers;
    // A line without its LF yet is measured too, so one that never ends is given up at the limit.
    // With 65000 header bytes counted, a line of 536 bytes still fits and one of 537 does not.
    if ((counted ? m_headerBytes : 0) + lineBytes > maxHeaderBytes) {
        m_state = State::TooLarge;
        return false;
    }
    if (end < 0)
        return false;
    // Counted only once the line is whole; an unfinished line is measured again on the next call
    // and would otherwise be added twice.
    if (counted)
        m_headerBytes += lineBytes;
    line = m_pending.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    m_pending.remove(0, lineBytes);
    return true;
}

void HttpResponseReader::readLine(const QByteArray &line)
{
    switch (m_phase) {
    case Phase::StatusLine:
        readStatusLine(line);
        break;
    case Phase::Headers:
        readHeaderLine(line);
        break;
    case Phase::ChunkSize:
        readChunkSize(line);
        break;
    case Phase::ChunkEnd:
        // The line break that closes a chunk's data.
        if (line.isEmpty())
            m_phase = Phase::ChunkSize;
        else
            m_state = State::Malformed;
        break;
    case Phase::Trailers:
        if (line.isEmpty())
            m_state = State::Complete;
        break;
    case Phase::SizedBody:
    case Phase::ChunkData:
    case Phase::BodyUntilClose:
        break;
    }
}

void HttpResponseReader::readStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK": the version, a space, three digits, then a space
    // before the reason or the end of the line.
    const QByteArray code = line.mid(9, 3);
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ' || !isDigits(code) || code[0] == '0'
        || (line.size() > 12 && line[12] != ' ')) {
        m_state = State::Malformed;
        return;
    }
    m_status = code.toInt();
    m_contentType.clear();
    m_contentLength = -1;
    m_chunked = false;
    m_phase = Phase::Headers;
}

void HttpResponseReader::readHeaderLine(const QByteArray &line)
{
    // Obsolete line folding: a line starting with a space or a tab continues
    // the value of the header before it.
    if (line.startsWith(' ') || line.startsWith('\t')) {
        const QByteArray continuation = line.trimmed();
        if (m_headerName.isEmpty())
            m_state = State::Malformed;
        else if (!continuation.isEmpty())
            m_headerValue += (m_headerValue.isEmpty() ? "" : " ") + continuation;
        return;
    }
    // This line continues nothing, so the header held back is complete. It is applied before the
    // empty line is handled, because startBody() needs the framing of the last header too. Before
    // the first header the held name is empty and matches nothing.
    applyHeader();
    if (m_state != State::Reading)
        return;
    if (line.isEmpty()) {
        startBody();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        m_state = State::Malformed;
        return;
    }
    m_headerName = line.left(colon).trimmed().toLower();
    m_headerValue = line.mid(colon + 1).trimmed();
}

void HttpResponseReader::applyHeader()
{
    const QByteArray name = std::exchange(m_headerName, {});
    const QByteArray value = std::exchange(m_headerValue, {});
    if (name == "content-type" && m_contentType.isEmpty()) {
        m_contentType = value;
    } else if (name == "content-length") {
        // Digits only: a sign or blanks inside are no length.
        bool ok = isDigits(value);
        const qint64 length = ok ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0 || (m_contentLength >= 0 && m_contentLength != length))
            m_state = State::Malformed;
        m_contentLength = length;
    } else if (name == "transfer-encoding") {
        // Only the last coding frames the body.
        m_chunked = value.split(',').constLast().trimmed().toLower() == "chunked";
    }
}

void HttpResponseReader::startBody()
{
    if (m_status < 200) {
        // An interim response; the real one follows.
        m_phase = Phase::StatusLine;
        return;
    }
    if (m_extent == Extent::HeadOnly || m_status == 204 || m_status == 304) {
        m_state = State::Complete;
    } else if (m_chunked) {
        m_phase = Phase::ChunkSize;
    } else if (m_contentLength >= 0) {
        if (m_contentLength > m_maxBodyBytes) {
            m_state = State::TooLarge;
            return;
        }
        m_remaining = m_contentLength;
        m_phase = Phase::SizedBody;
        if (m_remaining == 0)
            m_state = State::Complete;
    } else {
        m_phase = Phase::BodyUntilClose;
    }
}

void HttpResponseReader::readChunkSize(const QByteArray &line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = line.left(extension < 0 ? line.size() : extension).trimmed();
    bool ok = isDigits(digits, true);
    const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
    if (!ok || size < 0) {
        m_state = State::Malformed;
    } else if (size == 0) {
        m_phase = Phase::Trailers;
        m_headerBytes = 0; // the trailers have a header block's room of their own
    } else if (size > m_maxBodyBytes - m_body.size()) {
        m_state = State::TooLarge;
    } else {
        m_remaining = size;
        m_phase = Phase::ChunkData;
    }
}

void HttpResponseReader::takeBodyBytes(qint64 count)
{
    m_body.append(m_pending.constData(), count);
    m_pending.remove(0, count);
    m_remaining -= count;
    if (m_remaining > 0)
        return;
    // A chunk is followed by its line break and another size line, and only a size of 0 ends the
    // chunks; a sized body is whole at this point.
    if (m_phase == Phase::ChunkData)
        m_phase = Phase::ChunkEnd;
    else
        m_state = State::Complete;
}

void HttpResponseReader::appendToBody(QByteArrayView bytes)
{
    // The total is not known in advance here, so the limit is checked as bytes arrive; a piece
    // that would pass it is not stored even in part.
    if (m_body.size() + bytes.size() > m_maxBodyBytes) {
        m_state = State::TooLarge;
        return;
    }
    m_body.append(bytes);
}
