#pragma once

// Texts as they stand in a box or a settings line, for the checks both programs
// and the headless commands make of them.

#include <QString>
#include <QStringView>
#include <optional>

namespace zetrin {

// The text with every character that a terminal or a page does not show named
// instead: control characters as "(0x1A)", invisible marks such as the
// byte-order mark or a zero-width space as "(U+FEFF)". A value that looks
// right on the screen but is refused can then be told from its look-alike.
QString ShownText(QStringView text);

// The longest delay a start-up program may have: the scheduler keeps it in 16 bits.
inline constexpr int kMaxDelaySeconds = 32767;
// A start-up program's delay as the editor takes it and the scheduler waits it:
// a whole number of seconds from 0 to kMaxDelaySeconds, its digits half- or
// full-width (an input method's "４" is the 4 the box shows), blanks of either
// width around it. Nothing for any other text.
std::optional<int> DelaySeconds(QStringView text);
// The delay as the file keeps it ("4" for "　４　"); any other text unchanged.
QString HalfWidthDelay(const QString& text);

}  // namespace zetrin
