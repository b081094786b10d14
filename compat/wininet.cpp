// The WinINet change notification the client sends after a proxy change: here it only leaves
// its journal line.
#include "compat/state_store.h"

#include <string>

extern "C" __attribute__((visibility("default"))) int
InternetSetOptionW(void *hInternet, unsigned long option, void *buffer, unsigned long length)
{
    (void)hInternet;
    (void)buffer;
    (void)length;
    try {
        tarnel::compat::appendJournal("InternetSetOptionW", {std::to_string(option)}, 0);
    } catch (...) {
        // A notification never fails its caller; the journal line is only lost.
    }
    return 1;
}
