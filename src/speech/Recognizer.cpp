#include "speech/Recognizer.h"

namespace quillet {

SpeechError::SpeechError(const QString& description)
    : std::runtime_error(description.toStdString()) {}

} // namespace quillet
