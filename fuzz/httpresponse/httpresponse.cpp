// HttpResponseReader over the bytes of one connection. The first byte picks
// the body limit and how the rest is cut into the pieces the connection
// delivers; the rest is the response.

#include "api/httpresponsereader.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "pieces.h"

#include <array>

namespace {

struct Outcome
{
    HttpResponseReader::State state;
    int status;
    QByteArray contentType;
    QByteArray body;

    bool operator==(const Outcome &) const = default;
};

Outcome readAll(const QList<QByteArrayView> &pieces, qint64 maxBodyBytes)
{
    HttpResponseReader reader(maxBodyBytes);
    HttpResponseReader::State state = HttpResponseReader::State::Reading;
    for (QByteArrayView piece : pieces)
        state = reader.read(piece);
    if (state == HttpResponseReader::State::Reading)
        state = reader.finish();
    return {state, reader.status(), reader.contentType(), reader.body()};
}

// Whether the bytes of `part` occur in `whole` in their order: a body is
// the response's own bytes, without the framing around and between them.
bool isSubsequence(QByteArrayView part, QByteArrayView whole)
{
    qsizetype at = 0;
    for (char c : part) {
        while (at < whole.size() && whole[at] != c)
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace

void FuzzTargets::httpResponse(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    // The backend's limit (BackendApi::maxAnswerBytes) and small ones the fuzzer can pass.
    static constexpr std::array<qint64, 4> bodyLimits{0, 10, 300, 8 * 1024 * 1024};
    const quint8 choice = quint8(input[0]);
    const qint64 maxBodyBytes = bodyLimits[choice % bodyLimits.size()];
    const QByteArrayView response = input.sliced(1);

    const Outcome whole = readAll({response}, maxBodyBytes);
    FUZZ_CHECK(whole.body.size() <= response.size());
    FUZZ_CHECK(whole.body.size() <= maxBodyBytes);
    FUZZ_CHECK(isSubsequence(whole.body, response));
    if (whole.state == HttpResponseReader::State::Complete) {
        FUZZ_CHECK(whole.status >= 200 && whole.status <= 999);
        if (whole.status == 204 || whole.status == 304)
            FUZZ_CHECK(whole.body.isEmpty());
    }

    // However the connection cuts the bytes, the answer is the same (what a
    // failed read kept of the body goes unused).
    const Outcome cut = readAll(piecesOf(response, choice / bodyLimits.size()), maxBodyBytes);
    FUZZ_CHECK(cut.state == whole.state);
    if (whole.state == HttpResponseReader::State::Complete)
        FUZZ_CHECK(cut == whole);
}
