#include "usage/srum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scratch_dir.h"
#include "usage/memory_ese.h"

namespace mvd::usage {
namespace {

using testing::le;

std::string describe(const ColumnValue& value) {
  struct {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(std::int64_t i) const { return "int " + std::to_string(i); }
    std::string operator()(double f) const { return "float " + std::to_string(f); }
    std::string operator()(DateTime d) const { return "date " + std::to_string(d.days); }
    std::string operator()(const std::string& s) const { return "text " + s; }
    std::string operator()(const Binary& b) const { return "binary " + std::to_string(b.bytes.size()); }
  } visit;
  return std::visit(visit, value);
}

TEST(SrumValues, DecodeByColumnType) {
  struct Case {
    std::string bytes;
    std::uint32_t type;
    std::string_view want;
  };
  const Case cases[] = {
      {"", kEseLong, "null"},
      {"", 9, "null"},
      {"\x02", kEseBit, "int 1"},
      {std::string(1, '\0'), kEseBit, "int 0"},
      {"\xff", kEseUnsignedByte, "int 255"},
      {le<std::int16_t>(-2), kEseShort, "int -2"},
      {"\x01", kEseShort, "binary 1"},
      {le<std::int32_t>(-7), kEseLong, "int -7"},
      {le<std::int64_t>(-9), kEseCurrency, "int -9"},
      {le<float>(1.5f), kEseSingle, "float 1.500000"},
      {le<double>(2.25), kEseDouble, "float 2.250000"},
      {le<double>(25569.5), kEseDateTime, "date 25569.500000"},
      {"abc", kEseText, "text abc"},
      {le<std::uint32_t>(4000000000u), kEseUnsignedLong, "int 4000000000"},
      {le<std::int64_t>(-1), kEseLongLong, "int -1"},
      {le<std::uint16_t>(65535), kEseUnsignedShort, "int 65535"},
      {le<std::uint64_t>(~0ull), kEseUnsignedLongLong, "int -1"},
      {"0123456789abcdef", 16, "binary 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(decode_column_value(c.bytes, c.type)), c.want) << c.type;
}

TEST(SrumValues, TextIsUtf8WhenOddOrShortElseUtf16) {
  EXPECT_EQ(decode_column_text("Notes"), "Notes");  // 5 bytes
  EXPECT_EQ(decode_column_text(testing::utf16(u"Notes")), "Notes");  // 10 bytes: five units
  EXPECT_EQ(decode_column_text(testing::utf16(u"ab") + std::string(4, '\0')), "ab");
  EXPECT_EQ(decode_column_text(std::string("\x00\xd8", 2)), "\xef\xbf\xbd");  // an unpaired surrogate
  EXPECT_EQ(unix_seconds(DateTime{25570}), 86400);
}

TEST(SrumRead, TakesTheRowsItCanAndSkipsTheRest) {
  testing::MemoryEngine engine;
  testing::add_srum_tables(engine);
  testing::add_app(engine, 1, u"C:\\Tools\\old.exe");
  testing::add_app(engine, 1, u"C:\\Tools\\Notes\\NOTES.EXE");  // the later text wins
  testing::add_app(engine, 2, u"S-1-5-21", 3);                  // an account, not an app
  engine.tables[std::string(kIdMapTable)].rows.push_back({{1, le<std::uint8_t>(0)}, {2, le<std::int32_t>(5)},
                                                          {3, "edit1.exe"}});  // odd length: UTF-8
  testing::add_usage(engine, 1733990500, 1, 100, 30);
  testing::add_usage(engine, 1733990600, 1, 50, std::nullopt);
  testing::add_usage(engine, 1733990600, 2, 50, 50);
  testing::add_usage(engine, 1733990600, 5, 7, 7);
  testing::add_usage(engine, 1733990600, 9, 7, 7);

  testing::MemoryDatabase database(engine);
  auto rows = read_srum_rows(database);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].app_id, "C:\\Tools\\Notes\\NOTES.EXE");
  EXPECT_EQ((*rows)[0].user_input_s, 30);
  EXPECT_DOUBLE_EQ((*rows)[0].time, 1733990500);
  EXPECT_EQ((*rows)[1].user_input_s, std::nullopt);
  EXPECT_EQ((*rows)[2].app_id, "edit1.exe");

  // A time stamp stored as a plain number is no time.
  engine.tables[std::string(kAppTimelineTable)].columns[0].type = kEseLongLong;
  EXPECT_TRUE(read_srum_rows(database).value().empty());
}

TEST(SrumRead, NamesWhatATableLacks) {
  struct Case {
    std::string_view table, drop, want;
  };
  const Case cases[] = {
      {kIdMapTable, "IdBlob", "SruDbIdMapTable lacks IdIndex, IdType or IdBlob"},
      {kAppTimelineTable, "InFocusS", "{5C8CF1C7-7257-4F13-B223-970EF5939312} lacks TimeStamp, AppId or InFocusS"},
      {kAppTimelineTable, "UserInputS", "{5C8CF1C7-7257-4F13-B223-970EF5939312} lacks UserInputS"},
      {kIdMapTable, "", "JetOpenTable SruDbIdMapTable: JET error -1305"},
  };
  for (const auto& c : cases) {
    testing::MemoryEngine engine;
    testing::add_srum_tables(engine);
    if (c.drop.empty()) {
      engine.tables.erase(engine.tables.find(c.table));
    } else {
      std::erase_if(engine.tables.find(c.table)->second.columns, [&](auto& column) { return column.name == c.drop; });
    }
    testing::MemoryDatabase database(engine);
    auto rows = read_srum_rows(database);
    ASSERT_FALSE(rows) << c.want;
    EXPECT_EQ(rows.error().message, c.want);
  }
}

// A stand-in for the copy tool: a shell script at an absolute path.
std::filesystem::path write_tool(const std::filesystem::path& dir, std::string_view body) {
  const auto path = dir / "esentutl";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

constexpr std::string_view kCopyingTool = R"(
case "$1" in
  /y) case "$2" in *SRU01.log) echo "log busy"; exit 5;; esac; cp "$2" "$4" ;;
  /r) echo "recovered" > "$5/recovered" ;;
esac)";

TEST(SrumCopy, CopiesTheSruFilesAndSaysWhenTheDatabaseIsMissing) {
  mvd::testing::ScratchDir dir;
  const auto source = dir.path() / "sru";
  std::filesystem::create_directories(source);
  std::ofstream(source / "SRU01.log") << "log";
  std::ofstream(source / "SRUtmp.log") << "tmp";
  std::ofstream(source / "other.dat") << "x";
  SrumPlace place{source, write_tool(dir.path(), kCopyingTool), nullptr};

  auto missing = copy_srum_database(place, dir.path() / "work");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, source.string() + " holds no SRUDB.dat");

  std::ofstream(source / "SRUDB.dat") << "db";
  auto copied = copy_srum_database(place, dir.path() / "work");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(*copied, dir.path() / "work" / "SRUDB.dat");
  // The copy holds the machine's usage: its folder is the service's alone.
  EXPECT_EQ(std::filesystem::status(dir.path() / "work").permissions(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "work" / "SRUtmp.log"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "work" / "SRU01.log"));  // its failure is only logged
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "work" / "other.dat"));
}

TEST(SrumCopy, ToolFailuresCarryTheirOutputAndTheLocalSystemHint) {
  mvd::testing::ScratchDir dir;
  const auto tool = write_tool(dir.path(), R"(echo "  Operation terminated with error -1032 (JET_errFileAccessDenied)  "; exit 3)");
  auto denied = run_esentutl(tool, {"/y", "a b", "/d", "c"});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message,
            "esentutl /y a b /d c: exit code: 3 \u2014 the live database can only be copied as LocalSystem\n"
            "Operation terminated with error -1032 (JET_errFileAccessDenied)");

  const auto plain = write_tool(dir.path(), "echo nope; exit 1");
  EXPECT_EQ(run_esentutl(plain, {"/y"}).error().message, "esentutl /y: exit code: 1\nnope");
  EXPECT_TRUE(run_esentutl(write_tool(dir.path(), "exit 0"), {}));
  EXPECT_EQ(run_esentutl("esentutl", {}).error().message, "esentutl: esentutl is not an absolute path");
}

TEST(SrumCopy, AnUnreadableCopyIsRecoveredOnce) {
  mvd::testing::ScratchDir dir;
  const auto work = dir.path() / "work";
  std::filesystem::create_directories(work);
  testing::MemoryEngine engine;
  testing::add_srum_tables(engine);
  const auto matchers = compile_product_matchers({}, Unmapped::bucket).value();
  SrumPlace place{dir.path(), write_tool(dir.path(), kCopyingTool), &engine};

  engine.failures_left = 1;
  auto recovered = read_srum_app_timeline(place, work / "SRUDB.dat", work, matchers);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_TRUE(std::filesystem::exists(work / "recovered"));
  EXPECT_EQ(engine.opens, 2);

  engine.failures_left = 2;
  auto failed = read_srum_app_timeline(place, work / "SRUDB.dat", work, matchers);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "after recovery (first attempt: JetAttachDatabase: JET error -1206)");

  engine.failures_left = 1;
  place.tool = write_tool(dir.path(), "echo broken; exit 2");
  EXPECT_EQ(read_srum_app_timeline(place, work / "SRUDB.dat", work, matchers).error().message,
            "esentutl /r SRU /i /l " + work.string() + " /s " + work.string() + " /d " + work.string() +
                ": exit code: 2\nbroken");
}

TEST(SrumEngine, RefusesFilesThatAreNoDatabase) {
  mvd::testing::ScratchDir dir;
  auto engine = platform::machine_ese_engine();
  EXPECT_EQ(engine->open(dir.path() / "SRUDB.dat", dir.path()).error().message, "JetAttachDatabase: JET error -1811");
  for (const std::string& bytes : {std::string(), std::string("not a database"), std::string(8192, '\xef')}) {
    std::ofstream(dir.path() / "SRUDB.dat", std::ios::binary) << bytes;
    auto opened = engine->open(dir.path() / "SRUDB.dat", dir.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "JetAttachDatabase: JET error -1206");
  }
}

}  // namespace
}  // namespace mvd::usage
