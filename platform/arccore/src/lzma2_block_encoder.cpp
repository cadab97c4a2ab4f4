/*
 * Packs data with LZMA2 on worker threads and hands the result over in input order. Write fills
 * current_; Submit puts a full block into queue_, from which workers take it, and into pending_,
 * which keeps the order for Drain. A worker runs EncodeBlock without the mutex and sets done under
 * it, so a job's buffers belong to one thread at a time. Finish must follow the last Write of a
 * stream, because it submits the partly filled block and adds the end mark.
 */
#include "lzma2_block_encoder.h"

#include <algorithm>

#include "os/usable_cpus.h"

namespace arccore::engine {

namespace {

// Packs one block as a raw LZMA2 stream and drops its end mark.
HResult EncodeBlock(lzma_stream* stream, lzma_options_lzma options, const std::vector<uint8_t>& in,
                    std::vector<uint8_t>* out, size_t* packed) {
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret init = lzma_raw_encoder(stream, filters);
  if (init != LZMA_OK) return init == LZMA_MEM_ERROR ? kEOutOfMemory : kEInvalidArg;
  // Data that do not pack grow by a few bytes per 64 KiB chunk. A buffer of an earlier
  // block is reused as it is: only its first bytes are ever read.
  out->resize(std::max(out->size(), in.size() + in.size() / 1024 + 64));
  stream->next_in = in.data();
  stream->avail_in = in.size();
  size_t produced = 0;
  for (;;) {
    stream->next_out = out->data() + produced;
    stream->avail_out = out->size() - produced;
    // The whole block is in memory, so LZMA_FINISH holds from the first call; the loop repeats
    // when the output buffer was too small.
    const lzma_ret r = lzma_code(stream, LZMA_FINISH);
    produced = out->size() - stream->avail_out;
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) return r == LZMA_MEM_ERROR ? kEOutOfMemory : kEFail;
    if (stream->avail_out == 0) out->resize(out->size() * 2);
  }
  // A raw LZMA2 stream ends with a zero control byte. Leaving it in would end the joined stream
  // after this block.
  if (produced == 0 || (*out)[produced - 1] != 0) return kEFail;
  *packed = produced - 1;
  return kSOk;
}

}  // namespace

size_t Lzma2BlockEncoder::BlockSizeFor(uint32_t dictionarySize) {
  // An 8 MiB dictionary gives 32 MiB blocks; 64 KiB would give 256 KiB and is raised to 1 MiB.
  return std::clamp<size_t>(static_cast<size_t>(dictionarySize) * 4, size_t{1} << 20, size_t{1} << 28);
}

unsigned Lzma2BlockEncoder::ThreadsFor(const lzma_options_lzma& options, uint64_t dataSize, uint64_t memoryBudget) {
  uint64_t threads = os::UsableCpus();
  const size_t block = BlockSizeFor(options.dict_size);
  // Rounded up: 100 MiB in 32 MiB blocks are 4 blocks, so at most 4 threads.
  threads = std::min<uint64_t>(threads, (dataSize + block - 1) / block);
  lzma_options_lzma copy = options;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &copy}, {LZMA_VLI_UNKNOWN, nullptr}};
  const uint64_t coder = lzma_raw_encoder_memusage(filters);
  // Each thread's coder, and its block going in and coming out twice over.
  const uint64_t perThread = (coder == UINT64_MAX ? 0 : coder) + 4 * static_cast<uint64_t>(block);
  // With 256 MiB blocks the buffers alone take 1 GiB per thread; a 1 GiB budget then yields 0,
  // which the clamp lifts to 1.
  threads = std::min<uint64_t>(threads, memoryBudget / perThread);
  return static_cast<unsigned>(std::clamp<uint64_t>(threads, 1, 256));
}

Lzma2BlockEncoder::Lzma2BlockEncoder(const lzma_options_lzma& options, size_t blockSize, unsigned threads)
    : options_(options), blockSize_(blockSize), maxHeld_(2 * static_cast<size_t>(std::max(threads, 1u))) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

Lzma2BlockEncoder::~Lzma2BlockEncoder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Jobs no worker has begun are dropped; those being packed finish before join returns.
    queue_.clear();
  }
  workReady_.notify_all();
  for (auto& t : workers_) t.join();
}

void Lzma2BlockEncoder::Work() {
  lzma_stream stream = LZMA_STREAM_INIT;
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      job = queue_.front();
      queue_.pop_front();
    }
    job->result = EncodeBlock(&stream, options_, job->in, &job->out, &job->packed);
    {
      std::lock_guard lock(mutex_);
      job->done = true;
    }
    jobDone_.notify_all();
  }
  lzma_end(&stream);
}

void Lzma2BlockEncoder::Submit() {
  std::shared_ptr<Job> job;
  if (spare_.empty()) {
    job = std::make_shared<Job>();
  } else {
    job = std::move(spare_.back());
    spare_.pop_back();
  }
  // The job gets the full block, and current_ gets the job's old input buffer, whose capacity
  // survives clear(). A reused job still has done set, so it is reset before the workers can see
  // it.
  job->in.swap(current_);
  current_.clear();
  job->done = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
    pending_.push_back(job);
  }
  workReady_.notify_one();
}

HResult Lzma2BlockEncoder::Drain(bool all, const Sink& sink) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      if (pending_.empty()) return kSOk;
      if (!pending_.front()->done) {
        // With 4 threads maxHeld_ is 8: up to 7 unfinished blocks let the caller go on, the eighth
        // makes it wait for the oldest.
        if (!all && pending_.size() < maxHeld_) return kSOk;
        jobDone_.wait(lock, [&] { return pending_.front()->done; });
      }
      job = pending_.front();
      pending_.pop_front();
    }
    if (job->result != kSOk) return job->result;
    if (HResult hr = sink(job->out.data(), job->packed); hr != kSOk) return hr;
    // Its buffers serve a later block: fresh ones would cost page faults every time.
    spare_.push_back(std::move(job));
  }
}

HResult Lzma2BlockEncoder::Write(const uint8_t* data, size_t size, const Sink& sink) {
  while (size > 0) {
    if (current_.capacity() < blockSize_) current_.reserve(blockSize_);
    const size_t n = std::min(size, blockSize_ - current_.size());
    current_.insert(current_.end(), data, data + n);
    data += n;
    size -= n;
    if (current_.size() < blockSize_) break;
    Submit();
    if (HResult hr = Drain(false, sink); hr != kSOk) return hr;
  }
  return kSOk;
}

HResult Lzma2BlockEncoder::Finish(const Sink& sink) {
  // With no data at all, the end mark is the whole stream.
  if (!current_.empty()) Submit();
  if (HResult hr = Drain(true, sink); hr != kSOk) return hr;
  static constexpr uint8_t kEndMark = 0;
  return sink(&kEndMark, 1);
}

}  // namespace arccore::engine
