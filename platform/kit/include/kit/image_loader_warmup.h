// The toolkit draws its theme's pictures (a list's expander, a check box's tick) from vector
// images, read by a library it loads on the first such picture of the process. Loading it and
// reading that first picture take tens of milliseconds, which the first paint of the record
// list would hold the window for. Done on a thread of its own while the program starts, the
// paint finds the library loaded and ready.
#pragma once

#include <thread>

namespace kit {

class ImageLoaderWarmup {
public:
    ImageLoaderWarmup() = default;
    ~ImageLoaderWarmup() { Wait(); }
    ImageLoaderWarmup(const ImageLoaderWarmup&) = delete;
    ImageLoaderWarmup& operator=(const ImageLoaderWarmup&) = delete;

    // Reads a picture of that kind on a thread of its own; once a process is enough.
    void Start();
    // Until the thread is done.
    void Wait();

private:
    std::thread thread_;
};

}  // namespace kit
