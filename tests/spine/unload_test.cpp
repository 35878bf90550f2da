// A host may unload the driver once it has destroyed its modules, while its
// threads go on; nothing of the driver may be left to run or to leak then.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "host/driver_library.h"
#include "use_service.h"

namespace {

#if !defined(_WIN32)
TEST(Unload, ThreadThatUsedTheServiceMayEndAfterTheDriverIsUnloaded) {
  auto driver = std::make_unique<host::DriverLibrary>();
  std::string error;
  ASSERT_TRUE(driver->Load(MDACOUT_DRIVER_PATH, &error)) << error;

  std::mutex lock;
  std::condition_variable changed;
  bool used = false;
  bool mayEnd = false;
  std::int32_t status = -1;
  std::thread worker([&] {
    status = spinetest::UseTheServiceOnce(*driver);
    std::unique_lock<std::mutex> guard(lock);
    used = true;
    changed.notify_all();
    changed.wait(guard, [&] { return mayEnd; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return used; });
  }
  EXPECT_EQ(status, SIDE_OK);
  driver.reset();
  EXPECT_EQ(dlopen(MDACOUT_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the driver is really unloaded";
  {
    std::lock_guard<std::mutex> guard(lock);
    mayEnd = true;
  }
  changed.notify_all();
  worker.join();  // the thread ends with the driver's code gone
}
#endif

}  // namespace
