#pragma once
// The rules of the scripts that need no database: names, limits, the line text substitution,
// the conversation key and the form of a returned line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vocello::server {

inline constexpr std::string_view kGlobalRoom = "GLOBALE";
inline constexpr size_t kMaxName = 32;
inline constexpr size_t kMaxMessage = 2048;
inline constexpr size_t kMaxPassword = 256;
inline constexpr size_t kMaxCommandWord = 32;
inline constexpr int kPresenceSeconds = 90;
inline constexpr int kCommandSeconds = 60;
inline constexpr int kFirstPollLines = 50;
// A poll with an old cursor gets at most this many of the newest items, so a reply stays small.
inline constexpr int kMaxPollItems = 500;
// Live commands (of the last 60 s) one addressee may hold; each call adds one to each party,
// so a user takes part in 32 calls a minute before the bound is met.
inline constexpr int kMaxLiveCommands = 32;
// Shown in place of '#', which would split the line in the reply: the broken bar, 0xA6.
inline constexpr char kHashStandIn = '\xA6';

enum class NameCheck { Ok, Empty, TooLong, BadByte, Reserved };

// 1 to 32 bytes of Latin-1; no '#', no C0 or C1 control byte, no DEL, no 0xE7 or 0xB0 (the
// substitution bytes, which could not travel unchanged), and not the global room's name.
NameCheck CheckName(std::string_view name);
inline bool ValidName(std::string_view name) {
    return CheckName(name) == NameCheck::Ok;
}
const char* Describe(NameCheck c);

// A command word: 1 to 32 bytes without '#' or control bytes.
bool ValidCommandWord(std::string_view word);

// Receiving side of the line text substitution: 0xE7 to space, then 0xB0 to '+'.
std::string UndoSubstitution(std::string_view s);

// Replaces each '#' with the stand-in.
std::string ReplaceHashes(std::string_view s);

// One key per conversation: the global room, or the two names in byte order around 0x01,
// a byte no name holds.
std::string RoomKey(std::string_view a, std::string_view b);

// sender, "§1" (own) or "§2", ": ", text, "§0".
std::string FormatLine(std::string_view sender, std::string_view text, bool own);
void AppendLine(std::string& out, std::string_view sender, std::string_view text, bool own);

// Decimal signed 32-bit integer, optional leading '-', nothing else.
std::optional<int32_t> ParseSerial(std::string_view s);

} // namespace vocello::server
