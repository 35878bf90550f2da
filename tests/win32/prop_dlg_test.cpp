// SIDE_propDlg with a target laid out as the Microsoft compiler lays out a
// C++ object: the first word points at the table of virtual operations, the
// destructor has one entry, so PropDlg is entry 4, called thiscall (object
// in ECX, the two arguments on the stack, popped by the callee). The target
// is built by hand: every other entry is a trap that records its call.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/driver_env.h"

// GCC's pedantic mode warns of thiscall outside a class, and applies it.
#pragma GCC diagnostic ignored "-Wattributes"

namespace {

constexpr int kEntries = 9;

struct MsTarget;
using Entry = std::int32_t(__attribute__((thiscall)) *)(MsTarget* self, void* module, std::uint32_t param);

// MsTarget: the object. Byte 0 is the table pointer, as in the Microsoft
// layout of a class with virtual operations and no base.
struct MsTarget {
  const Entry* table;
  int propDlgCalls;
  void* seenModule;
  std::uint32_t seenParam;
  int trapped;  // index of the trap called, -1 if none
  void* seenSelf;
};

std::int32_t __attribute__((thiscall)) PropDlg(MsTarget* self, void* module, std::uint32_t param) {
  ++self->propDlgCalls;
  self->seenSelf = self;
  self->seenModule = module;
  self->seenParam = param;
  return ERR_BAD_COMMAND;  // the driver answers SIDE_OK all the same
}

template <int N>
std::int32_t __attribute__((thiscall)) Trap(MsTarget* self, void*, std::uint32_t) {
  self->trapped = N;
  return 0;
}

const Entry kTable[kEntries] = {Trap<0>, Trap<1>, Trap<2>, Trap<3>, PropDlg,
                                Trap<5>, Trap<6>, Trap<7>, Trap<8>};

// CallMeasuringStack: calls SIDE_propDlg (cdecl: the caller pops) and
// answers its result; *espBefore and *espAfter receive the stack pointer
// just before the arguments are pushed and just after they are popped.
std::int32_t CallMeasuringStack(SIDE_propDlg_fn propDlg, void* module, void* target, std::uint32_t param,
                                std::uint32_t* espBefore, std::uint32_t* espAfter) {
  std::uint32_t before;
  std::uint32_t after;
  std::int32_t result;
  std::uint32_t clobberedEcx;
  std::uint32_t clobberedEdx;
  // ESI and EDI survive the call (callee-saved); EBX holds the function.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %%eax\n\t"
      "pushl %%edx\n\t"
      "pushl %%ecx\n\t"
      "call *%%ebx\n\t"
      "addl $12, %%esp\n\t"
      "movl %%esp, %%edi\n\t"
      : "=&S"(before), "=&D"(after), "=a"(result), "=c"(clobberedEcx), "=d"(clobberedEdx)
      : "b"(propDlg), "a"(param), "d"(target), "c"(module)
      : "memory", "cc");
  *espBefore = before;
  *espAfter = after;
  return result;
}

TEST(PropDlgMicrosoftLayout, CallsEntryFourThiscallAndLeavesTheStackAsItWas) {
  MsTarget target{kTable, 0, nullptr, 0, -1, nullptr};
  int module = 0;
  std::uint32_t espBefore = 0;
  std::uint32_t espAfter = 0;
  const std::int32_t result =
      CallMeasuringStack(testsupport::Driver().propDlg, &module, &target, 0x77u, &espBefore, &espAfter);
  EXPECT_EQ(result, SIDE_OK);
  EXPECT_EQ(target.trapped, -1) << "the driver called entry " << target.trapped;
  EXPECT_EQ(target.propDlgCalls, 1);
  EXPECT_EQ(target.seenSelf, &target) << "the object did not arrive in ECX";
  EXPECT_EQ(target.seenModule, &module);
  EXPECT_EQ(target.seenParam, 0x77u);
  EXPECT_EQ(espAfter, espBefore) << "the stack pointer moved across the call";
}

TEST(PropDlgMicrosoftLayout, ANullTargetIsNotCalled) {
  int module = 0;
  EXPECT_EQ(testsupport::Driver().propDlg(&module, nullptr, 1), SIDE_OK);
}

}  // namespace
