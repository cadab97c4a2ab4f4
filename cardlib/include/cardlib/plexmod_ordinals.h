// The card library's ordinals: the one list from which both the library's table and the
// caller's binding are made, so the two cannot disagree.
#pragma once

// X(ordinal, function)
#define PLEXMOD_ORDINALS(X)                                                                      \
    X(1, CardGetFatSize) X(3, CardReadFat) X(5, CardOpenVolume) X(7, CardCloseVolume)           \
    X(9, CardCrc8) X(11, CardFindRootEntry) X(12, CardGetFatFingerprint) X(15, CardEnumDrives)   \
    X(17, CardGetRecordedLength) X(19, CardSetLogState) X(21, CardGetLogState)                   \
    X(23, CardGetParameterFileByte) X(25, CardWriteConfigFile) X(26, CardFormatConfigText)       \
    X(27, CardReadConfigFile) X(29, CardPrepareFromValues) X(31, CardRelocateFirstCluster)       \
    X(33, CardGetRecordCount) X(35, CardGetErrorLog) X(37, CardGetLogCardPv)                     \
    X(39, CardIsTwelveLeadCard) X(40, CardIsTwelveLeadTag) X(41, CardGetSampleFileName)          \
    X(43, CardGetParameterField48) X(45, CardGetParameterFlags) X(46, CardGetSectorLayout)       \
    X(47, CardGetLogFileVer) X(48, CardGetCardSectorLayout) X(49, CardGetRecorderType)           \
    X(51, CardHasAllFiles) X(53, CardReadLogRecord) X(55, CardPrepare) X(57, CardReadLogFile)    \
    X(59, CardGetLogSlots) X(61, CardFindLastRecord) X(63, CardFindRecord)                       \
    X(65, CardSearchLogSlots) X(80, CardServiceCreate) X(83, CardServiceStart)                   \
    X(86, CardServiceStop) X(89, CardServiceDelete) X(92, CardServiceQueryState)                 \
    X(95, CardNotifyMonitor) X(99, CardReadMessageText) X(105, CardValidateControlHeader)        \
    X(109, CardSetHeaderCheckBytes) X(115, CardLoadControlHeader)                                \
    X(135, CardGetPhysicalDriveNumber) X(149, CardIsImageCard) X(150, CardIsRawCard)             \
    X(151, CardCrc16) X(152, CardSetLogCallback) X(160, CardInfoGetState)                        \
    X(161, CardInfoGetRecordedLength) X(162, CardAreaReadInfo) X(163, CardAreaWriteInfo)         \
    X(164, CardInfoGetRecorderType) X(165, CardInfoSetState) X(166, CardAreaGetParameterFlags)   \
    X(167, CardAreaPrepare) X(168, CardAreaWriteDataBlob) X(169, CardAreaReadDataBlob)           \
    X(170, CardInfoGetRecordingSettings) X(171, CardInfoGetFileVer) X(172, CardInfoGetCardPv)    \
    X(173, CardInfoGetErrorLog) X(174, CardInfoHasPacemakerDetection)                            \
    X(175, CardAreaUpdateTimeZone) X(176, CardBuildTimeZoneRecord) X(280, CardIsUserAdmin)

// Must equal the largest number in the list, now the 280 of CardIsUserAdmin. Ordinals index the
// table directly, so it needs 280 + 1 = 281 slots, and Bind compares against highestOrdinal before
// it reads a slot. A function added as 281 needs this raised as well: with highestOrdinal still at
// 280, Bind would return null for it.
#define PLEXMOD_HIGHEST_ORDINAL 280
// The number of X entries above, kept by hand, so it changes with each entry added or removed.
// With 281 slots, 281 - 70 = 211 stay null. A gap such as 2 cannot be bound by mistake:
// OrdinalType is specialised only for listed ordinals, so Bind<2> does not compile. Renumbering an
// entry breaks callers built earlier, because the number is compiled into them.
#define PLEXMOD_EXPORT_COUNT 70
