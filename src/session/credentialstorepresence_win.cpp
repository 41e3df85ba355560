/*
 * Reports a store as present, on a later event loop turn.
 */
#include "credentialstorepresence.h"

#include <QTimer>

void findCredentialStore(std::function<void(bool)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] { answer(true); });
}
