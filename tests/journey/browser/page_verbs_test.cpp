// The page verbs against a real browser on pages served by the test.

#include <fmt/format.h>

#include "journey/browser/page_fixture.h"
#include "journey/page/values.h"

namespace mvd::journey::test {
namespace {

using base::Json;

// Each part of this page serves a case below: the "old" value shows that fill replaces text, the
// change listener retitles the page to "changed", the keydown listener logs each key with "+ctrl"
// when Control is held, the open shadow root separates pierce from css, and the hidden and
// collapsed buttons test visibility.
const char* kForm = R"HTML(<!doctype html><html><head><title>Form</title></head><body>
<h1>Sign in</h1>
<label for="user">User name</label><input id="user" value="old">
<label for="ro">Fixed</label><input id="ro" readonly value="x">
<input id="secret" type="password" value="hunter2">
<select id="pick"><option value="a">A</option><option value="b">B</option></select>
<div id="editable" contenteditable="true">edit me</div>
<button id="go" onclick="document.getElementById('out').textContent = 'clicked ' + (++window.clicks)">Go</button>
<button id="hidden" style="display:none">Go</button>
<button style="visibility:collapse">Collapsed</button>
<div id="out"></div>
<div id="keys"></div>
<p>  Spread   out
   text </p>
<div id="host"></div>
<a href="/next">Next page</a>
<button id="labelled"><span>Save draft</span></button>
<div id="long">LONGTEXT</div>
<script>
window.clicks = 0;
document.getElementById('user').addEventListener('change', () => document.title = 'changed');
document.addEventListener('keydown', (e) => {
  document.getElementById('keys').textContent += e.key + (e.ctrlKey ? '+ctrl' : '') + ';';
});
document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML = '<span class="inner">shadow text</span>';
</script>
</body></html>)HTML";

class PageVerbs : public PageTest {
 protected:
  // Both pages under /dir exist so that a relative navigation from page.html has a real sibling to
  // land on.
  void SetUp() override {
    site_.page("/form", kForm);
    site_.page("/next", "<!doctype html><title>Next</title><p>second page</p>");
    site_.page("/dir/page.html", "<!doctype html><title>dir page</title>");
    site_.page("/dir/next.html", "<!doctype html><title>dir next</title>");
    std::string form = kForm;
    std::string words;
    // Each "word\n  " collapses to "word ", so 60 of them give 299 characters of text, well past
    // the 200 that a description keeps.
    for (int i = 0; i < 60; ++i) words += "word\n  ";
    // 8 is the length of "LONGTEXT", so the whole placeholder is replaced.
    form.replace(form.find("LONGTEXT"), 8, words);
    site_.page("/form", form);
    // The allowed hosts come from the form's own URL. A failed navigation stops the test here,
    // before any case runs on a blank page.
    open(build_allowed_hosts(site_.url("/form"), {}));
    auto navigated = run(page_->navigate(site_.url("/form")));
    ASSERT_TRUE(navigated) << describe(navigated.error());
  }
  // A failed parse or lookup is recorded as a test failure, and the result is then empty. A lookup
  // that succeeds but matches nothing also gives an empty optional without any failure, which is
  // how the "#nothing" case passes.
  std::optional<ElementHandle> find(std::string_view selector_json) {
    auto selector = Selector::from_json(Json::parse(selector_json));
    EXPECT_TRUE(selector) << selector_json;
    auto found = run(page_->find(*selector));
    EXPECT_TRUE(found) << selector_json << " " << error_of(found);
    return found ? found.value() : std::nullopt;
  }
  // The element the test needs; a miss is a failure of the test, answered by a handle
  // that the page refuses, rather than a read of an empty optional.
  ElementHandle element(std::string_view selector_json) {
    auto found = find(selector_json);
    if (found) return *found;
    ADD_FAILURE() << "no element matches " << selector_json;
    return ElementHandle{SurfaceKind::page, Json(""), false};
  }
  // The value comes back as JSON text and an error as its error_of string, so a test compares
  // either with one literal: a string keeps its quotes and undefined reads as null.
  std::string eval(std::string expression) {
    auto value = run(page_->evaluate(std::move(expression)));
    return value ? value.value().dump() : error_of(value);
  }
  mvd::test::StaticSite site_;
};

// These cases show how each selector kind matches. Text matching ignores case and runs of spaces,
// and so does name matching. XPath to a text node yields its element. Only pierce reaches into the
// shadow root. A collapsed button is found but counted as not visible.
TEST_F(PageVerbs, FindsBySelectorKind) {
  struct Case {
    std::string_view selector;
    std::string_view tag;  // of the found element's description, empty: nothing found
    bool visible;
  };
  const Case cases[] = {
      {R"("#user")", "input", true},
      {R"("button")", "button", true},
      {R"("#hidden")", "button", false},
      {R"("#nothing")", "", false},
      {R"({"text":"Spread out text"})", "p", true},
      {R"({"text":"spread OUT"})", "p", true},
      {R"({"role":"button","name":"Go"})", "button", true},
      {R"({"role":"textbox","name":"User   name "})", "input", true},
      {R"({"name":"Next page"})", "a", true},
      {R"J({"xpath":"//h1/text()"})J", "h1", true},
      {R"({"pierce":".inner"})", "span", true},
      {R"({"css":".inner"})", "", false},
      {R"("button[style*=collapse]")", "button", false},
  };
  for (const auto& c : cases) {
    auto element = find(c.selector);
    if (c.tag.empty()) {
      EXPECT_FALSE(element) << c.selector;
      continue;
    }
    ASSERT_TRUE(element) << c.selector;
    EXPECT_EQ(element->visible, c.visible) << c.selector;
    // describe takes the selector as well as the handle, so the case parses it again.
    auto selector = Selector::from_json(Json::parse(c.selector));
    auto description = run(page_->describe(*element, *selector));
    ASSERT_TRUE(description) << error_of(description);
    EXPECT_EQ(description.value()["tag"], c.tag) << c.selector;
  }
}

TEST_F(PageVerbs, SecondTextCases) {
  // The deepest element whose text matches: the span inside the button.
  auto span = find(R"({"text":"Save draft"})");
  ASSERT_TRUE(span);
  auto described = run(page_->describe(*span, *Selector::from_json(Json::parse(R"({"text":"Save draft"})"))));
  EXPECT_EQ(described.value()["tag"], "span");
  // A description's text is collapsed and cut to 200 characters.
  auto long_text = run(page_->describe(element(R"("#long")"), *Selector::from_json(Json("#long"))));
  // The 299 collapsed characters are cut to exactly 200.
  EXPECT_EQ(long_text.value()["text"].get<std::string>().size(), 200u);
  EXPECT_EQ(long_text.value()["text"].get<std::string>().substr(0, 10), "word word ");
  // Clearing a read-only input succeeds where filling it does not.
  EXPECT_TRUE(run(page_->clear(element(R"("#ro")"))));
  // Typing with nothing focused changes nothing and succeeds.
  EXPECT_TRUE(run(page_->evaluate("document.activeElement.blur(), 1")));
  // The blur leaves nothing focused, so the typed keys go nowhere and the call still succeeds.
  EXPECT_TRUE(run(page_->type_text("lost")));
  // A relative target resolves against the page's address.
  ASSERT_TRUE(run(page_->navigate(site_.url("/dir/page.html"))));
  // "next.html" resolves against /dir/page.html to /dir/next.html.
  ASSERT_TRUE(run(page_->navigate("next.html")));
  EXPECT_EQ(run(page_->url()).value(), site_.url("/dir/next.html"));
}

TEST_F(PageVerbs, FindErrors) {
  auto invalid = Selector::from_json(Json("##"));
  auto found = run(page_->find(*invalid));
  ASSERT_FALSE(found);
  // An "error:" prefix marks a broken journey, while "fail:" in other cases marks an unmet
  // expectation.
  EXPECT_TRUE(error_of(found).starts_with(R"(error: invalid selector { css: "##" }: SyntaxError: )")) << error_of(found);
  auto desktop = Selector::from_json(Json::parse(R"({"automationId":"x"})"));
  EXPECT_EQ(error_of(run(page_->find(*desktop))),
            R"(error: { automationId: "x" } is a desktop selector; browser journeys select by { role, name }, { text } or CSS)");
  EXPECT_EQ(error_of(run(page_->evaluate("(() => { throw new Error('boom'); })()"))), "error: page script: Error: boom");
  EXPECT_EQ(eval("undefined"), "null");
  // A promise is awaited, so its settled value is returned, not the promise itself.
  EXPECT_EQ(eval("Promise.resolve(4)"), "4");
}

TEST_F(PageVerbs, FillsClearsAndReadsFields) {
  auto user = find(R"("#user")");
  ASSERT_TRUE(user);
  // Filling fires the change event, as the title check below shows. Reading an input's text gives
  // its value.
  ASSERT_TRUE(run(page_->fill(*user, "new name")));
  EXPECT_EQ(eval("document.getElementById('user').value"), R"("new name")");
  EXPECT_EQ(eval("document.title"), R"("changed")");
  EXPECT_EQ(run(page_->read_text(*user)).value(), "new name");
  ASSERT_TRUE(run(page_->fill(*user, "")));
  EXPECT_EQ(eval("document.getElementById('user').value"), R"("")");

  auto pick = element(R"("#pick")");
  // On a select, fill picks the option by its value.
  ASSERT_TRUE(run(page_->fill(pick, "b")));
  EXPECT_EQ(eval("document.getElementById('pick').value"), R"("b")");

  // A read-only input, a heading and a button are all refused with the same message, whether by
  // fill or by clear.
  EXPECT_EQ(error_of(run(page_->fill(element(R"("#ro")"), "x"))), "error: the element is not editable");
  EXPECT_EQ(error_of(run(page_->fill(element(R"("h1")"), "x"))), "error: the element is not editable");
  EXPECT_EQ(error_of(run(page_->clear(element(R"("#go")")))), "error: the element is not editable");

  auto editable = element(R"("#editable")");
  ASSERT_TRUE(run(page_->clear(editable)));
  EXPECT_EQ(eval("document.getElementById('editable').textContent"), R"("")");
  ASSERT_TRUE(run(page_->fill(editable, "typed in")));
  EXPECT_EQ(eval("document.getElementById('editable').textContent"), R"("typed in")");

  // A password field reads as empty, even though it holds "hunter2".
  EXPECT_EQ(run(page_->read_text(element(R"("#secret")"))).value(), "");
  // With no element, the whole body is read with its spaces collapsed.
  auto body = run(page_->read_text(std::nullopt));
  ASSERT_TRUE(body);
  EXPECT_NE(body.value().find("Spread out text"), std::string::npos);
}

TEST_F(PageVerbs, ClicksPressesAndTypes) {
  auto go = element(R"("#go")");
  ASSERT_TRUE(run(page_->click(go, 1)));
  EXPECT_EQ(eval("document.getElementById('out').textContent"), R"("clicked 1")");
  // A count of 2 adds two clicks to the first one, so the counter reaches 3.
  ASSERT_TRUE(run(page_->click(go, 2)));
  EXPECT_EQ(eval("window.clicks"), "3");
  // A hidden target is a "fail", not an "error".
  EXPECT_EQ(error_of(run(page_->click(element(R"("#hidden")"), 1))), "fail: the element is not visible");

  ASSERT_TRUE(run(page_->press("a")));
  ASSERT_TRUE(run(page_->press("Control+b")));
  ASSERT_TRUE(run(page_->press("Tab")));
  // Each key is logged with its own name. Only the Control chord adds "+ctrl".
  EXPECT_EQ(eval("document.getElementById('keys').textContent"), R"("a;b+ctrl;Tab;")");
  // An unknown key name in a chord is refused as an error.
  EXPECT_EQ(error_of(run(page_->press("Ctrl+Foo"))), R"(error: unknown key "Ctrl+Foo")");

  auto user = find(R"("#user")");
  ASSERT_TRUE(run(page_->fill(*user, "")));
  // After the fill, the typed text lands in #user, as the value check below shows.
  ASSERT_TRUE(run(page_->type_text("typed")));
  EXPECT_EQ(eval("document.getElementById('user').value"), R"("typed")");

  ASSERT_TRUE(run(page_->click(element(R"({"role":"link","name":"Next page"})"), 1)));
  // "/next" matches the full address of the new page, within a five-second deadline.
  auto url = run(page_->wait_for_url("/next", std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  ASSERT_TRUE(url) << error_of(url);
  EXPECT_EQ(url.value(), site_.url("/next"));
  // With the deadline already past, only one check is made. Matching is case-sensitive, and the
  // message reports the URL where the page stands.
  EXPECT_EQ(error_of(run(page_->wait_for_url("/NEXT", std::chrono::steady_clock::now()))),
            fmt::format(R"(fail: the URL did not match "/NEXT" (at {}))", site_.url("/next")));
}

TEST_F(PageVerbs, Observations) {
  auto shot = run(page_->screenshot(ImageFormat::png()));
  ASSERT_TRUE(shot) << error_of(shot);
  // These are the standard PNG and JPEG file signatures, so each format really produced its own
  // encoding.
  EXPECT_EQ(shot.value().substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto jpeg = run(page_->screenshot(ImageFormat::jpeg_of(60)));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg.value().substr(0, 3), "\xFF\xD8\xFF");

  auto tree = run(page_->snapshot());
  ASSERT_TRUE(tree) << error_of(tree);
  // The root of the accessibility tree takes its name from the page title. Each button appears in
  // the tree as a name and role pair.
  EXPECT_EQ(tree.value()["role"], "RootWebArea");
  EXPECT_EQ(tree.value()["name"], "Form");
  EXPECT_NE(tree.value().dump().find(R"({"name":"Go","role":"button"})"), std::string::npos) << tree.value().dump();

  // location gives both the title and the URL in one JSON object.
  EXPECT_EQ(run(page_->location()).dump(), fmt::format(R"({{"title":"Form","url":"{}"}})", site_.url("/form")));
}

}  // namespace
}  // namespace mvd::journey::test
