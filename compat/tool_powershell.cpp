// "powershell": carries out the few scripts the client sends, given either as -Command text or
// as -EncodedCommand, and refuses every other script. Consent prompts are answered from the
// state; a process started through an accepted prompt counts as elevated.
#include "compat/detached_start.h"
#include "compat/powershell_text.h"
#include "compat/state_store.h"
#include "compat/tools.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace tarnel::compat {

namespace {

// A template with "{}" where a single-quoted string's content stands.
std::string pattern(std::string_view text)
{
    // Each "{}" pair is replaced by kQuoted, and the index skips the pair's second character;
    // "-TaskName '{}'" becomes "-TaskName '", then kQuoted, then "'".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "{}") {
            out += kQuoted;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The captures come back in order: q[0] is the executable, q[1] its argument and q[2] the task
// name, which is how registerTask reads them.
const std::string kRegisterTask = pattern(
    R"($ErrorActionPreference = 'Stop'; try { $user = "$env:USERDOMAIN\$env:USERNAME"; )"
    R"($action = New-ScheduledTaskAction -Execute '{}' -Argument '{}'; )"
    R"($trigger = New-ScheduledTaskTrigger -AtLogOn -User $user; )"
    R"($principal = New-ScheduledTaskPrincipal -UserId $user -LogonType Interactive -RunLevel Highest; )"
    R"($settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries )"
    R"(-ExecutionTimeLimit ([TimeSpan]::Zero); Register-ScheduledTask -TaskName '{}' )"
    R"(-Action $action -Trigger $trigger -Principal $principal -Settings $settings -Force | Out-Null; )"
    R"(exit 0 } catch { exit 1 })");

const std::string kUnregisterTask =
    pattern(R"($ErrorActionPreference = 'Stop'; try { Unregister-ScheduledTask -TaskName '{}' )"
            R"(-Confirm:$false; exit 0 } catch { exit 1 })");

// The script's exit code is Win32_Process.Create's ReturnValue, so cimCreate returns that code
// rather than 0 or 1.
const std::string kCimCreate =
    pattern(R"($ErrorActionPreference = 'Stop'; $r = Invoke-CimMethod -ClassName Win32_Process )"
            R"(-MethodName Create -Arguments @{ CommandLine = '{}' }; exit $r.ReturnValue)");

// There is no -Wait, so success means only that the process was started, not how it ended.
const std::string kStartProcessRunAs =
    pattern(R"(Start-Process -FilePath '{}' -ArgumentList '{}' -Verb RunAs)");

// With -Wait the exit code is the child's, which is why elevatedPowershell runs the child's
// arguments in this process and returns their result.
const std::string kElevatedPowershell =
    pattern(R"($p = Start-Process -FilePath '{}' -ArgumentList '{}' -Verb RunAs -Wait -PassThru )"
            R"(-WindowStyle Hidden; exit $p.ExitCode)");

// Compared as exact text with no placeholders; when it matches, runScript answers 0 without doing
// anything.
const std::string kRemoveAdapters =
    R"(Get-PnpDevice -Class Net -ErrorAction SilentlyContinue | Where-Object { )"
    R"($_.InstanceId -like 'SWD\WINTUN\*' -and $_.FriendlyName -like 'Tarnel*' } | )"
    R"(ForEach-Object { pnputil /remove-device $_.InstanceId | Out-Null })";

// Declared ahead because elevatedPowershell calls back into it for the nested PowerShell.
int runArgs(const Args &args, bool elevated);

bool consentGiven()
{
    // The stored consent setting stands in for the user's answer; when it is false the prompt
    // counts as declined and the cancellation message is printed.
    if (readSettings().consent)
        return true;
    std::cerr << "Start-Process : This command cannot be run due to the error: The operation "
                 "was canceled by the user.\n";
    return false;
}

int registerTask(const std::vector<std::string> &q, bool elevated)
{
    if (!elevated) {
        std::cerr << "Register-ScheduledTask : Access is denied.\n";
        return 1;
    }
    // Any key equal to the name ignoring case is erased first, so registering "Tarnel" over
    // "tarnel" leaves one entry under the new spelling; the loop stops at once because the erased
    // iterator is no longer valid.
    updateStateFile(kTasksFile, [&](Json &tasks) {
        for (auto it = tasks.begin(); it != tasks.end(); ++it) {
            if (equalsIgnoreCase(it.key(), q[2])) {
                tasks.erase(it);
                break;
            }
        }
        tasks[q[2]] = {{"execute", q[0]}, {"argument", q[1]}};
        return true;
    });
    return 0;
}

int unregisterTask(const std::string &name, bool elevated)
{
    if (!elevated) {
        std::cerr << "Unregister-ScheduledTask : Access is denied.\n";
        return 1;
    }
    // The lambda returns true only when it erased a key, and that result is used as the removed
    // flag.
    const bool removed = updateStateFile(kTasksFile, [&](Json &tasks) {
        for (auto it = tasks.begin(); it != tasks.end(); ++it) {
            if (equalsIgnoreCase(it.key(), name)) {
                tasks.erase(it);
                return true;
            }
        }
        return false;
    });
    if (!removed) {
        std::cerr << "Unregister-ScheduledTask : No MSFT_ScheduledTask objects found with "
                     "property 'TaskName' equal to '"
                  << name << "'.\n";
        return 1;
    }
    return 0;
}

// Win32_Process.Create answers with its own codes: 9 path not found, 2 access denied,
// 21 invalid parameter, 8 anything else.
int cimCreate(const std::string &commandLine, bool elevated)
{
    // The first word is the program and the rest are its arguments; an empty command line answers
    // 21, the invalid-parameter code.
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty())
        return 21;
    const std::string program = words.front();
    words.erase(words.begin());
    const int error = startDetached(program, words, elevated);
    // Start errors map to Create's codes: ENOENT gives 9, EPERM gives 2, and any other nonzero
    // error gives 8.
    if (error == ENOENT || error == ENOTDIR)
        return 9;
    if (error == EACCES || error == EPERM)
        return 2;
    return error == 0 ? 0 : 8;
}

int startProcessRunAs(const std::string &file, const std::string &argumentList)
{
    // Only a name containing "/" is checked for existence here; a bare name is passed on to
    // startDetached unchecked.
    if (file.find('/') != std::string::npos && ::access(file.c_str(), F_OK) != 0) {
        std::cerr << "Start-Process : This command cannot be run due to the error: The system "
                     "cannot find the file specified.\n";
        return 1;
    }
    if (!consentGiven())
        return 1;
    // Always started elevated, since it goes through an accepted prompt; a nonzero error is
    // reported with its strerror text.
    if (const int error = startDetached(file, splitCommandLine(argumentList), true)) {
        std::cerr << "Start-Process : This command cannot be run due to the error: "
                  << std::strerror(error) << "\n";
        return 1;
    }
    return 0;
}

// Only a PowerShell named by its full path: a bare name would be looked up in the current
// folder too.
int elevatedPowershell(const std::string &file, const std::string &argumentList)
{
    // The file name is compared lowercased, so "/opt/ps/PowerShell.EXE" passes while a relative
    // path or "/usr/bin/pwsh" is refused.
    const std::filesystem::path path(file);
    if (!path.is_absolute() || (toLower(path.filename().string()) != "powershell" &&
                                toLower(path.filename().string()) != "powershell.exe")) {
        std::cerr << "powershell stand-in: not a PowerShell by its full path: " << file << "\n";
        return 1;
    }
    if (!consentGiven())
        return 1;
    // The argument list is parsed as a fresh powershell command line running elevated, so a nested
    // prompt in it checks consent again.
    return runArgs(splitCommandLine(argumentList), true);
}

int runScript(const std::string &script, bool elevated)
{
    // Templates are tried in this order and the first match decides.
    if (auto q = matchTemplate(script, kRegisterTask))
        return registerTask(*q, elevated);
    if (auto q = matchTemplate(script, kUnregisterTask))
        return unregisterTask((*q)[0], elevated);
    if (auto q = matchTemplate(script, kCimCreate))
        return cimCreate((*q)[0], elevated);
    if (auto q = matchTemplate(script, kStartProcessRunAs))
        return startProcessRunAs((*q)[0], (*q)[1]);
    if (auto q = matchTemplate(script, kElevatedPowershell))
        return elevatedPowershell((*q)[0], (*q)[1]);
    if (script == kRemoveAdapters)
        return 0;
    // Only the first 400 characters of the rejected script are echoed.
    std::cerr << "powershell stand-in: unrecognised script: " << script.substr(0, 400) << "\n";
    return 1;
}

int runArgs(const Args &args, bool elevated)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string option = toLower(args[i]);
        const bool hasValue = i + 1 < args.size();
        // These switches carry no value and have no effect.
        if (option == "-noprofile" || option == "-noninteractive" || option == "-nologo") {
            continue;
        }
        // The value after -WindowStyle or -ExecutionPolicy is skipped unread; without a value the
        // option falls through to the unsupported-argument error.
        if ((option == "-windowstyle" || option == "-executionpolicy") && hasValue) {
            ++i;
        } else if (option == "-encodedcommand" && hasValue && i + 2 == args.size()) {
            const auto script = decodeEncodedCommand(args[i + 1]);
            if (!script) {
                std::cerr << "powershell stand-in: malformed -EncodedCommand text\n";
                return 1;
            }
            return runScript(*script, elevated);
        } else if (option == "-command" && hasValue) {
            // Like PowerShell: the words after -Command form one script text.
            std::string script = args[i + 1];
            // The words are joined with single spaces: -Command "exit" "0" becomes the script
            // "exit 0".
            for (size_t j = i + 2; j < args.size(); ++j)
                script += " " + args[j];
            return runScript(script, elevated);
        } else {
            std::cerr << "powershell stand-in: unsupported argument " << args[i] << "\n";
            return 1;
        }
    }
    // Reached when there are no arguments or only ignorable switches.
    std::cerr << "powershell stand-in: no script given\n";
    return 1;
}

} // namespace

int runPowershell(const Args &args)
{
    // The top-level call is elevated exactly when privileged() says so.
    return runArgs(args, privileged());
}

} // namespace tarnel::compat
