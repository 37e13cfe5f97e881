// The three code-to-text tables of the board's events.
#include "NetAccess/CodeTables.h"

#include <array>
#include <cstdio>

namespace {

// One row of a code-to-text table, used for the LAPD list and the named causes.
struct CodeText {
    const char* text;
    std::int32_t code;
};

// LapdStatusText searches these rows by code, so their order does not affect lookup.
constexpr CodeText kLapdStatus[] = {
    {"Port Status Ok L2=0", 0},
    {"Err Code A: Supervisory (F=1), L2=1", 1},
    {"Err Code B: Rcv DM(F=1), L2=2", 2},
    {"Err Code C: Rcv UA(F=1), L2=3 ", 3},
    {"Err Code D: Rcv UA(F=0), L2=4 ", 4},
    {"Err Code E: Rcv DM(F=0), L2=5 ", 5},
    {"Err Code F: SABME rcvd, L2=6", 6},
    {"Err Code G: NetWork Not Transmiting SABME,L2=7", 7},
    {"Err Code H: DISC, L2=8", 8},
    {"Err Code I: Status Enquiry, L2=9", 9},
    {"Err Code J: N(R) error, L2=10", 10},
    {"Err Code K: Rcv FRMR response, L2=11", 11},
    {"Err Code L: Rcv non-implemented frame, L12=0 ", 12},
    {"Err Code M: Rcv I field not permitted , L13=0", 13},
    {"Err Code N: Rcv Frame w/wrong size, L14=0 ", 14},
    {"Err Code O: N201 error, L2=15", 15},
};

// kCauseDefault is cause 0's name and also LapdStatusText's answer for an unknown status.
// kCauseUnnamed fills every cause code without a named row.
constexpr char kCauseDefault[] = "PRIcausDEFAULT";
constexpr char kCauseUnnamed[] = "PRIcausXXXX";

// The named rows of the cause table; every other code 0..127 is unnamed.
constexpr CodeText kNamedCauses[] = {
    {kCauseDefault, 0},           {"PRIcausUNALOC_NUM", 1},    {"PRIcausNO_ROUTE", 2},      {"PRIcausBAD_CHAN", 6},
    {"PRIcausNORML_CLR", 16},     {"PRIcausUSER_BUSY", 17},    {"PRIcausNO_USR_RSP", 18},   {"PRIcausCALL_REJ", 21},
    {"PRIcausNUM_CHANGED", 22},   {"PRIcausDEST_OOO", 27},     {"PRIcausINVALID_NUM", 28},  {"PRIcausFACIL_REJ", 29},
    {"PRIcausSTAT_RESP", 30},     {"PRIcausNRML_UNSPEC", 31},  {"PRIcausNET_OOS", 38},      {"PRIcausTEMP_FAILURE", 41},
    {"PRIcausSW_CONGEST", 42},    {"PRIcausACCESS_DISC", 43},  {"PRIcausCKT_NOT_AVL", 44},  {"PRIcausPREEMPT", 45},
    {"PRIcausRES_UNAVAIL", 47},   {"PRIcausFAC_NOT_SUSC", 50}, {"PRIcausOUT_BARRED", 52},   {"PRIcausIN_BARRED", 54},
    {"PRIcausBR_CAP_AUTH", 57},   {"PRIcausBR_CAP_NA", 58},    {"PRIcausSRVC_NA", 63},      {"PRIcausBR_SVC_NIMP", 65},
    {"PRIcausCHNTYP_NIMP", 66},   {"PRIcausFAC_NIMP", 69},     {"PRIcausBR_REST_ONLY", 70}, {"PRIcausSVC_NIMP", 79},
    {"PRIcausINV_CALL_REF", 81},  {"PRIcausCHAN_DNE", 82},     {"PRIcausINCOMPAT_DST", 88}, {"PRIcausINVL_MSG", 95},
    {"PRIcausMAND_IE", 96},       {"PRIcausMSGTYP_BAD", 97},   {"PRIcausINCOMPAT_MSG", 98}, {"PRIcausIE_NOT_EXIST", 99},
    {"PRIcausINVL_IE_CONT", 100}, {"PRIcausMSG_COMPAT", 101},  {"PRIcausTIMER_EXPIR", 102}, {"PRIcausPROTO_ERR", 111},
    {"PRIcausINTERWORK", 127},
};
// 128 rows cover cause codes 0 to 127.
constexpr std::int32_t kCauseRows = 128;

// The cause table, one text per code, built from the named rows.
constexpr std::array<const char*, kCauseRows> MakeCauseTable() {
    // This is built at compile time: every slot first gets the unnamed text, then each named row
    // overwrites its code's slot. Named codes must lie in 0..127.
    std::array<const char*, kCauseRows> table{};
    for (const char*& text : table)
        text = kCauseUnnamed;
    for (const CodeText& row : kNamedCauses)
        table[static_cast<std::size_t>(row.code)] = row.text;
    return table;
}
// CauseName indexes this table directly by code after its range check.
constexpr std::array<const char*, kCauseRows> kCauses = MakeCauseTable();

constexpr char kBadErrorRow[] = " BAD L3L4 Error Table";

// The error table's named rows; 63 to 77 and 79 to 99 hold kBadErrorRow and 78 has no row.
constexpr const char* kNamedErrors[] = {
    "L3L4errNO_ERROR",
    "L3L4errLAPDID_OUT_OF_RANGE",
    "L3L4errLAPDID_NOT_ESTABLISHED",
    "L3L4errINVALID_CALLED_NUMBER",
    "L3L4errNO_CRV_AVAILABLE",
    "L3L4errNO_CRSTRUCT_AVAILABLE",
    "L3L4errCALL_REF_ERROR",
    "L3L4errINVALID_B_CHANNEL",
    "L3L4errB_CHANNEL_RESTARTING",
    "L3L4errB_CHANNEL_OOS",
    "L3L4errINVALID_CALL_TYPE",
    "L3L4errINVALID_CONN_TYPE",
    " L3L4errD_CHAN_NOT_DISABLED",
    " L3L4errINVALID_HDLC_MAPPING",
    " L3L4errINVALID_DATA_QUEUE",
    " L3L4errINVALID_COMMAND_ARGS",
    " L3L4errINVALID_MSG_FOR_STATE",
    " L3L4errDATA_PACKET_LOST",
    " L3L4errPM_NOT_ESF",
    " L3L4errINVALID_INTERFACE",
    " L3L4errB_CHANNEL_INUSE",
    " L3L4errINVALID_LLI",
    " L3L4errVC_TABLE_FULL",
    " L3L4errLLI_NOT_FOUND",
    " L3L4errBLOCKED",
    " L3L4errNO_HARDWARE",
    " L3L4errINVALID_SPID_LEN",
    " L3L4errNON_NFAS",
    " L3L4errINVALID_STATE",
    " L3L4errSERVICE_NOT_OFFERED",
    " L3L4errDCHAN_TEMP_UNAVAIL",
    " L3L4errTOO_MANY_Q931_STACKS",
    " L3L4errSERVICE_NOT_CONFIG",
    " L3L4errDATA_INTERFACE_REQUIRED",
    " L3L4errDATA_INTERFACE_INVALID",
    " L3L4errSYMM_MODE_NOT_SUPPORTED",
    " L3L4errINVALID_BUFFSZ",
    " L3L4errBOND_CHAN_NOT_CNFG",
    " L3L4errBOND_CHAN_BIT_CONFLICT",
    " L3L4errBOND_WRONG_SPYDER_CHIP",
    " L3L4errBOND_TOO_MANY_CHANNELS",
    " L3L4errBOND_DUP_ADDON_CHAN",
    " L3L4errDCHAN_ODD_POINTER_ERROR",
    " L3L4errDCHAN_TOO_FEW_BUFFERS",
    " L3L4errDCHAN_TOO_MANY_BUFFERS",
    " L3L4errDCHAN_GIVE_TAKE_NONZERO",
    " L3L4errDCHAN_ZERO_RXBUF_LEN",
    " L3L4errSYMM_MODE_REQUIRED",
    " L3L4errDLCI_MANDITORY",
    " L3L4errCHAN_KBIT_RATE_BAD",
    " L3L4errINVALID_MEM_SIZE",
    " L3L4errNOT_ENOUGH_MEMORY",
    " L3L4errTX_BUFFER_MISALIGNED",
    " L3L4errRX_BUFFER_MISALIGNED",
    " L3L4errTOO_MANY_DLCIS",
    " L3L4errBOND_BAD_STATE",
    " L3L4errSPID_REJECTED",
    " L3L4errTEI_IDENT_REMOVE_REQ",
    " L3L4err2ND_SPID_REJECTED",
    " L3L4errINVALID_SMI_MSGID",
    " L3L4errINVALID_CLOCK_MODE",
    " L3L4errNO_OVERFLOW_QUEUE",
    " L3L4errTOO_MANY_CAS_DEST",
};
// kNamedErrors holds 63 texts, so codes 0 to 62 index it by position; the order of the list is the
// code.
constexpr std::int32_t kNamedErrorCount = static_cast<std::int32_t>(std::size(kNamedErrors));
constexpr std::int32_t kErrorWithoutRow = 78;
constexpr std::int32_t kLastError = 102;

// The error table's text for a code, or null when the code has no row.
const char* ErrorRow(std::int32_t code) {
    // Codes below 0, above 102, or equal to 78 have no row, and L3L4ErrorText formats those as a
    // bad status code.
    if (code < 0 || code > kLastError || code == kErrorWithoutRow)
        return nullptr;
    if (code < kNamedErrorCount)
        return kNamedErrors[code];
    // Codes 100 to 102 have their own texts. Every other code from 63 to 99 except 78 falls to
    // kBadErrorRow; for example, 80 gives " BAD L3L4 Error Table".
    switch (code) {
    case 100:
        return "  L3L4errSTATUS_IGNORED";
    case 101:
        return "  L3L4errBAD_CALL_REF";
    case 102:
        return "\t L3L4errGLARE";
    default:
        return kBadErrorRow;
    }
}

// Room for a formatted line with the longest row text.
constexpr std::size_t kTextSize = 320;

}  // namespace

// This is a linear search; codes 0 to 15 match a row. For example, 16 returns "PRIcausDEFAULT".
const char* LapdStatusText(std::int32_t code) {
    for (const CodeText& row : kLapdStatus) {
        if (row.code == code)
            return row.text;
    }
    return kCauseDefault;
}

const char* CauseName(std::int32_t code) {
    // The range check keeps the index inside kCauses' 128 entries.
    if (code < 0 || code >= kCauseRows)
        return nullptr;
    return kCauses[static_cast<std::size_t>(code)];
}

const char* CauseText(std::int32_t code) {
    // Each thread formats into its own buffer; the pointer returned stays valid until that thread
    // calls CauseText again.
    thread_local char text[kTextSize];
    // Code 0 gets this fixed text rather than the table's name for 0.
    if (code == 0)
        return "normal disconnect";
    const char* name = CauseName(code);
    // Null means the code is outside 0..127. For example, 200 gives "LCause:  *** L3L4 CAUSE CODE:
    // 200", while 17 gives "Cause: PRIcausUSER_BUSY(17): ".
    if (name == nullptr)
        std::snprintf(text, sizeof text, "LCause:  *** L3L4 CAUSE CODE: %i", code);
    else
        std::snprintf(text, sizeof text, "Cause: %s(%i): ", name, code);
    return text;
}

const char* L3L4ErrorText(std::int32_t code) {
    // This is a separate per-thread buffer, so a CauseText result is not overwritten by this
    // function.
    thread_local char text[kTextSize];
    const char* row = ErrorRow(code);
    if (row == nullptr)
        std::snprintf(text, sizeof text, "L3L4mERROR:  *** BAD L3L4 STAT CODE: %i", code);
    else if (code == 0)
        std::snprintf(text, sizeof text, "L3L4mERROR: %s(%i)", row, code);
    else
        std::snprintf(text, sizeof text, "L3L4mERROR: %s(%i): ", row, code);
    return text;
}
