#pragma once

// The application's reverse-DNS identifier. Notification names, worker queue labels and
// error domains are formed from it by appending a suffix.
namespace quillet {

inline constexpr char kAppIdentifier[] = "app.quillet";

} // namespace quillet
