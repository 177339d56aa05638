/*
 * Builds SpeechError's message from its description, and gives providers that cannot measure speed
 * a measureSpeed that always throws SpeechError.
 */
#include "speech/Recognizer.h"

namespace quillet {

SpeechError::SpeechError(const QString& description)
    : std::runtime_error(description.toStdString()) {}

MachineSpeed::Record RecognizerProvider::measureSpeed(double, const SpeedProgress&,
                                                      std::shared_ptr<const Cancellation>) {
    throw SpeechError(QStringLiteral("this speech recognizer cannot measure its speed"));
}

} // namespace quillet
