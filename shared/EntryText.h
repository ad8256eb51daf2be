#pragma once

// Texts as they stand in a box or a settings line, for the checks both programs
// and the headless commands make of them.

#include <QString>
#include <QStringView>

namespace zetrin {

// The text with every character that a terminal or a page does not show named
// instead: control characters as "(0x1A)", invisible marks such as the
// byte-order mark or a zero-width space as "(U+FEFF)". A value that looks
// right on the screen but is refused can then be told from its look-alike.
QString ShownText(QStringView text);

}  // namespace zetrin
