#include "speech/ModelCatalog.h"

#include <QDir>

#include <array>

namespace quillet::ModelCatalog {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

struct Entry {
    const char* identifier;
    const char* shortName;
    const char* file;
    qint64 mebibytes;
    Engine engine;
    bool offered; // listed for choosing; the others still load when named
    const char* note;
    // The SHA-1 that whisper.cpp's models README publishes for the file, where it lists one.
    // It lists the unquantized files and a few 5-bit "q5_0" ones; none of the files here.
    const char* sha1 = "";
};

// On x86 the 8-bit files decode faster than both the 16-bit and the 5-bit ones. The hub has
// 8-bit files of the multilingual models only; the English-only ones use its 5-bit files,
// about 1.3 times slower to decode than 8-bit ones would be. Sizes are the hub's.
constexpr std::array kEntries{
    Entry{"openai_whisper-tiny.en", "tiny.en", "ggml-tiny.en-q5_1.bin", 31, Engine::whisper, true,
          ""},
    Entry{"openai_whisper-base.en", "base.en", "ggml-base.en-q5_1.bin", 57, Engine::whisper, true,
          ""},
    Entry{"openai_whisper-small.en", "small.en", "ggml-small.en-q5_1.bin", 181, Engine::whisper,
          true, ""},
    // large-v3-turbo; "626MB" is the size of the original's own compressed format.
    Entry{kDefaultModel, "large-v3-turbo", "ggml-large-v3-turbo-q8_0.bin", 834, Engine::whisper,
          true, "too slow for live cards without a fast processor"},
    Entry{kPocketSphinxModel, kPocketSphinxModel, "", 36, Engine::pocketSphinx, true,
          "offline, no download; much less accurate than Whisper on real voices"},
    Entry{"openai_whisper-tiny", "tiny", "ggml-tiny-q8_0.bin", 42, Engine::whisper, false, ""},
    Entry{"openai_whisper-base", "base", "ggml-base-q8_0.bin", 78, Engine::whisper, false, ""},
    Entry{"openai_whisper-small", "small", "ggml-small-q8_0.bin", 252, Engine::whisper, false, ""},
};

Model modelOf(const Entry& entry) {
    return Model{QString::fromLatin1(entry.identifier),
                 QString::fromLatin1(entry.shortName),
                 QString::fromLatin1(entry.file),
                 entry.mebibytes * kMiB,
                 entry.engine,
                 QString::fromUtf8(entry.note)};
}

const Entry* entryFor(const QString& identifier) {
    for (const Entry& entry : kEntries)
        if (identifier == QLatin1String(entry.identifier))
            return &entry;
    return nullptr;
}

} // namespace

QList<Model> models() {
    QList<Model> out;
    for (const Entry& entry : kEntries)
        if (entry.offered)
            out.append(modelOf(entry));
    return out;
}

std::optional<Model> find(const QString& identifier) {
    const Entry* entry = entryFor(identifier);
    return entry ? std::optional(modelOf(*entry)) : std::nullopt;
}

QString canonicalIdentifier(const QString& name) {
    for (const Entry& entry : kEntries)
        if (name == QLatin1String(entry.shortName))
            return QString::fromLatin1(entry.identifier);
    return name;
}

QString automaticChoice() {
    return QStringLiteral("openai_whisper-base.en");
}

QString automaticChoice(const std::optional<MachineSpeed::Record>& measured, double gateWait) {
    return measured ? MachineSpeed::pick(*measured, gateWait) : automaticChoice();
}

bool isAutomatic(const QString& setting) {
    const QString value = setting.trimmed();
    return value.isEmpty() || value == QLatin1String(kAutomatic);
}

QString modelForSetting(const QString& setting) {
    return modelForSetting(setting, std::nullopt, 0);
}

QString modelForSetting(const QString& setting, const std::optional<MachineSpeed::Record>& measured,
                        double gateWait) {
    if (isAutomatic(setting))
        return automaticChoice(measured, gateWait);
    return canonicalIdentifier(setting.trimmed());
}

std::optional<Model> smallerModel(const QString& identifier) {
    std::optional<Model> previous;
    for (const Entry& entry : kEntries) {
        if (!entry.offered || entry.engine != Engine::whisper)
            continue;
        if (identifier == QLatin1String(entry.identifier))
            return previous;
        previous = modelOf(entry);
    }
    return std::nullopt;
}

std::optional<QString> fileName(const QString& identifier) {
    const Entry* entry = entryFor(identifier);
    if (!entry || entry->engine != Engine::whisper)
        return std::nullopt;
    return QString::fromLatin1(entry->file);
}

QStringList identifiers() {
    QStringList out;
    for (const Entry& entry : kEntries)
        out.append(QString::fromLatin1(entry.identifier));
    return out;
}

QString endpoint() {
    QString url = qEnvironmentVariable("QUILLET_MODEL_URL");
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url.isEmpty() ? QString::fromLatin1(kDefaultEndpoint) : url;
}

QString repositoryFolder(const QString& modelsDirectory) {
    return modelsDirectory + QStringLiteral("/models/") + QLatin1String(kRepositoryOwner) +
           QLatin1Char('/') + QLatin1String(kRepositoryName);
}

std::optional<QString> downloadedFolder(const QString& identifier, const QString& modelsDirectory) {
    const QDir repository(repositoryFolder(modelsDirectory));
    const QStringList entries =
        repository.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries)
        if (entry.endsWith(identifier))
            return repository.filePath(entry);
    return std::nullopt;
}

ModelRequest request(const QString& identifier, const QString& modelsDirectory) {
    ModelRequest request;
    request.model = identifier;
    request.downloadBase = modelsDirectory;
    request.repositoryOwner = QString::fromLatin1(kRepositoryOwner);
    request.repositoryName = QString::fromLatin1(kRepositoryName);
    request.endpoint = endpoint();
    for (const Entry& entry : kEntries)
        if (identifier == QLatin1String(entry.identifier))
            request.sha1 = QString::fromLatin1(entry.sha1);
    return request;
}

} // namespace quillet::ModelCatalog
