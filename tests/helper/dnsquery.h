#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a test's DNS server reads of a resolver's query (RFC 1035) and how it
// answers it.
namespace DnsQuery {

struct Question
{
    QString name;       // its labels joined with '.'
    quint16 type = 0;   // 1 A, 28 AAAA
    qsizetype end = 0;  // where the question ends in the query, after its class
};

// The query's first question; nullopt when the datagram holds none.
std::optional<Question> questionOf(const QByteArray &query);
// "vpn.example.test A", "vpn.example.test AAAA", or the name alone for another type.
QString describe(const Question &question);
// The answer to `query` (whose first question is `question`): the name's
// `ipv4` address (4 bytes) when given, else no address, and "no such name"
// unless the name `exists`.
QByteArray reply(const QByteArray &query, const Question &question, bool exists, const QByteArray &ipv4 = {});

} // namespace DnsQuery
