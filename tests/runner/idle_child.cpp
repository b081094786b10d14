// A child process that waits until it is ended: what the application's core is to the host's
// job in the tests.
#include <windows.h>

int main()
{
    Sleep(INFINITE);
}
