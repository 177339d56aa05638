#pragma once

#include <QString>

#include <optional>

namespace quillet {

// Which channel a line came from. The raw value ("them", "me") is the external form in the
// session log and in callbacks.
enum class Speaker { them, me };

QString speakerRawValue(Speaker speaker);
std::optional<Speaker> speakerFromRawValue(QStringView raw);

} // namespace quillet
