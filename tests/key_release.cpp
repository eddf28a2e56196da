// Runs the Windows program given in this console, putting Enter's release in the console's input ten times
// a second until it ends, as when the last answer's Enter is let go after a short sum; exits with its status.
#include <windows.h>

int main(int argc, char** argv)
{
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (argc != 2 ||
        CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child) == 0) {
        return 2;
    }
    INPUT_RECORD released{};
    released.EventType = KEY_EVENT;
    released.Event.KeyEvent = {FALSE, 1, VK_RETURN, 0, {L'\r'}, 0};  // let go of, once: Enter, its character
    for (DWORD written = 0; WaitForSingleObject(child.hProcess, 100) == WAIT_TIMEOUT;) {
        WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &released, 1, &written);
    }
    DWORD status = 2;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
