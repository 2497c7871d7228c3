/*
 * Checks the JSON form of the desktop records in three ways: the exact text each writer produces,
 * round trips through the matching reader, and the messages readers give for bad input. A last
 * test checks the pretty-printed app list. read_text parses a literal, runs a reader on it and
 * reduces the result to "ok" or the error message, so one table can mix record types.
 */
#include "desktop/records.h"

#include <gtest/gtest.h>

namespace mvd::desktop {
namespace {

using Json = base::Json;

// Taking a plain function pointer lets T be deduced from the reader's return type; Json::parse is
// only handed well-formed text here.
template <class T>
std::string read_text(base::Result<T> (*reader)(const Json&), std::string_view text) {
  auto read = reader(Json::parse(text));
  return read ? "ok" : read.error().message;
}

// Wraps base::from_json<Rect> in the reader signature that read_text expects.
base::Result<Rect> rect_from_value(const Json& value) { return base::from_json<Rect>(value); }

TEST(Records, WrittenSortedAndReadBack) {
  const Element element{7, "edit", "Name", "", "", std::nullopt, true, false, Rect{-1920, 0, 10, 20}, "Main"};
  // Keys come out sorted. The two empty strings and the unset optional are left out entirely, the
  // negative x is written as is, and the element reads back equal.
  EXPECT_EQ(element_to_value(element).dump(),
            R"({"bounds":{"height":20,"width":10,"x":-1920,"y":0},"enabled":false,"id":7,"name":"Name","role":"edit","visible":true,"window":"Main"})");
  EXPECT_EQ(*element_from_value(element_to_value(element)), element);

  Node root{"window", "Main"};
  // The child sets only checked ("mixed") and disabled (false). Its empty children list and unset
  // fields are absent from the dump.
  root.children.push_back(Node{"checkbox", std::nullopt, std::nullopt, std::nullopt, "mixed", false});
  EXPECT_EQ(node_to_value(root).dump(),
            R"({"children":[{"checked":"mixed","disabled":false,"role":"checkbox"}],"name":"Main","role":"window"})");
  EXPECT_EQ(*node_from_value(node_to_value(root)), root);

  const Hello hello{1, "1.0.0", 2, "PC01\\alice", true, Rect{0, 0, 1920, 1080}};
  EXPECT_EQ(*hello_from_value(hello_to_value(hello)), hello);
  const Image image{"AAAA", "image/png", 1, 2};
  EXPECT_EQ(*image_from_value(image_to_value(image)), image);
  // A default Rect{} round trips like a filled one.
  const std::vector<Window> windows{{"A", 1, "a.exe", Rect{}}, {"B", 2, "b.exe", Rect{1, 2, 3, 4}}};
  EXPECT_EQ(*windows_from_value(windows_to_value(windows)), windows);
  const std::vector<App> apps{{"paint", "Paint", {}, "exe", "C:\\paint.exe"}};
  // Unlike node children, an empty alias list is still written as [], and the backslash in target
  // is escaped in the JSON text.
  EXPECT_EQ(apps_to_value(apps).dump(), R"([{"aliases":[],"kind":"exe","name":"paint","target":"C:\\paint.exe","title":"Paint"}])");
  EXPECT_EQ(*apps_from_value(apps_to_value(apps)), apps);
}

TEST(Records, ReaderFaults) {
  struct Case {
    std::string want;
    std::string got;
  };
  // Messages prefix the path of the faulty field ("x: ", or "[0]: " for the first array item) and
  // report missing fields by name. Integers are checked against the i32 or u32 range instead of
  // being narrowed, so 2147483648 and -1 fail. A float such as 10.0 is refused even though it is
  // whole. Null is accepted for an element's value and a node's disabled, but not for automationId
  // or children, and a plain text answer must be a JSON string.
  const Case cases[] = {
      {"ok", read_text(&element_from_value,
                       R"({"id":1,"role":"r","name":"n","visible":true,"enabled":true,"bounds":{"x":0,"y":0,"width":1,"height":1},"window":"w","value":null})")},
      {"missing field `window`",
       read_text(&element_from_value,
                 R"({"id":1,"role":"r","name":"n","visible":true,"enabled":true,"bounds":{"x":0,"y":0,"width":1,"height":1}})")},
      {"automationId: invalid type: null, expected a string",
       read_text(&element_from_value,
                 R"({"id":1,"role":"r","name":"n","automationId":null,"visible":true,"enabled":true,"bounds":{"x":0,"y":0,"width":1,"height":1},"window":"w"})")},
      {"invalid type: boolean `true`, expected struct Element", read_text(&element_from_value, "true")},
      {"x: invalid type: floating point `10.0`, expected i32",
       read_text(&rect_from_value, R"({"x":10.0,"y":0,"width":1,"height":1})")},
      {"width: invalid value: integer `2147483648`, expected i32",
       read_text(&rect_from_value, R"({"x":0,"y":0,"width":2147483648,"height":1})")},
      {"process_id: invalid value: integer `-1`, expected u32",
       read_text(&desktop_window_from_value, R"({"title":"t","process_id":-1,"process":"p","bounds":{"x":0,"y":0,"width":1,"height":1}})")},
      {"missing field `process_id`",
       read_text(&desktop_window_from_value, R"({"title":"t","process":"p","bounds":{"x":0,"y":0,"width":1,"height":1}})")},
      {"[0]: missing field `aliases`", read_text(&apps_from_value, R"([{"name":"a","title":"A","kind":"exe","target":"t"}])")},
      {"ok", read_text(&node_from_value, R"({"role":"r","disabled":null})")},
      {"children: invalid type: null, expected a sequence", read_text(&node_from_value, R"({"role":"r","children":null})")},
      {"invalid type: integer `5`, expected a string", read_text(&text_from_value, "5")},
      {"invalid type: null, expected a string", read_text(&text_from_value, "null")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Records, AppsPrettyForTheJsonOption) {
  // An empty list prints as "[]" with no line breaks.
  EXPECT_EQ(write_apps_json_pretty({}), "[]");
  // Output is indented two spaces per level and keeps the field order name, title, aliases, kind,
  // target rather than the sorted order apps_to_value gives; an empty alias list stays "[]" on one
  // line.
  EXPECT_EQ(write_apps_json_pretty({App{"paint", "Paint", {"mspaint", "paint"}, "exe", "C:\\p.exe"},
                                    App{"notes", "Notes", {}, "packaged", "Ex.Notes_1!App"}}),
            "[\n"
            "  {\n"
            "    \"name\": \"paint\",\n"
            "    \"title\": \"Paint\",\n"
            "    \"aliases\": [\n"
            "      \"mspaint\",\n"
            "      \"paint\"\n"
            "    ],\n"
            "    \"kind\": \"exe\",\n"
            "    \"target\": \"C:\\\\p.exe\"\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"notes\",\n"
            "    \"title\": \"Notes\",\n"
            "    \"aliases\": [],\n"
            "    \"kind\": \"packaged\",\n"
            "    \"target\": \"Ex.Notes_1!App\"\n"
            "  }\n"
            "]");
}

}  // namespace
}  // namespace mvd::desktop
