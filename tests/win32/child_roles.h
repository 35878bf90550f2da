// tests/win32/child_roles.h - what a child process of the tests can do.
#ifndef TESTS_WIN32_CHILD_ROLES_H
#define TESTS_WIN32_CHILD_ROLES_H

#include <cstddef>

#include "child_process.h"

namespace wintest {

// Exit codes of the roles besides their own answers.
constexpr int kRoleBadArguments = 120;
constexpr int kRoleObjectFailed = 121;

extern const ChildRoleEntry kChildRoles[];
extern const std::size_t kChildRoleCount;

}  // namespace wintest

#endif  // TESTS_WIN32_CHILD_ROLES_H
