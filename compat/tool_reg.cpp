// "reg add | delete | query" on the file registry, with the real tool's switches and exit codes.
#include "compat/state_store.h"
#include "compat/tools.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <set>

namespace tarnel::compat {

namespace {

constexpr const char *kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

// value unset means the key as a whole, allValues is /va, type is kept uppercased, and data is the
// raw /d text until storedData checks it.
struct RegCommand {
    std::string key;
    std::optional<std::string> value; // "" is the default value (/ve)
    bool allValues = false;           // /va
    std::string type = "REG_SZ";
    std::string data;
};

int syntaxError(const std::string &detail)
{
    std::cerr << "ERROR: Invalid syntax. " << detail << "\n";
    return 1;
}

std::optional<RegCommand> parseCommand(const Args &args, std::string &problem)
{
    // args[0] is the operation and args[1] the key; normalizeRegistryKey returning nothing rejects
    // the key.
    if (args.size() < 2) {
        problem = "Missing key name.";
        return std::nullopt;
    }
    const auto key = normalizeRegistryKey(args[1]);
    if (!key) {
        problem = "Invalid key name.";
        return std::nullopt;
    }
    RegCommand command;
    command.key = *key;
    // Advances i past the operand only when one follows; otherwise it returns nothing and leaves i
    // unchanged.
    auto next = [&](size_t &i) -> std::optional<std::string> {
        if (i + 1 >= args.size())
            return std::nullopt;
        return args[++i];
    };
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string option = toLower(args[i]);
        std::optional<std::string> operand;
        // A /v without an operand, or a second /v or /ve once a value is set, matches no branch
        // and ends in the unexpected-argument error.
        if (option == "/v" && (operand = next(i)) && !command.value) {
            command.value = *operand;
        } else if (option == "/ve" && !command.value) {
            command.value = "";
        } else if (option == "/va") {
            command.allValues = true;
        } else if (option == "/t" && (operand = next(i))) {
            command.type = *operand;
            // ASCII uppercasing makes "/t reg_dword" equal "REG_DWORD".
            for (char &c : command.type)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        } else if (option == "/d" && (operand = next(i))) {
            command.data = *operand;
        } else if (option == "/f" || option == "/reg:32" || option == "/reg:64") {
            // Forced without a prompt either way: the stand-in never asks.
        } else {
            problem = "Unexpected argument " + args[i] + ".";
            return std::nullopt;
        }
    }
    return command;
}

template <class Int> std::optional<std::string> normalizeNumber(const std::string &text)
{
    // Hex needs the "0x" or "0X" prefix plus at least one digit; "0x" alone is read as decimal,
    // stops after "0", and is rejected because ptr is not at end.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.data() + (hex ? 2 : 0);
    const char *end = text.data() + text.size();
    Int number{};
    // Overflow, trailing characters, a sign and empty input are all rejected: "0x10" gives "16",
    // while "4294967296" for a DWORD is out of range and gives nothing.
    const auto [ptr, ec] = std::from_chars(begin, end, number, hex ? 16 : 10);
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return std::to_string(number);
}

// REG_DWORD and REG_QWORD data are kept as decimal text, whatever base they were given in.
std::optional<std::string> storedData(const RegCommand &command)
{
    static const std::set<std::string> textTypes = {"REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ",
                                                    "REG_BINARY", "REG_NONE"};
    // Missing data counts as 0 for both numeric types.
    if (command.type == "REG_DWORD")
        return normalizeNumber<std::uint32_t>(command.data.empty() ? "0" : command.data);
    if (command.type == "REG_QWORD")
        return normalizeNumber<std::uint64_t>(command.data.empty() ? "0" : command.data);
    if (textTypes.contains(command.type))
        return command.data;
    // An unknown type gives nothing, which add reports as invalid data.
    return std::nullopt;
}

bool isSubkey(const std::string &candidate, const std::string &key)
{
    // "HKCU\A\B" is a subkey of "HKCU\A", but "HKCU\AB" is not, because the character right after
    // the prefix must be a backslash.
    return candidate.size() > key.size() && candidate[key.size()] == '\\' &&
           equalsIgnoreCase(std::string_view(candidate).substr(0, key.size()), key);
}

// The registry is a flat map from full key paths to value objects, so a key also exists when only
// a deeper key under it is stored.
bool keyExists(const Json &registry, const std::string &key)
{
    if (findIgnoreCase(registry, key))
        return true;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (isSubkey(it.key(), key))
            return true;
    }
    return false;
}

std::string longKeyName(const std::string &key)
{
    static const std::pair<const char *, const char *> roots[] = {
        {"HKCU", "HKEY_CURRENT_USER"},   {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"HKCR", "HKEY_CLASSES_ROOT"},   {"HKU", "HKEY_USERS"},
        {"HKCC", "HKEY_CURRENT_CONFIG"},
    };
    // The root is the text before the first backslash and is compared case-sensitively;
    // "HKCU\Software" becomes "HKEY_CURRENT_USER\Software", and other roots are printed unchanged.
    const size_t slash = key.find('\\');
    const std::string root = key.substr(0, slash);
    for (const auto &[shortName, longName] : roots) {
        if (root == shortName)
            return longName + (slash == std::string::npos ? std::string() : key.substr(slash));
    }
    return key;
}

void printValue(const std::string &name, const Json &entry)
{
    const std::string type = entry.value("type", "REG_SZ");
    std::string data = entry.value("data", "");
    if (type == "REG_DWORD" || type == "REG_QWORD") {
        // Numbers are stored as decimal and printed in hex, so "16" prints as "0x10".
        char buffer[32];
        const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer,
                                             std::stoull(data.empty() ? "0" : data), 16);
        data = "0x" + std::string(buffer, ec == std::errc() ? ptr : buffer);
    }
    // The empty name is the default value and prints as "(Default)".
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << type << "    " << data
              << "\n";
}

int add(const RegCommand &command)
{
    // The data is checked before the state file is touched, so invalid data changes nothing.
    const auto data = storedData(command);
    if (!data)
        return syntaxError("Invalid data for type " + command.type + ".");
    updateStateFile(kRegistryFile, [&](Json &registry) {
        Json *values = findIgnoreCase(registry, command.key);
        // Without /v or /ve, add only makes sure the key exists.
        if (!values)
            values = &(registry[command.key] = Json::object());
        if (command.value) {
            Json entry = {{"type", command.type}, {"data", *data}};
            // An existing value matched ignoring case is overwritten and keeps its stored
            // spelling.
            if (Json *existing = findIgnoreCase(*values, *command.value))
                *existing = std::move(entry);
            else
                (*values)[*command.value] = std::move(entry);
        }
        return true;
    });
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int remove(const RegCommand &command)
{
    const bool removed = updateStateFile(kRegistryFile, [&](Json &registry) {
        // A key that is neither stored nor implied by a subkey is reported as not found.
        if (!keyExists(registry, command.key))
            return false;
        Json *values = findIgnoreCase(registry, command.key);
        // /va clears the values but keeps the key and its subkeys; a key that exists only through
        // subkeys has no values to clear.
        if (command.allValues) {
            if (values)
                *values = Json::object();
            return true;
        }
        // A value asked of a key that exists only through subkeys cannot be found.
        if (command.value) {
            if (!values)
                return false;
            for (auto it = values->begin(); it != values->end(); ++it) {
                if (equalsIgnoreCase(it.key(), *command.value)) {
                    values->erase(it);
                    return true;
                }
            }
            return false;
        }
        // Without /v or /va the key and every subkey are removed; erase returns the next iterator,
        // so the loop only advances when nothing was erased.
        for (auto it = registry.begin(); it != registry.end();) {
            if (equalsIgnoreCase(it.key(), command.key) || isSubkey(it.key(), command.key))
                it = registry.erase(it);
            else
                ++it;
        }
        return true;
    });
    if (!removed) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int query(const RegCommand &command)
{
    const Json registry = readStateFile(kRegistryFile);
    if (!keyExists(registry, command.key)) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    const Json *values = findIgnoreCase(registry, command.key);
    // A key that exists only through subkeys lists no values.
    const Json none = Json::object();
    if (!values)
        values = &none;
    if (command.value) {
        const Json *entry = findIgnoreCase(*values, *command.value);
        if (!entry) {
            std::cerr << kNotFound << "\n";
            return 1;
        }
        std::cout << "\n" << longKeyName(command.key) << "\n";
        printValue(*command.value, *entry);
        std::cout << "\n";
        return 0;
    }
    std::cout << "\n" << longKeyName(command.key) << "\n";
    for (auto it = values->begin(); it != values->end(); ++it)
        printValue(it.key(), it.value());
    std::cout << "\n";
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        // Only direct children are listed, those with no further backslash: for "HKCU\A",
        // "HKCU\A\B" is shown but "HKCU\A\B\C" is not, and a child implied only by deeper keys is
        // not listed.
        if (isSubkey(it.key(), command.key) &&
            it.key().find('\\', command.key.size() + 1) == std::string::npos)
            std::cout << longKeyName(it.key()) << "\n";
    }
    return 0;
}

} // namespace

int runReg(const Args &args)
{
    if (args.empty())
        return syntaxError("Type \"REG /?\" for usage.");
    std::string problem;
    const auto command = parseCommand(args, problem);
    if (!command)
        return syntaxError(problem);
    // Arguments are parsed before the operation is checked, so a parse error wins over an
    // unsupported operation.
    const std::string operation = toLower(args[0]);
    if (operation == "add")
        return add(*command);
    if (operation == "delete")
        return remove(*command);
    if (operation == "query")
        return query(*command);
    return syntaxError("Unsupported operation " + args[0] + ".");
}

} // namespace tarnel::compat
