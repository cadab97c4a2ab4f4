// LZMA2 on several threads. The data are cut into blocks that liblzma packs independently,
// each as a raw LZMA2 stream that starts by resetting the dictionary; those streams joined
// in order, each without its end mark, and one end mark after the last, are one LZMA2
// stream that any decoder reads. The packed bytes reach the caller in order, on the
// caller's thread.
#pragma once

#include <lzma.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "arccore/arc_api.h"

namespace arccore::engine {

class Lzma2BlockEncoder {
 public:
  using Sink = std::function<HResult(const uint8_t* data, size_t size)>;

  // At most 2 * threads blocks are held at once.
  Lzma2BlockEncoder(const lzma_options_lzma& options, size_t blockSize, unsigned threads);
  ~Lzma2BlockEncoder();
  Lzma2BlockEncoder(const Lzma2BlockEncoder&) = delete;
  Lzma2BlockEncoder& operator=(const Lzma2BlockEncoder&) = delete;

  // Adds data to the current stream; packed blocks that are ready go to the sink.
  HResult Write(const uint8_t* data, size_t size, const Sink& sink);
  // Ends the current stream: the rest of its packed bytes and the end mark go to the sink.
  // The next Write begins a new stream.
  HResult Finish(const Sink& sink);

  // The block size liblzma's dictionary calls for: four dictionaries, 1 MiB to 256 MiB.
  static size_t BlockSizeFor(uint32_t dictionarySize);
  // How many threads pack `dataSize` bytes: one per processor the process may run on, no
  // more than there are blocks, and no more than `memoryBudget` bytes of coders and blocks.
  static unsigned ThreadsFor(const lzma_options_lzma& options, uint64_t dataSize, uint64_t memoryBudget);

 private:
  struct Job {
    std::vector<uint8_t> in, out;
    size_t packed = 0;  // bytes of `out` that hold the packed block
    bool done = false;  // under the mutex
    HResult result = kSOk;
  };

  void Submit();
  // Hands finished blocks to the sink in order; waits for the oldest when `all` is set or
  // too many blocks are held.
  HResult Drain(bool all, const Sink& sink);
  void Work();

  const lzma_options_lzma options_;
  const size_t blockSize_;
  const size_t maxHeld_;
  std::vector<uint8_t> current_;
  std::vector<std::shared_ptr<Job>> spare_;  // handed over, buffers kept for reuse

  std::mutex mutex_;
  std::condition_variable workReady_, jobDone_;
  std::deque<std::shared_ptr<Job>> queue_;    // not yet taken by a worker
  std::deque<std::shared_ptr<Job>> pending_;  // every job not yet handed over, in order
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace arccore::engine
