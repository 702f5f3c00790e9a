/*
 * Builds the table of payload texts from two parts, a function that writes one tool record and a
 * constant run of further fields for it. The outer object of a text is written by hand and the
 * records are joined into its "tools" list, so a case can go wrong in one chosen place while the
 * text around it stays well formed. The table holds a name and a text but no expected result, so a
 * new case needs only those two. It is made once, and later calls hand out a view of the same
 * array.
 */
#include "support/PayloadTexts.h"

namespace quillmere::testing {

namespace {

// Writes one tool record as a JSON object. The ID and `extra` go in without escaping, so a quote
// in the ID would end its text early. `extra` must be empty or begin with a comma, as it directly
// follows the last fixed field. Because it comes last, it can also repeat a fixed key:
// tool("codex", R"(,"dangerLevel":1.5)") holds "dangerLevel":1 and later "dangerLevel":1.5, and
// where the last of equal keys wins, the record has 1.5, which is no whole number. A fixed field
// is thus spoiled without a second template.
QByteArray tool(const char* toolID, const char* extra = "")
{
    // The leading QByteArray makes each + join bytes; two plain char pointers could not be added.
    // Adjacent raw literals are merged before any + runs, so the three lines between the ID and
    // `extra` are one operand. The dot in the display name lies outside ASCII, so the source has
    // to stay UTF-8 for the record to be valid JSON.
    return QByteArray(R"({"toolID":")") + toolID +
           R"(","displayName":"Claude · Work","compactLabel":"CL1","isConnected":true,)"
           R"("usagePercent":42.5,"isUnderRate":false,"dangerLevel":1,"menuBarText":"42%",)"
           R"("menuBarDelta":"","brandHex":"D97757")" +
           extra + "}";
}

// Begins with a comma because it is passed as the `extra` of tool(). Raw literals keep each
// backslash, so the note reaches a decoder with its escapes and reads x"yé once decoded. 18000
// seconds are the 5 hours the first label names; the second window has no duration, a null reset
// and 10 written as 1e1. The token count 9007199254740993 is 2^53 + 1, which a double cannot hold:
// a decoder that goes through one gets 9007199254740992. Truncated cuts a fixed 9 bytes from its
// text, so its cut moves when the last field here changes.
constexpr const char* kWindows =
    R"(,"resetAt":"2027-01-15T11:00:00Z","windows":[{"id":"session","label":"5h",)"
    R"("usedPercent":40,"resetAt":"2027-01-15T11:00:00Z","durationSeconds":18000},)"
    R"({"id":"weekly","label":"Week","usedPercent":1e1,"resetAt":null}],)"
    R"("meters":[{"id":"m","label":"Credits","kind":"dollars","valueText":"$3","percent":null,)"
    R"("isHeadline":true,"note":"x\"y\u00e9"}],)"
    R"("dailyValues":[{"day":"2027-01-15","spendUSD":1.25,"requests":3,)"
    R"("tokens":9007199254740993}],"cachedReadingAt":"2027-01-15T05:58:00Z")";

} // namespace

// Several numbers are chosen for their edges. DailyValueLargestCounts uses 2^63 - 1 and -2^63, the
// ends of a signed 64-bit integer; 9223372036854775808 is one past the top and 1e19 lies further
// out. 2.0 and 3e2 are the whole numbers 2 and 300 in decimal form. LastOfEqualKeysWins gives
// "dangerLevel" the record's own 1, then "x", then 2, so 2 counts. A \x escape takes in every hex
// digit that follows it, so texts with raw bytes need another character next, such as a brace, a
// quote or a backslash.
std::span<const PayloadTextCase> payloadTextCases()
{
    // Made on first use: the tables that list them are made at start, in any order.
    static const PayloadTextCase cases[] = {
        {"Complete",
         R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude"],"tools":[)" +
             tool("claude", kWindows) +
             R"(],"sparklines":{"claude":[{"t":"2027-01-15T07:00:00Z","v":1}]},)"
             R"("dashboards":{"claude":{"bad":true}},"showRemaining":true})"},
        {"Empty", "{}"},
        {"NotJson", "{\"tools\":"},
        {"TopLevelArray", "[]"},
        {"TrailingGarbage", "{} x"},
        {"ByteOrderMark", "\xEF\xBB\xBF{\"updatedAt\":\"2027-01-15T07:58:00Z\"}"},
        {"IntegerPast64Bits",
         R"({"updatedAt":"2027-01-15T07:58:00Z","x":123456789012345678901234})"},
        {"LoneSurrogate", R"({"updatedAt":"2027-01-15T07:58:00Z","x":"\ud800"})"},
        {"BadUpdatedAtAlone",
         R"({"updatedAt":"2027-01-15T07:58:00.5Z","enabledToolIDs":["claude"],"tools":[)" +
             tool("claude") + "]}"},
        {"UpdatedAtNotText", R"({"updatedAt":5,"tools":[)" + tool("claude") + "]}"},
        {"BadToolEmptiesOnlyTools",
         R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude"],"tools":[)" +
             tool("claude") + "," + tool("codex", R"(,"dangerLevel":1.5)") + "]}"},
        {"ToolNotAnObject",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" + tool("claude") + ",7]}"},
        {"BadWindowEmptiesTools",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"windows":[{"id":"s","label":"5h","usedPercent":"40"}])") + "]}"},
        {"BadDailyValueEmptiesTools",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude",
                  R"(,"dailyValues":[{"day":"d","spendUSD":1,"requests":1e19,"tokens":0}])") +
             "]}"},
        {"NullOptionalsReadAbsent",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"accountSlug":null,"windows":null,"forecastLabel":null)") + "]}"},
        {"LastOfEqualKeysWins",
         R"({"updatedAt":"1999-01-01T00:00:00Z","updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dangerLevel":"x","dangerLevel":2)") + "]}"},
        {"BadEnabledListEmptiesItAlone",
         R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude",1],"tools":[)" +
             tool("claude") + "]}"},
        {"ToolsNotAList", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":{}})"},
        // Fields agents are not answered from are still checked: a bad one empties the tools.
        {"MenuBarTextNotText", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                   tool("claude", R"(,"menuBarText":1)") + "]}"},
        {"ForecastLabelNotText", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                     tool("claude", R"(,"forecastLabel":false)") + "]}"},
        {"RankPercentNotANumber", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                      tool("claude", R"(,"rankPercent":"1")") + "]}"},
        {"MeterNoteNotText",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"meters":[{"id":"m","label":"L","kind":"text","valueText":"v",)"
                            R"("isHeadline":false,"note":3}])") +
             "]}"},
        {"MeterResetNotADate",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"meters":[{"id":"m","label":"L","kind":"text","valueText":"v",)"
                            R"("isHeadline":false,"resetAt":"soon"}])") +
             "]}"},
        {"MeterWithoutId",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"meters":[{"label":"L","kind":"text","valueText":"v",)"
                            R"("isHeadline":false}])") +
             "]}"},
        {"DailyValuesNotAList", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                    tool("claude", R"(,"dailyValues":{})") + "]}"},
        {"DailyValueNotAnObject", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                      tool("claude", R"(,"dailyValues":[1])") + "]}"},
        {"DailyValueDayNotText",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":1,"spendUSD":1,"requests":1,"tokens":0}])") +
             "]}"},
        {"DailyValueWithoutTokens",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":1,"requests":1}])") + "]}"},
        {"DailyValueLastOfEqualKeysBad",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":1,"requests":1,"tokens":0,)"
                            R"("tokens":"0"}])") +
             "]}"},
        {"DailyValueLastOfEqualKeysGood",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":1,"day":"d","spendUSD":"1","spendUSD":1.5,)"
                            R"("requests":2.5,"requests":2,"tokens":0,"extra":[]}])") +
             "]}"},
        // Counts and spends in each form a number is kept in.
        {"DailyValueCountPastTheLargestInteger",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":1,)"
                            R"("requests":9223372036854775808,"tokens":0}])") +
             "]}"},
        {"DailyValueLargestCounts",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":18446744073709551615,)"
                            R"("requests":9223372036854775807,"tokens":-9223372036854775808}])") +
             "]}"},
        {"DailyValueCountsWrittenAsWholeDecimals",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":2,"requests":2.0,)"
                            R"("tokens":3e2}])") +
             "]}"},
        {"DailyValueCountNotText",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
             tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":2,"requests":"2",)"
                            R"("tokens":3}])") +
             "]}"},
        // Short texts met again are handed out shared; nearly equal ones stay apart.
        {"RepeatedAndNearlyEqualTexts",
         R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude","claudx","","claude"],)"
         R"("tools":[)" +
             tool("claude") + "," + tool("claudx") + "," + tool("claude", R"(,"accountSlug":"")") +
             "," + tool("") + "]}"},
        {"DailyValuesNull", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                tool("claude", R"(,"dailyValues":null)") + "]}"},
        // Texts that are not a whole payload are refused.
        {"EmptyText", ""},
        {"OnlySpace", " \n"},
        {"Truncated", QByteArray(R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
                                 tool("claude", kWindows) + "]}")
                          .chopped(9)},
        {"InvalidUtf8InAText", "{\"updatedAt\":\"2027-01-15T07:58:00Z\",\"x\":\"\xC3\x28\"}"},
        {"InvalidUtf8InAnUnreadField",
         "{\"updatedAt\":\"2027-01-15T07:58:00Z\",\"sparklines\":{\"c\":[{\"t\":\"\xFF\","
         "\"v\":1}]}}"},
        {"BadNumberInAnUnreadField",
         R"({"updatedAt":"2027-01-15T07:58:00Z","dashboards":{"c":{"x":01}}})"},
        {"BadLiteralInAnUnreadField",
         R"({"updatedAt":"2027-01-15T07:58:00Z","showRemaining":tru})"},
        {"UpdatedAtWrongCase", R"({"UpdatedAt":"2027-01-15T07:58:00Z"})"},
        // Fields agents do not read must still be JSON.
        {"EscapedAgentKey", R"({"upd\u0061tedAt":"2027-01-15T07:58:00Z","enabledToolIDs":[]})"},
        {"EscapesInUnreadTexts",
         R"({"updatedAt":"2027-01-15T07:58:00Z","x\"y":{"k\u00e9":"a\"b\\c\n\u00e9"}})"},
        {"BadEscapeInUnreadText", R"({"updatedAt":"2027-01-15T07:58:00Z","x":"a\qb"})"},
        {"BadEscapeInUnreadKey", R"({"updatedAt":"2027-01-15T07:58:00Z","x":{"a\qb":1}})"},
        {"NumbersInEveryForm",
         R"({"updatedAt":"2027-01-15T07:58:00Z","x":[0,-0,1.5,-2.25,1e3,1E-3,2.5e+2,)"
         R"(123456789012345678,1234567890123456789,0.30000000000000004]})"},
        {"NumberPastTheDoubleRange", R"({"updatedAt":"2027-01-15T07:58:00Z","x":1e400})"},
        {"NumberWithoutDigits", R"({"updatedAt":"2027-01-15T07:58:00Z","x":-})"},
        {"NumberEndingInAPoint", R"({"updatedAt":"2027-01-15T07:58:00Z","x":1.})"},
        {"NumberStartingWithAPoint", R"({"updatedAt":"2027-01-15T07:58:00Z","x":.5})"},
        {"NumberFollowedByLetters", R"({"updatedAt":"2027-01-15T07:58:00Z","x":12ab})"},
        {"TrailingCommaInUnreadList", R"({"updatedAt":"2027-01-15T07:58:00Z","x":[1,]})"},
        {"MissingCommaInUnreadList", R"({"updatedAt":"2027-01-15T07:58:00Z","x":[1 2]})"},
        {"MissingColonInUnreadObject", R"({"updatedAt":"2027-01-15T07:58:00Z","x":{"a" 1}})"},
        {"KeyNotTextInUnreadObject", R"({"updatedAt":"2027-01-15T07:58:00Z","x":{1:2}})"},
        {"MismatchedBracketInUnreadField", R"({"updatedAt":"2027-01-15T07:58:00Z","x":[1}})"},
        {"MismatchedBracketInTools", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[}})"},
        {"BrokenToolsText", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[{"toolID" 1}]})"},
        {"UnreadFieldAfterTheObject", R"({"updatedAt":"2027-01-15T07:58:00Z"} {"x":1})"},
        {"ControlCharacterInAText", "{\"updatedAt\":\"2027-01-15T07:58:00Z\",\"x\":\"a\tb\"}"},
        {"RepeatedTools",
         R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" + tool("claude") + R"(],"tools":[1]})"},
        {"DeepNesting", R"({"updatedAt":"2027-01-15T07:58:00Z","x":)" + QByteArray(2000, '[') +
                            QByteArray(2000, ']') + "}"},
        {"LiteralsInUnreadFields",
         R"({"updatedAt":"2027-01-15T07:58:00Z","x":[true,false,null],"showRemaining":true})"},
    };

    // The span takes its length from the array, so a new case needs no count changed. It owns
    // nothing, and stays valid after the return because the array is static. Truncated, as built
    // above, loses the 9 bytes 8:00Z"}]} and ends inside the last date, at 2027-01-15T05:5, with
    // the text, the record, the list and the outer object all left open. DeepNesting closes all of
    // its 2000 lists, so its depth is the only unusual thing about it.
    return cases;
}

} // namespace quillmere::testing
