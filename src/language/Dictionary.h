#pragma once

#include <QStringView>

namespace quillet::Dictionary {

// Whether `word` (lower case) is an English word of the system's en_US Hunspell dictionary.
// Answers are remembered; safe from any thread.
bool isWord(QStringView word);

// False when the dictionary could not be opened: callers then fall back to rules alone.
bool available();

} // namespace quillet::Dictionary
