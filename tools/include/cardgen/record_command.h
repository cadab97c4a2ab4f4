// "cardgen record": records a synthetic ECG onto a prepared card image and writes the ground
// truth beside it.
//
//   cardgen record files|area <image> [--channels N] [--format N] [--seconds S] [--rate R]
//          [--rr MS] [--ventricular-every N] [--paced] [--events MS,MS,...] [--motion-rate R]
//          [--bad-check S,S,...] [--bad-channel S,...] [--stop-after N] [--sector-bytes]
//          [--motion-beq] [--truth FILE]
//
// "files" is a card-with-files volume image; "area" a whole raw or image area card, where
// --channels is the lead value (1, 3 or 12).
#pragma once

namespace cardgen {

// argv[0] is "record"; the exit code: 0 done, 1 the card could not be recorded, 2 usage.
int RunRecordCommand(int argc, char** argv);

}  // namespace cardgen
