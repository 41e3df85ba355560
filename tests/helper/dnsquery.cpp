/*
 * Reads and builds DNS messages byte by byte: questionOf() finds the name, type and end of the
 * question, and reply() uses that end to copy the question back.
 */
#include "dnsquery.h"

#include <QStringList>

std::optional<DnsQuery::Question> DnsQuery::questionOf(const QByteArray &query)
{
    // The question: labels from byte 12, then its type and class.
    QStringList labels;
    qsizetype at = 12;
    while (at < query.size() && query[at] != 0) {
        const int length = quint8(query[at]);
        labels.append(QString::fromLatin1(query.mid(at + 1, length)));
        at += 1 + length;
    }
    // Skips the zero byte, two of type and two of class: for "a.test" the labels take 12 to 18,
    // the zero is at 19 and end is 24. A label running past the datagram also fails the check
    // below.
    const qsizetype end = at + 5;
    if (end > query.size())
        return std::nullopt;
    return Question{labels.join(u'.'), quint16(quint8(query[at + 1]) << 8 | quint8(query[at + 2])), end};
}

QString DnsQuery::describe(const Question &question)
{
    return question.name + (question.type == 1 ? QStringLiteral(" A") : question.type == 28 ? QStringLiteral(" AAAA") : QString());
}

QByteArray DnsQuery::reply(const QByteArray &query, const Question &question, bool exists, const QByteArray &ipv4)
{
    const bool withAddress = !ipv4.isEmpty();
    QByteArray reply = query.left(2) + QByteArray::fromHex(exists ? "8180" : "8183") + query.mid(4, 2)
                       + QByteArray::fromHex(withAddress ? "0001" : "0000") + QByteArray::fromHex("00000000")
                       + query.mid(12, question.end - 12);
    // The record's name is a pointer to byte 12, where the question's name starts; then come type
    // A, class IN, 60 seconds to live and a length of 4.
    if (withAddress)
        reply += QByteArray::fromHex("c00c000100010000003c0004") + ipv4;
    return reply;
}
