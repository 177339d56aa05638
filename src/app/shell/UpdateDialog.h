#pragma once

#include "app/update/UpdaterController.h"

namespace quillet::shell {

// Tells the user how their update check went, in a small dialog: up to date, the newer
// version with a button that opens its page in the browser, or the error. Also one line on
// standard output, so that the outcome shows where no dialog can be seen.
void showCheckOutcome(const update::CheckOutcome& outcome);

} // namespace quillet::shell
