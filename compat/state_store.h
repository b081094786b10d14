// The per-user state shared by the stand-ins: the journal of calls, the settings tests set,
// and the JSON files that hold the registry and the task list. Plain C++ (no Qt) so that the
// wininet stand-in library stays small and loads into any process.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::compat {

using Json = nlohmann::ordered_json;

inline constexpr const char *kStateEnv = "TARNEL_COMPAT_STATE";
// Set on a process started through an accepted consent prompt: it counts as elevated.
inline constexpr const char *kElevatedEnv = "TARNEL_COMPAT_ELEVATED";

inline constexpr const char *kJournalFile = "journal.jsonl";
inline constexpr const char *kSettingsFile = "settings.json";
inline constexpr const char *kRegistryFile = "registry.json";
inline constexpr const char *kTasksFile = "tasks.json";

// $TARNEL_COMPAT_STATE, else $XDG_STATE_HOME/tarnel-compat, else ~/.local/state/tarnel-compat;
// created (owner only) when missing.
std::filesystem::path stateDir();

// One compact JSON line {"tool","args","exit"}, appended in a single write so that lines of
// tools running at the same time never interleave.
void appendJournal(const std::string &tool, const std::vector<std::string> &args, int exitCode);

struct Settings {
    bool admin = false;
    bool consent = false; // the answer to a consent prompt
};
Settings readSettings();
// Into the state folder `dir` (the current one by default).
void writeSettings(const Settings &settings, const std::filesystem::path &dir = stateDir());

// Whether the calling process counts as elevated. Everything here may run as root (CI does),
// so the process's own user says nothing: privilege comes from the state or the marker.
bool privileged();

// The object stored in <state>/NAME; an empty object when the file is missing or unreadable.
Json readStateFile(const std::string &name);

// Reads <state>/NAME under a lock shared by all stand-ins, lets `edit` change it and writes it
// back whole when `edit` returns true. Returns what `edit` returned.
bool updateStateFile(const std::string &name, const std::function<bool(Json &)> &edit);

// Writes `text` to `path` whole (a temporary file, then rename), readable by the owner only.
void writeWhole(const std::filesystem::path &path, const std::string &text);

std::string toLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The member of `object` whose name equals `name` ignoring case (registry keys, value names
// and task names are case-insensitive on Windows); nullptr when there is none.
Json *findIgnoreCase(Json &object, std::string_view name);
const Json *findIgnoreCase(const Json &object, std::string_view name);

// "HKEY_CURRENT_USER\Software\X\" -> "HKCU\Software\X"; nullopt for an unknown root key.
std::optional<std::string> normalizeRegistryKey(std::string_view key);

} // namespace tarnel::compat
