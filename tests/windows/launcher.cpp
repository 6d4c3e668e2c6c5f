// The tests' launcher: starts the program named by its argument with exactly
// the command line in CHIMELET_COMMAND_LINE, the show request in
// CHIMELET_SHOW (an SW_ value; none when empty) and, when CHIMELET_INHERIT
// is 1, the launcher's own standard error handle; waits for it and ends with
// its exit status. A command line passed this way reaches the program as
// written, which Wine's own start from a Unix argument vector does not
// allow (it quotes every argument).

#include <windows.h>

#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    return 120;
  }
  std::wstring command_line = Environment(L"CHIMELET_COMMAND_LINE");
  const std::wstring show = Environment(L"CHIMELET_SHOW");
  const bool inherit = Environment(L"CHIMELET_INHERIT") == L"1";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!show.empty()) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(std::stoi(show));
  }
  // With STARTF_USESTDHANDLES and no handles the program has no standard
  // error at all, as when started from a shortcut.
  startup.dwFlags |= STARTF_USESTDHANDLES;
  if (inherit) {
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(startup.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 122;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
