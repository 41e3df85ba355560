#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The packet filter of the test's network as the nft program shows and
// changes it, for tests that look at the helper's table and at other tables.
namespace Nftables {

// Runs nft with `input` on its standard input; what it said.
QString run(const QStringList &arguments, const QByteArray &input = {});
// Whether the helper's table (inet tavrinvpn) is there.
bool hasHelperTable();
// One table as the kernel holds it, its counters left out.
QString listing(const QString &family, const QString &table);

} // namespace Nftables
