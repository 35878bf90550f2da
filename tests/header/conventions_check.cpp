// Compiled, not run: the public headers keep the driver's calling
// convention for every export, callback and function-pointer type whatever
// default the host's compiler uses (Microsoft's /Gd, /Gz, /Gv), and their
// records keep their layout under /Zp1, /Zp2, ... (the header's own layout
// checks). Built by clang-cl for the Microsoft targets with each option
// (tests/header/CMakeLists.txt); a failing check fails that build.
//
// The types are compared with the type of a function declared __cdecl
// here, which the defaults do not change. No C or C++ library header is
// used: the Microsoft targets have none installed here.
#include "hwl_host.h"
#include "mdacout/side.h"

namespace {

template <typename A, typename B>
struct Same {
  static constexpr bool value = false;
};
template <typename A>
struct Same<A, A> {
  static constexpr bool value = true;
};

#define CHECK_TYPE(expr, ...) \
  static_assert(Same<decltype(expr), __VA_ARGS__>::value, #expr " keeps the driver's convention")

// The exports and their pointer types.
using InitData = int32_t(__cdecl*)(void**, const void*, const InitRecord*, int32_t);
using InitAuto = int32_t(__cdecl*)(void**, const void*, char*, void*);
using Entry = int32_t(__cdecl*)(void*, void*, int32_t, void*);
using PropDlg = int32_t(__cdecl*)(void*, void*, uint32_t);
using PauseObserver = void(__cdecl*)(void*, uint32_t);
using SetPauseObserver = void(__cdecl*)(PauseObserver, void*);
CHECK_TYPE(&SIDE_initData, InitData);
CHECK_TYPE(&SIDE_initAuto, InitAuto);
CHECK_TYPE(&SIDE_entry, Entry);
CHECK_TYPE(&SIDE_propDlg, PropDlg);
CHECK_TYPE(&SIDE_setPauseObserver, SetPauseObserver);
CHECK_TYPE(SIDE_initData_fn{}, InitData);
CHECK_TYPE(SIDE_initAuto_fn{}, InitAuto);
CHECK_TYPE(SIDE_entry_fn{}, Entry);
CHECK_TYPE(SIDE_propDlg_fn{}, PropDlg);
CHECK_TYPE(SIDE_setPauseObserver_fn{}, SetPauseObserver);
// The callbacks the driver calls.
CHECK_TYPE(BaseEntryFn{}, int32_t(__cdecl*)(void*, uint32_t, uint32_t, RegRequest*));
CHECK_TYPE(SidePauseObserver{}, PauseObserver);
CHECK_TYPE(SideAttachBlock{}.baseEntry, BaseEntryFn);
// The shell's functions and its sink.
CHECK_TYPE(&HWLI_print, int32_t(__cdecl*)(int32_t, const char*, const char*));
CHECK_TYPE(&HWLI_printf, int32_t(__cdecl*)(int32_t, const char*, const char*, va_list));
CHECK_TYPE(&HWLI_setError, int32_t(__cdecl*)(void*));
CHECK_TYPE(HWL_Sink{}, void(__cdecl*)(void*, int32_t, const char*, const char*));
CHECK_TYPE(&HWL_setSink, void(__cdecl*)(HWL_Sink, void*));
CHECK_TYPE(&HWL_lastError, int32_t(__cdecl*)());
CHECK_TYPE(&HWL_errorCount, int32_t(__cdecl*)());
CHECK_TYPE(&HWL_printCount, int32_t(__cdecl*)());
CHECK_TYPE(&HWL_reset, void(__cdecl*)());

}  // namespace
