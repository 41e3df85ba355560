// The output of the Windows ping program as PingRun reads it on Windows.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "pinglines.h"
#include "probe/windowspingoutput.h"

void FuzzTargets::windowsPing(QByteArrayView input)
{
    checkPingLines(input, parseWindowsPingLine);
}
