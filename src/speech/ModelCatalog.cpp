#include "speech/ModelCatalog.h"

#include <array>

namespace quillet::ModelCatalog {
namespace {

struct Entry {
    const char* identifier;
    const char* shortName;
    const char* file;
    // The SHA-1 that whisper.cpp's models README publishes for the file, where it lists one.
    // It lists the unquantized files and a few 5-bit "q5_0" ones; none of the files below.
    const char* sha1 = "";
};

// On x86 the 8-bit files decode faster than both the 16-bit and the 5-bit ones; the hub has
// 8-bit files of the multilingual models only, so the English-only ones use its 5-bit files.
constexpr std::array kEntries{
    // large-v3-turbo; "626MB" is the size of the original's own compressed format.
    Entry{kDefaultModel, "large-v3-turbo", "ggml-large-v3-turbo-q8_0.bin"},
    Entry{"openai_whisper-tiny.en", "tiny.en", "ggml-tiny.en-q5_1.bin"},
    Entry{"openai_whisper-base.en", "base.en", "ggml-base.en-q5_1.bin"},
    Entry{"openai_whisper-small.en", "small.en", "ggml-small.en-q5_1.bin"},
    Entry{"openai_whisper-tiny", "tiny", "ggml-tiny-q8_0.bin"},
    Entry{"openai_whisper-base", "base", "ggml-base-q8_0.bin"},
    Entry{"openai_whisper-small", "small", "ggml-small-q8_0.bin"},
};

} // namespace

QString canonicalIdentifier(const QString& name) {
    for (const Entry& entry : kEntries)
        if (name == QLatin1String(entry.shortName))
            return QString::fromLatin1(entry.identifier);
    return name;
}

std::optional<QString> fileName(const QString& identifier) {
    for (const Entry& entry : kEntries)
        if (identifier == QLatin1String(entry.identifier))
            return QString::fromLatin1(entry.file);
    return std::nullopt;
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
