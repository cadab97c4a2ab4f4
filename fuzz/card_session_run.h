// What the card-session targets share: once a target has made a card image from its input and
// mapped it as drive E:, the card is found by the session's own scan and goes through the
// calls of the card commands: the queries of the reading command, the reading of the card's
// files, the error log taken into a record, the end of a reading (records written, the
// acquisition counter, the card marked as read), and a hookup or an initialisation. What each
// step reports must hold when the card is opened afresh. A card whose file system the volume
// check calls damaged is written by nobody: after the input its volume holds the same bytes.
//
// The header: byte 0 bit 0 the drive is write-protected, bit 1 a hookup through the dialog's
// form, bit 2 an initialisation (when no hookup), bit 3 the card marked as read, bit 4 Ctrl
// held at the reading (an area card's patient file read despite a replacement id), bit 5 the
// pacemaker option forced, bit 6 an area card that holds card files read by them, bit 7 the
// pacemaker on at the hookup; byte 1 the recording kind offered (bit 7 a recorder of type 3);
// bytes 2-3 the samples per sector and byte 4 the channels of the error log's positions (and
// of the record), bytes 5-6 its rate; byte 6 also the hookup's start hour and (bits 0-1) the
// parts of the reading less one; byte 7 bits 0-1 the sex, bits 2-3 the age unit, bit 4 the
// reading's records written, bit 5 counted, bit 6 the card to be read again, bit 7 names
// given as first and last name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzzsession {

// The session's own bytes at the start of every input.
inline constexpr size_t kHeaderBytes = 8;
// Parts of the input the session takes after the target's own: the patient's name, number
// and remarks typed at the hookup, and the record folder's "RecInfo.ini".
inline constexpr size_t kParts = 4;

// `header`: kHeaderBytes bytes; `parts`: kParts parts (missing ones empty); `image`: the card
// image mapped as E:, its FAT16 volume at its start.
void Run(const uint8_t* header, std::span<const std::span<const uint8_t>> parts, const std::string& image);

}  // namespace fuzzsession
