// The output of iputils ping (-O) as PingRun reads it on Linux.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "pinglines.h"

void FuzzTargets::iputilsPing(QByteArrayView input)
{
    checkPingLines(input, parseIputilsLine);
}
