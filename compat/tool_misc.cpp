// "net session", "schtasks /query /tn NAME" and "pnputil".
#include "compat/state_store.h"
#include "compat/tools.h"

#include <iostream>
#include <optional>

namespace tarnel::compat {

// Succeeds only for an elevated caller, as the real command does.
int runNet(const Args &args)
{
    // Exactly one argument, "session" in any letter case, is accepted; anything else gets the
    // usage text and exit code 1.
    if (args.size() != 1 || !equalsIgnoreCase(args[0], "session")) {
        std::cerr << "The syntax of this command is:\n\nNET SESSION\n";
        return 1;
    }
    // Access denied exits with 2 rather than the syntax error's 1, so a caller can tell a refused
    // caller from a malformed command.
    if (!privileged()) {
        std::cerr << "System error 5 has occurred.\n\nAccess is denied.\n";
        return 2;
    }
    std::cout << "There are no entries in the list.\n";
    return 0;
}

int runSchtasks(const Args &args)
{
    bool queryOperation = false;
    std::optional<std::string> name;
    // Options match regardless of case; /TN takes the following word as the name, and a trailing
    // /tn with nothing after it falls through to the invalid-argument error.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string option = toLower(args[i]);
        if (option == "/query") {
            queryOperation = true;
        } else if (option == "/tn" && i + 1 < args.size()) {
            name = args[++i];
        } else {
            std::cerr << "ERROR: Invalid argument/option - '" << args[i] << "'.\n";
            return 1;
        }
    }
    if (!queryOperation || !name) {
        std::cerr << "ERROR: Invalid syntax.\n";
        return 1;
    }
    if (!findIgnoreCase(readStateFile(kTasksFile), *name)) {
        std::cerr << "ERROR: The system cannot find the file specified.\n";
        return 1;
    }
    // The name is printed as the caller typed it, not as it is stored.
    std::cout
        << "\nFolder: \\\nTaskName                                 Next Run Time          Status\n"
        << *name << "                                   N/A                    Ready\n";
    return 0;
}

// The client's adapter clean-up finds nothing to remove here.
int runPnputil(const Args &)
{
    return 0;
}

} // namespace tarnel::compat
