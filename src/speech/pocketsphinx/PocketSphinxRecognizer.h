#pragma once

#include "speech/Recognizer.h"

#include <QString>

#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace quillet::pocketsphinx {

// One PocketSphinx decoder with its acoustic model, language model and dictionary. It decodes
// each utterance whole and returns its best hypothesis as one result. Of the decoding options
// it honours only the language: it knows English alone.
class PocketSphinxRecognizer : public Recognizer {
public:
    // Loads the models of a folder laid out as Debian's pocketsphinx-en-us installs them
    // (en-us/, en-us.lm.bin, cmudict-en-us.dict); throws SpeechError naming what is missing.
    explicit PocketSphinxRecognizer(const QString& modelFolder);
    ~PocketSphinxRecognizer() override;

    QStringList transcribe(std::span<const float> samples, const DecodingOptions& options) override;

    // Whether `folder` holds the three parts of a model.
    static bool isModelFolder(const QString& folder);

private:
    struct ConfigDeleter {
        void operator()(cmd_ln_s* config) const;
    };
    struct DecoderDeleter {
        void operator()(ps_decoder_s* decoder) const;
    };
    std::unique_ptr<cmd_ln_s, ConfigDeleter> m_config;
    std::unique_ptr<ps_decoder_s, DecoderDeleter> m_decoder;
};

} // namespace quillet::pocketsphinx
