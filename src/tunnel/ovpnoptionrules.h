#pragma once

#include "ovpnsyntax.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>
#include <QString>

// What the profile check does with each option of a provider's profile: let
// it through as it is, take its line out of what OpenVPN gets (it only does
// what the client and its helper do anyway, or cannot matter on Linux), or
// refuse the profile (it could run a program, load code, use a file of this
// computer, listen for connections or leave the client's control). The list
// and the reason of each entry: ovpnoptionrules.cpp.
namespace OvpnOptionRules {

// Why a profile is refused.
enum class Refusal {
    NotAllowed,
    RunsProgram,
    UsesLocalFiles,
    SetsProgramEnvironment,
    // It names a file for data that a provider's profile carries inline.
    Incomplete,
};

// Why a line is taken out of what OpenVPN gets.
enum class Redundancy {
    DnsScript,
    ScriptPermission,
    ScriptSearchPath,
    OwnCredentials,
    PrivilegeDrop,
    WindowsOnly,
    InlineDuplicate,
    DeviceName,
    Obsolete,
};

struct Ruling
{
    enum class Kind { Allowed, TakenOut, Refused };
    Kind kind = Kind::Allowed;
    Refusal refusal = Refusal::NotAllowed;   // when refused
    Redundancy redundancy = Redundancy::Obsolete; // when taken out
    // When taken out: what OpenVPN gets on the option's first line instead
    // (nothing when empty), so that what the line also set stays set.
    QByteArray replacement;
};

// What of the whole profile a ruling depends on.
struct Context
{
    QSet<QByteArray> inlineBlocks; // the names of the profile's inline blocks (<ca>: "ca")
};

// The ruling on one option: its words (its name first, "--" and a leading
// "setenv opt" already taken off; for an inline block its name alone) and
// where it stands.
Ruling rule(const QByteArrayList &words, const OvpnSyntax::Option &option, const Context &context);

// Completes "it ..." in a refusal; Refusal::Incomplete has a sentence of its own.
QString phrase(Refusal refusal);
// Why a line was taken out, as the console line says it.
QString phrase(Redundancy redundancy);

} // namespace OvpnOptionRules
