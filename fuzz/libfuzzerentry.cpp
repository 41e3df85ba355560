#include "fuzztargets.h"

#include <cstddef>
#include <cstdint>

// The entry libFuzzer calls; the build names the target for each executable
// (TAVRINVPN_FUZZ_TARGET).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTargets::TAVRINVPN_FUZZ_TARGET(QByteArrayView(data, qsizetype(size)));
    return 0;
}
