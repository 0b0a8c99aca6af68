/*
 * Registers built-in record definitions with a TIDoc from constant tables: one control record and
 * a fixed list of segments. Each table is a constexpr array of TBuiltInField entries in record
 * order, and kSegments pairs each segment name with a span over its table. AddBuiltInControlRecord
 * and AddBuiltInSegments each build a TIDocRecord and let AddFields turn every table entry into a
 * TIDocField, in table order. Each finished record is then handed to the definition set. The two
 * functions are independent, so each record group is added only by its own call.
 */
#include "builtins.h"

#include <memory>
#include <span>

namespace varnel {

namespace {

// One field of a built-in record: its name, its length, its kind and, for decimal fields, the
// digits after the point. Entries written with three values get Decimals 0 from the default member
// initializer.
struct TBuiltInField {
  // Points at a string literal, which lives for the whole run of the program.
  const char* Name;
  // Passed to TIDocField as it stands; every table here gives a positive length.
  int32_t Length;
  // fkText is the kind of most entries; fkDate, fkTime and fkDecimal appear on only a few fields.
  TIDocFieldKind Kind;
  // Set only on fkDecimal entries: the three decimal fields of E2EDL20002 give 3.
  int32_t Decimals = 0;
};

// A segment name together with the table of its fields; the name goes to the record unchanged.
struct TBuiltInSegment {
  const char* Name;
  // A constexpr array converts to this span with its size, so a table can grow without a separate
  // count to keep in step.
  std::span<const TBuiltInField> Fields;
};

// Segments whose definition describes only the leading part of the data area
// keep the rest of the record in no field; E2EDK01 really has FILLER01 twice.
constexpr TBuiltInField kControlRecord[] = {
    {"TABNAM", 10, fkText}, {"MANDT", 3, fkText},    {"DOCNUM", 16, fkText}, {"DOCREL", 4, fkText},
    {"STATUS", 2, fkText},  {"DIRECT", 1, fkText},   {"OUTMOD", 1, fkText},  {"EXPRSS", 1, fkText},
    {"TEST", 1, fkText},    {"IDOCTYP", 30, fkText}, {"CIMTYP", 30, fkText}, {"MESTYP", 30, fkText},
    {"MESCOD", 3, fkText},  {"MESFCT", 3, fkText},   {"STD", 1, fkText},     {"STDVRS", 6, fkText},
    {"STDMES", 6, fkText},  {"SNDPOR", 10, fkText},  {"SNDPRT", 2, fkText},  {"SNDPFC", 2, fkText},
    {"SNDPRN", 10, fkText}, {"SNDSAD", 21, fkText},  {"SNDLAD", 70, fkText}, {"RCVPOR", 10, fkText},
    {"RCVPRT", 2, fkText},  {"RCVPFC", 2, fkText},   {"RCVPRN", 10, fkText}, {"RCVSAD", 21, fkText},
    {"RCVLAD", 70, fkText}, {"CREDAT", 8, fkDate},   {"CRETIM", 6, fkTime},  {"REFINT", 14, fkText},
    {"REFGRP", 14, fkText}, {"REFMES", 14, fkText},  {"ARCKEY", 70, fkText}, {"SERIAL", 20, fkText},
};
// The field lengths add up to 302. This is the only table with fkDecimal fields. A name can have
// another kind elsewhere: NTGEW is decimal here but text in kE2EDL24004 and kE2EDL37003.
constexpr TBuiltInField kE2EDL20002[] = {
    {"VBELN", 10, fkText},       {"VSTEL", 4, fkText},  {"VKORG", 4, fkText},        {"LSTEL", 2, fkText},
    {"VKBUR", 4, fkText},        {"LGNUM", 3, fkText},  {"ABLAD", 25, fkText},       {"INCO1", 3, fkText},
    {"INCO2", 28, fkText},       {"ROUTE", 6, fkText},  {"VSBED", 2, fkText},        {"BTGEW", 17, fkDecimal, 3},
    {"NTGEW", 15, fkDecimal, 3}, {"GEWEI", 3, fkText},  {"VOLUM", 15, fkDecimal, 3}, {"VOLEH", 3, fkText},
    {"ANZPK", 5, fkText},        {"BOLNR", 35, fkText}, {"TRATY", 4, fkText},        {"TRAID", 20, fkText},
    {"XABLN", 10, fkText},       {"LIFEX", 35, fkText}, {"PARID", 35, fkText},       {"PODAT", 8, fkDate},
    {"POTIM", 6, fkText},
};
// Same shape as kE2EDL19 and kE2EDL39000: QUALF of 3 and PARAM of 20, 23 in all.
constexpr TBuiltInField kE2EDL18[] = {
    {"QUALF", 3, fkText},
    {"PARAM", 20, fkText},
};
// Every field is fkText. POSTL_COD1, POSTL_COD3 and POSTL_COD2 are kept in this order, because
// AddFields adds fields in table order.
constexpr TBuiltInField kE2ADRM1001[] = {
    {"PARTNER_Q", 3, fkText},   {"ADDRESS_T", 1, fkText},   {"PARTNER_ID", 17, fkText}, {"JURISDIC", 17, fkText},
    {"LANGUAGE", 2, fkText},    {"FORMOFADDR", 15, fkText}, {"NAME1", 40, fkText},      {"NAME2", 40, fkText},
    {"NAME3", 40, fkText},      {"NAME4", 40, fkText},      {"NAME_TEXT", 50, fkText},  {"NAME_CO", 40, fkText},
    {"LOCATION", 40, fkText},   {"BUILDING", 10, fkText},   {"FLOOR", 10, fkText},      {"ROOM", 10, fkText},
    {"STREET1", 40, fkText},    {"STREET2", 40, fkText},    {"STREET3", 40, fkText},    {"HOUSE_SUPL", 4, fkText},
    {"HOUSE_RANG", 10, fkText}, {"POSTL_COD1", 10, fkText}, {"POSTL_COD3", 10, fkText}, {"POSTL_AREA", 15, fkText},
    {"CITY1", 40, fkText},      {"CITY2", 40, fkText},      {"POSTL_PBOX", 10, fkText}, {"POSTL_COD2", 10, fkText},
    {"POSTL_CITY", 40, fkText}, {"TELEPHONE1", 30, fkText}, {"TELEPHONE2", 30, fkText}, {"TELEFAX", 30, fkText},
    {"TELEX", 30, fkText},      {"E_MAIL", 70, fkText},     {"COUNTRY1", 3, fkText},    {"COUNTRY2", 3, fkText},
    {"REGION", 3, fkText},      {"COUNTY_COD", 3, fkText},  {"COUNTY_TXT", 25, fkText}, {"TZCODE", 6, fkText},
    {"TZDESC", 35, fkText},
};
// All eighteen fields are fkText, and their lengths add up to 153.
constexpr TBuiltInField kE2EDT13001[] = {
    {"QUALF", 3, fkText},     {"VSTZW", 4, fkText},      {"VSTZW_BEZ", 20, fkText}, {"NTANF", 8, fkText},
    {"NTANZ", 6, fkText},     {"NTEND", 8, fkText},      {"NTENZ", 6, fkText},      {"TZONE_BEG", 6, fkText},
    {"ISDD", 8, fkText},      {"ISDZ", 6, fkText},       {"IEDD", 8, fkText},       {"IEDZ", 6, fkText},
    {"TZONE_END", 6, fkText}, {"VORNR", 4, fkText},      {"VSTGA", 4, fkText},      {"VSTGA_BEZ", 20, fkText},
    {"EVENT", 10, fkText},    {"EVENT_ALI", 20, fkText},
};
// Every field is fkText, NTGEW included. The five USR fields of 35 each close the table.
constexpr TBuiltInField kE2EDL24004[] = {
    {"POSNR", 6, fkText},  {"MATNR", 18, fkText},  {"MATWA", 18, fkText},   {"ARKTX", 40, fkText},
    {"ORKTX", 40, fkText}, {"SUGRD", 4, fkText},   {"SUDRU", 1, fkText},    {"MATKL", 9, fkText},
    {"WERKS", 4, fkText},  {"LGORT", 4, fkText},   {"CHARG", 10, fkText},   {"KDMAT", 22, fkText},
    {"LFIMG", 15, fkText}, {"VRKME", 3, fkText},   {"LGMNG", 15, fkText},   {"MEINS", 3, fkText},
    {"NTGEW", 15, fkText}, {"BRGEW", 15, fkText},  {"GEWEI", 3, fkText},    {"VOLUM", 15, fkText},
    {"VOLEH", 3, fkText},  {"LGPBE", 10, fkText},  {"HIPOS", 6, fkText},    {"HIEVW", 1, fkText},
    {"LADGR", 4, fkText},  {"TRAGR", 4, fkText},   {"VKBUR", 4, fkText},    {"VKGRP", 3, fkText},
    {"VTWEG", 2, fkText},  {"SPART", 2, fkText},   {"GRKOR", 3, fkText},    {"EAN11", 18, fkText},
    {"SERNR", 8, fkText},  {"AESKD", 17, fkText},  {"EMPST", 25, fkText},   {"MFRGR", 8, fkText},
    {"VBRST", 14, fkText}, {"LABNK", 17, fkText},  {"ABRDT", 8, fkText},    {"MFRPN", 40, fkText},
    {"MFRNR", 10, fkText}, {"ABRVW", 3, fkText},   {"KDMAT35", 35, fkText}, {"KANNR", 35, fkText},
    {"POSEX", 6, fkText},  {"LIEFFZ", 17, fkText}, {"USR01", 35, fkText},   {"USR02", 35, fkText},
    {"USR03", 35, fkText}, {"USR04", 35, fkText},  {"USR05", 35, fkText},
};
// Seven text fields: 17 + 5 + 2 + 3 + 3 + 15 + 1 = 46.
constexpr TBuiltInField kE2EDL35[] = {
    {"STAWN", 17, fkText}, {"EXPRF", 5, fkText},  {"EXART", 2, fkText}, {"HERKL", 3, fkText},
    {"HERKR", 3, fkText},  {"GRWRT", 15, fkText}, {"PREFE", 1, fkText},
};
// LIWERK and ABLORT come first, then ten groups of INSMK (1), BWART (3) and GRUND (4), numbered 01
// to 10. The total is 3 + 2 + 10 × 8 = 85.
constexpr TBuiltInField kZ2Y11M_DELVRY03_ITEM_MVT000[] = {
    {"LIWERK", 3, fkText},  {"ABLORT", 2, fkText},  {"INSMK01", 1, fkText}, {"BWART01", 3, fkText},
    {"GRUND01", 4, fkText}, {"INSMK02", 1, fkText}, {"BWART02", 3, fkText}, {"GRUND02", 4, fkText},
    {"INSMK03", 1, fkText}, {"BWART03", 3, fkText}, {"GRUND03", 4, fkText}, {"INSMK04", 1, fkText},
    {"BWART04", 3, fkText}, {"GRUND04", 4, fkText}, {"INSMK05", 1, fkText}, {"BWART05", 3, fkText},
    {"GRUND05", 4, fkText}, {"INSMK06", 1, fkText}, {"BWART06", 3, fkText}, {"GRUND06", 4, fkText},
    {"INSMK07", 1, fkText}, {"BWART07", 3, fkText}, {"GRUND07", 4, fkText}, {"INSMK08", 1, fkText},
    {"BWART08", 3, fkText}, {"GRUND08", 4, fkText}, {"INSMK09", 1, fkText}, {"BWART09", 3, fkText},
    {"GRUND09", 4, fkText}, {"INSMK10", 1, fkText}, {"BWART10", 3, fkText}, {"GRUND10", 4, fkText},
};
// Every field is fkText. All but PROTH (18), AKTNR (10) and MATKL (9) are 1 to 6 long.
constexpr TBuiltInField kE2EDL26001[] = {
    {"PSTYV", 4, fkText}, {"MATKL", 9, fkText}, {"PROTH", 18, fkText}, {"UMVKZ", 6, fkText}, {"UMVKN", 6, fkText},
    {"KZTLF", 1, fkText}, {"UEBTK", 1, fkText}, {"UEBTO", 5, fkText},  {"UNTTO", 5, fkText}, {"CHSPL", 1, fkText},
    {"XCHBW", 1, fkText}, {"POSAR", 1, fkText}, {"SOBKZ", 1, fkText},  {"PCKPF", 1, fkText}, {"MAGRV", 4, fkText},
    {"SHKZG", 1, fkText}, {"KOQUI", 1, fkText}, {"AKTNR", 10, fkText}, {"KZUMW", 1, fkText}, {"KVGR1", 3, fkText},
    {"KVGR2", 3, fkText}, {"KVGR3", 3, fkText}, {"KVGR4", 3, fkText},  {"KVGR5", 3, fkText}, {"MVGR1", 3, fkText},
    {"MVGR2", 3, fkText}, {"MVGR3", 3, fkText}, {"MVGR4", 3, fkText},  {"MVGR5", 3, fkText},
};
// Identical in layout to kE2EDL18, yet kSegments points each segment at its own table.
constexpr TBuiltInField kE2EDL19[] = {
    {"QUALF", 3, fkText},
    {"PARAM", 20, fkText},
};
// Four text fields: 1 + 35 + 6 + 8 = 50.
constexpr TBuiltInField kE2EDL43000[] = {
    {"QUALF", 1, fkText},
    {"BELNR", 35, fkText},
    {"POSNR", 6, fkText},
    {"DATUM", 8, fkText},
};
// Six text fields: 3 + 35 + 8 + 4 + 12 + 6 = 68.
constexpr TBuiltInField kE2EDL41000[] = {
    {"QUALI", 3, fkText}, {"BSTNR", 35, fkText}, {"BSTDT", 8, fkText},
    {"BSARK", 4, fkText}, {"IHREZ", 12, fkText}, {"POSEX", 6, fkText},
};
// Entries are added in table order, so VEGR2 stays before VEGR1, and VEGR4 and VEGR5 stay among
// VHILM, LAENG and BREIT. Moving a line here changes the order of the record's fields.
constexpr TBuiltInField kE2EDL37003[] = {
    {"EXIDV", 20, fkText},       {"TARAG", 17, fkText},         {"GWEIT", 3, fkText},     {"BRGEW", 17, fkText},
    {"NTGEW", 17, fkText},       {"MAGEW", 17, fkText},         {"GWEIM", 3, fkText},     {"BTVOL", 17, fkText},
    {"NTVOL", 17, fkText},       {"MAVOL", 17, fkText},         {"VOLEM", 3, fkText},     {"TAVOL", 17, fkText},
    {"VOLET", 3, fkText},        {"VEGR2", 5, fkText},          {"VEGR1", 5, fkText},     {"VEGR3", 5, fkText},
    {"VHILM", 18, fkText},       {"VEGR4", 5, fkText},          {"LAENG", 15, fkText},    {"VEGR5", 5, fkText},
    {"BREIT", 15, fkText},       {"HOEHE", 15, fkText},         {"MEABM", 3, fkText},     {"INHALT", 40, fkText},
    {"VHART", 4, fkText},        {"MAGRV", 4, fkText},          {"LADLG", 8, fkText},     {"LADEH", 3, fkText},
    {"FARZT", 4, fkText},        {"FAREH", 3, fkText},          {"ENTFE", 8, fkText},     {"EHENT", 3, fkText},
    {"VELTP", 1, fkText},        {"EXIDV2", 20, fkText},        {"LANDT", 3, fkText},     {"LANDF", 3, fkText},
    {"NAMEF", 35, fkText},       {"NAMBE", 35, fkText},         {"VHILM_KU", 22, fkText}, {"VEBEZ", 40, fkText},
    {"SMGKN", 1, fkText},        {"KDMAT35", 35, fkText},       {"SORTL", 10, fkText},    {"ERNAM", 12, fkText},
    {"GEWFX", 1, fkText},        {"ERLKZ", 1, fkText},          {"EXIDA", 1, fkText},     {"MOVE_STATUS", 4, fkText},
    {"PACKVORSCHR", 22, fkText}, {"PACKVORSCHR_ST", 1, fkText}, {"LABELTYP", 1, fkText},  {"ZUL_AUFL", 17, fkText},
};
// QUALF of 3 and PARAM of 20, like kE2EDL18 and kE2EDL19.
constexpr TBuiltInField kE2EDL39000[] = {
    {"QUALF", 3, fkText},
    {"PARAM", 20, fkText},
};
// Seven fields of 20 and VEBEZ of 40: 180 in all.
constexpr TBuiltInField kE2EDL38[] = {
    {"VEGR1_BEZ", 20, fkText}, {"VEGR2_BEZ", 20, fkText}, {"VEGR3_BEZ", 20, fkText}, {"VEGR4_BEZ", 20, fkText},
    {"VEGR5_BEZ", 20, fkText}, {"VHART_BEZ", 20, fkText}, {"MAGRV_BEZ", 20, fkText}, {"VEBEZ", 40, fkText},
};
// Eighteen text fields, 218 in all. Lengths belong to a table, not to a name: KDMAT is 35 here but
// 22 in kE2EDL24004.
constexpr TBuiltInField kE2EDL44002[] = {
    {"VELIN", 1, fkText},  {"VBELN", 10, fkText}, {"POSNR", 6, fkText},  {"EXIDV", 20, fkText}, {"VEMNG", 17, fkText},
    {"VEMEH", 3, fkText},  {"MATNR", 18, fkText}, {"KDMAT", 35, fkText}, {"CHARG", 10, fkText}, {"WERKS", 4, fkText},
    {"LGORT", 4, fkText},  {"CUOBJ", 18, fkText}, {"BESTQ", 1, fkText},  {"SOBKZ", 1, fkText},  {"SONUM", 16, fkText},
    {"ANZSN", 11, fkText}, {"WDATU", 8, fkText},  {"PARID", 35, fkText},
};
// Eleven text fields, 54 in all.
constexpr TBuiltInField kE2EDL21[] = {
    {"LFART", 4, fkText}, {"BZIRK", 6, fkText}, {"AUTLF", 1, fkText},  {"EXPKZ", 1, fkText},
    {"LIFSK", 2, fkText}, {"LPRIO", 2, fkText}, {"KDGRP", 2, fkText},  {"BEROT", 20, fkText},
    {"TRAGR", 4, fkText}, {"TRSPG", 2, fkText}, {"AULWE", 10, fkText},
};
// Every field is fkText. The name CANCEL_ keeps its trailing underscore because names reach
// TIDocField as written. P1_VON is three fields away from P1_BIS and P2_VON follows P2_BIS; the
// table order is the record order.
constexpr TBuiltInField kZ2Y11V_DELVRY_HEAD000[] = {
    {"DISTRIB", 1, fkText}, {"MAXZAHL", 2, fkText}, {"FSTOFF", 2, fkText},  {"KUPACK", 2, fkText},
    {"PSIL", 1, fkText},    {"NUM_PS", 3, fkText},  {"PSILL", 4, fkText},   {"LBLS", 1, fkText},
    {"NUM_LB", 3, fkText},  {"LBLSL", 4, fkText},   {"LBLSMB", 1, fkText},  {"NUM_LM", 3, fkText},
    {"LBLSML", 4, fkText},  {"PRICE", 2, fkText},   {"SPLIT", 1, fkText},   {"SHPMT", 1, fkText},
    {"P1_VON", 3, fkText},  {"FIXROUT", 1, fkText}, {"COD", 1, fkText},     {"ZTERM", 4, fkText},
    {"P1_BIS", 3, fkText},  {"P1_HLF", 3, fkText},  {"P2_BIS", 3, fkText},  {"P2_VON", 3, fkText},
    {"P2_HLF", 3, fkText},  {"P3_VON", 3, fkText},  {"P3_BIS", 3, fkText},  {"P3_HLF", 3, fkText},
    {"P4_VON", 3, fkText},  {"P4_BIS", 3, fkText},  {"P4_HLF", 3, fkText},  {"V_CODE", 3, fkText},
    {"WEIGHT", 15, fkText}, {"MEINS", 3, fkText},   {"VLABEL", 3, fkText},  {"CANCEL_", 1, fkText},
    {"DELDAT", 8, fkText},  {"DELTIM", 6, fkText},  {"PICKDIF", 1, fkText}, {"YV2_KOPRI", 2, fkText},
    {"STCEG", 20, fkText},  {"TDIIX", 1, fkText},
};
// Nineteen text fields, opened by KSL1 to KSL5 of 2 each.
constexpr TBuiltInField kZ2Y11V_DELVRY_ITEM000[] = {
    {"KSL1", 2, fkText},        {"KSL2", 2, fkText},    {"KSL3", 2, fkText},     {"KSL4", 2, fkText},
    {"KSL5", 2, fkText},        {"PACK_V", 3, fkText},  {"PACK_B", 3, fkText},   {"LANG", 3, fkText},
    {"BREIT", 3, fkText},       {"HOCH", 3, fkText},    {"STUECK", 17, fkText},  {"AUART", 4, fkText},
    {"BEZEI", 25, fkText},      {"KWMENG", 17, fkText}, {"CODGE", 15, fkText},   {"AST", 7, fkText},
    {"FIRST_DELIV", 1, fkText}, {"OLMNG", 15, fkText},  {"PRINT_KZ", 1, fkText},
};
// BLDAT and BUDAT are fkDate and the other seven fields are fkText; the lengths total 121.
constexpr TBuiltInField kE2MBXYH001[] = {
    {"BLDAT", 8, fkDate},  {"BUDAT", 8, fkDate},  {"XBLNR", 16, fkText}, {"BKTXT", 25, fkText}, {"FRBNR", 16, fkText},
    {"XABLN", 10, fkText}, {"TCODE", 20, fkText}, {"USNAM", 12, fkText}, {"VBUND", 6, fkText},
};
// Every field is fkText and none gives Decimals, so each field gets 0.
constexpr TBuiltInField kE2MBXYI[] = {
    {"BEAKZ", 1, fkText},      {"XSTOB", 1, fkText},  {"MATNR", 18, fkText},   {"WERKS", 4, fkText},
    {"LGORT", 4, fkText},      {"CHARG", 10, fkText}, {"BWART", 3, fkText},    {"INSMK", 1, fkText},
    {"SOBKZ", 1, fkText},      {"KZVBR", 1, fkText},  {"LIFNR", 10, fkText},   {"KUNNR", 10, fkText},
    {"KDAUF", 10, fkText},     {"KDPOS", 6, fkText},  {"KDEIN", 4, fkText},    {"SHKZG", 1, fkText},
    {"WAERS", 5, fkText},      {"DMBTR", 15, fkText}, {"BWTAR", 10, fkText},   {"ERFMG", 15, fkText},
    {"ERFME", 3, fkText},      {"BPMNG", 15, fkText}, {"BPRME", 3, fkText},    {"EBELN", 10, fkText},
    {"EBELP", 5, fkText},      {"ELIKZ", 1, fkText},  {"SGTXT", 50, fkText},   {"WEMPF", 12, fkText},
    {"ABLAD", 25, fkText},     {"KOSTL", 10, fkText}, {"AUFNR", 12, fkText},   {"ANLN1", 12, fkText},
    {"ANLN2", 4, fkText},      {"RSNUM", 10, fkText}, {"RSPOS", 4, fkText},    {"KZEAR", 1, fkText},
    {"UMMAT", 18, fkText},     {"UMWRK", 4, fkText},  {"UMLGO", 4, fkText},    {"UMCHA", 10, fkText},
    {"KZBEW", 1, fkText},      {"WEUNB", 1, fkText},  {"LGNUM", 3, fkText},    {"LGTYP", 3, fkText},
    {"LGPLA", 10, fkText},     {"GRUND", 4, fkText},  {"EVERS", 2, fkText},    {"EVERE", 2, fkText},
    {"IMKEY", 8, fkText},      {"KSTRG", 12, fkText}, {"PAOBJNR", 10, fkText}, {"PRCTR", 10, fkText},
    {"PS_PSP_PNR", 8, fkText}, {"NPLNR", 12, fkText}, {"AUFPL", 10, fkText},   {"APLZL", 8, fkText},
    {"AUFPS", 4, fkText},      {"VPTNR", 10, fkText}, {"FIPOS", 14, fkText},   {"GSBER", 4, fkText},
    {"BSTMG", 15, fkText},     {"BSTME", 3, fkText},  {"EXBWR", 15, fkText},   {"KONTO", 10, fkText},
    {"RSHKZ", 1, fkText},      {"BDMNG", 15, fkText}, {"ENMNG", 15, fkText},   {"QPLOS", 12, fkText},
    {"UMZST", 1, fkText},      {"UMZUS", 1, fkText},  {"UMBAR", 10, fkText},   {"UMSOK", 1, fkText},
    {"LFBJA", 4, fkText},      {"LFBNR", 10, fkText}, {"LFPOS", 4, fkText},    {"SJAHR", 4, fkText},
    {"SMBLN", 10, fkText},     {"SMBLP", 4, fkText},  {"EXVKW", 15, fkText},   {"QM_ZUSTD", 1, fkText},
    {"POSNR", 6, fkText},      {"VBELN", 10, fkText}, {"QM_UMZST", 1, fkText}, {"BWLVS", 3, fkText},
    {"UMREZ", 5, fkText},      {"UMREN", 5, fkText},  {"VFDAT", 8, fkText},    {"DABRZ", 8, fkText},
};
// Every field is fkText. BSTMG closes it with length 15, the same length it has in kE2MBXYI.
constexpr TBuiltInField kE2MBXYJ000[] = {
    {"PARGB", 4, fkText},     {"PARBU", 4, fkText},       {"CLASS", 18, fkText},     {"UMCLA", 18, fkText},
    {"XCLAS", 1, fkText},     {"UMXCL", 1, fkText},       {"XNIBU", 1, fkText},      {"BDTER", 8, fkText},
    {"TBBEL", 10, fkText},    {"TBBPO", 4, fkText},       {"TBBJR", 4, fkText},      {"OBJNR", 22, fkText},
    {"AUTYP", 2, fkText},     {"QPLOA", 12, fkText},      {"TBPKZ", 1, fkText},      {"TAFKZ", 1, fkText},
    {"KZEAR_OLD", 1, fkText}, {"RSART", 1, fkText},       {"PPRCTR", 10, fkText},    {"XMEVO", 1, fkText},
    {"UMLGT", 3, fkText},     {"UMLGP", 10, fkText},      {"MENGE", 15, fkText},     {"MEINS", 3, fkText},
    {"FKBER", 4, fkText},     {"MHDAT", 8, fkText},       {"BSSKZ", 1, fkText},      {"EXIDV", 20, fkText},
    {"BERKZ", 1, fkText},     {"PRVBE", 10, fkText},      {"KZECH", 1, fkText},      {"UPTYP", 1, fkText},
    {"REFIX", 11, fkText},    {"VLIEF_AVIS", 10, fkText}, {"VBELP_AVIS", 6, fkText}, {"XWAIT", 1, fkText},
    {"XNOEQ", 1, fkText},     {"ILINR", 6, fkText},       {"VOLUM", 17, fkText},     {"VOLEH", 3, fkText},
    {"ANZL1", 4, fkText},     {"ANZL2", 4, fkText},       {"LMEN1", 15, fkText},     {"LMEN2", 15, fkText},
    {"LETY1", 3, fkText},     {"LETY2", 3, fkText},       {"KZKUB", 1, fkText},      {"UBTYP", 3, fkText},
    {"UBLGP", 10, fkText},    {"MBLNR", 10, fkText},      {"MBLPO", 4, fkText},      {"MJAHR", 4, fkText},
    {"URZEI", 4, fkText},     {"GEBER", 10, fkText},      {"FISTL", 16, fkText},     {"KZBWS", 1, fkText},
    {"KDAUF_SD", 10, fkText}, {"KDPOS_SD", 6, fkText},    {"XRERE", 1, fkText},      {"XSTOR", 1, fkText},
    {"BRGEW", 17, fkText},    {"GEWEI", 3, fkText},       {"WM_KZBEW", 1, fkText},   {"WENUM", 10, fkText},
    {"GEBEH", 3, fkText},     {"ANZGEB", 9, fkText},      {"KANBA", 1, fkText},      {"BSTMG", 15, fkText},
};
// Every field is fkText. GEWTO and VOLTO are 3 long, while GEWTO_NEW and VOLTO_NEW at the end are
// 5 long; each is a separate field.
constexpr TBuiltInField kE2MARAM003[] = {
    {"MSGFN", 3, fkText},      {"MATNR", 18, fkText},    {"ERSDA", 8, fkText},     {"ERNAM", 12, fkText},
    {"LAEDA", 8, fkText},      {"AENAM", 12, fkText},    {"PSTAT", 15, fkText},    {"LVORM", 1, fkText},
    {"MTART", 4, fkText},      {"MBRSH", 1, fkText},     {"MATKL", 9, fkText},     {"BISMT", 18, fkText},
    {"MEINS", 3, fkText},      {"BSTME", 3, fkText},     {"ZEINR", 22, fkText},    {"ZEIAR", 3, fkText},
    {"ZEIVR", 2, fkText},      {"ZEIFO", 4, fkText},     {"AESZN", 6, fkText},     {"BLATT", 3, fkText},
    {"BLANZ", 3, fkText},      {"FERTH", 18, fkText},    {"FORMT", 4, fkText},     {"GROES", 32, fkText},
    {"WRKST", 14, fkText},     {"NORMT", 18, fkText},    {"LABOR", 3, fkText},     {"EKWSL", 4, fkText},
    {"BRGEW", 14, fkText},     {"NTGEW", 14, fkText},    {"GEWEI", 3, fkText},     {"VOLUM", 14, fkText},
    {"VOLEH", 3, fkText},      {"BEHVO", 2, fkText},     {"RAUBE", 2, fkText},     {"TEMPB", 2, fkText},
    {"TRAGR", 4, fkText},      {"STOFF", 18, fkText},    {"SPART", 2, fkText},     {"KUNNR", 10, fkText},
    {"WESCH", 14, fkText},     {"BWVOR", 1, fkText},     {"BWSCL", 1, fkText},     {"SAISO", 4, fkText},
    {"ETIAR", 2, fkText},      {"ETIFO", 2, fkText},     {"EAN11", 18, fkText},    {"NUMTP", 2, fkText},
    {"LAENG", 14, fkText},     {"BREIT", 14, fkText},    {"HOEHE", 14, fkText},    {"MEABM", 3, fkText},
    {"PRDHA", 18, fkText},     {"CADKZ", 1, fkText},     {"ERGEW", 14, fkText},    {"ERGEI", 3, fkText},
    {"ERVOL", 14, fkText},     {"ERVOE", 3, fkText},     {"GEWTO", 3, fkText},     {"VOLTO", 3, fkText},
    {"VABME", 1, fkText},      {"LZKFG", 1, fkText},     {"XCHPF", 1, fkText},     {"VHART", 4, fkText},
    {"FUELG", 3, fkText},      {"STFAK", 5, fkText},     {"MAGRV", 4, fkText},     {"BEGRU", 4, fkText},
    {"QMPUR", 1, fkText},      {"RBNRM", 9, fkText},     {"MHDRZ", 6, fkText},     {"MHDHB", 6, fkText},
    {"MHDLP", 5, fkText},      {"VPSTA", 15, fkText},    {"EXTWG", 18, fkText},    {"MSTAE", 2, fkText},
    {"MSTAV", 2, fkText},      {"MSTDE", 8, fkText},     {"MSTDV", 8, fkText},     {"KZUMW", 1, fkText},
    {"KOSCH", 18, fkText},     {"NRFHG", 1, fkText},     {"MFRPN", 40, fkText},    {"MFRNR", 10, fkText},
    {"BMATN", 18, fkText},     {"MPROF", 4, fkText},     {"PROFL", 3, fkText},     {"IHIVI", 1, fkText},
    {"ILOOS", 1, fkText},      {"KZGVH", 1, fkText},     {"XGCHP", 1, fkText},     {"COMPL", 2, fkText},
    {"KZEFF", 1, fkText},      {"RDMHD", 1, fkText},     {"IPRKZ", 1, fkText},     {"PRZUS", 1, fkText},
    {"MTPOS_MARA", 4, fkText}, {"GEWTO_NEW", 5, fkText}, {"VOLTO_NEW", 5, fkText},
};
// Four text fields: 3 + 1 + 40 + 2 = 46.
constexpr TBuiltInField kE2MAKTM001[] = {
    {"MSGFN", 3, fkText},
    {"SPRAS", 1, fkText},
    {"MAKTX", 40, fkText},
    {"SPRAS_ISO", 2, fkText},
};
// MESTYP is 6 long here against 30 in the control record, where MESTYP_LNG here has the 30.
constexpr TBuiltInField kE2ADHDR001[] = {
    {"MESTYP", 6, fkText},
    {"MESCOD", 3, fkText},
    {"MESFCT", 3, fkText},
    {"MESTYP_LNG", 30, fkText},
};
// Sixteen text fields, 403 in all. Each of the four STAPA fields of 20 has a 50-long _LNG form as
// well.
constexpr TBuiltInField kE2STATE002[] = {
    {"DOCNUM", 16, fkText},     {"STATUS", 2, fkText},      {"STACOD", 8, fkText},      {"STATXT", 70, fkText},
    {"STAPA1", 20, fkText},     {"STAPA2", 20, fkText},     {"STAPA3", 20, fkText},     {"STAPA4", 20, fkText},
    {"STATYP", 1, fkText},      {"STAMQU", 3, fkText},      {"STAMID", 20, fkText},     {"STAMNO", 3, fkText},
    {"STAPA1_LNG", 50, fkText}, {"STAPA2_LNG", 50, fkText}, {"STAPA3_LNG", 50, fkText}, {"STAPA4_LNG", 50, fkText},
};
// DOCNUM is 16 long, as in the control record and kE2STATE002. The total is 16 + 10 + 10 + 70 =
// 106.
constexpr TBuiltInField kE2PRTOB[] = {
    {"DOCNUM", 16, fkText},
    {"LOGSYS", 10, fkText},
    {"OBJTYPE", 10, fkText},
    {"OBJKEY", 70, fkText},
};
// The lengths add up to 141: 79, 4, 35, 13 and 10.
constexpr TBuiltInField kE2EDK01[] = {
    {"FILLER01", 79, fkText}, {"BSART", 4, fkText},       {"BELNR", 35, fkText},
    {"FILLER01", 13, fkText}, {"RECIPNT_NO", 10, fkText},
};
// QUALF and ORGID, 3 + 35 = 38.
constexpr TBuiltInField kE2EDK14[] = {
    {"QUALF", 3, fkText},
    {"ORGID", 35, fkText},
};
// IDDAT and DATUM, 3 + 8 = 11.
constexpr TBuiltInField kE2EDK03[] = {
    {"IDDAT", 3, fkText},
    {"DATUM", 8, fkText},
};
// Three text fields: 3 + 17 + 17 = 37.
constexpr TBuiltInField kE2EDKA1[] = {
    {"PARVW", 3, fkText},
    {"PARTN", 17, fkText},
    {"LFINR", 17, fkText},
};
// FILLER01 of 6 sits between BELNR and DATUM; 58 in all.
constexpr TBuiltInField kE2EDK02[] = {
    {"QUALF", 3, fkText}, {"BELNR", 35, fkText}, {"FILLER01", 6, fkText}, {"DATUM", 8, fkText}, {"UZEIT", 6, fkText},
};
// QUALF and LKOND, 3 each.
constexpr TBuiltInField kE2EDK17[] = {
    {"QUALF", 3, fkText},
    {"LKOND", 3, fkText},
};
// FILLER01 to FILLER04 have distinct names, unlike the repeated FILLER01 of kE2EDK01. FILLER02
// accounts for 377 of the 438 in all.
constexpr TBuiltInField kE2EDP01[] = {
    {"POSEX", 6, fkText},      {"FILLER01", 3, fkText}, {"PSTYP", 1, fkText},
    {"FILLER02", 377, fkText}, {"VSTEL", 4, fkText},    {"FILLER03", 3, fkText},
    {"MATNR", 35, fkText},     {"FILLER04", 8, fkText}, {"HIEWV", 1, fkText},
};
// Three text fields: 15 + 15 + 8 = 38.
constexpr TBuiltInField kE2EDP20[] = {
    {"WMENG", 15, fkText},
    {"AMENG", 15, fkText},
    {"EDATU", 8, fkText},
};
// QUALF, IDTNR and KTEXT: 3 + 35 + 70 = 108.
constexpr TBuiltInField kE2EDP19[] = {
    {"QUALF", 3, fkText},
    {"IDTNR", 35, fkText},
    {"KTEXT", 70, fkText},
};
// FILLER01 of 2 lies between ZMENG and ZMENE; 38 in all.
constexpr TBuiltInField kZE2SC01[] = {
    {"ZCOMP", 18, fkText},
    {"ZMENG", 15, fkText},
    {"FILLER01", 2, fkText},
    {"ZMENE", 3, fkText},
};
// Three text fields: 3 + 18 + 3 = 24.
constexpr TBuiltInField kE2EDPS01[] = {
    {"SUMID", 3, fkText},
    {"SUMME", 18, fkText},
    {"SUNIT", 3, fkText},
};
// The segments in the order AddBuiltInSegments adds them; each name is its table's name without
// the k. The control record is not listed here; only AddBuiltInControlRecord adds it.
constexpr TBuiltInSegment kSegments[] = {
    {"E2EDL20002", kE2EDL20002},
    {"E2EDL18", kE2EDL18},
    {"E2ADRM1001", kE2ADRM1001},
    {"E2EDT13001", kE2EDT13001},
    {"E2EDL24004", kE2EDL24004},
    {"E2EDL35", kE2EDL35},
    {"Z2Y11M_DELVRY03_ITEM_MVT000", kZ2Y11M_DELVRY03_ITEM_MVT000},
    {"E2EDL26001", kE2EDL26001},
    {"E2EDL19", kE2EDL19},
    {"E2EDL43000", kE2EDL43000},
    {"E2EDL41000", kE2EDL41000},
    {"E2EDL37003", kE2EDL37003},
    {"E2EDL39000", kE2EDL39000},
    {"E2EDL38", kE2EDL38},
    {"E2EDL44002", kE2EDL44002},
    {"E2EDL21", kE2EDL21},
    {"Z2Y11V_DELVRY_HEAD000", kZ2Y11V_DELVRY_HEAD000},
    {"Z2Y11V_DELVRY_ITEM000", kZ2Y11V_DELVRY_ITEM000},
    {"E2MBXYH001", kE2MBXYH001},
    {"E2MBXYI", kE2MBXYI},
    {"E2MBXYJ000", kE2MBXYJ000},
    {"E2MARAM003", kE2MARAM003},
    {"E2MAKTM001", kE2MAKTM001},
    {"E2ADHDR001", kE2ADHDR001},
    {"E2STATE002", kE2STATE002},
    {"E2PRTOB", kE2PRTOB},
    {"E2EDK01", kE2EDK01},
    {"E2EDK14", kE2EDK14},
    {"E2EDK03", kE2EDK03},
    {"E2EDKA1", kE2EDKA1},
    {"E2EDK02", kE2EDK02},
    {"E2EDK17", kE2EDK17},
    {"E2EDP01", kE2EDP01},
    {"E2EDP20", kE2EDP20},
    {"E2EDP19", kE2EDP19},
    {"ZE2SC01", kZE2SC01},
    {"E2EDPS01", kE2EDPS01},
};

// Adds one TIDocField per table entry, in table order, passing name, length, kind and decimals as
// they stand. An empty span adds nothing.
void AddFields(TIDocRecord& record, std::span<const TBuiltInField> fields) {
  for (const TBuiltInField& f : fields) {
    record.AddField(std::make_unique<TIDocField>(f.Name, f.Length, f.Kind, f.Decimals));
  }
}

}  // namespace

// Builds the control record from kControlRecord, whose field lengths add up to 524, and adds it to
// `definitions`. CREDAT is fkDate and CRETIM is the only fkTime field among all the tables.
void AddBuiltInControlRecord(TIDoc& definitions) {
  // The second argument is false here and true for every record that AddBuiltInSegments makes.
  auto record = std::make_unique<TIDocRecord>(ControlRecordName, false);
  AddFields(*record, kControlRecord);
  // The record is moved into `definitions` only after all its fields are in place.
  definitions.AddRecord(std::move(record));
}

// Adds one record per kSegments entry, in list order, so the segment records reach `definitions`
// in the order kSegments gives.
void AddBuiltInSegments(TIDoc& definitions) {
  for (const TBuiltInSegment& segment : kSegments) {
    auto record = std::make_unique<TIDocRecord>(segment.Name, true);
    // Each record gets its fields before it is handed over, as the control record does.
    AddFields(*record, segment.Fields);
    definitions.AddRecord(std::move(record));
  }
}

}  // namespace varnel
