// wardenix-inspect packet FILE, run as administrators run it, on packets
// written by the test packet writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "dataset/packet_budget.h"
#include "tests/app/inspect/inspect_run.h"
#include "tests/dataset/packet_writer.h"
#include "tests/support/temp_dir.h"

namespace wardenix {
namespace {

using namespace test;

// The copy keeps every character the view holds, embedded NULs included, as long as the view was
// built with an explicit length.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

using testing::join;
using testing::native_path;
using testing::RunResult;

// Each test runs the wardenix-inspect program in a fresh temporary directory and checks its exit
// status and its output.
class InspectCommand : public ::testing::Test {
 protected:
  // dir_ caches the path of temp_, which is constructed before SetUp runs.
  void SetUp() override { dir_ = temp_.path(); }

  // Writing the same name again replaces the file. The stream is closed before the path is
  // returned, so the program started afterward sees every byte.
  std::string write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  RunResult run(const std::string& arguments) { return testing::run_inspect(dir_, arguments); }

  // The path is quoted so that a space in the temporary path stays inside one argument.
  RunResult inspect(const Bytes& packet) { return run(join({"packet \"", write("packet.bin", packet), "\""})); }

  testing::TempDir temp_;
  std::filesystem::path dir_;
};

TEST_F(InspectCommand, AcceptedPacketAsJson) {
  // Written as "id" with attributes 0x4, this column comes back named id_1 with attributes 6,
  // because its name clashes with "ID" when case is ignored.
  ColumnSpec autoinc = column("id", 1, 2);
  autoinc.attributes = 0x4;
  autoinc.options = {text_option("SUBTYPE", "Autoinc")};
  // A 40-character name comes back whole.
  const std::string long_name(40, 'L');
  ColumnSpec long_named = column(long_name, 1, 4);
  long_named.attributes = 0x1;
  long_named.options = {text_option("FIELDNAME", long_name)};
  TableSpec table{
      {column("ID", 1, 4), column("Name", 9, 2, kVarying), column("CODE", 9, 6), column("PRICE", 4, 8),
       column("RATE", 27, 4), column("BIG", 2, 8), column("OK", 3, 2), column("DAY", 6, 4),
       column("WIDE", 10, 2, kVarying), column("RAW", 11, 4, kVarying), column("AMOUNT", 5, 0x0802),
       column("X80", 4, 10), autoinc, long_named,
       struct_column("PT", {column("PX", 1, 1), column("PY", 1, 1)}),
       array_column("ARR", 2, column("E", 1, 1)), nested_column("LINES", {column("QTY", 1, 2)})},
      {bool_option("DISABLE_EDITS", true), bool_option("NO_RESET_CALL", false),
       int_option("LCID", 1033), text_option("TITLE", "x"),
       {"RATIO", type_word(4, 8), f64(0.5)},
       {"LIST", type_word(1, 1, kArrayBit), Bytes{1, 0, 0, 0, 9}},
       int_option("lcid", 7)}};
  // Each struct and array head takes a position of its own next to its members: 14 plain columns,
  // PT and its 2 members, ARR and its 2 elements, and LINES give 21.
  const std::size_t positions = positions_of(table.columns);
  ASSERT_EQ(positions, 21u);
  // BCD holds the bytes 1 to 18 for AMOUNT and EXTENDED holds 0 to 9 for X80; both print as hex
  // text. AMOUNT's size 0x0802 prints as 2050.
  Bytes bcd;
  for (std::uint8_t i = 1; i <= 18; ++i) bcd.push_back(i);
  Bytes extended;
  for (std::uint8_t i = 0; i < 10; ++i) extended.push_back(i);
  PacketWriter w(table);
  // CODE is fixed at 6 bytes. The std::string is built with an explicit length so the four NULs
  // are kept, and they are dropped again in the output "AB".
  w.begin_row(positions).value(le(1, 4)).varying(2, "Gr\xC3\xBC\xC3\x9F" "e").value(bytes_of(std::string("AB\0\0\0\0", 6)));
  // Eight all-ones bytes in BIG print as 18446744073709551615, while two all-ones bytes in OK
  // print as -1.
  w.value(f64(2.5)).value(f64(0.25)).value(le(~0ull, 8)).value(le(0xFFFF, 2)).value(le(738000, 4));
  w.varying(2, utf16le(u"\u03A9k")).varying(4, Bytes{0x00, 0xFF}).value(bcd).value(extended);
  // PT and ARR get empty() and PY gets blank(); all three print as null.
  w.value(le(7, 2)).value(le(5, 4)).empty().value(le(1, 1)).blank().empty().value(le(3, 1)).value(le(4, 1));
  // LINES holds two nested rows of one position each; the blank second row prints as [null].
  w.nested(2);
  w.begin_row(1).value(le(10, 2)).end_row();
  w.begin_row(1).blank().end_row();
  w.end_row();
  // The second row sets only ID. The 19 blanks and the empty nested set fill the other 20
  // positions, and the nested set prints as [].
  w.begin_row(positions).value(le(2, 4));
  for (int i = 1; i < 20; ++i) w.blank();
  w.nested(0).end_row();

  const auto result = inspect(w.finish());
  EXPECT_EQ(result.exit_code, 0);
  // The later "lcid" option does not replace LCID's 1033, and the LIST option is left out of
  // table_options. DISABLE_EDITS also shows up as doDisableEdits.
  const std::string expected = join({
      R"({"columns":[{"name":"ID","type":1,"size":4,"attributes":0},)"
      R"({"name":"Name","type":9,"size":2,"attributes":0},{"name":"CODE","type":9,"size":6,"attributes":0},)"
      R"({"name":"PRICE","type":4,"size":8,"attributes":0},{"name":"RATE","type":27,"size":4,"attributes":0},)"
      R"({"name":"BIG","type":2,"size":8,"attributes":0},{"name":"OK","type":3,"size":2,"attributes":0},)"
      R"({"name":"DAY","type":6,"size":4,"attributes":0},{"name":"WIDE","type":10,"size":2,"attributes":0},)"
      R"({"name":"RAW","type":11,"size":4,"attributes":0},{"name":"AMOUNT","type":5,"size":2050,"attributes":0},)"
      R"({"name":"X80","type":4,"size":10,"attributes":0},{"name":"id_1","type":1,"size":2,"attributes":6},)"
      R"({"name":")", long_name, R"(","type":1,"size":4,"attributes":1},)"
      R"({"name":"PT","type":12,"size":2,"attributes":0},{"name":"PX","type":1,"size":1,"attributes":0},)"
      R"({"name":"PY","type":1,"size":1,"attributes":0},{"name":"ARR","type":13,"size":2,"attributes":0},)"
      R"({"name":"E","type":1,"size":1,"attributes":0},)"
      R"({"name":"LINES","type":14,"size":1,"attributes":0,"columns":[{"name":"QTY","type":1,"size":2,"attributes":0}]}],)"
      R"("rows":[[1,"Grüße","AB",2.5,0.25,18446744073709551615,-1,738000,"Ωk","00ff",)"
      R"("0102030405060708090a0b0c0d0e0f101112","00010203040506070809",7,5,null,1,null,null,3,4,[[10],[null]]],)"
      R"([2,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,[]]],)"
      R"("dataset_options":{"doDisableEdits":true,"doDisableInserts":false,"doDisableDeletes":false,"doNoResetCall":false},)"
      R"("table_options":{"DISABLE_EDITS":true,"NO_RESET_CALL":false,"LCID":1033,"TITLE":"x","RATIO":0.5}})"
      "\n"});
  EXPECT_EQ(result.out, expected);
}

TEST_F(InspectCommand, XmlPacket) {
  // An XML packet with a byte-order mark: "id" clashes with "ID" and becomes id_1, required="true"
  // gives attributes 4, the absent id reads as null, and DISABLE_DELETES sets doDisableDeletes.
  const auto result = inspect(bytes_of(
      "\xEF\xBB\xBF<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"id\" fieldtype=\"string\" required=\"true\"/></FIELDS>"
      "<PARAMS DISABLE_DELETES=\"TRUE\"/></METADATA>"
      "<ROWDATA><ROW ID=\"-3\"/></ROWDATA></DATAPACKET>"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            R"({"columns":[{"name":"ID","type":1,"size":4,"attributes":0},)"
            R"({"name":"id_1","type":9,"size":2,"attributes":4}],"rows":[[-3,null]],)"
            R"("dataset_options":{"doDisableEdits":false,"doDisableInserts":false,"doDisableDeletes":true,"doNoResetCall":false},)"
            R"("table_options":{"DISABLE_DELETES":true}})"
            "\n");
}

// A rejected packet exits with 1 and prints its error as JSON on standard output, not standard
// error.
TEST_F(InspectCommand, RejectedPackets) {
  // With flags 0 the writer leaves out the metadata, which gives error 16387.
  HeaderSpec no_metadata;
  no_metadata.flags = 0;
  const struct {
    Bytes packet;
    const char* json;
  } cases[] = {
      {Bytes{}, R"({"error":{"class":"EDatabaseError","code":null,"message":"Invalid data packet"}})"},
      {Bytes(21, 'A'), R"({"error":{"class":"EDatabaseError","code":null,"message":"Invalid data packet"}})"},
      {Bytes(22, 'A'), R"({"error":{"class":"EDBClient","code":16389,"message":"Mismatch in datapacket."}})"},
      {PacketWriter(TableSpec{{column("A", 1, 4)}, {}}, no_metadata).finish(),
       R"({"error":{"class":"EDBClient","code":16387,"message":"Datapacket contains no meta data."}})"},
      {PacketWriter(TableSpec{{column("", 1, 4)}, {}}).finish(),
       R"({"error":{"class":"EDBClient","code":10038,"message":"Field name can't be null, datapacket may be corrupted"}})"},
  };
  for (const auto& c : cases) {
    const auto result = inspect(c.packet);
    EXPECT_EQ(result.exit_code, 1) << c.json;
    EXPECT_EQ(result.out, join({c.json, "\n"}));
  }
}

// A packet followed by other bytes reads as the packet alone; the bytes after
// it are not even read (a file may be far larger than its packet).
TEST_F(InspectCommand, OnlyThePacketIsRead) {
  PacketWriter w(TableSpec{{column("A", 1, 4)}, {}});
  w.begin_row(1).value(le(7, 4)).end_row();
  const Bytes packet = w.finish();
  const auto alone = inspect(packet);
  ASSERT_EQ(alone.exit_code, 0);
  const Bytes xml = bytes_of(R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS>)"
                             R"(</METADATA><ROWDATA><ROW A="7"/></ROWDATA></DATAPACKET>)");
  // A document shorter than the least the dataset takes for a packet is
  // judged with the bytes after it, as when the file is read whole.
  const Bytes short_document = bytes_of("<ROWDATA/>");
  // Each payload has zeros written after it: the binary packet and the XML packet both read as the
  // same single row, while the short document is read together with its zeros and has no metadata.
  for (const auto& [first, expected] : {std::pair{packet, alone.out}, std::pair{xml, alone.out},
                                        std::pair{short_document, std::string(R"({"error":{"class":"EDBClient",)"
                                                                              R"("code":16387,"message":)"
                                                                              R"("Datapacket contains no meta data."}})"
                                                                              "\n")}}) {
    const std::string path = write("tail.bin", first);
    // Shifting by 20 multiplies by 1,048,576, so the file is 24 MiB. The packet cases exit with 0,
    // so a file of this size passes the size check.
    std::filesystem::resize_file(path, std::uintmax_t{24} << 20);  // zeros, mostly not stored
    const auto result = run(join({"packet \"", path, "\""}));
    // The status is derived from the output expected: 0 for the single row, 1 for the error.
    EXPECT_EQ(result.exit_code, expected == alone.out ? 0 : 1);
    EXPECT_EQ(result.out, expected);
  }
}

// What is no regular file, or is larger than the largest packet, is refused
// before anything is read from it.
TEST_F(InspectCommand, RefusesWhatIsNoPacketFile) {
  // The temporary directory itself is the first path that is no regular file.
  std::vector<std::string> paths = {dir_.string()};
  const std::string too_large = write("large.bin", Bytes{'<'});
  // One byte more than the largest packet allowed.
  std::filesystem::resize_file(too_large, kMaxPacketBytes + 1);
  paths.push_back(too_large);
#ifndef _WIN32
  // Opening a FIFO for reading would wait for a writer for good.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
#endif
  for (const auto& path : paths) {
    const auto result = run(join({"packet \"", path, "\""}));
    // These refusals exit with 2, not 1 as a rejected packet does, print nothing on standard
    // output, and name the path on standard error.
    EXPECT_EQ(result.exit_code, 2) << path;
    EXPECT_EQ(result.out, "") << path;
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
  }
  // At exactly kMaxPacketBytes the file is read, so the limit is inclusive; a '<' followed by
  // zeros is then no packet.
  std::filesystem::resize_file(too_large, kMaxPacketBytes);
  EXPECT_EQ(run(join({"packet \"", too_large, "\""})).exit_code, 1);  // read, and no packet
}

TEST_F(InspectCommand, HelpNamesTheLargestPacket) {
  const auto result = run("--help");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("packet FILE"), std::string::npos);
  EXPECT_NE(result.out.find("32 MiB"), std::string::npos);
}

TEST_F(InspectCommand, VersionIsTheProjectVersion) {
  const auto result = run("--version");
  EXPECT_EQ(result.exit_code, 0);
  // WARDENIX_VERSION_TEXT is a macro supplied to the test build.
  EXPECT_EQ(result.out, std::string("wardenix-inspect ") + WARDENIX_VERSION_TEXT + "\n");
  // Anything after --version is a usage error.
  EXPECT_EQ(run("--version extra").exit_code, 2);
}

TEST_F(InspectCommand, UsageAndUnreadableFiles) {
  // No command, packet without FILE, and the unknown command "rows" all exit with 2. A file that
  // does not exist also exits with 2 and prints nothing, unlike a packet that is rejected.
  EXPECT_EQ(run("").exit_code, 2);
  EXPECT_EQ(run("packet").exit_code, 2);
  EXPECT_EQ(run(join({"rows \"", write("p.bin", Bytes(30, 0)), "\""})).exit_code, 2);
  const auto missing = run(join({"packet \"", (dir_ / "missing.bin").string(), "\""}));
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
}

// config: the exit status tells a script whether the watchdog can use its
// rez.ini. Only numeric hosts here, which resolve without asking anyone.
TEST_F(InspectCommand, ConfigExitStatus) {
  struct Case {
    const char* name;
    const char* ini;
    const char* options;
    int exit_code;
    const char* printed;
  };
  const Case cases[] = {
      {"usable", "[REZ]\nIPDS=127.0.0.1\nPORTADS=3063\n", "", 0, "PORTADS:  \"3063\" (line 3)"},
      {"bad port", "[REZ]\nIPDS=127.0.0.1\nPORTADS=abc\n", "", 1, "is not a port"},
      {"as JSON", "[REZ]\nIPDS=127.0.0.1\nPORTADS=0\n", " --json", 1, R"("usable":false)"},
  };
  for (const auto& c : cases) {
    // rez.ini is rewritten in the test directory for each case, replacing the one before.
    write("rez.ini", Bytes(c.ini, c.ini + std::strlen(c.ini)));
    // config is given the folder, not the file, and reads the rez.ini inside it.
    const auto result = run(join({"config \"", native_path(dir_.string()), "\"", c.options}));
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ": " << result.err;
    EXPECT_NE(result.out.find(c.printed), std::string::npos) << c.name << ": " << result.out;
  }
  // A second folder or an unknown option is a usage error.
  EXPECT_EQ(run("config a b").exit_code, 2);
  EXPECT_EQ(run("config --verbose").exit_code, 2);
}

}  // namespace
}  // namespace wardenix
