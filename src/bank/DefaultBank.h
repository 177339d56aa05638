#pragma once

#include "bank/AnswerBank.h"
#include "bank/BankOrigin.h"

namespace quillet {

// Where the default bank is looked for, in order: the user's own file, then the bank shipped
// with the application.
struct BankSources {
    QString userFile;
    QString shippedFile;

    // The product folder's bank.json and the application's "bank" resource.
    static BankSources standard();
};

struct LoadedBank {
    AnswerBank bank;
    BankOrigin origin;
};

// Never fails: the user's file, else the shipped bank, else an empty bank. A file that cannot
// be read, does not decode or holds no answers falls through silently.
LoadedBank loadDefaultBank(const BankSources& sources = BankSources::standard());

// What the program would load now: the bank of the interview `activeSlug` in `banksFolder`
// when it reads, decodes and holds answers (its origin names the bank's title, else the slug),
// else the default bank. An empty slug means no interview is active.
LoadedBank loadBankInUse(const QString& activeSlug, const QString& banksFolder,
                         const BankSources& sources = BankSources::standard());

} // namespace quillet
