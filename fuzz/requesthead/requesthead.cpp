// The head of a request to a sign-in listener on loopback (RequestHeadReader),
// from the bytes of its connection. The first byte picks how the rest is cut
// into the pieces the connection delivers.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "pieces.h"
#include "socialsignin/requesthead.h"

namespace {

struct Outcome
{
    RequestHeadReader::State state;
    QByteArray method;
    QByteArray target;

    bool operator==(const Outcome &) const = default;
};

Outcome readAll(const QList<QByteArrayView> &pieces)
{
    RequestHeadReader reader;
    for (QByteArrayView piece : pieces)
        reader.read(piece);
    return {reader.state(), reader.method(), reader.target()};
}

} // namespace

void FuzzTargets::requestHead(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const QByteArrayView request = input.sliced(1);
    const Outcome whole = readAll({request});
    if (whole.state == RequestHeadReader::State::Complete) {
        // Method and target as sent, the target in origin form and visible
        // ASCII, as the listener hands it to QUrl.
        FUZZ_CHECK(!whole.method.isEmpty() && request.contains(whole.method + ' ' + whole.target + ' '));
        FUZZ_CHECK(whole.target.startsWith('/'));
        for (char c : whole.target)
            FUZZ_CHECK(c > 0x20 && c < 0x7f);
    } else {
        FUZZ_CHECK(whole.method.isEmpty() && whole.target.isEmpty());
    }
    if (whole.state == RequestHeadReader::State::TooLarge)
        FUZZ_CHECK(request.size() >= RequestHeadReader::maxHeadBytes);

    // However the connection cuts the bytes, the head reads the same.
    FUZZ_CHECK(readAll(piecesOf(request, quint8(input[0]))) == whole);
}
