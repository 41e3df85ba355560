#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads one HTTP/1.x response from the bytes of its connection, as they
// arrive: the status line (interim 1xx responses skipped), the header fields,
// and the body framed by Transfer-Encoding chunked, by Content-Length, or by
// the end of the connection. It keeps only the status, the Content-Type and the body.
class HttpResponseReader
{
public:
    // Where the response ends: after its body, or after its head, as the
    // answer to CONNECT does (a tunnel follows a 2xx head; after any other
    // the connection is given up, so its body is never read).
    enum class Extent { WithBody, HeadOnly };

    enum class State {
        Reading,   // more bytes are needed
        Complete,  // the whole response is read
        Malformed, // the bytes are not an HTTP response
        TooLarge,  // the header block or the body passes its limit
        Truncated, // the connection ended before the response was whole
    };

    // The longest header block (and the longest line of chunk framing) read;
    // anything longer is not an answer of the backend.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;

    explicit HttpResponseReader(qint64 maxBodyBytes, Extent extent = Extent::WithBody);

    State read(QByteArrayView bytes);
    // The peer closed the connection.
    State finish();

    // The status of the final (not 1xx) response.
    int status() const { return m_status; }
    const QByteArray &contentType() const { return m_contentType; }
    const QByteArray &body() const { return m_body; }
    // Bytes that came after the end of the response.
    qsizetype unreadBytes() const { return m_pending.size(); }

private:
    enum class Phase { StatusLine, Headers, SizedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, BodyUntilClose };

    bool takeLine(QByteArray &line);
    void readLine(const QByteArray &line);
    void readStatusLine(const QByteArray &line);
    void readHeaderLine(const QByteArray &line);
    void applyHeader();
    void startBody();
    void readChunkSize(const QByteArray &line);
    void takeBodyBytes(qint64 count);
    void appendToBody(QByteArrayView bytes);

    const qint64 m_maxBodyBytes;
    const Extent m_extent;
    State m_state = State::Reading;
    Phase m_phase = Phase::StatusLine;
    QByteArray m_pending;
    qsizetype m_headerBytes = 0;
    int m_status = 0;
    // The last header line read, applied once no folded line can continue it.
    QByteArray m_headerName;
    QByteArray m_headerValue;
    QByteArray m_contentType;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    qint64 m_remaining = 0; // of the sized body or of the current chunk
    QByteArray m_body;
};
