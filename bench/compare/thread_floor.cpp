// The floor of a runner that gives every test a fresh thread: for each of COUNT "tests", start a
// named thread with a 2 MiB stack (at most THREADS alive at once) that only sends its result to
// the main thread over a mutex and condition variable; the main thread joins it and writes one
// character with its own write call. Usage: compare-thread-floor COUNT THREADS
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<pthread_t> finished;
};

struct Start {
  Channel* channel;
  unsigned index;
};

void* run_test(void* argument) {
  const Start start = *static_cast<Start*>(argument);
  delete static_cast<Start*>(argument);
  char name[16];
  std::snprintf(name, sizeof name, "many::t%04u", start.index % 10000);
  pthread_setname_np(pthread_self(), name);
  {
    std::lock_guard lock(start.channel->mutex);
    start.channel->finished.push_back(pthread_self());
  }
  start.channel->ready.notify_one();
  return nullptr;
}

bool report_one(Channel& channel) {
  pthread_t thread;
  {
    std::unique_lock lock(channel.mutex);
    channel.ready.wait(lock, [&] { return !channel.finished.empty(); });
    thread = channel.finished.front();
    channel.finished.pop_front();
  }
  pthread_join(thread, nullptr);
  return write(STDOUT_FILENO, ".", 1) == 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: compare-thread-floor COUNT THREADS\n", stderr);
    return 2;
  }
  const unsigned count = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const unsigned threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  if (threads == 0) {
    return 2;
  }
  Channel channel;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2 << 20);
  unsigned running = 0;
  for (unsigned index = 0; index < count; ++index) {
    if (running == threads) {
      if (!report_one(channel)) {
        return 1;
      }
      --running;
    }
    pthread_t thread;
    if (pthread_create(&thread, &attributes, run_test, new Start{&channel, index}) != 0) {
      return 1;
    }
    ++running;
  }
  for (; running > 0; --running) {
    if (!report_one(channel)) {
      return 1;
    }
  }
  pthread_attr_destroy(&attributes);
  return 0;
}
