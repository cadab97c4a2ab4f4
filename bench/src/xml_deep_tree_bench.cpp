// Saving and reloading a document 20,000 elements deep (an outside file can be that deep):
// both should take well under a second, and memory linear in the document.
#include <benchmark/benchmark.h>

#include "core/xml/memory_stream.h"
#include "core/xml/xml_lite_doc.h"

namespace {

constexpr int kDepth = 20000;

void BuildDeepTree(XmlLiteDoc& doc) {
    XmlLiteNode* node = &doc;
    for (int i = 0; i < kDepth; ++i) node = node->AddChild(u"Level", i % 100 == 0 ? u"text" : nullptr);
}

void BM_SaveDeepTree(benchmark::State& state) {
    XmlLiteDoc doc;
    BuildDeepTree(doc);
    for (auto _ : state) {
        MemoryStream out(0, nullptr);
        if (doc.SaveToStream(&out, true) != 0) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.Size());
    }
}
BENCHMARK(BM_SaveDeepTree)->Unit(benchmark::kMillisecond);

void BM_ReloadDeepTree(benchmark::State& state) {
    XmlLiteDoc doc;
    BuildDeepTree(doc);
    MemoryStream saved(0, nullptr);
    if (doc.SaveToStream(&saved, true) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        XmlLiteDoc loaded;
        if (loaded.LoadFromMemory(saved.Data(), static_cast<int32_t>(saved.Size())) != 0)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_ReloadDeepTree)->Unit(benchmark::kMillisecond);

}  // namespace
