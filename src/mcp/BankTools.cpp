/*
 * Exposes the answer banks to an assistant as tools. definitions() describes each tool of kTools
 * with its JSON input schema, and call() dispatches a tool name to the member method of the same
 * name. Each method first refuses unknown arguments, then checks the slug, and returns either a
 * JSON result or an error text, never both. Banks live as <slug>.json in the banks folder.
 * push_bank decodes, shape-checks and lints the answers before writing them with SafeFiles. The
 * active interview is read anew from the preferences file on each call.
 */
#include "mcp/BankTools.h"

#include "bank/BankCodec.h"
#include "bank/BankLint.h"
#include "bank/InterviewProfile.h"
#include "core/PreferencesSnapshot.h"
#include "core/ProductFolder.h"
#include "core/SafeFiles.h"
#include "mcp/BankJson.h"
#include "records/Debrief.h"
#include "session/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

namespace quillet {
namespace {

// Chronic drops count a beat once the user has had its card at least this often, as the
// debrief and the Bank tab do.
constexpr int kMinimumAttempts = 2;
// The same limit that the slug schema's pattern and the slug error message state; isValidSlug
// enforces it.
constexpr qsizetype kMaxSlugLength = 64;

QJsonObject stringSchema(const char* description) {
    return {{"type", "string"}, {"description", description}};
}

QJsonObject slugSchema(const char* description) {
    return {{"type", "string"}, {"pattern", "^[a-z0-9-]{1,64}$"}, {"description", description}};
}

// additionalProperties false tells the client that no other key is accepted; unknownArgument and
// shapeFault enforce the same rule at call time. An empty required list is left out rather than
// written as an empty array.
QJsonObject objectSchema(const QJsonObject& properties, const QStringList& required) {
    QJsonObject schema{
        {"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
    if (!required.isEmpty())
        schema.insert("required", QJsonArray::fromStringList(required));
    return schema;
}

// The answers of a bank in the bank file format.
QJsonObject answersSchema() {
    // These schemas name the same keys shapeFault accepts, "text" and "keys" for a beat and "id",
    // "question", "cues" and "beats" for an answer. A key added in one place has to be added in
    // the other.
    const QJsonObject beat = objectSchema(
        {{"text", stringSchema("the point as the card shows it; 8 words at most reads best")},
         {"keys", QJsonObject{{"type", "array"},
                              {"items", QJsonObject{{"type", "string"}}},
                              {"description", "words or short phrases; the beat ticks when "
                                              "the user says any of them (prefix match, so "
                                              "keys of 4 letters or more)"}}}},
        {"text", "keys"});
    QJsonObject answer = objectSchema(
        {{"id", stringSchema("identifier, unique in the bank")},
         {"question", stringSchema("the question the card answers, shown as its heading")},
         {"cues", QJsonObject{{"type", "array"},
                              {"items", QJsonObject{{"type", "string"}}},
                              {"description", "phrases that bring the card up when the "
                                              "interviewer says them; empty: picked by hand "
                                              "only"}}},
         {"beats", QJsonObject{{"type", "array"},
                               {"items", beat},
                               {"description", "the talking points, in order; 6 at most fit "
                                               "the card"}}}},
        {"id", "question", "cues", "beats"});
    return QJsonObject{{"type", "array"},
                       {"items", answer},
                       {"description", "the answer cards, in order (also the tie-break order "
                                       "when two cards match a question)"}};
}

// schema is a function, so each definitions() call builds the schema anew; the capture-less
// lambdas of kTools convert to it.
struct Tool {
    const char* name;
    const char* description;
    QJsonObject (*schema)();
};

// The names here must match those in call()'s dispatch table: has() consults only this table, and
// call() only that one.
const Tool kTools[] = {
    {"list_interviews",
     "List the per-interview banks in Quillet's banks folder, newest first, as the program's "
     "interview picker shows them (slug, title, answer count, last update), and which one is "
     "active in the program. Files the other tools cannot address (a name that is not a slug, a "
     "file that is not a usable bank) are listed under \"skipped\" with the reason.",
     [] { return objectSchema({}, {}); }},
    {"get_bank",
     "Read the bank of one interview by its slug, or, without a slug, the default bank the "
     "program uses when no interview is active (the user's bank.json, else the bank shipped "
     "with the program).",
     [] {
         return objectSchema({{"slug", slugSchema("the interview; omit for the default bank")}},
                             {});
     }},
    {"push_bank",
     "Create or replace the bank of one interview (banks/<slug>.json). The bank is checked "
     "first: a format error is reported with its place, and a bank with lint errors is refused "
     "and nothing is written. Otherwise the file is replaced in one step and a running Quillet "
     "picks it up at once. Returns the lint's warnings, which are worth fixing too.",
     [] {
         return objectSchema(
             {{"slug", slugSchema("the interview's identifier, e.g. \"acme-onsite\"")},
              {"title", stringSchema("the interview's title as the picker shows it; without "
                                     "one the slug is shown")},
              {"answers", answersSchema()}},
             {"slug", "answers"});
     }},
    {"delete_bank",
     "Delete the bank of one interview from the banks folder. If it is the active interview, "
     "the program falls back to the default bank.",
     [] {
         return objectSchema({{"slug", slugSchema("the interview to delete")}}, {"slug"});
     }},
    {"lint_bank",
     "Check answer cards without writing anything: the same lint the program runs (cards that "
     "can never come up by voice, beats that never tick or tick too easily, cues two cards "
     "compete for). Errors block a push; warnings and notes do not.",
     [] {
         return objectSchema({{"answers", answersSchema()}}, {"answers"});
     }},
    {"drill_list",
     "The beats the user keeps leaving unsaid, over every logged session, for the bank the "
     "program uses now: worst first, each with how many of its card's runs missed it. Use it to "
     "coach on what the user keeps dropping.",
     [] { return objectSchema({}, {}); }},
};

// A value shown inside a message, cut short so that a huge or hostile argument cannot flood
// the answer.
QString shown(const QString& text) {
    // Example: a key of 200 characters is shown as its first 80 characters followed by "…".
    constexpr qsizetype kLimit = 80;
    return text.size() <= kLimit ? text : text.left(kLimit) + QStringLiteral("…");
}

// Arguments a tool does not take are refused, so that a misspelt name is noticed instead of
// silently ignored.
QString unknownArgument(const QJsonObject& arguments, const QStringList& known) {
    // Only the first unknown key, in the object's iteration order, is reported. With no known
    // names, the message says the tool takes none.
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        if (!known.contains(it.key()))
            return known.isEmpty() ? QStringLiteral("unknown argument \"%1\": this tool takes none")
                                         .arg(shown(it.key()))
                                   : QStringLiteral("unknown argument \"%1\": this tool takes %2")
                                         .arg(shown(it.key()), known.join(QStringLiteral(", ")));
    return {};
}

// The slug argument: a valid slug, or (when optional) nothing; else an error.
struct SlugArgument {
    std::optional<QString> slug;
    QString error;
};

SlugArgument slugArgument(const QJsonObject& arguments, bool required) {
    const QJsonValue value = arguments.value(QLatin1String("slug"));
    // A null slug counts as absent, so an optional slug given as null selects the default bank.
    // When the slug is absent and optional, both fields stay empty, which callers read as "no
    // slug".
    if (value.isUndefined() || value.isNull())
        return {std::nullopt, required ? QStringLiteral("\"slug\" is missing") : QString()};
    if (!value.isString())
        return {std::nullopt,
                QStringLiteral("\"slug\" must be a string, found %1").arg(jsonTypeName(value))};
    const QString slug = value.toString();
    if (!isValidSlug(slug))
        return {std::nullopt,
                QStringLiteral("slug \"%1\" is not allowed: use 1 to 64 lower-case letters, "
                               "digits and hyphens")
                    .arg(shown(slug))};
    return {slug, {}};
}

// What the input schema says of the answers and beats beyond their types, which the bank file
// format itself is lenient about: no keys it does not name (a misspelt "cue" would be dropped
// without a word), a non-empty id unique in the bank. Returns the first fault with its place,
// as the decoder names places; empty when there is none.
QString shapeFault(const QJsonValue& answers) {
    // Runs only after decodeBank has accepted the answers, so the types are already right. A value
    // that is not an array or an object is left for the decoder to name.
    if (!answers.isArray())
        return {}; // the decoder says what is wrong
    static const QStringList answerKeys{"id", "question", "cues", "beats"};
    static const QStringList beatKeys{"text", "keys"};
    const auto unknownKey = [](const QJsonObject& object, const QStringList& known,
                               const QString& where) -> QString {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!known.contains(it.key()))
                return QStringLiteral("%1: unknown key \"%2\" (allowed: %3)")
                    .arg(where, shown(it.key()), known.join(QStringLiteral(", ")));
        return {};
    };
    // Ids are compared exactly as written, so " a" and "a" differ; an id of only whitespace is
    // refused through trimmed().
    QSet<QString> ids;
    const QJsonArray list = answers.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            continue;
        const QString where = QStringLiteral("answers[%1]").arg(i);
        const QJsonObject answer = list.at(i).toObject();
        if (QString fault = unknownKey(answer, answerKeys, where); !fault.isEmpty())
            return fault;
        const QJsonValue id = answer.value(QLatin1String("id"));
        if (id.isString()) {
            if (id.toString().trimmed().isEmpty())
                return where + QStringLiteral(".id: an answer needs a non-empty id");
            if (ids.contains(id.toString()))
                return QStringLiteral("%1.id: \"%2\" is already the id of an earlier answer; "
                                      "ids are unique in a bank")
                    .arg(where, shown(id.toString()));
            ids.insert(id.toString());
        }
        // A missing beats value gives an empty array here, so the loop does nothing.
        const QJsonArray beats = answer.value(QLatin1String("beats")).toArray();
        for (qsizetype j = 0; j < beats.size(); ++j)
            if (beats.at(j).isObject())
                if (QString fault = unknownKey(beats.at(j).toObject(), beatKeys,
                                               QStringLiteral("%1.beats[%2]").arg(where).arg(j));
                    !fault.isEmpty())
                    return fault;
    }
    return {};
}

// Decodes answers (and a title) through the program's own bank decoder, so that an error
// names its place exactly as the program would ("answers[2].beats[0]: ...").
BankDecodeResult decodeArguments(const QJsonObject& arguments, bool withTitle) {
    const QJsonValue title = arguments.value(QLatin1String("title"));
    // An explicit null title gets its own message, since leaving the key out is how a bank has no
    // title.
    if (withTitle && title.isNull())
        return {std::nullopt, QStringLiteral("title: expected a string, found null (leave "
                                             "\"title\" out for none)")};

    QJsonObject file{{"answers", arguments.value(QLatin1String("answers"))}};
    // The key is removed again when the arguments lack it, so the decoder sees "answers" as absent
    // rather than holding whatever value() gave for a missing key.
    if (!arguments.contains(QLatin1String("answers")))
        file.remove(QLatin1String("answers"));
    if (withTitle && arguments.contains(QLatin1String("title")))
        file.insert("title", arguments.value(QLatin1String("title")));
    // The decoder checks the types first, so that a wrong type is named as such.
    BankDecodeResult decoded = decodeBank(QJsonDocument(file));
    // The shape check runs only on a decoded bank, so a type error is reported first and a stray
    // or duplicate key only once the types are right.
    if (decoded.bank)
        if (QString fault = shapeFault(arguments.value(QLatin1String("answers"))); !fault.isEmpty())
            return {std::nullopt, fault};
    return decoded;
}

// Each issue becomes one line, "<severity> [<answer id>] <message>".
QString issueLines(const QList<BankLint::Issue>& issues) {
    QStringList lines;
    for (const BankLint::Issue& issue : issues)
        lines << BankLint::severityName(issue.severity) + QStringLiteral(" [") + issue.answerID +
                     QStringLiteral("] ") + issue.message;
    return lines.join(QLatin1Char('\n'));
}

QString bankFileName(const QString& slug) {
    return slug + QStringLiteral(".json");
}

} // namespace

// The fields are the banks folder, the logs folder, the preferences file and the default bank's
// sources, in that order, as the tool methods read them.
BankToolFolders BankToolFolders::standard() {
    return {ProductFolder::banksDirectory(), ProductFolder::logsDirectory(),
            ProductFolder::preferencesFile(), BankSources::standard()};
}

// Example: "acme-onsite" passes, while "Acme", "acme_onsite" and a 65-character name fail. Only
// ASCII lower-case letters, digits and hyphens are allowed, in any arrangement, leading or doubled
// hyphens included.
bool isValidSlug(const QString& slug) {
    if (slug.isEmpty() || slug.size() > kMaxSlugLength)
        return false;
    for (QChar c : slug)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

BankTools::BankTools(BankToolFolders folders)
    : m_folders(std::move(folders)) {}

// Built from kTools alone, in table order, with each schema built during the call.
QJsonArray BankTools::definitions() {
    QJsonArray out;
    for (const Tool& tool : kTools)
        out.append(QJsonObject{{"name", tool.name},
                               {"description", tool.description},
                               {"inputSchema", tool.schema()}});
    return out;
}

bool BankTools::has(const QString& name) {
    for (const Tool& tool : kTools)
        if (name == QLatin1String(tool.name))
            return true;
    return false;
}

// Pointer-to-member dispatch through its own table, so the names must match those of kTools. An
// unknown name gives an error, with the name cut short by shown().
ToolResult BankTools::call(const QString& name, const QJsonObject& arguments) const {
    using Method = ToolResult (BankTools::*)(const QJsonObject&) const;
    static const std::pair<const char*, Method> methods[] = {
        {"list_interviews", &BankTools::listInterviews},
        {"get_bank", &BankTools::getBank},
        {"push_bank", &BankTools::pushBank},
        {"delete_bank", &BankTools::deleteBank},
        {"lint_bank", &BankTools::lintBank},
        {"drill_list", &BankTools::drillList},
    };
    for (const auto& [toolName, method] : methods)
        if (name == QLatin1String(toolName))
            return (this->*method)(arguments);
    return {{}, QStringLiteral("unknown tool \"%1\"").arg(shown(name))};
}

std::optional<QString> BankTools::activeInterview() const {
    // The preferences file is read on each call, so a change the program has made since the server
    // started is seen. An empty stored value counts as no active interview.
    PreferencesSnapshot preferences(m_folders.preferencesFile);
    std::optional<QString> slug = Settings(preferences).string(Setting::activeInterview);
    if (!slug || slug->isEmpty())
        return std::nullopt;
    return slug;
}

ToolResult BankTools::listInterviews(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {}); !error.isEmpty())
        return {{}, error};
    // The profiles keep listProfiles' order. Those whose slug fails isValidSlug move to "skipped";
    // the rest are remembered in listed for the folder scan below.
    QList<InterviewProfile> profiles = listProfiles(m_folders.banks);
    // Only what the other tools can address is listed; the rest is named with the reason, so
    // that the assistant can tell the user what to rename or mend.
    QJsonArray skipped;
    QSet<QString> listed;
    profiles.removeIf([&](const InterviewProfile& profile) {
        if (isValidSlug(profile.slug)) {
            listed.insert(profile.slug);
            return false;
        }
        skipped.append(QJsonObject{
            {"file", profile.slug + QStringLiteral(".json")},
            {"reason", QStringLiteral("its name is not a slug the tools take (1 to 64 lower-case "
                                      "letters, digits and hyphens); rename the file to use it "
                                      "here")}});
        return true;
    });
    const QDir folder(m_folders.banks);
    // A second pass over the folder itself, hidden files included. A *.json file with a valid slug
    // that listProfiles did not return is named under "skipped", with the decoder's error when it
    // does not decode. A file whose name is not a slug and that was no profile is not mentioned at
    // all.
    for (const QString& name : folder.entryList(
             {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // chopped(5) drops ".json", so "acme.json" gives "acme".
        const QString slug = name.chopped(5);
        if (!isValidSlug(slug) || listed.contains(slug))
            continue;
        // The file is read only for the reason text; a file that decodes yet was not listed gets
        // the plain reason.
        const BankDecodeResult decoded = readBankFile(folder.filePath(name));
        skipped.append(QJsonObject{
            {"file", name},
            {"reason", decoded.bank ? QStringLiteral("not usable as a bank")
                                    : QStringLiteral("not usable as a bank: ") + decoded.error}});
    }
    QJsonArray list;
    for (const InterviewProfile& profile : profiles)
        list.append(encodeProfile(profile));
    // The program forgets an active interview whose file is gone, so only a listed one counts.
    QJsonValue active = QJsonValue::Null;
    // active stays null when no interview is set, and also when the set one is not among the
    // listed profiles.
    if (const std::optional<QString> slug = activeInterview())
        for (const InterviewProfile& profile : profiles)
            if (profile.slug == *slug)
                active = *slug;
    return {QJsonObject{{"interviews", list}, {"active", active}, {"skipped", skipped}}, {}};
}

ToolResult BankTools::getBank(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {"slug"}); !error.isEmpty())
        return {{}, error};
    const SlugArgument argument = slugArgument(arguments, false);
    if (!argument.error.isEmpty())
        return {{}, argument.error};
    // Without a slug, the default bank is returned with its origin label as "source", and without
    // the slug, title or updated fields.
    if (!argument.slug) {
        const LoadedBank loaded = loadDefaultBank(m_folders.defaultBank);
        return {QJsonObject{{"source", loaded.origin.label()}, {"bank", encodeBank(loaded.bank)}},
                {}};
    }
    const QString slug = *argument.slug;
    const QString path = QDir(m_folders.banks).filePath(bankFileName(slug));
    // Checked before decoding, so a missing file gets a message pointing at list_interviews rather
    // than a read error.
    if (!QFileInfo(path).isFile())
        return {{},
                QStringLiteral("no interview \"%1\" in the banks folder (list_interviews shows "
                               "the slugs)")
                    .arg(slug)};
    const BankDecodeResult decoded = readBankFile(path);
    if (!decoded.bank)
        return {{}, QStringLiteral("the bank of \"%1\" is unusable: %2").arg(slug, decoded.error)};
    // A bank without a title reports its slug as the title. updated is the file's modification
    // time, in UTC.
    return {QJsonObject{{"slug", slug},
                        {"title", decoded.bank->title.value_or(slug)},
                        {"updated", isoTime(QFileInfo(path).lastModified())},
                        {"bank", encodeBank(*decoded.bank)}},
            {}};
}

ToolResult BankTools::pushBank(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {"slug", "title", "answers"}); !error.isEmpty())
        return {{}, error};
    const SlugArgument argument = slugArgument(arguments, true);
    if (!argument.error.isEmpty())
        return {{}, argument.error};
    const QString slug = *argument.slug;

    // The order matters: arguments, slug, decode, lint, size, folder, write. Every refusal comes
    // before the folder is touched, so a refused push creates and writes nothing.
    const BankDecodeResult decoded = decodeArguments(arguments, true);
    if (!decoded.bank)
        return {{}, QStringLiteral("not a bank, nothing was written: ") + decoded.error};
    const QList<BankLint::Issue> issues = BankLint::lint(decoded.bank->answers);
    QList<BankLint::Issue> errors, warnings;
    // Every issue that is not an error, notes included, goes to warnings.
    for (const BankLint::Issue& issue : issues)
        (issue.severity == BankLint::Issue::Severity::error ? errors : warnings).append(issue);
    // The refusal counts only the errors, but its text lists every issue, warnings too.
    if (!errors.isEmpty())
        return {{},
                QStringLiteral("refused, nothing was written: the lint found %1 error(s). Fix "
                               "them and push again.\n")
                        .arg(errors.size()) +
                    issueLines(issues)};

    // Compact, so that what the message limit lets through always fits the file limit.
    const QByteArray bytes =
        QJsonDocument(encodeBank(*decoded.bank)).toJson(QJsonDocument::Compact);
    // What is written is the decoded bank encoded anew, not the arguments as sent. The size is
    // checked on these compact bytes, which are the exact bytes written.
    if (bytes.size() > kMaxBankFileBytes)
        return {{},
                QStringLiteral("refused, nothing was written: the bank would take %1 bytes, "
                               "more than the 16 MiB the program reads")
                    .arg(bytes.size())};
    // The folder is created only for a bank that has passed every check.
    if (const SafeFiles::Result made = SafeFiles::makeFolder(m_folders.banks); !made.ok())
        return {{},
                QStringLiteral("cannot create the banks folder %1: %2")
                    .arg(m_folders.banks, made.error)};
    const QString file = QDir(m_folders.banks).filePath(bankFileName(slug));
    // A link in the banks folder is followed only to a bank file inside it.
    if (const SafeFiles::Result written =
            SafeFiles::writeAtomically(file, bytes, {m_folders.banks});
        !written.ok())
        return {{},
                QStringLiteral("could not write the bank of \"%1\" (the previous version, if "
                               "any, is unchanged): %2")
                    .arg(slug, written.error)};
    // answerCount counts the decoded bank's answers; warnings may be an empty array.
    return {QJsonObject{{"slug", slug},
                        {"file", file},
                        {"answerCount", int(decoded.bank->answers.size())},
                        {"warnings", encodeIssues(warnings)}},
            {}};
}

ToolResult BankTools::deleteBank(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {"slug"}); !error.isEmpty())
        return {{}, error};
    const SlugArgument argument = slugArgument(arguments, true);
    if (!argument.error.isEmpty())
        return {{}, argument.error};
    const QString slug = *argument.slug;
    const QString file = QDir(m_folders.banks).filePath(bankFileName(slug));
    // Checked first so that a missing bank gets the same "no interview" wording get_bank uses.
    if (!QFileInfo(file).isFile())
        return {{}, QStringLiteral("no interview \"%1\" in the banks folder").arg(slug)};
    if (const SafeFiles::Result removed = SafeFiles::removeDurably(file); !removed.ok())
        return {{},
                QStringLiteral("could not delete the bank of \"%1\": %2").arg(slug, removed.error)};
    // wasActive is read from the preferences after the deletion. Comparing the optional with the
    // slug is true only when an interview is set and equals it. The preference itself is not
    // changed here.
    return {
        QJsonObject{{"slug", slug}, {"deleted", true}, {"wasActive", activeInterview() == slug}},
        {}};
}

ToolResult BankTools::lintBank(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {"answers"}); !error.isEmpty())
        return {{}, error};
    // Without withTitle, a title never enters the decoded file; unknownArgument has already
    // refused one.
    const BankDecodeResult decoded = decodeArguments(arguments, false);
    if (!decoded.bank)
        return {{}, QStringLiteral("not a bank: ") + decoded.error};
    const QList<BankLint::Issue> issues = BankLint::lint(decoded.bank->answers);
    // Each error adds its bool, as 0 or 1.
    int errors = 0;
    for (const BankLint::Issue& issue : issues)
        errors += issue.severity == BankLint::Issue::Severity::error;
    // Issues are returned whatever errorCount is; only push_bank refuses on errors.
    return {QJsonObject{{"issues", encodeIssues(issues)}, {"errorCount", errors}}, {}};
}

ToolResult BankTools::drillList(const QJsonObject& arguments) const {
    if (QString error = unknownArgument(arguments, {}); !error.isEmpty())
        return {{}, error};
    // The bank the program uses now: the active interview's when it loads, else the default.
    const std::optional<QString> active = activeInterview();
    // An empty string is passed when no interview is active.
    const LoadedBank loaded =
        loadBankInUse(active.value_or(QString()), m_folders.banks, m_folders.defaultBank);
    const AnswerBank& bank = loaded.bank;
    // The source is the slug when the loaded bank came from the active interview's file, else the
    // default bank's origin label.
    const QString source = loaded.origin.isProfile() ? *active : loaded.origin.label();
    QJsonArray drops;
    // Only beats whose card came up at least kMinimumAttempts (2) times across the logged sessions
    // count. Each drop is encoded with its card's question, looked up in the same bank.
    for (const Debrief::BeatHitRate& drop :
         Debrief::chronicDrops(bank.answers, m_folders.logs, kMinimumAttempts))
        drops.append(encodeDrop(drop, bank.answers));
    return {QJsonObject{{"bank", source}, {"drops", drops}}, {}};
}

} // namespace quillet
