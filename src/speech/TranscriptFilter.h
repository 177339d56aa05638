#pragma once

#include <QString>
#include <QStringList>

namespace quillet {

// What a recognizer writes for silence or noise, and the joining of its results into a line.
namespace TranscriptFilter {

// The phrases, as normalized keys, that Whisper produces from silence or noise.
const QStringList& noisePhrases();

// The results joined with one space and trimmed of white space at both ends.
QString joinResults(const QStringList& results);

// Whether a non-empty line is noise: its normalized form is empty or one of the phrases.
bool isNoise(const QString& line);

} // namespace TranscriptFilter
} // namespace quillet
