#pragma once

#include "bank/DefaultBank.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quillet {

// Where the bank tools read and write. Everything lies in the product folder; tests point the
// fields elsewhere.
struct BankToolFolders {
    QString banks;           // the per-interview banks, <slug>.json
    QString logs;            // the session logs, for the drill list
    QString preferencesFile; // read only: which interview is active
    BankSources defaultBank; // the user's bank.json, then the shipped bank

    static BankToolFolders standard();
};

// What a tool call gives back: a structured result, or a message explaining the failure.
struct ToolResult {
    QJsonObject structured; // on success
    QString error;          // non-empty: the call failed, and this says why
    bool isError() const { return !error.isEmpty(); }
};

// Per-interview slugs: 1 to 64 characters, each a lower-case ASCII letter, a digit or "-".
bool isValidSlug(const QString& slug);

// The tools an assistant uses to prepare banks: list, read, push, delete and lint banks, and
// the beats the user keeps dropping. They give exactly the answers the program would: the
// bank decoder, the lint and the chronic-drop count are the program's own.
class BankTools {
public:
    explicit BankTools(BankToolFolders folders = BankToolFolders::standard());

    // The tools' names, descriptions and input schemas, as tools/list lists them.
    static QJsonArray definitions();
    static bool has(const QString& name);

    // Runs the named tool (one of definitions()) on its arguments. Bad arguments and failures
    // of the file system come back as errors; nothing is thrown.
    ToolResult call(const QString& name, const QJsonObject& arguments) const;

private:
    ToolResult listInterviews(const QJsonObject& arguments) const;
    ToolResult getBank(const QJsonObject& arguments) const;
    ToolResult pushBank(const QJsonObject& arguments) const;
    ToolResult deleteBank(const QJsonObject& arguments) const;
    ToolResult lintBank(const QJsonObject& arguments) const;
    ToolResult drillList(const QJsonObject& arguments) const;

    std::optional<QString> activeInterview() const;

    BankToolFolders m_folders;
};

} // namespace quillet
