// What several parts of the rename setup window share.
#pragma once

#include <QString>

namespace form2internal {

// The number a text of digits spells (0 when empty), or -1 when it is above 32767.
int spelledNumber(const QString &digits);

} // namespace form2internal
