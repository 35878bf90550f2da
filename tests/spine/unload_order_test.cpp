// Unloading the driver deletes its thread-end key before it frees its
// handle registry: a thread that took a service mutex and ends while the
// driver unloads must find the registry still there. The test widens that
// moment: it stands in for pthread_key_delete (the program exports its own,
// which the driver's call binds to) and lets such a thread end inside it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/driver_library.h"
#include "use_service.h"

namespace {

std::atomic<void (*)()> keyDeleteHook{nullptr};

}  // namespace

extern "C" int pthread_key_delete(pthread_key_t key) {
  using RealDelete = int (*)(pthread_key_t);
  static const auto real = reinterpret_cast<RealDelete>(dlsym(RTLD_NEXT, "pthread_key_delete"));
  if (void (*hook)() = keyDeleteHook.exchange(nullptr); hook != nullptr) hook();
  return real(key);
}

namespace {

std::mutex lock;
std::condition_variable changed;
bool used = false;
bool mayEnd = false;
std::atomic<bool> ended{false};
std::atomic<bool> endedInTheWindow{false};

// Runs inside the driver's unload, at its pthread_key_delete: the worker
// ends now, while its thread-end hook is still registered.
void LetTheWorkerEnd() {
  {
    std::lock_guard<std::mutex> guard(lock);
    mayEnd = true;
  }
  changed.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Give its thread-end hook, which runs after the thread function, time
  // to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  endedInTheWindow = ended.load();
}

TEST(UnloadOrder, ThreadThatEndsWhileTheDriverUnloadsFindsItsRegistry) {
  auto driver = std::make_unique<host::DriverLibrary>();
  std::string error;
  ASSERT_TRUE(driver->Load(MDACOUT_DRIVER_PATH, &error)) << error;
  std::int32_t status = -1;
  std::thread worker([&] {
    status = spinetest::UseTheServiceOnce(*driver);  // takes the mutex here
    std::unique_lock<std::mutex> guard(lock);
    used = true;
    changed.notify_all();
    changed.wait(guard, [] { return mayEnd; });
    ended = true;
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return used; });
  }
  ASSERT_EQ(status, SIDE_OK);
  keyDeleteHook = LetTheWorkerEnd;
  driver.reset();
  EXPECT_EQ(keyDeleteHook.load(), nullptr) << "the driver deleted no thread-end key";
  EXPECT_TRUE(endedInTheWindow) << "the thread did not end while the driver unloaded";
  if (!ended) {
    worker.detach();  // hung in the driver: the failure above says so
    return;
  }
  worker.join();
}

}  // namespace
