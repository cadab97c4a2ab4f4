// The data-interface manager as the fuzz targets run it: over settings of its own, with a
// window that shows the record view, a view that gives each request the fate `fate` says,
// and a deletion that must only ever be asked for a ".GDT" request it read. The deletion is
// real only when asked for: a path from the input may name any file of the machine.
#pragma once

#include <cstdlib>
#include <string>

#include "card/data_interface_manager.h"
#include "os/text.h"

namespace fuzz {

struct GdtWindow : card::IGdtWindowState {
    bool minimised = false;
    bool IsRecordViewShown() const override { return true; }
    bool IsMainWindowEnabled() const override { return true; }
    bool IsMainWindowMinimised() const override { return minimised; }
};

struct GdtView : card::IGdtRequestSink {
    card::GdtRequestFate fate = card::GdtRequestFate::Kept;
    card::GdtRequestFate OnGdtFile(const card::GdtRecord& request) override {
        if (request.pathRead.empty() || !request.IsAcceptedType()) std::abort();
        return fate;
    }
};

struct GdtManager {
    DataInterfaceSettings settings;
    card::CTQDataInterfaceManager manager{settings};
    GdtWindow window;
    GdtView view;
    explicit GdtManager(bool reallyDelete) {
        manager.SetServices(nullptr, &window, &view);
        manager.SetDeleter([reallyDelete](const card::GdtRecord& r) {
            if (!os::EndsWithNoCase(r.pathRead, u".GDT")) std::abort();
            return !reallyDelete || card::DeleteGdtRequest(r);
        });
    }
};

}  // namespace fuzz
