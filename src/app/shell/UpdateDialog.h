#pragma once

#include "app/update/UpdaterController.h"

#include <QPoint>
#include <QRect>

namespace quillet::shell {

// Tells the user how their update check went, in a small dialog: up to date, the newer
// version with a button that opens its page in the browser, or the error. Also one line on
// standard output, so that the outcome shows where no dialog can be seen.
// The dialog opens clear of `avoid` (the Nook, in screen coordinates): below it where the
// screen has room, otherwise beside it; and it stays above other windows, the Nook included.
void showCheckOutcome(const update::CheckOutcome& outcome, const QRect& avoid = {});

// Where a window of `size` goes on a screen of `screen` (available area) so as not to overlap
// `avoid`: centred, or below `avoid`, or beside it, whichever fits whole first; centred when
// none does.
QPoint placeClear(const QSize& size, const QRect& screen, const QRect& avoid);

} // namespace quillet::shell
