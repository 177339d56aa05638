#include "speech/ModelCatalog.h"

#include <QDir>

#include <array>

namespace quillet::ModelCatalog {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

struct Entry {
    const char* identifier;
    const char* shortName;
    const char* file; // the hub's
    qint64 mebibytes; // of the hub's file
    Engine engine;
    bool offered; // listed for choosing; the others still load when named
    const char* note;
    // The SHA-1 that whisper.cpp's models README publishes for the file, where it lists one.
    // It lists the unquantized files and a few 5-bit "q5_0" ones.
    const char* sha1 = "";
    // The 8-bit file made of the download on this machine, and its size; none when the
    // download is kept as it comes.
    const char* quantized = "";
    qint64 quantizedMebibytes = 0;
};

// On x86 the 8-bit ("q8_0") files decode faster than both the 16-bit and the 5-bit ones. The
// hub has 8-bit files of the multilingual models only; of the English-only ones it has 5-bit
// files (about 1.3 times slower to decode) and the unquantized ones, whose SHA-1 whisper.cpp
// publishes. So those are fetched unquantized, checked, and made 8-bit here once. Sizes are
// the hub's (the README's for the unquantized files); the 8-bit sizes are what the layout of
// each model comes to.
constexpr std::array kEntries{
    Entry{"openai_whisper-tiny.en", "tiny.en", "ggml-tiny.en.bin", 75, Engine::whisper, true, "",
          "c78c86eb1a8faa21b369bcd33207cc90d64ae9df", "ggml-tiny.en-q8_0.bin", 42},
    Entry{"openai_whisper-base.en", "base.en", "ggml-base.en.bin", 142, Engine::whisper, true, "",
          "137c40403d78fd54d454da0f9bd998f78703390c", "ggml-base.en-q8_0.bin", 78},
    Entry{"openai_whisper-small.en", "small.en", "ggml-small.en.bin", 466, Engine::whisper, true,
          "", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022", "ggml-small.en-q8_0.bin", 252},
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
    const bool quantized = *entry.quantized != '\0';
    Model model;
    model.identifier = QString::fromLatin1(entry.identifier);
    model.shortName = QString::fromLatin1(entry.shortName);
    model.file = QString::fromLatin1(entry.file);
    model.installedFile = QString::fromLatin1(quantized ? entry.quantized : entry.file);
    model.downloadBytes = entry.engine == Engine::whisper ? entry.mebibytes * kMiB : 0;
    model.bytes = (quantized ? entry.quantizedMebibytes : entry.mebibytes) * kMiB;
    model.engine = entry.engine;
    model.note = QString::fromUtf8(entry.note);
    return model;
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

std::optional<QString> quantizedFileName(const QString& identifier) {
    const Entry* entry = entryFor(identifier);
    if (!entry || *entry->quantized == '\0')
        return std::nullopt;
    return QString::fromLatin1(entry->quantized);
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
