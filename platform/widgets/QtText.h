#pragma once
// The user-interface border: the program's Windows-1250 texts to and from
// Qt's strings.

#include "platform/base/Win1250.h"

#include <QString>

#include <string_view>

namespace platform {

QString ToQString(std::string_view text);
// A character the code page lacks becomes "?".
AnsiString FromQString(const QString& text);

} // namespace platform
