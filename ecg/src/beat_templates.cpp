#include "ecg/beat_info_reader.h"

void CECGBeatInfoReader::ClearDerived() {}

void CECGBeatInfoReader::BuildTemplateGroups() {}
