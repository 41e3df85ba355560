#pragma once

#include "apiresult.h"

#include <QByteArray>

// Turns a whole answer body into the answer object: decoded with the charset
// named in `contentType` (ISO-8859-1 when none is named or the named one is
// unknown), parsed as JSON, and accepted only with an object at the top level.
ApiResult decodeAnswer(const QByteArray &body, const QByteArray &contentType);
