// Names on Windows: a '\' (which would choose a kernel namespace such as
// "Global\") or a control character never reaches the system as it is; the
// object gets the escaped name, and names that differ stay apart.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "child_process.h"
#include "platform/kernel.h"

namespace {

namespace platform = sidedrv::platform;

struct NameCase {
  const char* given;    // what the driver passes, before the unique part
  const char* escaped;  // the name the object must have on the system
};

void PrintTo(const NameCase& nameCase, std::ostream* out) { *out << '"' << nameCase.given << '"'; }

// Rows pair a prefix with its escaped form: a refused byte becomes '%' and two hex digits, so a
// tab (9) gives "%09". '%' itself becomes "%25", which keeps "a%5Cb" (escaped "a%255Cb") apart
// from "a\b" (escaped "a%5Cb"). The last row needs no escape and must pass through unchanged.
const NameCase kNameCases[] = {
    {"Global\\", "Global%5C"},
    {"Local\\", "Local%5C"},
    {"Session\\1\\", "Session%5C1%5C"},
    {"a\\b", "a%5Cb"},
    {"a%5Cb", "a%255Cb"},
    {"tab\tnl\n", "tab%09nl%0A"},
    {"mutex_DAC0_", "mutex_DAC0_"},
};

class ObjectNameTest : public testing::TestWithParam<NameCase> {
 protected:
  std::string Given() const { return GetParam().given + unique_; }
  std::string Escaped() const { return GetParam().escaped + unique_; }
  // Set anew for each test, since the framework builds a fresh fixture object. Both names end in
  // this same suffix, which is compared as it stands, so it must hold no character that gets
  // escaped.
  std::string unique_ = wintest::UniqueName("name");
};

TEST_P(ObjectNameTest, MutexGetsTheEscapedName) {
  platform::KernelHandle mutex = platform::CreateNamedMutex(Given().c_str());
  ASSERT_NE(mutex, nullptr);
  HANDLE byEscaped = OpenMutexA(SYNCHRONIZE, FALSE, Escaped().c_str());
  EXPECT_NE(byEscaped, nullptr) << "no mutex named " << Escaped();
  if (byEscaped != nullptr) CloseHandle(byEscaped);
  // When nothing was escaped the two names are equal, and opening the given one would rightly find
  // the mutex, so the check is skipped for "mutex_DAC0_".
  if (Given() != Escaped()) {
    HANDLE byGiven = OpenMutexA(SYNCHRONIZE, FALSE, Given().c_str());
    EXPECT_EQ(byGiven, nullptr) << "the name reached the system unescaped";
    if (byGiven != nullptr) CloseHandle(byGiven);
  }
  platform::CloseKernelHandle(mutex);
}

TEST_P(ObjectNameTest, MappingGetsTheEscapedName) {
  const platform::MappingResult mapping = platform::CreateNamedMapping(Given().c_str(), 70);
  ASSERT_NE(mapping.handle, nullptr);
  // A block that already existed would mean the name was not unique, and the lookups below would
  // prove nothing.
  EXPECT_FALSE(mapping.alreadyExisted);
  HANDLE byEscaped = OpenFileMappingA(FILE_MAP_READ, FALSE, Escaped().c_str());
  EXPECT_NE(byEscaped, nullptr) << "no mapping named " << Escaped();
  if (byEscaped != nullptr) CloseHandle(byEscaped);
  if (Given() != Escaped()) {
    HANDLE byGiven = OpenFileMappingA(FILE_MAP_READ, FALSE, Given().c_str());
    EXPECT_EQ(byGiven, nullptr) << "the name reached the system unescaped";
    if (byGiven != nullptr) CloseHandle(byGiven);
  }
  platform::CloseKernelHandle(mapping.handle);
}

INSTANTIATE_TEST_SUITE_P(Names, ObjectNameTest, testing::ValuesIn(kNameCases));

TEST(ObjectNameApartTest, EscapedLookalikeIsAnotherObject) {
  const std::string unique = wintest::UniqueName("apart");
  const std::string withBackslash = "a\\b" + unique;
  const std::string lookalike = "a%5Cb" + unique;
  const platform::MappingResult first = platform::CreateNamedMapping(withBackslash.c_str(), 70);
  const platform::MappingResult second = platform::CreateNamedMapping(lookalike.c_str(), 70);
  ASSERT_NE(first.handle, nullptr);
  ASSERT_NE(second.handle, nullptr);
  // The first handle is still open here. Had it been closed, its block would be gone and a clash
  // of the two names would go unseen.
  EXPECT_FALSE(second.alreadyExisted);
  platform::CloseKernelHandle(first.handle);
  platform::CloseKernelHandle(second.handle);
}

TEST(ObjectNameRefusedTest, NamesThatCannotBeMadeSafeMakeNoObject) {
  const std::string tooLong(300, 'x');
  // The cast gives the list one element type, const char*, which nullptr alone would not allow.
  for (const char* name : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    EXPECT_EQ(platform::CreateNamedMutex(name), nullptr);
    EXPECT_EQ(platform::CreateNamedMapping(name, 70).handle, nullptr);
  }
}

}  // namespace
