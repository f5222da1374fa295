/*
 * Runs the whole program inside one modal dialog. run stores the demo and the icon in the file's
 * single state and starts the dialog. On WM_INITDIALOG, dialogproc turns the dialog into a
 * full-screen window, runs the demo to its end and posts the quit message. The other messages only
 * serve the icon and the buttons.
 */
#include "win32/shell.h"

#include <cstddef>
#include <cstdio>

#include "core/errorlog.h"
#include "demo/ripples.h"
#include "win32/resource.h"

namespace shell {
namespace {

// The dialog's state: one dialog per run.
struct dialogstate {
  demofn demo = nullptr;
  HICON icon = nullptr;
};
dialogstate state;

// The application's name, as message boxes show it: the program file's name
// without its folder and extension.
std::string appname() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, and 0 means failure. In both cases the name
  // stays empty and the fallback name is used.
  std::string name(path, length < MAX_PATH ? length : 0);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The dot is looked for only after the folder is removed, so a dot in a folder name is never
  // taken for the extension.
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name.empty() ? "pellum" : name;
}

// While minimised, the dialog shows its icon centred in the client area.
bool painticon(HWND dialog) {
  if (IsIconic(dialog) == 0) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  SendMessageA(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(dialog, &client);
  // The +1 rounds the centre up. A 33-pixel-wide client area and a 32-pixel icon give x =
  // (33-32+1)/2 = 1.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, state.icon);
  EndPaint(dialog, &paint);
  return true;
}

INT_PTR CALLBACK dialogproc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.icon));
      SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.icon));
      takescreen(dialog);
      // The demo runs before the dialog is ever shown, and this call returns only when the demo
      // ends.
      if (state.demo != nullptr) state.demo(dialog);
      // The dialog's own loop meets the quit message first and ends.
      PostQuitMessage(0);
      return TRUE;
    case WM_PAINT:
      if (painticon(dialog)) return TRUE;
      return FALSE;  // the default painting
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(state.icon);
    // Returning TRUE stops the right-click menu.
    case WM_CONTEXTMENU:
      return TRUE;
    case WM_COMMAND:
      // Only button clicks are handled, and any other control notification gets the default
      // handling.
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wparam)) {
        case IDC_START:
          // The start button is accepted and does nothing.
          return TRUE;
        case IDC_LAYOUT:
          MessageBoxA(dialog, recordlayout().c_str(), appname().c_str(), MB_OK);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          // Both IDOK and IDCANCEL end the dialog, with their id as the dialog's result.
          EndDialog(dialog, LOWORD(wparam));
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

std::string recordlayout() {
  char text[128];
  // Every sizeof and offsetof value is cast to int to match %i.
  std::snprintf(text, sizeof text, "%i, ofsX=%i, ofsZ=%i, ofsR=%i, ofsV=%i, ofsTime=%i",
                static_cast<int>(sizeof(ripple)), static_cast<int>(offsetof(ripple, x)),
                static_cast<int>(offsetof(ripple, z)), static_cast<int>(offsetof(ripple, r)),
                static_cast<int>(offsetof(ripple, v)), static_cast<int>(offsetof(ripple, time)));
  return text;
}

void takescreen(HWND dialog) {
  // Hides every child control, so only the full-screen surface remains.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    ShowWindow(child, SW_HIDE);
  // The pop-up style removes the caption and border, and SWP_FRAMECHANGED below applies the new
  // styles.
  SetWindowLongPtrA(dialog, GWL_STYLE, WS_POPUP | WS_SYSMENU);
  const LONG_PTR exstyle = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
  SetWindowLongPtrA(dialog, GWL_EXSTYLE,
                    exstyle & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE));
  SetWindowPos(dialog, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  SetForegroundWindow(dialog);
  SetFocus(dialog);
}

int run(HINSTANCE instance, demofn demo) {
  state.demo = demo;
  state.icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_DEMO));
  const INT_PTR result =
      DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DEMO), nullptr, dialogproc, 0);
  // DialogBoxParamA returns -1 only when the dialog cannot be made, and any other result counts as
  // success.
  if (result == -1) {
    char text[64];
    std::snprintf(text, sizeof text, "dialog could not be made: %lu", GetLastError());
    logerr(text);
    return 1;
  }
  return 0;
}

}  // namespace shell
