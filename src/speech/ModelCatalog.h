#pragma once

#include "speech/Recognizer.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillet {

// The speech models the program knows: each identifier names one whisper.cpp model file on the
// model hub's whisper.cpp repository.
namespace ModelCatalog {

// The model the session loads unless the user chose another: OpenAI's large-v3-turbo.
inline constexpr char kDefaultModel[] = "openai_whisper-large-v3-v20240930_626MB";
inline constexpr char kRepositoryOwner[] = "ggerganov";
inline constexpr char kRepositoryName[] = "whisper.cpp";
inline constexpr char kDefaultEndpoint[] = "https://huggingface.co";

// The identifier for a name the user typed: a known identifier as it is, a short name such as
// "base.en" as its full identifier, anything else unchanged.
QString canonicalIdentifier(const QString& name);

// The hub's file name of a known identifier.
std::optional<QString> fileName(const QString& identifier);

// Every known identifier, the default first.
QStringList identifiers();

// The hub's address: $QUILLET_MODEL_URL when set (a mirror, or a test server), else the hub.
QString endpoint();

// The folder in `modelsDirectory` where downloads of the repository are laid out:
// models/OWNER/NAME.
QString repositoryFolder(const QString& modelsDirectory);

// A download request for `identifier` into `modelsDirectory`.
ModelRequest request(const QString& identifier, const QString& modelsDirectory);

} // namespace ModelCatalog
} // namespace quillet
