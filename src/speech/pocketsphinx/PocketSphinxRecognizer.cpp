/*
 * Wraps one PocketSphinx decoder. The constructor checks that the three model parts exist, builds
 * a configuration from their paths, and creates a decoder from it. Both are owned through custom
 * deleters. Transcribe converts float samples to 16-bit PCM, decodes them as a single whole
 * utterance, and returns the trimmed best hypothesis as a one-element list, or an empty list when
 * there is none.
 */
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace quillet::pocketsphinx {
namespace {

// All three names are relative to the model folder.
const char* const kAcousticModel = "en-us";
const char* const kLanguageModel = "en-us.lm.bin";
const char* const kDictionary = "cmudict-en-us.dict";

// PocketSphinx logs every step of loading and decoding to standard error; the program prints
// its own diagnostics instead.
void silenceLibraryLog() {
    // The once_flag makes this process-wide: only the first recognizer created changes the
    // library's log target.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

QString partPath(const QString& folder, const char* part) {
    return QDir(folder).filePath(QString::fromLatin1(part));
}

int16 toSample(float value) {
    if (!std::isfinite(value))
        return 0;
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    return static_cast<int16>(std::lround(clamped * 32767.0f));
}

} // namespace

void PocketSphinxRecognizer::ConfigDeleter::operator()(cmd_ln_s* config) const {
    cmd_ln_free_r(config);
}

void PocketSphinxRecognizer::DecoderDeleter::operator()(ps_decoder_s* decoder) const {
    ps_free(decoder);
}

// The acoustic model must be a directory, while the language model and dictionary must be regular
// files.
bool PocketSphinxRecognizer::isModelFolder(const QString& folder) {
    return QFileInfo(partPath(folder, kAcousticModel)).isDir() &&
           QFileInfo(partPath(folder, kLanguageModel)).isFile() &&
           QFileInfo(partPath(folder, kDictionary)).isFile();
}

PocketSphinxRecognizer::PocketSphinxRecognizer(const QString& modelFolder) {
    silenceLibraryLog();
    // PocketSphinx ends the process on some unreadable model files instead of failing, so the
    // parts are checked here first.
    for (const char* part : {kAcousticModel, kLanguageModel, kDictionary})
        if (!QFileInfo::exists(partPath(modelFolder, part)))
            throw SpeechError(QStringLiteral("no PocketSphinx model part %1 in %2")
                                  .arg(QLatin1String(part), modelFolder));
    // These byte arrays stay alive until the end of the constructor, beyond the calls that read
    // their pointers.
    const QByteArray hmm = QFile::encodeName(partPath(modelFolder, kAcousticModel));
    const QByteArray lm = QFile::encodeName(partPath(modelFolder, kLanguageModel));
    const QByteArray dict = QFile::encodeName(partPath(modelFolder, kDictionary));
    // The trailing nullptr ends the list of name and value pairs.
    m_config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                               lm.constData(), "-dict", dict.constData(), nullptr));
    if (!m_config)
        throw SpeechError(QStringLiteral("the PocketSphinx settings were refused"));
    m_decoder.reset(ps_init(m_config.get()));
    if (!m_decoder)
        throw SpeechError(
            QStringLiteral("the PocketSphinx model in %1 could not be loaded").arg(modelFolder));
}

// Members are destroyed in reverse declaration order, so the decoder is freed before the
// configuration it was built from.
PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

QStringList PocketSphinxRecognizer::transcribe(std::span<const float> samples,
                                               const DecodingOptions& options) {
    // An empty language counts as English.
    if (!options.language.isEmpty() && options.language != QLatin1String("en"))
        throw SpeechError(QStringLiteral("PocketSphinx knows English only"));
    // Empty input returns at once without starting an utterance.
    if (samples.empty())
        return {};
    if (ps_start_utt(m_decoder.get()) < 0)
        throw SpeechError(QStringLiteral("PocketSphinx could not start an utterance"));
    // Given whole, the utterance is normalised by its own mean spectrum rather than by a running
    // estimate that the first second of every utterance would still be learning.
    std::vector<int16> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), toSample);
    if (ps_process_raw(m_decoder.get(), pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
        // The utterance is ended before throwing so that the decoder can start the next one.
        ps_end_utt(m_decoder.get());
        throw SpeechError(QStringLiteral("PocketSphinx could not decode the utterance"));
    }
    if (ps_end_utt(m_decoder.get()) < 0)
        throw SpeechError(QStringLiteral("PocketSphinx could not finish the utterance"));
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder.get(), &score);
    // The hypothesis may be null. A null or whitespace-only result gives an empty list rather than
    // one empty string.
    const QString text = hypothesis ? QString::fromUtf8(hypothesis).trimmed() : QString();
    if (text.isEmpty())
        return {};
    return {text};
}

} // namespace quillet::pocketsphinx
