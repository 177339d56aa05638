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
    // Why the user's bank file, which is there, was passed over, naming the file and the place
    // ("bank.json line 4, column 12: not valid JSON (...)"); empty when it was used or is
    // absent. A file without answers counts as absent.
    QString userFileProblem = {};
};

// Never fails: the user's file, else the shipped bank, else an empty bank. A file that cannot
// be read, does not decode or holds no answers falls through to the next source; the first two
// are said in `userFileProblem`, so that nobody walks into an interview with the wrong bank
// unawares.
LoadedBank loadDefaultBank(const BankSources& sources = BankSources::standard());

// What the user is told about a bank file passed over: the problem, then what stands in for
// the file until it is fixed.
QString unusableBankNotice(const LoadedBank& loaded);

// What the program would load now: the bank of the interview `activeSlug` in `banksFolder`
// when it reads, decodes and holds answers (its origin names the bank's title, else the slug),
// else the default bank. An empty slug means no interview is active.
LoadedBank loadBankInUse(const QString& activeSlug, const QString& banksFolder,
                         const BankSources& sources = BankSources::standard());

} // namespace quillet
