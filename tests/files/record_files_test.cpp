// The two record file forms on bytes in memory: exact bytes written, what reading accepts and
// rejects, and what a round trip keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/DataPacket.h"
#include "files/OutBuffer.h"
#include "files/RecordFiles.h"
#include "files/TextFile.h"
#include "tests/files/TextCutCases.h"

namespace kx {
namespace {

using namespace std::string_literals;

// Builds record tables in memory with small helpers, writes them with textFileBytes and
// xmlPacketBytes, and compares the exact bytes. It then reads bytes back with loadTextBytes,
// TextLoader, loadXmlBytes and readDataPacket, and compares the records and logged flags they
// append. Text loads are run whole and also through TextLoader::feed calls of several piece sizes
// followed by finish, and every way must give the same outcome and records. XML loads are checked
// against each other: the default load, a copy altered so every row goes through expat, and an
// expat-only load must agree. kPlain, a 24-hour form with no milliseconds, is the time form most
// cases write and read.
const TimeText kPlain("%H:%M:%S");
// Milliseconds since midnight; ms(14, 5, 9, 123) is ((14*60+5)*60+9)*1000+123 = 50709123. Every
// use keeps hours under 24, so results fit in int32_t, for example ms(23, 59, 59, 999) = 86399999.
constexpr int32_t ms(int h, int m, int s, int milli = 0) {
  return ((h * 60 + m) * 60 + s) * 1000 + milli;
}
// Two bytes, both above 127, placed in texts to show such bytes pass through writing and reading
// unchanged; the encoding test also expects declared-encoding input to become these same bytes.
const std::string kOhm = "\xA6\xB8";

// One row to append: the record and whether the table marks it logged, which the XML packet writes
// as RowState and a CHANGE_LOG entry and the text form writes no trace of.
struct Row {
  Record record;
  bool logged = true;
};

// Texts are in field order Value, Unit, V_Range, I_Range, as the XML writer names them; a nullopt
// member is a field without a value, which differs from an empty text.
Record rec(std::optional<int32_t> no, std::optional<int32_t> time,
           std::array<std::optional<std::string>, 4> texts) {
  Record r;
  r.no = no;
  r.timeMs = time;
  r.texts = std::move(texts);
  return r;
}

// Appends in order, so table index i holds rows[i].
void fill(RecordTable& t, const std::vector<Row>& rows) {
  for (const auto& r : rows) t.append(r.record, r.logged);
}

// Copies every record by index into a vector that EXPECT_EQ can compare with a list of expected
// records.
std::vector<Record> records(const RecordTable& t) {
  std::vector<Record> out;
  for (size_t i = 0; i < t.count(); ++i) out.push_back(t.record(i));
  return out;
}

// Only the time form is set; headerOrder and every other option keep SaveOptions defaults, under
// which the header written is kHeader.
SaveOptions plainSave() {
  SaveOptions o;
  o.timeText = kPlain;
  return o;
}

// The header textFileBytes writes under default options: six TAB-separated titles ending in CR LF,
// with V_Range titled Function and I_Range titled Remark.
const std::string kHeader = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";

// Only a final extension of exactly xml, in any case, gives XmlPacket; xml followed by more
// letters, an earlier .xml, or no extension at all give Text.
TEST(RecordFileForm, ChosenByTheLastExtensionIgnoringCase) {
  const struct {
    const char* path;
    RecordFileForm form;
  } cases[] = {
      {"/data/run1.xls", RecordFileForm::Text},
      {"/data/RUN1.XML", RecordFileForm::XmlPacket},
      {"/data/run1.Xml", RecordFileForm::XmlPacket},
      {"/data/run1.xml.txt", RecordFileForm::Text},
      {"/data/run1", RecordFileForm::Text},
      {"/data.xml/run1", RecordFileForm::Text},  // a folder's extension does not count
      {"run1.xmlx", RecordFileForm::Text},
      {"run1.txt.xml", RecordFileForm::XmlPacket},
  };
  for (const auto& c : cases) EXPECT_EQ(recordFileForm(c.path), c.form) << c.path;
}

// Row 1 loses its milliseconds and its leading blank. Row 2 shows a text that trims to nothing, an
// absent text and nothing else all written as NULL. Row 3 shows an absent No as an empty column
// but an absent Time as NULL. Row 4 shows an inner TAB written as a blank, control bytes at the
// ends dropped and a byte above 127 kept.
TEST(TextFile, WritesHeaderAndTrimmedColumnsInFieldOrder) {
  RecordTable t;
  fill(t, {
              {rec(1, ms(14, 5, 9, 123), {" 1.234", "M" + kOhm, "IR:1000V 40G" + kOhm, "PI"})},
              {rec(2, ms(9, 3, 0), {"", "\t \r", std::nullopt, "COMP:GOOD "})},
              {rec(std::nullopt, std::nullopt, {"-0.5", "V", "DCV  600V", "Continuous"})},
              {rec(-7, 0,
                   {"x\ty",
                    "\x01"
                    "a",
                    "\xFF", "b\x02"})},
          });
  // Each line is No, Time, then the four texts, TAB separated and ending in CR LF; the inner
  // double blank of DCV  600V stays, so only the ends of a text are trimmed.
  const std::string expected = kHeader +
                               "1\t14:05:09\t1.234\tM\xA6\xB8\tIR:1000V 40G\xA6\xB8\tPI\r\n"
                               "2\t09:03:00\tNULL\tNULL\tNULL\tCOMP:GOOD\r\n"
                               "\tNULL\t-0.5\tV\tDCV  600V\tContinuous\r\n"
                               "-7\t00:00:00\tx y\ta\t\xFF\tb\r\n";  // the TAB a blank
  EXPECT_EQ(textFileBytes(t, plainSave()), expected);
}

TEST(TextFile, HeaderFollowsTheGridOrderWhileLinesKeepFieldOrder) {
  RecordTable t;
  fill(t, {{rec(3, ms(1, 2, 3), {"a", "b", "c", "d"})}});
  SaveOptions o = plainSave();
  // The header lists titles in headerOrder, here with Time moved last, while the data line below
  // still has Time in second place.
  o.headerOrder = {Field::No,      Field::Value,   Field::Unit,
                   Field::V_Range, Field::I_Range, Field::Time};
  EXPECT_EQ(textFileBytes(t, o),
            "Measurement No.\tValue\tUnit\tFunction\tRemark\tTime\r\n3\t01:02:03\ta\tb\tc\td\r\n");
}

// With no records only the header line is written, still ending in CR LF.
TEST(TextFile, EmptyTableIsTheHeaderLineOnly) {
  RecordTable t;
  EXPECT_EQ(textFileBytes(t, plainSave()), kHeader);
}

TEST(TextFile, TimesInTheLocaleFormat) {
  RecordTable t;
  fill(t, {{rec(1, ms(13, 0, 5, 999), {"1", "V", "f", "r"})}});
  SaveOptions o;
  // A 12-hour form with an AM/PM mark: 13:00:05.999 is written as 01:00:05 PM.
  o.timeText = TimeText("%I:%M:%S %p");
  const std::string bytes = textFileBytes(t, o);
  EXPECT_EQ(bytes, kHeader + "1\t01:00:05 PM\t1\tV\tf\tr\r\n");
  RecordTable back;
  ASSERT_TRUE(loadTextBytes(back, bytes, TimeText("%I:%M:%S %p")));
  // The milliseconds never reach the file, so the loaded time is 13:00:05.000, that is ms(13, 0,
  // 5).
  EXPECT_EQ(back.timeMs(0), ms(13, 0, 5));
  RecordTable other;
  EXPECT_FALSE(loadTextBytes(other, bytes, kPlain)) << "a 12-hour time is no 24-hour time";
}

// One text-load case: its bytes, whether the load must report success, and the records it must
// append after the record already in the table.
struct TextLoadCase {
  const char* what;
  std::string bytes;
  bool ok;
  std::vector<Record> added;  // records the load adds, the failing line's excluded
};

TEST(TextFile, LoadCases) {
  // The first line is skipped whatever it holds, so a header of any text serves.
  const std::string h = "anything\r\n";
  // Failing cases list only records from lines before the failing one, so a failing first data
  // line adds nothing. No must be plain decimal digits with an optional minus and fit in 32 bits
  // after leading zeros, Time must match kPlain exactly, and a zero byte anywhere, a blank line or
  // a seventh part fails.
  std::vector<TextLoadCase> cases = {
      {"empty file", "", false, {}},
      {"header only", "Measurement No.\tTime\r\n", true, {}},
      {"header without line break", "Measurement No.", true, {}},
      {"six parts",
       h + "5\t14:05:09\t1.2\tV\tDCV\tPI\r\n",
       true,
       {rec(5, ms(14, 5, 9), {"1.2", "V", "DCV", "PI"})}},
      {"three parts leave the rest without a value",
       h + "5\t14:05:09\t1.2\r\n",
       true,
       {rec(5, ms(14, 5, 9), {"1.2", std::nullopt, std::nullopt, std::nullopt})}},
      {"one part",
       h + "-12\r\n",
       true,
       {rec(-12, std::nullopt, {std::nullopt, std::nullopt, std::nullopt, std::nullopt})}},
      {"NULL and empty texts come back as they stand",
       h + "1\t00:00:01\tNULL\t\t\tx\r\n",
       true,
       {rec(1, ms(0, 0, 1), {"NULL", "", "", "x"})}},
      {"lone CR, lone LF and CR LF all end lines",
       h + "1\r2\n3\r\n4",
       true,
       {rec(1, {}, {}), rec(2, {}, {}), rec(3, {}, {}), rec(4, {}, {})}},
      {"a zero byte fails its line, earlier lines stay",
       h + "1\r\n2\0\r\n3\r\n"s,
       false,
       {rec(1, {}, {})}},
      {"a zero byte inside a text fails its line",
       h + "1\r\n2\t00:00:00\tNU\0LL\r\n"s,
       false,
       {rec(1, {}, {})}},
      {"a zero byte in the header fails the file", "\0head\r\n1\r\n"s, false, {}},
      {"a zero byte after a line break",
       h + "1\r\n\0"
           "2\r\n"s,
       false,
       {rec(1, {}, {})}},
      {"a zero byte at the end of the header", "head\0\r\n1\r\n"s, false, {}},
      {"bytes above 127 unchanged",
       h + "1\t00:00:00\t\xA6\xB8\xFF\x80\r\n",
       true,
       {rec(1, 0, {"\xA6\xB8\xFF\x80", {}, {}, {}})}},
      {"blank line fails there, earlier lines stay", h + "1\r\n\r\n2\r\n", false, {rec(1, {}, {})}},
      {"seven parts fail", h + "1\r\n2\t00:00:00\ta\tb\tc\td\t\r\n", false, {rec(1, {}, {})}},
      {"NULL in No", h + "NULL\t00:00:00\r\n", false, {}},
      {"NULL in Time", h + "1\tNULL\r\n", false, {}},
      {"empty Time", h + "1\t\r\n", false, {}},
      {"No with a fraction", h + "1.5\r\n", false, {}},
      {"No with a plus sign", h + "+1\r\n", false, {}},
      {"No with a blank", h + " 1\r\n", false, {}},
      {"No beyond 32 bits", h + "2147483648\r\n", false, {}},
      {"largest No", h + "2147483647\r\n", true, {rec(2147483647, {}, {})}},
      {"time without leading zero", h + "1\t9:03:00\r\n", false, {}},
      {"time with milliseconds", h + "1\t09:03:00.123\r\n", false, {}},
      {"hour 24", h + "1\t24:00:00\r\n", false, {}},
      {"binary garbage", h + "\x01\x02\xFF\xFE\t\x80\r\n", false, {}},
      {"leading zeros change no number",
       h + std::string(100, '0') + "7\r\n-" + std::string(100, '0') + "8\r\n",
       true,
       {rec(7, {}, {}), rec(-8, {}, {})}},
      {"No of a hundred digits", h + std::string(100, '9') + "\r\n", false, {}},
      {"Time of 5000 bytes", h + "1\t" + std::string(5000, '1') + "\r\n", false, {}},
      {"a long seventh part fails",
       h + "1\t00:00:00\ta\tb\tc\td\t" + std::string(300, 'x'),
       false,
       {}},
  };
  // The texts' cuts, as a file on disk loads them too (save_load_test.cpp).
  for (const test::TextCutCase& c : test::textCutCases())
    cases.push_back({c.what, h + test::textCutLine(c), true, {test::textCutRecord(c)}});
  for (const auto& c : cases) {
    RecordTable t;
    // A record already in the table shows that loading appends rather than replaces, and that a
    // failure keeps what stood before it.
    t.append(rec(99, 0, {"before", {}, {}, {}}));
    EXPECT_EQ(loadTextBytes(t, c.bytes, kPlain), c.ok) << c.what;
    // Every case expects that first record unchanged, followed by what the case adds.
    std::vector<Record> expected = {rec(99, 0, {"before", {}, {}, {}})};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(records(t), expected) << c.what;
    // Starts at 1 to skip the record appended before the load, so every record the load added must
    // come back marked logged.
    for (size_t i = 1; i < t.count(); ++i) EXPECT_TRUE(t.isLogged(i)) << c.what;
    // A file is read in pieces: wherever they are cut, the outcome is the same.
    for (const size_t piece : {1, 2, 3, 7}) {
      RecordTable p;
      p.append(rec(99, 0, {"before", {}, {}, {}}));
      // The same load driven by hand: TextLoader appends into p as bytes arrive and keeps its
      // state between feed calls.
      TextLoader loader(p, kPlain);
      bool ok = true;
      // Feeding stops at the first piece that reports failure; the empty case feeds nothing and
      // leaves the outcome to finish alone.
      for (size_t at = 0; ok && at < c.bytes.size(); at += piece)
        ok = loader.feed(std::string_view(c.bytes).substr(at, piece));
      // finish runs only when every feed succeeded, because && short-circuits, and must then
      // decide on whatever bytes are still held.
      EXPECT_EQ(ok && loader.finish(), c.ok) << c.what << ", pieces of " << piece;
      // Records must match even when a case fails, so no cut between pieces may let a partly read
      // line be appended.
      EXPECT_EQ(records(p), expected) << c.what << ", pieces of " << piece;
    }
  }
}

// A failed load tells the line (the header is line 1) and why, wherever the pieces end.
TEST(TextFile, FailuresTellTheLineAndWhy) {
  const std::string h = "head\r\n", good = "1\t00:00:01\tv\r\n";
  const struct {
    std::string bytes, why;
  } cases[] = {
      {"", "the file is empty"},
      {h + good + "2\tx\r\n", "line 3: Time is not a time"},
      {h + good + "\r" + good, "line 3: No is not a number"},
      {h + "\n\n", "line 2: No is not a number"},
      {h + good + good + "x" + std::string(100, '1'), "line 4: No is not a number"},
      {h + good + "1\t" + std::string(5000, '1') + "\r\n", "line 3: Time is not a time"},
      {h + good + "1\t00:00:01\ta\tb\tc\td\te\r\n", "line 3: more than six parts"},
      {h + good + "1\t00:00:01\ta\0\r\n"s, "line 3: a zero byte"},
      {"he\0ad\r\n"s + good, "line 1: a zero byte"},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 3 bytes, and one piece larger than all the bytes, must give the same failure
    // text.
    for (const size_t piece : {size_t{1}, size_t{3}, c.bytes.size() + 1}) {
      RecordTable t;
      TextLoader loader(t, kPlain);
      bool ok = true;
      for (size_t at = 0; ok && at < c.bytes.size(); at += piece)
        ok = loader.feed(std::string_view(c.bytes).substr(at, piece));
      EXPECT_FALSE(ok && loader.finish()) << c.why;
      // The empty case feeds nothing, so finish alone produces the file is empty, a text that
      // names no line.
      EXPECT_EQ(loader.failure(), c.why) << "pieces of " << piece;
    }
  }
}

// A round trip drops milliseconds, trims the ends of texts and turns an empty or absent text into
// the text NULL rather than no value; No and the other texts come back unchanged.
TEST(TextFile, RoundTripKeepsRecordsUpToTheDocumentedChanges) {
  RecordTable t;
  fill(t, {
              {rec(1, ms(14, 5, 9, 123), {" 1.234", "M" + kOhm, "IR:1000V 40G" + kOhm, "PI"})},
              {rec(2, ms(23, 59, 59, 999), {"", "V", std::nullopt, "a b"})},
          });
  const std::string bytes = textFileBytes(t, plainSave());
  RecordTable back;
  ASSERT_TRUE(loadTextBytes(back, bytes, kPlain));
  ASSERT_TRUE(loadTextBytes(back, bytes, kPlain));  // loading twice adds them twice
  const std::vector<Record> once = {
      rec(1, ms(14, 5, 9), {"1.234", "M" + kOhm, "IR:1000V 40G" + kOhm, "PI"}),
      rec(2, ms(23, 59, 59), {"NULL", "V", "NULL", "a b"}),
  };
  std::vector<Record> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(records(back), twice);
}

TEST(TextFile, TabsAndLineBreaksInsideTextsAreWrittenAsBlanksAndLoadBack) {
  // A data packet can bring any of them into a text.
  RecordTable t;
  // Row 1 puts TAB, CR, LF and a zero byte each inside a text; row 2 puts them at the ends of a
  // text, where they are trimmed, and a CR LF pair in the middle, which gives two blanks.
  fill(t, {{rec(1, ms(1, 2, 3), {"a\tb", "c\rd", "e\nf", "g\0h"s})},
           {rec(2, ms(1, 2, 4), {"\tx\r\ny\t", "V", "M" + kOhm, "PI"})}});
  const std::string bytes = textFileBytes(t, plainSave());
  EXPECT_EQ(bytes, kHeader +
                       "1\t01:02:03\ta b\tc d\te f\tg h\r\n"
                       "2\t01:02:04\tx  y\tV\tM" +
                       kOhm + "\tPI\r\n");
  // Blanks load as they stand, so the loaded texts equal the written ones rather than the
  // originals.
  RecordTable back;
  ASSERT_TRUE(loadTextBytes(back, bytes, kPlain));
  EXPECT_EQ(records(back),
            (std::vector<Record>{rec(1, ms(1, 2, 3), {"a b", "c d", "e f", "g h"}),
                                 rec(2, ms(1, 2, 4), {"x  y", "V", "M" + kOhm, "PI"})}));
}

// The exact start of every written packet up to the end of FIELDS: the declaration, two blanks,
// then No as i4, Time as time and the four texts as strings of width 20, in field order.
const std::string kPacketHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"No\" fieldtype=\"i4\"/><FIELD attrname=\"Time\" fieldtype=\"time\"/>"
    "<FIELD attrname=\"Value\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Unit\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"V_Range\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"I_Range\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>";

// With no rows PARAMS has no CHANGE_LOG, and ROWDATA is written as an open and a close tag rather
// than as an empty-element tag.
TEST(XmlPacket, EmptyTable) {
  RecordTable t;
  EXPECT_EQ(xmlPacketBytes(t),
            kPacketHead + "<PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>");
}

// Rows 1 and 3 are logged and row 2 is not; only logged rows carry RowState, and CHANGE_LOG holds
// three numbers for each, the first being the row's position counted from 1, hence 1 0 4 3 0 4.
TEST(XmlPacket, WritesRowsWithStateEscapesAndAbsentFields) {
  RecordTable t;
  fill(t, {
              {rec(1, ms(14, 5, 9, 123), {"1.234", "M" + kOhm, "<&>'\"", "\r\n\t\\"}), true},
              {rec(-20, ms(9, 3, 0), {"", std::nullopt, "\x01\xFF", " a "}), false},
              {rec(std::nullopt, std::nullopt,
                   {std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
               true},
          });
  // Times are HH:MM:SS followed at once by three millisecond digits, so 14:05:09.123 is
  // 14:05:09123. The five markup characters become named references and CR, LF, TAB and backslash
  // become three-digit decimal references, while 0x01 and bytes above 127 are written raw. Absent
  // fields are left out and an empty text is an empty attribute.
  const std::string expected =
      kPacketHead +
      "<PARAMS CHANGE_LOG=\"1 0 4 3 0 4\"/></METADATA><ROWDATA>"
      "<ROW RowState=\"4\" No=\"1\" Time=\"14:05:09123\" Value=\"1.234\" Unit=\"M\xA6\xB8\" "
      "V_Range=\"&lt;&amp;&gt;&apos;&quot;\" I_Range=\"&#013;&#010;&#009;&#092;\"/>"
      "<ROW No=\"-20\" Time=\"09:03:00000\" Value=\"\" V_Range=\"\x01\xFF\" I_Range=\" a \"/>"
      "<ROW RowState=\"4\"/>"
      "</ROWDATA></DATAPACKET>";
  EXPECT_EQ(xmlPacketBytes(t), expected);
}

// Unlike the text form the packet keeps milliseconds, exact texts, the difference between empty
// and absent, and each row's logged flag; a text of 20 bytes still comes back whole.
TEST(XmlPacket, RoundTripKeepsEverything) {
  RecordTable t;
  const std::vector<Row> rows = {
      {rec(1, ms(14, 5, 9, 123), {"1.234", "M" + kOhm, "<&>'\"", "\r\n\t\\"}), true},
      {rec(-20, ms(23, 59, 59, 999), {"", std::nullopt, "\x01\x1F\xFF\x80", " a "}), false},
      {rec(std::nullopt, std::nullopt, {std::nullopt, std::nullopt, std::nullopt, ""}), true},
      {rec(2147483647, 0, {"12345678901234567890", "", "", ""}), false},
  };
  fill(t, rows);
  RecordTable back;
  ASSERT_TRUE(loadXmlBytes(back, xmlPacketBytes(t)));
  ASSERT_EQ(back.count(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back.record(i), rows[i].record) << i;
    EXPECT_EQ(back.isLogged(i), rows[i].logged) << i;
  }
}

// Wraps FIELDS content, an optional PARAMS text and the rows into a packet; unlike kPacketHead
// nothing stands between the declaration and DATAPACKET, and an empty params leaves METADATA
// without PARAMS.
std::string packet(const std::string& fields, const std::string& params, const std::string& rows) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA>"
         "<FIELDS>" +
         fields + "</FIELDS>" + params + "</METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// The six fields a load needs, with the No and Time types replaceable to test type checks and
// extra FIELD elements appended last; the Unit width of 10 and the SUBTYPE and required attributes
// differ from what the writer puts out.
std::string sixFields(const std::string& noType = "i4", const std::string& timeType = "time",
                      const std::string& extra = "") {
  return "<FIELD attrname=\"No\" fieldtype=\"" + noType + "\"/>" +
         "<FIELD attrname=\"Time\" fieldtype=\"" + timeType + "\"/>" +
         "<FIELD attrname=\"Value\" fieldtype=\"string\" WIDTH=\"20\"/>"
         "<FIELD attrname=\"Unit\" fieldtype=\"string\" WIDTH=\"10\"/>"
         "<FIELD attrname=\"V_Range\" fieldtype=\"string\" WIDTH=\"20\" SUBTYPE=\"x\"/>"
         "<FIELD attrname=\"I_Range\" fieldtype=\"string\" WIDTH=\"20\" required=\"true\"/>" +
         extra;
}

// One packet load case; records are compared only when the load succeeds, so failing cases say
// nothing about what the table keeps.
struct XmlLoadCase {
  const char* what;
  std::string bytes;
  bool ok;
  std::vector<Record> loaded;  // when ok
};

TEST(XmlPacket, LoadCases) {
  // The row holds only No, Time, Value and Unit, so r7 leaves V_Range and I_Range without a value;
  // Time 01:02:03004 is 1 h 2 min 3 s and 4 ms.
  const std::string row = "<ROW No=\"7\" Time=\"01:02:03004\" Value=\"v\" Unit=\"u\"/>";
  const Record r7 = rec(7, ms(1, 2, 3, 4), {"v", "u", std::nullopt, std::nullopt});
  const std::string good = packet(sixFields(), "<PARAMS/>", row);
  // Accepted: extra fields and PARAMS attributes are ignored, i2 serves as a No type, quotes and
  // whitespace follow XML rules, a character reference whose value fits in one byte becomes that
  // byte, and texts over 20 bytes are cut to 20. Refused: types that do not fit, a missing or
  // repeated field, rows before fields, values that do not parse, a reference beyond one byte,
  // DOCTYPE entities, an undefined entity, and a zero byte in any attribute.
  const std::vector<XmlLoadCase> cases = {
      {"plain packet", good, true, {r7}},
      {"no RowState or CHANGE_LOG, extra attributes on PARAMS and FIELD",
       packet(sixFields("i2", "time", "<FIELD attrname=\"Extra\" fieldtype=\"r8\"/>"),
              "<PARAMS LCID=\"2052\" DEFAULT_ORDER=\"1\"/>",
              "<ROW No=\"7\" Time=\"01:02:03004\" Value=\"v\" Unit=\"u\" Extra=\"1.5\"/>"),
       true,
       {r7}},
      {"with RowState and CHANGE_LOG",
       packet(sixFields(), "<PARAMS CHANGE_LOG=\"1 0 4\"/>",
              "<ROW RowState=\"4\" No=\"7\" Time=\"01:02:03004\" Value=\"v\" Unit=\"u\"/>"),
       true,
       {r7}},
      {"single quotes, blanks and line breaks",
       "<?xml version='1.0'?>\n<DATAPACKET Version='2.0'>\n <METADATA><FIELDS>" + sixFields() +
           "</FIELDS><PARAMS/></METADATA>\n<ROWDATA>\n<ROW No='7' Time='01:02:03004' "
           "Value='v' Unit='u' />\n</ROWDATA></DATAPACKET>\n",
       true,
       {r7}},
      {"without an encoding declared, bytes stay bytes",
       packet(sixFields(), "", "<ROW No=\"1\" Unit=\"\xA6\xB8\xE9\"/>"),
       true,
       {rec(1, {}, {std::nullopt, "\xA6\xB8\xE9", std::nullopt, std::nullopt})}},
      {"character references within one byte",
       packet(sixFields(), "", "<ROW No=\"1\" Value=\"&#169;&#x41;&#013;\"/>"),
       true,
       {rec(1, {},
            {"\xA9"
             "A\r",
             std::nullopt, std::nullopt, std::nullopt})}},
      {"empty rows", packet(sixFields(), "<PARAMS/>", ""), true, {}},
      {"texts longer than 20 bytes are cut",
       packet(sixFields(), "", "<ROW Value=\"123456789012345678901234\"/>"),
       true,
       {rec({}, {}, {"12345678901234567890", {}, {}, {}})}},
      {"empty file", "", false, {}},
      {"not XML", "\x01\x02garbage\xFF", false, {}},
      {"other root element", "<ROWDATA><ROW No=\"1\"/></ROWDATA>", false, {}},
      {"truncated", good.substr(0, good.size() - 20), false, {}},
      {"no ROWDATA",
       "<DATAPACKET><METADATA><FIELDS>" + sixFields() + "</FIELDS></METADATA></DATAPACKET>",
       false,
       {}},
      {"a field missing",
       packet("<FIELD attrname=\"No\" fieldtype=\"i4\"/><FIELD attrname=\"Time\" "
              "fieldtype=\"time\"/><FIELD attrname=\"Value\" fieldtype=\"string\"/>",
              "", row),
       false,
       {}},
      {"No of a text type", packet(sixFields("string"), "", row), false, {}},
      {"Time of a date-time type", packet(sixFields("i4", "datetime"), "", row), false, {}},
      {"a field twice",
       packet(sixFields("i4", "time", "<FIELD attrname=\"No\" fieldtype=\"i4\"/>"), "", row),
       false,
       {}},
      {"rows before fields",
       "<DATAPACKET><ROWDATA>" + row + "</ROWDATA><METADATA><FIELDS>" + sixFields() +
           "</FIELDS></METADATA></DATAPACKET>",
       false,
       {}},
      {"No not an integer", packet(sixFields(), "", "<ROW No=\"1.5\"/>"), false, {}},
      {"No beyond 32 bits", packet(sixFields("i8"), "", "<ROW No=\"4294967296\"/>"), false, {}},
      {"Time in another form", packet(sixFields(), "", "<ROW Time=\"01:02:03.004\"/>"), false, {}},
      {"Time of 60 seconds", packet(sixFields(), "", "<ROW Time=\"01:02:60000\"/>"), false, {}},
      {"a character no byte stands for",
       packet(sixFields(), "", "<ROW Value=\"&#8486;\"/>"),
       false,
       {}},
      {"document type with entities",
       "<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><DATAPACKET><METADATA><FIELDS>" +
           sixFields() +
           "</FIELDS></METADATA><ROWDATA><ROW Value=\"&b;\"/></ROWDATA>"
           "</DATAPACKET>",
       false,
       {}},
      {"undefined entity", packet(sixFields(), "", "<ROW Value=\"&nbsp;\"/>"), false, {}},
      {"a control byte in a value is a byte of the text",
       packet(sixFields(), "", "<ROW No=\"7\" Time=\"01:02:03004\" Value=\"v\x01\" Unit=\"u\"/>"),
       true,
       {rec(7, ms(1, 2, 3, 4), {"v\x01", "u", std::nullopt, std::nullopt})}},
      {"a zero byte in a value",
       packet(sixFields(), "", "<ROW No=\"7\" Value=\"a\0b\"/>"s),
       false,
       {}},
      {"a zero byte in an attribute the program ignores",
       packet(sixFields(), "", "<ROW No=\"7\" Extra=\"\0\"/>"s),
       false,
       {}},
      {"a zero byte in a field's attribute",
       packet(sixFields("i4", "time", "<FIELD attrname=\"X\0\" fieldtype=\"r8\"/>"s), "", row),
       false,
       {}},
      {"a zero byte in the change log",
       packet(sixFields(), "<PARAMS CHANGE_LOG=\"1 0\0 4\"/>"s, row),
       false,
       {}},
  };
  for (const auto& c : cases) {
    RecordTable t;
    // Each load uses a fresh table, so the loaded records can be compared with the case's list
    // alone.
    EXPECT_EQ(loadXmlBytes(t, c.bytes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(records(t), c.loaded) << c.what;
    }
  }
}

// A packet declaring `encoding`, its row's Unit holding `unit` (in that encoding).
std::string declaredPacket(const std::string& encoding, const std::string& unit) {
  // There is no PARAMS, and unit goes into the row unescaped, so it must hold no quote or
  // ampersand.
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + sixFields() +
         "</FIELDS></METADATA><ROWDATA><ROW No=\"1\" Unit=\"" + unit +
         "\"/></ROWDATA></DATAPACKET>";
}

// Each byte of an ASCII text followed by a zero byte, after the little-endian byte-order mark.
std::string utf16le(const std::string& ascii, const std::string& unitUtf16) {
  // FF FE is the little-endian UTF-16 byte-order mark.
  std::string out = "\xFF\xFE";
  // Only the first @ is replaced, by unitUtf16's bytes as given; with no @, find returns npos and
  // no index matches it.
  const size_t at = ascii.find('@');
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (i == at) {
      out += unitUtf16;
      continue;
    }
    out += ascii[i];
    out += '\0';
  }
  return out;
}

// Rows of the form the program writes are read without expat once it has read the ROWDATA
// start tag; from the first row of another form on, expat reads the rest. Each packet must
// load as it does when expat reads every row (its first row made of another form by a second
// blank), wherever the other forms stand and wherever a piece of the input ends.
TEST(XmlPacket, RowsReadWithoutExpatLoadAsExpatReadsThem) {
  // Builds row i with attributes dropped by divisibility, so rows cover many mixes: RowState when
  // i is no multiple of 3, No when none of 5, Time when none of 11, each text by its own modulus.
  // For i = 1 every attribute is present: RowState=1, No=-963, Time=01:51:01234, Value empty, Unit
  // a>b'c, and a 24-byte I_Range that loading cuts.
  const auto row = [](int i) {
    std::string r = "<ROW";
    if (i % 3) r += std::string(" RowState=\"") + std::to_string(i % 7) + "\"";
    if (i % 5) r += std::string(" No=\"") + std::to_string(i * 37 - 1000) + "\"";
    if (i % 11)
      r += std::string(" Time=\"0") + std::to_string(i % 10) + std::string(":5") +
           std::to_string(i % 10) + ":01234\"";
    // a>b'c holds characters that need no escape inside a double-quoted attribute.
    const std::string texts[] = {std::string("v") + std::to_string(i), "", "a>b'c", "M\xA6\xB8",
                                 "123456789012345678901234"};
    if (i % 4) r += " Value=\"" + texts[i % 5] + "\"";
    if (i % 6) r += " Unit=\"" + texts[(i + 1) % 5] + "\"";
    if (i % 7) r += " V_Range=\"" + texts[(i + 2) % 5] + "\"";
    if (i % 8) r += " I_Range=\"" + texts[(i + 3) % 5] + "\"";
    return r + "/>";
  };
  // Appends rows from first on until the text reaches bytes, so it ends at or just past that size;
  // a size of 0 gives no rows.
  const auto rows = [&](int first, size_t bytes) {
    std::string r;
    for (int i = first; r.size() < bytes; ++i) r += row(i);
    return r;
  };
  // 3u << 20 is 3145728 bytes of rows.
  const std::string many = rows(1, 3u << 20);  // over three pieces of the input
  const std::string head = sixFields();
  const auto with = [&](const std::string& rowsText) {
    return packet(head, "<PARAMS/>", rowsText);
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"rows of every kind, over pieces of the input", with(many)},
      {"a row without attributes", with(row(1) + "<ROW/>" + row(2))},
      {"a reference in a value", with(row(1) + "<ROW No=\"5\" Value=\"a&lt;b\"/>" + row(2))},
      {"a TAB in a value", with(row(1) + "<ROW No=\"5\" Value=\"a\tb\"/>" + row(2))},
      {"a control byte in a value", with(row(1) + "<ROW No=\"5\" Value=\"a\x01z\"/>" + row(2))},
      {"an attribute of its own", with(row(1) + "<ROW No=\"5\" Extra=\"1\"/>" + row(2))},
      {"single quotes", with(row(1) + "<ROW No='5' Value='q'/>" + row(2))},
      {"blanks and line breaks between rows", with(row(1) + "\r\n " + row(2) + "\n")},
      {"an attribute twice", with(row(1) + "<ROW No=\"5\" No=\"6\"/>" + row(2))},
      {"a number that is none", with(row(1) + "<ROW No=\"5x\"/>" + row(2))},
      {"a time that is none", with(row(1) + "<ROW Time=\"25:00:00000\"/>" + row(2))},
      {"markup in a value", with(row(1) + "<ROW No=\"5\" Value=\"a<b\"/>" + row(2))},
      {"a row that ends early", with(row(1) + "<ROW No=\"5\"" + row(2))},
      {"a row left open", with(row(1) + "<ROW No=\"5\">" + row(2) + "</ROW>")},
      {"the packet ends in a row", with(row(1)).substr(0, with(row(1)).size() - 30)},
      {"the packet ends after the rows", with(many).substr(0, with(many).size() - 24)},
      {"ROWDATA twice", with(row(1) + "</ROWDATA><ROWDATA>" + row(2))},
      {"an empty ROWDATA",
       packet(head, "<PARAMS/>", "")
           .replace(packet(head, "<PARAMS/>", "").find("<ROWDATA></ROWDATA>"), 19, "<ROWDATA/>")},
      {"ROWDATA in a comment before", packet(head, "<!-- <ROWDATA> --><PARAMS/>", row(1) + row(2))},
      {"CHANGE_LOG in a comment before",
       packet(head, "<!-- x CHANGE_LOG=\" --><PARAMS/>", row(1) + row(2))},
      {"CHANGE_LOG in a processing instruction before",
       packet(head, "<?kx CHANGE_LOG=\"?><PARAMS/>", row(1) + row(2))},
      {"CHANGE_LOG in another attribute's value",
       packet(head, "<PARAMS LCID=' CHANGE_LOG=\"'/>", row(1) + row(2))},
      {"CHANGE_LOG on another element",
       packet(head, "<PARAMS/><EXTRA CHANGE_LOG=\"&lt;\"/>", row(1) + row(2))},
      {"CHANGE_LOG in a CDATA section",
       packet(head, "<PARAMS/><X><![CDATA[ CHANGE_LOG=\"]]></X>", row(1) + row(2))},
      {"CHANGE_LOG of PARAMS in single quotes",
       packet(head, "<PARAMS CHANGE_LOG='1 0 4'/>", row(1))},
      {"CHANGE_LOG of PARAMS with markup in it",
       packet(head, "<PARAMS CHANGE_LOG=\"1 <0\"/>", row(1) + row(2))},
      {"CHANGE_LOG of PARAMS with a reference in it",
       packet(head, "<PARAMS CHANGE_LOG=\"1 &amp; 4\"/>", row(1) + row(2))},
      {"a declaration longer than 4 KiB",
       "<?xml version=\"1.0\"" + std::string(5000, ' ') + "standalone=\"yes\"?>" +
           with(row(1) + row(2)).substr(with("").find("<DATAPACKET"))},
      {"fields that do not fit", packet(sixFields("r8"), "<PARAMS/>", row(1) + row(2))},
      {"a row too long to read without expat over the end of a piece",
       with(rows(1, kFileIoChunk - 1000) + "<ROW No=\"9\" Value=\"" + std::string(6000, 'w') +
            "\"/>" + row(3))},
      {"a long row over the end of a piece",
       with(rows(1, kFileIoChunk - 1000) + "<ROW No=\"9\" Value=\"" + std::string(3000, 'w') +
            "\"/>" + row(3))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // first + 4 is just past <ROW, where the extra blank goes; when no <ROW  follows the ROWDATA
    // start tag, as with an empty-element ROWDATA, the copy equals the input.
    const size_t first = c.bytes.find("<ROW ", c.bytes.find("<ROWDATA>"));
    const std::string expatOnly =
        first == std::string::npos
            ? c.bytes
            : c.bytes.substr(0, first + 4) + std::string(" ") + c.bytes.substr(first + 4);
    RecordTable fast, slow, expat;
    const bool fastOk = loadXmlBytes(fast, c.bytes);
    // The default load and the load of the altered copy must agree on success.
    EXPECT_EQ(fastOk, loadXmlBytes(slow, expatOnly));
    // And as expat reads every byte, the change log included.
    EXPECT_EQ(fastOk, loadXmlBytes(expat, c.bytes, true));
    // Counts and records are compared whether or not the loads succeeded, so partial results must
    // match too; logged flags are compared with the altered copy only.
    ASSERT_EQ(fast.count(), slow.count());
    ASSERT_EQ(fast.count(), expat.count());
    for (size_t r = 0; r < fast.count(); ++r) {
      ASSERT_EQ(fast.record(r), slow.record(r)) << r;
      ASSERT_EQ(fast.isLogged(r), slow.isLogged(r)) << r;
      ASSERT_EQ(fast.record(r), expat.record(r)) << r;
    }
  }
}

TEST(XmlPacket, DeclaredEncodingsBecomeCodePage936) {
  // Each packet declares an encoding and holds its Unit in it. A successful load stores the Unit
  // as code page 936 bytes, and the load fails for an unknown encoding, bytes invalid in the
  // declared one, or a character code page 936 has no bytes for. The UTF-16 case runs the whole
  // packet through utf16le, the Unit given as raw unit bytes.
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> unit;  // none: the load fails
  } cases[] = {
      {"UTF-8", declaredPacket("UTF-8", "M\xCE\xA9"), "M" + kOhm},
      {"utf-8 in lower case", declaredPacket("utf-8", "\xC3\xA9"), "\xA8\xA6"},
      {"ISO-8859-1",
       declaredPacket("ISO-8859-1",
                      "\xB0"
                      "C"),
       "\xA1\xE3"
       "C"},
      {"US-ASCII", declaredPacket("US-ASCII", "MOhm"), "MOhm"},
      {"GBK", declaredPacket("GBK", "M\xA6\xB8"), "M" + kOhm},
      {"gb2312", declaredPacket("gb2312", "M\xA6\xB8"), "M" + kOhm},
      {"CP936 with its euro sign",
       declaredPacket("CP936",
                      "\x80"
                      "1"),
       "\x80"
       "1"},
      {"UTF-16 with a byte-order mark",
       utf16le(declaredPacket("UTF-16", "@"), std::string("M\0\xA9\x03", 4)), "M" + kOhm},
      {"a byte-order mark alone means UTF-8",
       "\xEF\xBB\xBF" + packet(sixFields(), "", "<ROW No=\"1\" Unit=\"M\xCE\xA9\"/>"), "M" + kOhm},
      {"a character code page 936 cannot hold", declaredPacket("UTF-8", "\xE0\xB8\x81"), {}},
      {"not UTF-8 although declared so", declaredPacket("UTF-8", "M\xA6\xB8"), {}},
      {"a pair GBK does not define", declaredPacket("GBK", "\xA2\xA0"), {}},
      {"an encoding not known", declaredPacket("KOI8-R", "M"), {}},
      {"a declaration longer than 4 KiB",
       declaredPacket("UTF-8", "M\xCE\xA9").replace(5, 0, std::string(5000, ' ')), "M" + kOhm},
      {"windows-1252 is not known either", declaredPacket("windows-1252", "M"), {}},
  };
  // The 4 KiB case inserts 5000 blanks after <?xml, so the encoding name lies past the first 4096
  // bytes; its expected Unit shows the UTF-8 declaration is still applied.
  for (const auto& c : cases) {
    RecordTable t;
    EXPECT_EQ(loadXmlBytes(t, c.bytes), c.unit.has_value()) << c.what;
    if (!c.unit) continue;
    ASSERT_EQ(t.count(), 1u) << c.what;
    // text returns an optional, compared here with the expected bytes.
    EXPECT_EQ(t.text(0, Field::Unit), c.unit) << c.what;
    // Written back it declares nothing and keeps the code page 936 bytes.
    RecordTable back;
    ASSERT_TRUE(loadXmlBytes(back, xmlPacketBytes(t))) << c.what;
    EXPECT_EQ(records(back), records(t)) << c.what;
  }
}

// A failed packet tells the byte where it failed (counted from 0 in the input, rows read without
// expat included) and why.
TEST(XmlPacket, FailuresTellTheByteAndWhy) {
  // 20000 rows in the written form come before the bad one, so the reported offset lies far into
  // the input, among rows read without expat.
  std::string rows;
  for (int i = 0; i < 20000; ++i)
    rows += "<ROW RowState=\"4\" No=\"" + std::to_string(i) + "\" Value=\"v\"/>";
  const std::string bad =
      packet(sixFields(), "<PARAMS CHANGE_LOG=\"1 0 4\"/>", rows + "<ROW No=\"5x\"/>" + rows);
  // Cuts sixFields just before the I_Range field, leaving five fields; the failure is reported at
  // the ROWDATA start tag.
  const std::string noRange =
      packet(sixFields().substr(0, sixFields().find("<FIELD attrname=\"I_Range\"")), "", "");
  // For the bad Time and the zero byte, the offset is where </ROWDATA> stands in the same packet
  // with no rows, which is exactly where the single row begins; 100 zero bytes give expat's own
  // error text.
  const struct {
    std::string bytes, why;
  } cases[] = {
      {bad, "byte " + std::to_string(bad.find("<ROW No=\"5x\"")) + ": No is not a number"},
      {noRange, "byte " + std::to_string(noRange.find("<ROWDATA>")) + ": no field I_Range"},
      {packet(sixFields(), "", "<ROW Time=\"1\"/>"),
       "byte " + std::to_string(packet(sixFields(), "", "").find("</ROWDATA>")) +
           ": Time is not a time"},
      {"<TABLE/>", "byte 0: not a data packet"},
      {std::string(100, '\0'), "byte 0: not well-formed (invalid token)"},
      {packet(sixFields(), "", "<ROW No=\"1\" Value=\"a\0\"/>"s),
       "byte " + std::to_string(packet(sixFields(), "", "").find("</ROWDATA>")) +
           ": a zero byte in an attribute"},
  };
  for (const auto& c : cases) {
    RecordTable t;
    std::string why;
    // The last argument receives the failure text; false keeps the default reading rather than
    // expat alone.
    EXPECT_FALSE(loadXmlBytes(t, c.bytes, false, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

TEST(XmlPacket, HugeAttributeIsRefusedWithoutHoldingIt) {
  // 20 MB in one attribute: more than any packet's tag.
  std::string bytes = packet(sixFields(), "", "<ROW Value=\"");
  // The closing tags are cut off so the row's Value stays open, then 20u << 20 = 20971520 bytes of
  // x are appended and the row and packet closed.
  bytes.resize(bytes.size() - std::string("</ROWDATA></DATAPACKET>").size());
  bytes.append(20u << 20, 'x');
  bytes += "\"/></ROWDATA></DATAPACKET>";
  RecordTable t;
  EXPECT_FALSE(loadXmlBytes(t, bytes));
  // The refusal appends no row, not even a partial one.
  EXPECT_EQ(t.count(), 0u);
}

TEST(XmlPacket, LongChangeLogIsSkippedAcrossReadPieces) {
  // A change log of several read pieces, as a large logged table writes it.
  RecordTable t;
  // 300000 logged rows each add a CHANGE_LOG entry, enough to push ROWDATA past 2 MiB (size_t{2}
  // << 20 = 2097152 bytes).
  for (int i = 0; i < 300000; ++i) t.append(rec(i, 0, {"v", {}, {}, {}}), true);
  const std::string bytes = xmlPacketBytes(t);
  ASSERT_GT(bytes.find("<ROWDATA>"), size_t{2} << 20);
  RecordTable back;
  ASSERT_TRUE(loadXmlBytes(back, bytes));
  ASSERT_EQ(back.count(), t.count());
  // The last row's No and logged flag show that rows after the long log are read to the end, flags
  // included.
  EXPECT_EQ(back.no(299999), 299999);
  EXPECT_TRUE(back.isLogged(299999));
}

// A text in UTF-16 with its byte-order mark, the most significant byte of each unit first or last.
std::string utf16Bytes(const std::u16string& text, bool bigEndian) {
  // FE FF marks big-endian and FF FE little-endian; each 16-bit unit is then split into high and
  // low byte and written in that order.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  out.reserve(2 + text.size() * 2);
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// UTF-8 of characters below U+10000 as UTF-16 units.
std::u16string utf16Of(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  // Only the lead byte sets the length: below 0x80 one byte, below 0xE0 two, otherwise three; each
  // continuation byte gives six bits through & 0x3F. For example C2 80 gives (0x02 << 6) | 0x00 =
  // 0x80.
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const auto more = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]) & 0x3F; };
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if (b < 0xE0) {
      out += static_cast<char16_t>((b & 0x1F) << 6 | more(1));
      i += 2;
    } else {
      out += static_cast<char16_t>((b & 0x0F) << 12 | more(1) << 6 | more(2));
      i += 3;
    }
  }
  return out;
}

// A packet read from `bytes` handed over in pieces of the sizes given, in turn: the ends of
// pieces fall within the characters of a packet in UTF-16.
bool loadInPieces(RecordTable& out, std::string_view bytes, const std::vector<size_t>& sizes,
                  std::string* why = nullptr) {
  // rest is what has not yet been handed out, and next counts reads to pick sizes in turn.
  std::string_view rest = bytes;
  size_t next = 0;
  return readDataPacket(
      out,
      [&](char* buffer, size_t max) {
        // Each read hands out at most the next size, the buffer's max and what remains; once rest
        // is empty it returns 0.
        const size_t n = std::min({rest.size(), max, sizes[next++ % sizes.size()]});
        std::memcpy(buffer, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<ssize_t>(n);
      },
      [&] {
        // The second callback starts over at the first byte and the first size and reports
        // success, so a reader going back to the start sees the same pieces again.
        rest = bytes;
        next = 0;
        return true;
      },
      {.failure = why});
}

// A change log longer than the longest tag once in UTF-16 (two bytes a character): skipped as it
// is in UTF-8, in either byte order, whole or in pieces that end within characters, so that the
// packet loads exactly as its UTF-8 copy does. Expat alone would have to hold it.
TEST(XmlPacket, Utf16LongChangeLogLoadsAsTheUtf8Copy) {
  std::string log;
  // Entries of i 0 4 are appended until the log reaches 9 MiB (9 << 20 = 9437184 bytes), then the
  // trailing blank is removed; in UTF-16 that tag exceeds 18 MiB.
  for (int i = 1; log.size() < (size_t{9} << 20); ++i) log += std::to_string(i) + " 0 4 ";
  log.pop_back();
  std::string rows;
  // 300 rows, RowState on those that are no multiple of 3, with bytes beyond ASCII in every Unit
  // and V_Range and in some I_Range values.
  for (int i = 1; i <= 300; ++i)
    rows += "<ROW" + std::string(i % 3 ? " RowState=\"4\"" : "") + " No=\"" + std::to_string(i) +
            "\" Time=\"10:0" + std::to_string(i % 10) + ":01234\" Value=\"" +
            std::to_string(i * 7) + "\" Unit=\"" + (i % 2 ? "M\xCE\xA9" : "G\xCE\xA9") +
            "\" V_Range=\"IR:1000V 40G\xCE\xA9\" I_Range=\"" + (i % 5 ? "Timed" : "\xE5\x85\x86") +
            "\"/>";
  // The same packet text with only the declared encoding changed, so the UTF-8 load is the
  // reference for both UTF-16 loads.
  const auto declared = [&](const std::string& encoding) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + sixFields() +
           "</FIELDS><PARAMS CHANGE_LOG=\"" + log + "\"/></METADATA><ROWDATA>" + rows +
           "</ROWDATA></DATAPACKET>";
  };
  RecordTable utf8;
  ASSERT_TRUE(loadXmlBytes(utf8, declared("UTF-8")));
  ASSERT_EQ(utf8.count(), 300u);
  ASSERT_EQ(utf8.text(0, Field::Unit), "M" + kOhm);
  // The UTF-8 text becomes UTF-16 units, its declaration now naming UTF-16.
  const std::u16string text = utf16Of(declared("UTF-16"));
  for (const bool bigEndian : {false, true}) {
    const std::string bytes = utf16Bytes(text, bigEndian);
    SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
    {
      RecordTable t;
      std::string why;
      // Read by expat alone the same bytes fail, the only tag that long being PARAMS with its
      // change log.
      EXPECT_FALSE(loadXmlBytes(t, bytes, /*expatOnly=*/true, &why));
      EXPECT_TRUE(why.ends_with(": a tag longer than 16 MiB")) << why;
    }
    const struct {
      const char* what;
      std::vector<size_t> pieces;
    } ways[] = {
        {"whole", {kFileIoChunk}},
        {"in pieces of odd sizes", {4095, 1, 65'537, 3, 2}},
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(way.what);
      RecordTable t;
      std::string why;
      ASSERT_TRUE(loadInPieces(t, bytes, way.pieces, &why)) << why;
      EXPECT_EQ(records(t), records(utf8));
      // Logged flags must match the UTF-8 load row by row, not only the records.
      for (size_t r = 0; r < t.count(); ++r) EXPECT_EQ(t.isLogged(r), utf8.isLogged(r)) << r;
    }
  }
}

// The change log of a packet in a declared encoding is dropped only as far as it is a list of
// numbers: whatever else stands there, or around it, loads or fails as with expat reading every
// character. In UTF-8 and both orders of UTF-16, in pieces that end anywhere.
TEST(XmlPacket, ChangeLogInADeclaredEncodingIsReadAsExpatReadsIt) {
  // Two rows, the first logged and with a Unit beyond ASCII, follow the ROWDATA start tag.
  const std::u16string row = u"<ROW RowState=\"4\" No=\"7\" Unit=\"M\u03A9\"/><ROW No=\"8\"/>";
  // Builds the packet as UTF-16 text with params placed after FIELDS; utf16Of converts the
  // ASCII-only sixFields output.
  const auto packet16 = [&](const std::u16string& encoding, const std::u16string& params) {
    return u"<?xml version=\"1.0\" encoding=\"" + encoding +
           u"\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + utf16Of(sixFields()) +
           u"</FIELDS>" + params + u"</METADATA><ROWDATA>" + row + u"</ROWDATA></DATAPACKET>";
  };
  const struct {
    const char* what;
    std::u16string params;
  } cases[] = {
      {"a change log", u"<PARAMS CHANGE_LOG=\"1 0 4 2 0 4\"/>"},
      {"in single quotes", u"<PARAMS LCID='2052' CHANGE_LOG='1 0 4'/>"},
      {"CHANGE_LOG in a comment before", u"<!-- x CHANGE_LOG=\" --><PARAMS/>"},
      {"CHANGE_LOG in a processing instruction", u"<?kx CHANGE_LOG=\"?><PARAMS/>"},
      {"CHANGE_LOG in another attribute's value", u"<PARAMS LCID=' CHANGE_LOG=\"'/>"},
      {"CHANGE_LOG on another element", u"<PARAMS/><EXTRA CHANGE_LOG=\"&lt;\"/>"},
      {"CHANGE_LOG in a CDATA section", u"<PARAMS/><X><![CDATA[ CHANGE_LOG=\"]]></X>"},
      {"markup in the change log", u"<PARAMS CHANGE_LOG=\"1 <0\"/>"},
      {"a reference in the change log", u"<PARAMS CHANGE_LOG=\"1 &amp; 4\"/>"},
      {"a character beyond ASCII in it", u"<PARAMS CHANGE_LOG=\"1 \u03A9 4\"/>"},
      {"a lone surrogate in it", u"<PARAMS CHANGE_LOG=\"1 "s + char16_t(0xD800) + u" 4\"/>"},
      {"a zero in it", u"<PARAMS CHANGE_LOG=\"1 "s + char16_t(0) + u" 4\"/>"},
      {"a noncharacter in it", u"<PARAMS CHANGE_LOG=\"1 \uFFFE 4\"/>"},
      {"the change log unclosed", u"<PARAMS CHANGE_LOG=\"1 0 4 /></METADATA>"},
  };
  // One piece of kFileIoChunk bytes, single bytes, 3 and 2 in turn, and 7: most of these put piece
  // ends inside units.
  const std::vector<size_t> pieceSizes[] = {{kFileIoChunk}, {1}, {3, 2}, {7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const struct {
      const char* what;
      std::string bytes;
    } forms[] = {
        {"UTF-16LE", utf16Bytes(packet16(u"UTF-16", c.params), false)},
        {"UTF-16BE", utf16Bytes(packet16(u"UTF-16", c.params), true)},
    };
    for (const auto& form : forms) {
      SCOPED_TRACE(form.what);
      RecordTable expat;
      // Expat reading every character is the reference: each piece-wise load must match its
      // outcome and its records, whether it succeeds or fails.
      const bool expatOk = loadXmlBytes(expat, form.bytes, /*expatOnly=*/true);
      for (const auto& pieces : pieceSizes) {
        SCOPED_TRACE(pieces.front());
        RecordTable t;
        EXPECT_EQ(loadInPieces(t, form.bytes, pieces), expatOk);
        EXPECT_EQ(records(t), records(expat));
      }
    }
  }
  // In UTF-8, a byte that is no UTF-8 in the change log fails the packet as it does in expat.
  const std::string notUtf8 = declaredPacket("UTF-8", "M")
                                  .replace(declaredPacket("UTF-8", "M").find("</METADATA>"), 0,
                                           "<PARAMS CHANGE_LOG=\"1 \xFF 4\"/>");
  RecordTable expat, t;
  EXPECT_FALSE(loadXmlBytes(expat, notUtf8, /*expatOnly=*/true));
  // The default load must fail as expat alone does.
  EXPECT_FALSE(loadXmlBytes(t, notUtf8));
}

}  // namespace
}  // namespace kx
