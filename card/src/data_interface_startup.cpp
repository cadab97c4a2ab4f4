/*
 * Holds one CTQDataInterfaceManager and one HookupFieldTable in function-local slots and
 * registers, for each, an action that builds it and one that destroys it. The getters hand out
 * plain pointers that the slots own, and these are null before the build and after the
 * destruction.
 */
#include <memory>

#include "card/data_interface_manager.h"
#include "card/hookup_field_table.h"
#include "settings/program_settings.h"
#include "settings/startup.h"

namespace card {

namespace {

std::unique_ptr<CTQDataInterfaceManager>& ManagerSlot() {
    static std::unique_ptr<CTQDataInterfaceManager> manager;
    return manager;
}

std::unique_ptr<HookupFieldTable>& FieldTableSlot() {
    static std::unique_ptr<HookupFieldTable> table;
    return table;
}

}  // namespace

CTQDataInterfaceManager* GetDataInterfaceManager() { return ManagerSlot().get(); }

void ConstructHookupFieldTable() {
    if (!FieldTableSlot()) FieldTableSlot() = std::make_unique<HookupFieldTable>();
}

void DestroyHookupFieldTable() { FieldTableSlot().reset(); }

HookupFieldTable* GetHookupFieldTable() { return FieldTableSlot().get(); }

void RegisterDataInterfaceStartup() {
    RegisterStartupAction(StartupStage::kDataInterfaceManager,
                          {"CTQDataInterfaceManager",
                           [] {
                               ManagerSlot() = std::make_unique<CTQDataInterfaceManager>(GetDataInterfaceSettings());
                               // Looks the manager up at each call instead of keeping a pointer.
                               // The argument goes unused because UpdatePolling reads the flags
                               // itself.
                               SetPollingUpdate([](uint32_t) {
                                   if (CTQDataInterfaceManager* m = GetDataInterfaceManager()) m->UpdatePolling();
                               });
                           },
                           [] {
                               // The callback goes before the manager, so no polling update can
                               // arrive while it is being destroyed.
                               SetPollingUpdate({});
                               ManagerSlot().reset();
                           }});
    RegisterStartupAction(StartupStage::kHookupFieldsLanguagesAppFolder,
                          {"HookupFieldTable", [] { ConstructHookupFieldTable(); }, [] { DestroyHookupFieldTable(); }});
}

}  // namespace card
