/*
 * Tests the Library start-up guard through two subclasses, each obtained from Singleton::instance
 * and started with call_initialize under a name. do_initialize is the hook in which each subclass
 * counts runs or fails, and Library::nb_initializations reports successful start-ups by name. The
 * tests expect three things: concurrent callers share one instance and one run, a start-up that
 * throws is not counted and is retried, and an unknown name reports zero.
 */
#include <velta/basic/library.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

class CountingLibrary : public Library {
public:
  // Gets the shared instance, then asks Library to run do_initialize under the name
  // "CountingLibrary". The returned reference lets the test compare instances across threads.
  static CountingLibrary& initialize() {
    auto& library = Singleton::instance<CountingLibrary>();
    library.call_initialize("CountingLibrary");
    return library;
  }
  // Atomic because initialize is called from eight threads at once. The test expects the count to
  // end at 1.
  static std::atomic<int> nb_runs;

private:
  // The constructor is private, so only Singleton and the class itself can build an instance.
  friend class Singleton;
  CountingLibrary() = default;
  void do_initialize() override { ++nb_runs; }
};
std::atomic<int> CountingLibrary::nb_runs{0};

TEST(LibraryTest, ConcurrentStartUpRunsOnceOnOneInstance) {
  constexpr int nb_threads = 8;
  // Every thread spins on go before calling initialize, so the calls start close together and race
  // on the first start-up.
  std::atomic<bool> go{false};
  std::vector<const CountingLibrary*> seen(nb_threads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < nb_threads; ++t) {
    threads.emplace_back([&go, &seen, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = &CountingLibrary::initialize();
    });
  }
  go = true;
  // Joining every thread makes its write into seen visible before the checks below read it.
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(CountingLibrary::nb_runs.load(), 1);
  EXPECT_EQ(Library::nb_initializations("CountingLibrary"), 1u);
  // Singleton::lock is held around the lookup by typeid. Every pointer the threads received must
  // equal that registered instance.
  std::lock_guard<std::mutex> guard(Singleton::lock());
  const Singleton* registered = Singleton::instance(typeid(CountingLibrary));
  for (const auto* instance : seen) EXPECT_EQ(instance, registered);
}

class FailingOnceLibrary : public Library {
public:
  static void initialize() {
    Singleton::instance<FailingOnceLibrary>().call_initialize("FailingOnceLibrary");
  }
  static int nb_attempts;

private:
  friend class Singleton;
  FailingOnceLibrary() = default;
  void do_initialize() override {
    // Only the first attempt throws, so nb_attempts reads 2 after one failure and one success.
    if (++nb_attempts == 1) throw BrevanException("[FailingOnceLibrary] first start-up fails");
  }
};
int FailingOnceLibrary::nb_attempts = 0;

TEST(LibraryTest, FailedStartUpIsRetried) {
  EXPECT_THROW(FailingOnceLibrary::initialize(), BrevanException);
  // The failed start-up is not counted, so the next initialize runs do_initialize again. The third
  // call does not run it, which keeps the attempts at 2.
  EXPECT_EQ(Library::nb_initializations("FailingOnceLibrary"), 0u);
  FailingOnceLibrary::initialize();
  FailingOnceLibrary::initialize();
  EXPECT_EQ(FailingOnceLibrary::nb_attempts, 2);
  EXPECT_EQ(Library::nb_initializations("FailingOnceLibrary"), 1u);
}

TEST(LibraryTest, UnknownLibraryWasNeverInitialized) {
  EXPECT_EQ(Library::nb_initializations("NoSuchLibrary"), 0u);
}

} // namespace
} // namespace velta
