// The sample plug-in's entry, shared by the plug-in and the test host that loads it.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/plugin/plugin_base.h"

struct SampleLog {
    std::vector<bool> visibility;
    std::vector<uint32_t> keysDown, keysUp;
    std::vector<uint32_t> events;
};

struct SampleApi {
    shell::plugin::IPlugInterface* (*makeInterface)(SampleLog* log);
    // The dialog handles F2 (down and up) and passes every other key on.
    shell::plugin::CPlugInDialog* (*makeDialog)(uint32_t templateId, wxWindow* parent, SampleLog* log);
};

extern "C" const SampleApi* SamplePlugInApi();
