#pragma once

#include "pingoutput.h"

// Reads one line of the English output of the Windows ping program; lines
// that report nothing (the header, the statistics after the counts) give no
// event.
std::optional<PingEvent> parseWindowsPingLine(const QString &line);
