#include "kit/image_loader_warmup.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <atomic>
#include <cstring>

namespace kit {

namespace {

// Read as the theme's pictures are: from a stream whose kind the reader finds from its bytes,
// which loads the table of file kinds too.
void ReadOneVectorPicture() {
    static const char kPicture[] =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"8\" height=\"8\"/></svg>";
    GInputStream* stream = g_memory_input_stream_new_from_data(kPicture, std::strlen(kPicture), nullptr);
    if (GdkPixbuf* picture = gdk_pixbuf_new_from_stream_at_scale(stream, 16, 16, TRUE, nullptr, nullptr))
        g_object_unref(picture);
    g_object_unref(stream);
}

}  // namespace

void ImageLoaderWarmup::Start() {
    static std::atomic<bool> started{false};
    if (thread_.joinable() || started.exchange(true)) return;
    thread_ = std::thread(ReadOneVectorPicture);
}

void ImageLoaderWarmup::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace kit
