/*
 * Keeps the three lead indices used for analysis in one process-wide array behind a lock; readers
 * get a copy, so a later change cannot alter it under them.
 */
#include "records/record_leads.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_leadsLock;
std::array<int32_t, 3> g_analysisLeads = {1, 7, 10};

}  // namespace

const std::array<std::u16string, 12>& LoadLeadNames() {
    static const std::array<std::u16string, 12> names = {
        u"I", u"II", u"III", u"aVR", u"aVL", u"aVF", u"V1", u"V2", u"V3", u"V4", u"V5", u"V6"};
    return names;
}

std::array<int32_t, 3> GetAnalysisLeads() {
    std::lock_guard lock(g_leadsLock);
    return g_analysisLeads;
}

bool SetDefaultDisplayLeads(uint32_t mask) {
    std::array<int32_t, 3> leads = {0, 0, 0};
    size_t found = 0;
    // The three lowest set bits win: 0x482 gives {1, 7, 10}. Without one below 12, the current
    // choice stays.
    for (int bit = 0; bit < 12 && found < leads.size(); ++bit)
        if (mask & (1u << bit)) leads[found++] = bit;
    if (found == 0) return false;
    std::lock_guard lock(g_leadsLock);
    g_analysisLeads = leads;
    return true;
}

bool IsAnalysisLead(int index) {
    for (int32_t lead : GetAnalysisLeads())
        if (lead == index) return true;
    return false;
}
