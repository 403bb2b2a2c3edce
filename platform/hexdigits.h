#pragma once

#include <QStringView>

// True when `text` is not empty and holds nothing but the digits 0-9 and the letters a-f: the
// form in which this program writes fingerprints and random names, so that a stored or typed text
// of any other shape is told apart before it is trusted.
[[nodiscard]] bool IsLowerHex(QStringView text);
