// What every register request of the service carries besides block,
// register and value: the service's own serviceIndex, and a zero second
// argument to the base module's callback.
#include <gtest/gtest.h>

#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

struct Seen {
  std::uint32_t zero;
  std::int32_t serviceIndex;
};
std::vector<Seen> seenRequests;

// RecordingEntry: the board's callback, noting what each request carried.
std::int32_t RecordingEntry(void* baseObject, std::uint32_t zero, std::uint32_t op, RegRequest* request) {
  seenRequests.push_back({zero, request->serviceIndex});
  return emu::Board::BaseEntry(baseObject, zero, op, request);
}

TEST(DacRequestFields, EveryRequestCarriesTheServiceIndexOfTheService) {
  constexpr std::int32_t kIndex = 7;
  testsupport::AttachedModule env(BoardAt());
  ASSERT_EQ(env.CreateData(nullptr, {}), 0xFFFF);
  ASSERT_EQ(env.Module().Attach(env.Board().BaseObject(), &RecordingEntry, "DAC0"), SIDE_OK);
  ASSERT_EQ(env.NameService(kIndex), SIDE_OK);
  seenRequests.clear();

  std::uint32_t caps[2] = {};
  ASSERT_EQ(env.Caps(caps), SIDE_OK);
  ASSERT_EQ(caps[0], 1u);
  for (std::uint32_t code = DACCMD_SET_LEAD; code <= DACCMD_PULSE_WAIT; ++code) {
    ArgWords args{};
    EXPECT_GE(env.Command(code, args.data()), 0) << "command 0x" << std::hex << code;
  }
  ASSERT_EQ(seenRequests.size(), env.Board().Requests().size()) << "every request was seen";
  for (std::size_t i = 0; i < seenRequests.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "request " << i << ": "
                                    << emu::FormatEntry(env.Board().Requests()[i]));
    EXPECT_EQ(seenRequests[i].serviceIndex, kIndex);
    EXPECT_EQ(seenRequests[i].zero, 0u);
  }
}

}  // namespace
}  // namespace dactest
