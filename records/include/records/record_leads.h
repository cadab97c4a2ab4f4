// Lead names of 12-channel records and the three 12-lead analysis leads, process-wide.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// "I", "II", "III", "aVR", "aVL", "aVF", "V1" to "V6".
const std::array<std::u16string, 12>& LoadLeadNames();

// The three analysis lead indexes (0 = I to 11 = V6); initially 1, 7 and 10.
std::array<int32_t, 3> GetAnalysisLeads();
// The first three set bits among bits 0 to 11, lowest first, become the analysis leads
// (missing ones 0). No bit set: nothing changes, false.
bool SetDefaultDisplayLeads(uint32_t mask);
// Whether channel `index` of a 12-channel record is one of the analysis leads.
bool IsAnalysisLead(int index);
