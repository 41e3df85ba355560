#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads the head of one HTTP/1.x request (the request line and the header
// fields) from the bytes of its connection, as they arrive. Only the method
// and the target are kept: the sign-in listeners need nothing else.
class RequestHeadReader
{
public:
    enum class State {
        Reading,   // more bytes are needed
        Complete,  // the head is read; the bytes after it are left alone
        Malformed, // not an HTTP/1.x request in origin form ("/path?query")
        TooLarge,  // the head, its empty line included, passes maxHeadBytes
    };

    static constexpr qsizetype maxHeadBytes = 16 * 1024;

    State read(QByteArrayView bytes);
    State state() const { return m_state; }

    const QByteArray &method() const { return m_method; }
    // The path and query as sent, still percent-encoded.
    const QByteArray &target() const { return m_target; }

private:
    State readRequestLine(QByteArrayView line);

    State m_state = State::Reading;
    QByteArray m_pending;
    QByteArray m_method;
    QByteArray m_target;
};
