// fuzz/creation_check.h - what must hold after every creation, whatever the
// input: a module exists exactly when the result is not a failure, it
// reports the type that creation answered, lists its one service, and is
// destroyed again. A violation aborts, which the fuzzer reports as a crash.
#ifndef FUZZ_CREATION_CHECK_H
#define FUZZ_CREATION_CHECK_H

#include <cstdint>

namespace fuzz {

// CheckCreatedAndDestroy checks `module` and `result` of one creation call
// and destroys the module if there is one.
void CheckCreatedAndDestroy(void* module, std::int32_t result);

// Require aborts with `what` when `condition` is false.
void Require(bool condition, const char* what);

}  // namespace fuzz

#endif  // FUZZ_CREATION_CHECK_H
