// Runs the Windows program given in this console and, until it ends, puts a key let go of (Enter's, as
// when the last answer's Enter is released after a short sum) in the console's input ten times a
// second; exits with the program's status. e2e_test.py's Console row "a key let go of" runs it.
#define WIN32_LEAN_AND_MEAN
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
    released.Event.KeyEvent.wRepeatCount = 1;
    released.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    released.Event.KeyEvent.uChar.AsciiChar = '\r';
    DWORD written = 0;
    while (WaitForSingleObject(child.hProcess, 100) == WAIT_TIMEOUT) {
        static_cast<void>(WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &released, 1, &written));
    }
    DWORD status = 2;
    static_cast<void>(GetExitCodeProcess(child.hProcess, &status));
    return static_cast<int>(status);
}
