#pragma once

#include "fuzzcheck.h"
#include "probe/pingoutput.h"

#include <QByteArrayView>
#include <QString>


// Hands every line of a ping program's output to `parse` as PingRun does
// (each line with its line break, decoded from the locale's encoding, the
// last one without a break too) and checks the event of each: a reply's
// time is at least 1 ms, and only a reply has one.
template<typename Parse>
void checkPingLines(QByteArrayView output, Parse parse)
{
    while (!output.isEmpty()) {
        const qsizetype end = output.indexOf('\n');
        const qsizetype length = end < 0 ? output.size() : end + 1;
        const std::optional<PingEvent> event = parse(QString::fromLocal8Bit(output.first(length)));
        output = output.sliced(length);
        if (!event)
            continue;
        if (event->kind == PingEvent::Kind::Reply)
            FUZZ_CHECK(event->roundTripMs >= 1);
        else
            FUZZ_CHECK(event->roundTripMs == 0);
    }
}
