#pragma once

#include "app/update/UpdaterController.h"

#include <QString>
#include <QUrl>

namespace quillet::update {

// What the update dialog says about one check, and what it offers.
struct UpdateDialogContent {
    QString heading;
    QString details;    // under the heading; may be empty
    QString acceptText; // the default button
    QString rejectText; // the button that only closes; empty when the default one is alone
    QUrl link;          // opened by the default button; empty: it only closes the dialog
    // The outcome in one line for standard output, where no dialog can be seen; empty when the
    // updater said it already.
    QString consoleLine;
    bool operator==(const UpdateDialogContent&) const = default;
};

UpdateDialogContent dialogContent(const CheckOutcome& outcome);

} // namespace quillet::update
