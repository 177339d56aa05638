#pragma once

#include "speech/MachineSpeed.h"
#include "speech/Recognizer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillet {

// The speech models the program knows: each Whisper identifier names one whisper.cpp model
// file on the model hub's whisper.cpp repository; PocketSphinx's comes with the system.
namespace ModelCatalog {

// The largest model, OpenAI's large-v3-turbo: accurate, but far too slow on a CPU-only machine
// to bring a card up while the question is fresh.
inline constexpr char kDefaultModel[] = "openai_whisper-large-v3-v20240930_626MB";
// The offline recognizer: no download, much less accurate than Whisper on real voices.
inline constexpr char kPocketSphinxModel[] = "pocketsphinx-en-us";
// The setting value that lets the program choose.
inline constexpr char kAutomatic[] = "auto";
inline constexpr char kRepositoryOwner[] = "ggerganov";
inline constexpr char kRepositoryName[] = "whisper.cpp";
inline constexpr char kDefaultEndpoint[] = "https://huggingface.co";

enum class Engine { whisper, pocketSphinx };

struct Model {
    QString identifier;
    QString shortName;        // what the user types and reads
    QString file;             // the hub's file name; empty for a model that comes with the system
    QString installedFile;    // the file kept on disk: `file`, or the 8-bit file made of it here
    qint64 downloadBytes = 0; // what is fetched; 0 for a model that comes with the system
    qint64 bytes = 0;         // what the model (or the installed package) takes on disk
    Engine engine = Engine::whisper;
    QString note; // shown beside the model when choosing one
};

// The models offered for choosing, smallest Whisper model first, PocketSphinx last.
QList<Model> models();
std::optional<Model> find(const QString& identifier);

// The identifier for a name the user typed: a known identifier as it is, a short name such as
// "base.en" as its full identifier, anything else unchanged.
QString canonicalIdentifier(const QString& name);

// The model "auto" picks. Until this machine's speed is measured it is a fixed choice that
// decodes a question well within a second on a CPU-only machine: base.en. Measured, it is the
// largest model that brings a card up within MachineSpeed::kCardBudget after the gate's wait
// for silence (`gateWait`, seconds).
QString automaticChoice();
QString automaticChoice(const std::optional<MachineSpeed::Record>& measured, double gateWait);

// Whether a "speechModel" setting lets the program choose ("auto", or nothing).
bool isAutomatic(const QString& setting);

// The model to load for the "speechModel" setting: "auto" (or nothing) as automaticChoice(),
// any other value as canonicalIdentifier() makes it.
QString modelForSetting(const QString& setting);
QString modelForSetting(const QString& setting, const std::optional<MachineSpeed::Record>& measured,
                        double gateWait);

// The next smaller Whisper model on offer than `identifier`; none for the smallest and for
// models that are not offered Whisper models.
std::optional<Model> smallerModel(const QString& identifier);

// The hub's file name of a known Whisper identifier.
std::optional<QString> fileName(const QString& identifier);

// The 8-bit file that is made on this machine of the hub's file of `identifier`, when the hub
// has no 8-bit file of its own for it (the English-only models).
std::optional<QString> quantizedFileName(const QString& identifier);

// Every known identifier.
QStringList identifiers();

// The hub's address: $QUILLET_MODEL_URL when set (a mirror, or a test server), else the hub.
QString endpoint();

// The folder in `modelsDirectory` where downloads of the repository are laid out:
// models/OWNER/NAME.
QString repositoryFolder(const QString& modelsDirectory);

// The downloaded folder of `identifier` in `modelsDirectory`: the first entry of the
// repository folder whose name ends with the identifier, as the transcription queue finds it.
std::optional<QString> downloadedFolder(const QString& identifier, const QString& modelsDirectory);

// A download request for `identifier` into `modelsDirectory`.
ModelRequest request(const QString& identifier, const QString& modelsDirectory);

} // namespace ModelCatalog
} // namespace quillet
