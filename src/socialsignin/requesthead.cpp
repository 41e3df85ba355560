#include "requesthead.h"

namespace {

bool isUpperCaseMethod(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!(c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

// Visible ASCII only: a target with a blank, a control byte or a byte above
// 0x7e is not one a browser sends.
bool isTarget(QByteArrayView text)
{
    if (!text.startsWith('/'))
        return false;
    for (char c : text) {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

RequestHeadReader::State RequestHeadReader::read(QByteArrayView bytes)
{
    if (m_state != State::Reading)
        return m_state;
    // Only the new bytes can complete the empty line that ends the head: the
    // search starts three bytes before them, so that a head that comes in
    // small pieces is not searched again and again.
    qsizetype searchFrom = qMax<qsizetype>(0, m_pending.size() - 3);
    m_pending.append(bytes);
    // A browser may send an empty line before the request line.
    qsizetype blank = 0;
    while (QByteArrayView(m_pending).sliced(blank).startsWith("\r\n"))
        blank += 2;
    m_pending.remove(0, blank);
    searchFrom = qMax<qsizetype>(0, searchFrom - blank);
    // The head counts with its empty line, so that the limit is the same
    // however the bytes arrive: without it in the first maxHeadBytes bytes,
    // no later byte can bring the head within them.
    const qsizetype end = m_pending.indexOf("\r\n\r\n", searchFrom);
    if (end < 0) {
        m_state = m_pending.size() >= maxHeadBytes ? State::TooLarge : State::Reading;
        return m_state;
    }
    if (end + 4 > maxHeadBytes)
        return m_state = State::TooLarge;
    const qsizetype lineEnd = m_pending.indexOf("\r\n");
    m_state = readRequestLine(QByteArrayView(m_pending).first(lineEnd));
    m_pending.clear();
    return m_state;
}

// "GET /path?query HTTP/1.1": method, one space, target, one space, version.
RequestHeadReader::State RequestHeadReader::readRequestLine(QByteArrayView line)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    if (first <= 0 || last <= first)
        return State::Malformed;
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = line.sliced(first + 1, last - first - 1);
    const QByteArrayView version = line.sliced(last + 1);
    if (!isUpperCaseMethod(method) || !isTarget(target) || !(version == "HTTP/1.1" || version == "HTTP/1.0"))
        return State::Malformed;
    m_method = method.toByteArray();
    m_target = target.toByteArray();
    return State::Complete;
}
