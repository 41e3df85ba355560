#pragma once

#include <QByteArrayView>

// One function per reader of outside input: it hands the reader one input
// the way the client does and checks the reader's invariants (FUZZ_CHECK).
// Each fuzz executable calls one of them (libfuzzerentry.cpp); the
// regression test replays every kept input through all of them.
namespace FuzzTargets {

void httpResponse(QByteArrayView input);
void answer(QByteArrayView input);
void googleProfile(QByteArrayView input);
void iputilsPing(QByteArrayView input);
void windowsPing(QByteArrayView input);
void openVpnOutput(QByteArrayView input);
void ovpnConfigCheck(QByteArrayView input);
void configuration(QByteArrayView input);
void dueDate(QByteArrayView input);
void requestHead(QByteArrayView input);
void helperProtocol(QByteArrayView input);

struct Target
{
    const char *name; // its folder below fuzz/
    void (*run)(QByteArrayView input);
};

inline constexpr Target all[] = {
    {"httpresponse", httpResponse},   {"answer", answer},
    {"googleprofile", googleProfile}, {"iputilsping", iputilsPing},
    {"windowsping", windowsPing},     {"openvpnoutput", openVpnOutput},
    {"ovpnconfigcheck", ovpnConfigCheck}, {"configuration", configuration},
    {"duedate", dueDate},             {"requesthead", requestHead},
    {"helperprotocol", helperProtocol},
};

} // namespace FuzzTargets
