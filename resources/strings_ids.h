// Identity strings every resource module carries: a language library names itself with them.
#define IDS_LANG_ABBR   100
#define IDS_LANG_XID    119
#define IDS_LANG_NAME   120
